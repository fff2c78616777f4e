/*
 * Tests the section that deletes the signed-in account, from the typed confirmation code to the
 * state left behind. The destroy button opens a panel with a random code, the exact code arms the
 * confirm button, and confirming sends one DELETE request. On success the account and token go but
 * the signing key stays, while a refusal leaves panel, code and account as they were. Some tests
 * use the section by itself, others a whole settings window to check its lifetime, its list of
 * sections and its scrolling. Replies arrive asynchronously, so results are awaited by spinning
 * the event loop.
 */
#include <QFile>
#include <QScrollArea>
#include <QSet>
#include <QSettings>
#include <gtest/gtest.h>

#include "AccountTestSupport.h"
#include "SettingsTestSupport.h"
#include "api/APIError.h"
#include "discovery/PlanDiscovery.h"
#include "discovery/SessionDiscovery.h"
#include "support/views/Rendering.h"
#include "sync/SyncService.h"
#include "views/kit/ActionButton.h"
#include "views/kit/FieldLineEdit.h"
#include "views/kit/Spinner.h"
#include "views/settings/AccountDestructionSection.h"
#include "views/settings/AccountSettingsSection.h"
#include "views/settings/AccountTaskButton.h"
#include "views/settings/ExportSettingsSection.h"
#include "views/settings/SettingsWindowView.h"

