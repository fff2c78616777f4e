/*
 * Checks the fixed data behind the screenshots and the view model built from it. The first test
 * compares each session and plan with a table of display states, the second checks the order and
 * the project list that the view model produces. The last one puts a conflicting config file in a
 * temporary home folder and shows that the view model neither reads it nor writes beside it.
 */
#include <gtest/gtest.h>

#include "api/AuthService.h"
#include "screenshots/MockData.h"
#include "settings/ConfigService.h"
#include "support/TempHome.h"
#include "viewmodel/AppState.h"

using namespace pellix;

namespace {

// `number` must be a single digit, because it completes the last group of the id.
QString sessionId(int number) {
    return QStringLiteral("a1b2c3d4-e5f6-7890-abcd-00000000000") + QString::number(number);
}

} // namespace

TEST(MockData, CoversEveryDisplayStateOfARow) {
    // `needsPush` and `stale` are separate: an item that was never pushed needs a push without
    // being stale, and one with both sides can be both.
    struct Expected {
        bool local;
        bool remote;
        bool needsPush;
        bool stale;
        std::optional<CleanupWarning> warning;
    };
    // The rows stand in the order of the mock sessions, so adding or moving a session there means
    // changing this table too.
    const Expected sessions[] = {
        {true, false, true, false, std::nullopt},
        {true, true, false, false, std::nullopt},
        {true, true, true, true, std::nullopt},
        {true, false, true, false, CleanupWarning::approaching},
        {true, true, false, false, std::nullopt},
        {true, true, false, false, std::nullopt},
        {true, false, true, false, CleanupWarning::urgent},
        {false, true, false, false, std::nullopt},
    };
    const Expected plans[] = {
        {true, false, true, false, std::nullopt},  {true, true, false, false, std::nullopt},
        {true, true, true, true, std::nullopt},    {true, false, true, false, CleanupWarning::approaching},
        {true, true, false, false, std::nullopt},  {true, false, true, false, CleanupWarning::urgent},
        {false, true, false, false, std::nullopt},
    };
    // Generic over the item type, so sessions and plans are held to the same five answers.
    const auto check = [](const auto& item, const Expected& expected) {
        EXPECT_EQ(item.local.has_value(), expected.local);
        EXPECT_EQ(item.remote.has_value(), expected.remote);
        EXPECT_EQ(item.needsPush(), expected.needsPush);
        EXPECT_EQ(item.isStale(), expected.stale);
        EXPECT_EQ(item.cleanupWarning(), expected.warning);
    };
    // The size is asserted first because the loop indexes both lists up to 8.
    ASSERT_EQ(MockData::sessions().size(), 8);
    for (int i = 0; i < 8; ++i) {
        SCOPED_TRACE(i + 1);
        check(MockData::sessions()[i], sessions[i]);
    }
    ASSERT_EQ(MockData::plans().size(), 7u);
    for (size_t i = 0; i < 7; ++i) {
        SCOPED_TRACE(i + 1);
        check(MockData::plans()[i], plans[i]);
    }
    // Built once: a second read gives the same dates.
    EXPECT_EQ(MockData::sessions()[0].local->modified, MockData::content().sessions[0].local->modified);
}

TEST(MockData, NewestFirstOrderOfTheTabs) {
    // Declared before the state, so the temporary home folder exists when the state is built and
    // outlives it.
    test::TempHome home;
    std::unique_ptr<AppState> state = AppState::forScreenshots(MockData::content());
    QStringList sessions;
    for (const SessionItem& item : state->sessionPage().items) {
        sessions << item.id;
    }
    EXPECT_EQ(sessions, (QStringList{sessionId(7), sessionId(1), sessionId(2), sessionId(4), sessionId(5), sessionId(8),
                                     sessionId(3), sessionId(6)}));
    QStringList plans;
    for (const PlanItem& item : state->planPage().items) {
        // Keeps only the part of the id before the first dash, so that the expected order stays
        // readable.
        plans << item.id.section(QLatin1Char('-'), 0, 0);
    }
    EXPECT_EQ(plans, (QStringList{"ancient", "eager", "brave", "daring", "flying", "clever", "hasty"}));
    // The two names that differ only in "-" and "." must stay separate projects; the dash sorts
    // before the dot.
    EXPECT_EQ(state->availableProjects(), (QStringList{"corvane-pellix", "corvane.pellix", "quillfen"}));
    // The last session is the one without a local copy, so `remote` is set and can be
    // dereferenced.
    const SessionItem& serviceOnly = MockData::sessions().back();
    EXPECT_EQ(serviceOnly.remote->slug, "sqlite-wal-checkpoint-strategy");
    // Previews are looked up by the item's id, and the first session must have one.
    EXPECT_EQ(MockData::sessionPreviews().count(MockData::sessions().front().id), 1u);
}

TEST(MockData, TheScreenshotViewModelStaysOutOfTheHomeFolder) {
    test::TempHome home;
    // Whatever the home folder holds must not reach the images: another server, no key at all.
    home.write(".qx/config.toml", "[global]\nserver = \"https://elsewhere.example\"\n");
    std::unique_ptr<AppState> state = AppState::forScreenshots(MockData::content());
    EXPECT_TRUE(state->config().isInMemory());
    // The server comes from the mock content; the address in the file written above would show up
    // here if the file were read.
    EXPECT_EQ(state->config().serverURL(), "https://corvane.pellix");
    EXPECT_TRUE(state->auth().hasSigningKey());
    EXPECT_EQ(state->account()->username, "vandrel");
    EXPECT_EQ(state->account()->profileURL, "https://corvane.pellix/@vandrel");
    EXPECT_EQ(state->account()->fingerprint.size(), 7 + 32);

    // Nothing the view model might do later writes there either.
    state->auth().saveToken("t");
    EXPECT_FALSE(state->auth().generateKeys());
    state->config().setGlobalPrivacy("public");
    EXPECT_EQ(state->config().globalPrivacy(), "public");
    EXPECT_FALSE(QFileInfo::exists(home.file(".qx/token")));
    EXPECT_FALSE(QFileInfo::exists(home.file(".qx/private.key")));
    // The config file must still hold exactly what was written at the start, so the privacy change
    // did not reach it.
    QFile config(home.file(".qx/config.toml"));
    ASSERT_TRUE(config.open(QIODevice::ReadOnly));
    EXPECT_EQ(config.readAll(), "[global]\nserver = \"https://elsewhere.example\"\n");
}
