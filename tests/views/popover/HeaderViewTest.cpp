/*
 * Checks that the popover's header mirrors the view model: account name, storage bar, loading
 * status and quota warning. The tests build a HeaderView on a fixture's state, change that state
 * directly or through a load or a push, and compare the header's shown values with it. Loads and
 * pushes return futures that need the event loop, so they are run to their end with
 * AppStateFixture::finish before the final state is read. Replies that must shape a request are
 * scripted before it starts.
 */
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include "discovery/PlanDiscovery.h"
#include "support/EventLoop.h"
#include "support/gui/AppStateFixture.h"
#include "theme/Palette.h"
#include "views/popover/HeaderView.h"
#include "views/popover/StorageUsageBar.h"
#include "views/popover/SymbolButton.h"

namespace pellix {
namespace {

using test::AppStateFixture;
using test::spinUntil;

TEST(HeaderView, AccountFaces) {
    struct Case {
        std::optional<Account> account;
        QString shown;
    };
    // A name is shown after "@", even an empty one, which differs from having no name. Without a
    // name the first 12 characters of the first field are shown with dots: "SHA256:abcdefghijkl"
    // becomes "SHA256:abcde...". The dots are added to a shorter value too, so "SHA256:ab" becomes
    // "SHA256:ab...".
    const Case cases[] = {
        {std::nullopt, QStringLiteral("not logged in")},
        {Account{QStringLiteral("SHA256:abcdefghijkl"), QStringLiteral("ada"), std::nullopt}, QStringLiteral("@ada")},
        {Account{QStringLiteral("SHA256:abcdefghijkl"), QString(), std::nullopt}, QStringLiteral("@")},
        {Account{QStringLiteral("SHA256:abcdefghijkl"), std::nullopt, std::nullopt}, QStringLiteral("SHA256:abcde...")},
        {Account{QStringLiteral("SHA256:ab"), std::nullopt, std::nullopt}, QStringLiteral("SHA256:ab...")},
        {Account{QStringLiteral("f"), QStringLiteral("<b>x</b>"), std::nullopt}, QStringLiteral("@<b>x</b>")},
    };
    AppStateFixture fixture;
    // The same header is kept for all rows, so each setAccount has to update a view that already
    // exists.
    HeaderView header(fixture.state(), Catppuccin::frappe());
    for (const Case& c : cases) {
        fixture.state().setAccount(c.account);
        EXPECT_EQ(header.shownAccountText(), c.shown);
    }
}

TEST(HeaderView, StorageBarOnlyForAPositiveLimit) {
    struct Case {
        std::optional<qint64> limit; // none: no record
        bool shown;
    };
    const Case cases[] = {{std::nullopt, false}, {0, false}, {-5, false}, {1, true}, {1000, true}};
    AppStateFixture fixture;
    HeaderView header(fixture.state(), Catppuccin::frappe());
    for (const Case& c : cases) {
        // Stays empty when the row has no limit, which tests a missing record apart from a record
        // whose limit is 0. The used bytes are 0 in each record, so the limit alone decides.
        std::optional<StorageUsage> usage;
        if (c.limit) {
            usage = StorageUsage{0, QStringLiteral("0 B"), *c.limit, QStringLiteral("1 KB"), std::nullopt};
        }
        fixture.state().setStorageUsage(usage);
        EXPECT_EQ(header.storageBar() != nullptr, c.shown) << (c.limit ? *c.limit : -1);
    }
}

TEST(HeaderView, LoadingRowFollowsTheLoad) {
    AppStateFixture fixture;
    // The slow answer keeps the load open long enough for its status to be observed.
    fixture.service().script("GET", "/api/v1/account/me", test::FakeReply::slow(std::chrono::milliseconds(200)));
    AppState& state = fixture.state();
    HeaderView header(state, Catppuccin::frappe());
    EXPECT_EQ(header.shownLoadingStatus(), std::nullopt);

    const QFuture<void> load = state.load();
    // Waits for a status as well as for the flag; otherwise the comparison below could pass with
    // both sides empty.
    ASSERT_TRUE(spinUntil([&] { return state.isLoading() && state.loadingStatus().has_value(); }));
    EXPECT_EQ(header.shownLoadingStatus(), state.loadingStatus());
    ASSERT_TRUE(AppStateFixture::finish(load));
    EXPECT_EQ(header.shownLoadingStatus(), std::nullopt);
}

// While the start-up logs in, the header says only that it is authenticating; once the login has answered it
// names the account or says that nobody is logged in.
TEST(HeaderView, OnlyAuthenticatingWhileTheStartUpLogsIn) {
    for (const bool loginFails : {false, true}) {
        SCOPED_TRACE(loginFails ? "login fails" : "login succeeds");
        // A key without a token forces the load to log in first.
        AppStateFixture fixture({.withKey = true, .withToken = false});
        if (loginFails) {
            // With the challenge refused the login cannot complete, and the load must still come
            // to an end without an account.
            fixture.service().script("POST", "/api/v1/account/challenge", test::FakeReply::error(500, "down"), -1);
        }
        AppState& state = fixture.state();
        HeaderView header(state, Catppuccin::frappe());
        ASSERT_TRUE(header.isAccountShown());

        const QFuture<void> load = state.load();
        // Read right after load() returns, with no event loop turn between, so the status must be
        // set and the account hidden within the call itself.
        EXPECT_EQ(header.shownLoadingStatus(), QStringLiteral("Authenticating..."));
        EXPECT_FALSE(header.isAccountShown());
        ASSERT_TRUE(AppStateFixture::finish(load));

        EXPECT_TRUE(header.isAccountShown());
        EXPECT_EQ(header.shownAccountText(), HeaderView::accountText(state.account()));
        // Tells the two rounds apart. The comparison above would also hold if no login ever
        // succeeded, since both sides would say that nobody is logged in.
        EXPECT_EQ(state.account().has_value(), !loginFails);
    }
}

TEST(HeaderView, GearAsksForTheSettingsWindow) {
    AppStateFixture fixture;
    HeaderView header(fixture.state(), Catppuccin::frappe());
    QSignalSpy opened(&fixture.state(), &AppState::openSettings);
    QTest::mouseClick(header.gearButton(), Qt::LeftButton);
    EXPECT_EQ(opened.count(), 1);
}

TEST(HeaderView, QuotaRefusalShowsItsMessageAsPlainText) {
    AppStateFixture fixture;
    fixture.writePlan(QStringLiteral("big.md"), "# Big\n", 1700000000);
    // The plan is only a file until the scan lists it, and the push below needs that entry.
    ASSERT_TRUE(fixture.scanAll());
    AppState& state = fixture.state();
    ASSERT_EQ(state.planDiscovery().plans().size(), 1u);
    HeaderView header(state, Catppuccin::frappe());
    EXPECT_EQ(header.shownQuotaWarning(), std::nullopt);

    fixture.service().script("POST", "/api/v1/plans", test::FakeReply::quotaExceeded("<b>x</b>"), -1);
    ASSERT_TRUE(AppStateFixture::finish(
        state.sync().pushPlan(state.planDiscovery().plans().front(), {}, std::nullopt, std::nullopt)));
    ASSERT_TRUE(state.sync().quotaExceededMessage().has_value());
    // Only containment is checked, so the message may have other words around the service's text,
    // but the tag characters must survive in it.
    EXPECT_TRUE(state.sync().quotaExceededMessage()->contains(QStringLiteral("<b>x</b>")));
    EXPECT_EQ(header.shownQuotaWarning(), state.sync().quotaExceededMessage());
}

} // namespace
} // namespace pellix