namespace pellix {
namespace {

using test::AppStateFixture;
using test::FakeReply;
using test::shown;
using test::spinUntil;
using test::tap;

const std::string mePath = "/api/v1/account/me";

// Starts each test signed in and with the section shown, since the checks on buttons ask whether
// they are visible. Deletions are counted at the fake service, so they measure requests that
// arrived and not clicks.
struct DestructionHarness : test::SignedInSection<AccountDestructionSection> {
    DestructionHarness() { show(); }
    bool tokenFileExists() { return QFile::exists(AuthService::tokenFilePath()); }
    size_t deletions() { return fixture.service().count("DELETE", mePath); }
};

TEST(AccountDestructionSection, CodesAreSixCharactersOfTheAlphabet) {
    const QString& alphabet = AccountDestructionSection::charset();
    // 31 is what 26 letters and 10 digits leave once the five lookalikes are taken out.
    EXPECT_EQ(alphabet.size(), 31);
    for (QChar lookalike : QStringLiteral("ilo01")) {
        EXPECT_FALSE(alphabet.contains(lookalike)) << lookalike.toLatin1();
    }
    QSet<QChar> seen;
    // 500 codes of 6 characters give 3000 draws, about 97 for each of the 31 characters.
    for (int i = 0; i < 500; ++i) {
        const QString code = AccountDestructionSection::generateCode();
        ASSERT_EQ(code.size(), 6);
        for (QChar c : code) {
            ASSERT_TRUE(alphabet.contains(c)) << code.toStdString();
            seen.insert(c);
        }
    }
    // 3000 draws leave no character of the alphabet out unless the draw is skewed.
    EXPECT_EQ(seen.size(), alphabet.size());
}

TEST(AccountDestructionSection, PanelCountsWhatTheServiceHolds) {
    DestructionHarness h;
    RemoteSession remote;
    remote.sessionID = QStringLiteral("s1");
    SessionItem held;
    held.id = QStringLiteral("claude:s1");
    held.remote = remote;
    SessionItem localOnly;
    localOnly.id = QStringLiteral("claude:s2");
    // Just the session with a remote part is held by the service, so the line must say 1 and not
    // 2. The local transcript is not part of the deletion.
    h.fixture.state().sessionDiscovery().setSessions({held, localOnly});

    AccountDestructionSection* section = h.section();
    EXPECT_TRUE(shown(section->destroyButton()));
    tap(section->destroyButton());
    EXPECT_TRUE(section->isConfirmationShown());
    EXPECT_FALSE(shown(section->destroyButton()));
    EXPECT_EQ(section->countsLine()->text(), QStringLiteral("1 session, 0 plans will be deleted."));
    EXPECT_EQ(section->codeLabel()->text(), section->confirmationCode());
    EXPECT_EQ(section->codeField()->width(), 120);
}

TEST(AccountDestructionSection, OnlyTheExactCodeSendsTheDeletion) {
    DestructionHarness h;
    AccountDestructionSection* section = h.section();
    tap(section->destroyButton());
    const QString code = section->confirmationCode();
    // The comparison neither trims nor folds case, so a code with a space added is refused like an
    // empty field.
    for (const QString& typed : {code.toUpper(), QLatin1Char(' ') + code, code + QLatin1Char(' '), QString()}) {
        section->codeField()->setText(typed);
        EXPECT_EQ(section->confirmButton()->color(), Catppuccin::frappe().textDim) << typed.toStdString();
        // The dimmed button is tapped all the same: the wrong code must block the request, not
        // just change the colour.
        tap(section->confirmButton());
    }
    // Gives a request sent by mistake time to reach the service before the count is checked.
    test::spinFor(std::chrono::milliseconds(30));
    EXPECT_EQ(h.deletions(), 0u);

    section->codeField()->setText(code);
    EXPECT_EQ(section->confirmButton()->color(), Catppuccin::frappe().red);
    tap(section->confirmButton());
    EXPECT_TRUE(section->isDestroying());
    EXPECT_TRUE(shown(section->spinner()));
    EXPECT_FALSE(shown(section->confirmButton()));
    // Nothing further starts while the deletion runs.
    section->destroy();
    ASSERT_TRUE(spinUntil([&] { return !h.fixture.state().account().has_value(); }));
    const auto sent = h.fixture.service().requests("DELETE", mePath);
    ASSERT_EQ(sent.size(), 1u);
    // The body carries a fixed word. The random code is checked in the section and is not sent.
    EXPECT_EQ(sent[0].body, R"({"confirm":"DESTROY"})");
    EXPECT_EQ(sent[0].header("Content-Type"), "application/json");
    // Signing out covers three places: the token file, the token in memory and the account at the
    // service.
    EXPECT_FALSE(h.tokenFileExists());
    EXPECT_FALSE(h.fixture.state().auth().hasToken());
    EXPECT_FALSE(h.fixture.service().account(h.fixture.state().auth().fingerprint().toStdString()).has_value());
    // The key stays.
    EXPECT_TRUE(h.fixture.state().auth().hasSigningKey());
}

TEST(AccountDestructionSection, RefusalKeepsThePanelAndTheCode) {
    DestructionHarness h;
    h.fixture.service().script("DELETE", mePath, FakeReply::error(500, "not now"));
    AccountDestructionSection* section = h.section();
    tap(section->destroyButton());
    const QString code = section->confirmationCode();
    section->codeField()->setText(code);
    tap(section->confirmButton());
    // On a refusal the account stays, so the end of the attempt is awaited through isDestroying().
    ASSERT_TRUE(spinUntil([&] { return !section->isDestroying(); }));
    EXPECT_EQ(section->error(), APIError::serverError(500, QStringLiteral("not now")).description());
    EXPECT_TRUE(section->isConfirmationShown());
    // Code and typed text survive the refusal, so the user can confirm again without retyping.
    EXPECT_EQ(section->confirmationCode(), code);
    EXPECT_EQ(section->codeField()->text(), code);
    EXPECT_TRUE(shown(section->confirmButton()));
    EXPECT_TRUE(h.fixture.state().account().has_value());
    EXPECT_TRUE(h.tokenFileExists());

    // Cancel, then a fresh start: a new code, an empty field, no error line.
    tap(section->cancelButton());
    EXPECT_FALSE(section->isConfirmationShown());
    tap(section->destroyButton());
    EXPECT_TRUE(section->codeField()->text().isEmpty());
    EXPECT_FALSE(section->error().has_value());
    EXPECT_EQ(section->confirmationCode().size(), 6);
}

TEST(AccountDestructionSection, DeletionFinishesAfterTheWindowHasClosed) {
    // The second round removes the token file beforehand: the deletion must still be sent once and
    // still clear the account.
    for (const bool tokenFileThere : {true, false}) {
        SCOPED_TRACE(tokenFileThere);
        AppStateFixture fixture;
        AppState& state = fixture.state();
        state.setAccount(test::signedInAccount(state));
        // The 200 ms delay keeps the request open while the window is destroyed below.
        fixture.service().script("DELETE", mePath, FakeReply::slow(std::chrono::milliseconds(200)));
        if (!tokenFileThere) {
            QFile::remove(AuthService::tokenFilePath());
        }
        auto window = std::make_unique<SettingsWindowView>(state, Catppuccin::frappe());
        window->show();
        auto* section = window->section<AccountDestructionSection>();
        ASSERT_NE(section, nullptr);
        tap(section->destroyButton());
        section->codeField()->setText(section->confirmationCode());
        tap(section->confirmButton());
        // This destroys the section as well, so its pointer must not be used from here on. The
        // remaining checks read the application state and the service, which outlive the window.
        window.reset();
        ASSERT_TRUE(spinUntil([&] { return !state.account().has_value(); }));
        EXPECT_FALSE(QFile::exists(AuthService::tokenFilePath()));
        EXPECT_EQ(fixture.service().count("DELETE", mePath), 1u);
    }
}

TEST(AccountDestructionSection, DestroyedAccountStaysDestroyedWithAutomaticSyncOn) {
    DestructionHarness h;
    AppStateFixture& f = h.fixture;
    f.writeSession(QStringLiteral("s1"), f.home().path() + QStringLiteral("/proj"), QStringLiteral("hello"),
                   1700000000);
    SyncService& sync = f.state().sync();
    sync.setAutoSyncEnabled(true);
    // The loop must be asleep on the test clock first; the later check for no sleepers then shows
    // that it has stopped.
    ASSERT_TRUE(f.clock().waitForSleepers(1));
    // A pass under way (as the start-up starts one) whose session list is slow to come.
    f.service().script("GET", "/api/v1/sessions", FakeReply::slow(std::chrono::milliseconds(300)));
    QFuture<void> pass = sync.performAutoSync(true);
    // Waiting for the list request makes sure that the pass is under way when the deletion begins.
    ASSERT_TRUE(spinUntil([&] { return f.service().count("GET", "/api/v1/sessions") == 1; }));

    AccountDestructionSection* section = h.section();
    tap(section->destroyButton());
    section->codeField()->setText(section->confirmationCode());
    tap(section->confirmButton());
    ASSERT_TRUE(spinUntil([&] { return !f.state().account().has_value(); }));
    EXPECT_FALSE(sync.autoSyncEnabled());
    // The loop's thread leaves its sleep on the stop, a moment later under load.
    EXPECT_TRUE(spinUntil([&] { return f.clock().sleeperCount() == 0; }));
    // The pass may end either way, but it must end, or it could still push after the checks below.
    ASSERT_TRUE(AppStateFixture::finish(pass));
    ASSERT_TRUE(spinUntil([&] { return !sync.isSyncing(); }));

    // The next tick of the loop, and a new transcript, start nothing.
    f.clock().advance(SyncService::loopInterval);
    f.writeSession(QStringLiteral("s2"), f.home().path() + QStringLiteral("/proj"), QStringLiteral("more"), 1700000100);
    test::spinFor(std::chrono::milliseconds(100));
    EXPECT_FALSE(sync.isSyncing());
    // Registering and asking for a challenge are the calls that could bring the account back, so
    // neither may have been made.
    EXPECT_EQ(f.service().count("POST", "/api/v1/account/register"), 0u);
    EXPECT_EQ(f.service().count("POST", "/api/v1/account/challenge"), 0u);
    EXPECT_TRUE(f.service().sessionUploads().empty());
    EXPECT_FALSE(f.service().account(f.state().auth().fingerprint().toStdString()).has_value());
    {
        // The next start reads the switch off from the stored preferences.
        AppState::Options options = f.options();
        // A second QSettings object on the same file makes the restarted application read what was
        // stored instead of sharing the running one's object.
        options.sync.preferences =
            std::make_shared<QSettings>(options.sync.preferences->fileName(), QSettings::IniFormat);
        AppState restarted(false, options);
        EXPECT_FALSE(restarted.sync().autoSyncEnabled());
        // Nor does the start sign the key, which stayed, up again.
        ASSERT_TRUE(AppStateFixture::finish(restarted.load()));
        EXPECT_FALSE(restarted.account().has_value());
        // Nor does a later request that finds no token.
        AppStateFixture::finish(restarted.sync().refreshRemote());
        EXPECT_EQ(f.service().count("POST", "/api/v1/account/register"), 0u);
        EXPECT_EQ(f.service().count("POST", "/api/v1/account/challenge"), 0u);
    }

    // Once the user turns automatic sync on again, the next pass signs up and pushes as before.
    sync.setAutoSyncEnabled(true);
    // The loop has to be asleep again before the clock moves, so that the advance ends a wait that
    // has already begun.
    ASSERT_TRUE(f.clock().waitForSleepers(1));
    f.clock().advance(SyncService::loopInterval);
    // Both transcripts are still on disk, so s1 and s2 are uploaded together after one
    // registration.
    ASSERT_TRUE(spinUntil([&] { return f.service().sessionUploads().size() == 2; }));
    EXPECT_EQ(f.service().count("POST", "/api/v1/account/register"), 1u);
}

TEST(AccountDestructionSection, DestroyedAccountTakesItsSectionsOffTheWindow) {
    AppStateFixture fixture;
    AppState& state = fixture.state();
    state.setAccount(test::signedInAccount(state));
    SettingsWindowView window(state, Catppuccin::frappe());
    window.show();
    const QList<QWidget*> sections = window.sections();
    ASSERT_EQ(sections.size(), 7);
    EXPECT_NE(qobject_cast<AccountSettingsSection*>(sections.front()), nullptr);
    EXPECT_NE(qobject_cast<ExportSettingsSection*>(sections[5]), nullptr);
    EXPECT_NE(qobject_cast<AccountDestructionSection*>(sections[6]), nullptr);

    auto* section = window.section<AccountDestructionSection>();
    tap(section->destroyButton());
    section->codeField()->setText(section->confirmationCode());
    tap(section->confirmButton());
    // The window drops two of its seven sections, export and destruction. Waiting on the section
    // count also covers the time the window needs to follow the account.
    ASSERT_TRUE(spinUntil([&] { return window.sections().size() == 5; }));
    EXPECT_EQ(window.section<ExportSettingsSection>(), nullptr);
    EXPECT_EQ(window.section<AccountDestructionSection>(), nullptr);
    // The account section is back in its signed-out form, offering to log in with the key that stayed.
    auto* account = window.section<AccountSettingsSection>();
    ASSERT_NE(account, nullptr);
    EXPECT_FALSE(account->isSignedInFormShown());
    EXPECT_TRUE(shown(account->loginButton()));
}

TEST(AccountDestructionSection, ConfirmationOpensInView) {
    for (const auto* palette : {&Catppuccin::frappe(), &Catppuccin::latte()}) {
        AppStateFixture fixture;
        AppState& state = fixture.state();
        state.setAccount(test::signedInAccount(state));
        SettingsWindowView window(state, *palette);
        window.show();
        QScrollArea* scroll = window.scrollArea();
        // The export section above has asked the service what it holds, so nothing moves the column any more.
        auto* exports = window.section<ExportSettingsSection>();
        // When this check ends the export section can change its height, which would shift the
        // destruction section below it.
        ASSERT_TRUE(spinUntil([&] { return exports->face() != ExportSettingsSection::Face::checking; }));
        test::settleLayouts();
        auto* section = window.section<AccountDestructionSection>();
        // The section is the window's last: its button lies below the fold until the column is scrolled to it.
        scroll->ensureWidgetVisible(section->destroyButton());
        // The widget's rectangle is mapped into viewport coordinates and must lie wholly inside,
        // so a partly cut off widget does not count as in view.
        const auto inView = [&](const QWidget* widget) {
            const QRect place(widget->mapTo(scroll->viewport(), QPoint(0, 0)), widget->size());
            return scroll->viewport()->rect().contains(place);
        };
        // The starting point has to hold first, or the check after the tap would say nothing about
        // the panel opening in view.
        ASSERT_TRUE(inView(section->destroyButton()));
        tap(section->destroyButton());
        test::settleLayouts();
        // The panel is taller than the button it replaces, so both its code field and its cancel
        // button are checked.
        EXPECT_TRUE(inView(section->codeField()) && inView(section->cancelButton()));
        // The comparison turns into a digit, so the two pictures get different names: 0 for frappe
        // and 1 for latte.
        test::renderShot(&window,
                         QStringLiteral("destroy-confirmation-") + QString::number(palette == &Catppuccin::latte()));
    }
}

} // namespace
} // namespace pellix
