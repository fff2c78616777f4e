/*
 * Checks what the popover's views show once the account has been destroyed, and how they recover.
 * A test destroys the account on the fake service, then calls accountDestroyed on the AppState,
 * and the views built on that state must follow. The fake service logs its requests; clearing that
 * log before the step under test lets the counts prove which requests the step made, or that it
 * made none.
 */
#include <QTest>
#include <gtest/gtest.h>

#include "api/APIClient.h"
#include "api/AuthService.h"
#include "discovery/PlanDiscovery.h"
#include "discovery/SessionDiscovery.h"
#include "support/EventLoop.h"
#include "support/gui/AccountDestruction.h"
#include "support/gui/AppStateFixture.h"
#include "sync/SyncService.h"
#include "theme/Palette.h"
#include "views/kit/ElidedLabel.h"
#include "views/popover/ErrorBanner.h"
#include "views/popover/HeaderView.h"
#include "views/popover/PopoverMainColumn.h"
#include "views/popover/SessionListView.h"
#include "views/popover/SessionRow.h"
#include "views/popover/ShareAddressLabel.h"
#include "views/popover/SyncStatusView.h"

namespace pellix {
namespace {

using test::AppStateFixture;
using test::FakeService;
using test::spinUntil;

const Catppuccin::Palette theme = Catppuccin::frappe();
const QString kSessionID = QStringLiteral("0f6c3a8e-1111-4222-8333-944445555666");
const QString kNotLoggedIn = QStringLiteral("not logged in");

// Half of the limit is used. The tests that expect a storage bar call this before they load.
void setUsage(FakeService& service) {
    service.setUsage({{"used_bytes", 1024}, {"used", "1 KB"}, {"limit_bytes", 2048}, {"limit", "2 KB"}});
}

// Finds the first session that has a local part, or the first without one, which exists on the
// service only. The result is a copy, so it stays usable after the list changes.
std::optional<SessionItem> findSession(const AppState& state, bool local) {
    for (const SessionItem& item : state.sessionDiscovery().sessions()) {
        if (item.local.has_value() == local) {
            return item;
        }
    }
    return std::nullopt;
}

// After a destruction and a restart, the user's push signs the key up again: the header shows the account and
// its storage as soon as the push's login has happened, the account fetched once, and the banner that said
// nobody was logged in goes.
TEST(DestroyedAccount, PushAfterARestartShowsTheAccountInTheHeader) {
    AppStateFixture fixture;
    setUsage(fixture.service());
    fixture.writeSession(kSessionID, QStringLiteral("/home/me/projects/alpha"), QStringLiteral("Deploy"), 1.7e9);
    // The service loses the account first and the state is told afterwards; the restarted state
    // then begins from what this leaves behind.
    test::destroyOnService(fixture.state());
    fixture.state().accountDestroyed();

    test::RestartedState restarted(fixture);
    AppState& state = *restarted.state;
    // Declared after the restarted state, so the header is destroyed before the state it reads.
    HeaderView header(state, theme);
    ASSERT_TRUE(AppStateFixture::finish(state.load()));
    // Loading alone must not sign the key up again; only the push further down does.
    EXPECT_EQ(header.shownAccountText(), kNotLoggedIn);
    EXPECT_EQ(header.storageBar(), nullptr);
    const std::optional<SessionItem> item = findSession(state, true);
    ASSERT_TRUE(item.has_value());

    // Puts the message in place by hand, so that the check for no error after the push has
    // something to see removed.
    state.setError(APIClient::loginHeldMessage);
    // From here on the counts cover the push and what follows from it, not the load.
    fixture.service().clearLog();
    ASSERT_TRUE(AppStateFixture::finish(state.sync().pushSession(*item, {}, std::nullopt, std::nullopt)));
    EXPECT_EQ(fixture.service().sessionUploads().size(), 1u);
    // The push can finish before the account and its usage have arrived, so both are awaited.
    ASSERT_TRUE(spinUntil([&] { return state.account().has_value() && header.storageBar() != nullptr; }));
    // Ties the account to the current key, so that a leftover account would not pass.
    EXPECT_EQ(state.account()->fingerprint, state.auth().fingerprint());
    EXPECT_EQ(header.shownAccountText(), HeaderView::accountText(state.account()));
    // Needed beside the comparison above, which would also hold if both sides said that nobody is
    // logged in.
    EXPECT_NE(header.shownAccountText(), kNotLoggedIn);
    EXPECT_EQ(fixture.service().count("GET", "/api/v1/account/me"), 1u);
    EXPECT_EQ(state.error(), std::nullopt);
    ASSERT_TRUE(spinUntil([&] { return findSession(state, true)->remote.has_value(); }));
    // With the account, and once more for what the push added.
    ASSERT_TRUE(spinUntil([&] { return fixture.service().count("GET", "/api/v1/account/usage") == 2; }));
}

// The storage bar and everything the rows know from the service go with the account, without waiting for a
// refresh; local items stay.
TEST(DestroyedAccount, StorageAndServiceRecordsGoAtOnce) {
    AppStateFixture fixture;
    setUsage(fixture.service());
    fixture.writeSession(kSessionID, QStringLiteral("/home/me/projects/alpha"), QStringLiteral("Deploy"), 1.7e9);
    // "n1" carries the id of the local session, so the two merge into one item with a local and a
    // remote part; "n2" matches nothing and stays a service-only item.
    fixture.service().setSessions(
        nlohmann::json::array({FakeService::sessionRecord("n1", {{"session_id", kSessionID.toStdString()}}),
                               FakeService::sessionRecord("n2")}));
    fixture.service().setPlans(nlohmann::json::array({FakeService::planRecord("p1", "release.md")}));
    fixture.service().setProjects(nlohmann::json::array({FakeService::projectRecord("j1", "alpha")}));
    AppState& state = fixture.state();
    HeaderView header(state, theme);
    SessionListView list(state, theme);
    list.resize(420, 300);
    list.show();
    ASSERT_TRUE(AppStateFixture::finish(state.load()));

    const std::optional<SessionItem> pushed = findSession(state, true);
    const std::optional<SessionItem> serviceOnly = findSession(state, false);
    // These checks establish that everything expected to vanish is there first; without them the
    // checks after the destruction would prove nothing.
    ASSERT_TRUE(pushed && pushed->remote && serviceOnly);
    ASSERT_NE(header.storageBar(), nullptr);
    ASSERT_NE(list.row(pushed->id), nullptr);
    ASSERT_FALSE(list.row(pushed->id)->shareLink()->isHidden());
    ASSERT_NE(list.row(serviceOnly->id), nullptr);
    ASSERT_EQ(state.planDiscovery().plans().size(), 1u);
    ASSERT_EQ(state.projects().size(), 1u);

    test::destroyOnService(state);
    // Cleared after the destruction on the service, so that its own requests do not count against
    // accountDestroyed.
    fixture.service().clearLog();
    state.accountDestroyed();
    // Read straight after the call with no event loop in between, so the header must have changed
    // by the time accountDestroyed returns.
    EXPECT_EQ(header.shownAccountText(), kNotLoggedIn);
    EXPECT_EQ(header.storageBar(), nullptr);
    EXPECT_TRUE(state.planDiscovery().plans().empty());
    EXPECT_TRUE(state.projects().empty());
    // Two items become one: "n2" goes entirely, while the local session stays and loses only its
    // remote part.
    ASSERT_EQ(state.sessionDiscovery().sessions().size(), 1);
    EXPECT_FALSE(state.sessionDiscovery().sessions().front().remote.has_value());
    // The rows follow the list as it changes; nothing was asked of the service for it.
    ASSERT_TRUE(spinUntil([&] { return list.row(serviceOnly->id) == nullptr; }));
    // Looked up again instead of kept from before, because the list has updated its rows since.
    SessionRow* row = list.row(pushed->id);
    ASSERT_NE(row, nullptr);
    EXPECT_FALSE(row->item().remote.has_value());
    EXPECT_TRUE(row->shareLink()->isHidden());
    // Inside this loop the name list means the path and hides the SessionListView. Zero requests
    // show that the lists were emptied locally, not by fetching empty ones.
    for (const char* list : {"/api/v1/sessions", "/api/v1/plans", "/api/v1/projects"}) {
        EXPECT_EQ(fixture.service().count("GET", list), 0u) << list;
    }
}

// "Sync now" cannot reach the service while the logins are held: the banner says why, and no pass starts.
TEST(DestroyedAccount, SyncNowWhileHeldSaysWhyInTheBanner) {
    AppStateFixture fixture;
    AppState& state = fixture.state();
    test::destroyOnService(state);
    state.accountDestroyed();
    PopoverMainColumn column(state, theme);
    auto* status = column.findChild<SyncStatusView*>();
    ASSERT_NE(status, nullptr);
    // Held logins alone raise no banner; it takes the click.
    ASSERT_EQ(column.errorBanner(), nullptr);

    fixture.service().clearLog();
    status->syncNowButton()->click();
    ASSERT_NE(column.errorBanner(), nullptr);
    EXPECT_EQ(column.errorBanner()->messageLabel()->text(), APIClient::loginHeldMessage);
    // That something does not happen cannot be awaited, so a pass gets 50 ms in which it could
    // start.
    test::spinFor(std::chrono::milliseconds(50));
    EXPECT_FALSE(state.sync().isSyncing());
    EXPECT_EQ(fixture.service().count("GET", "/api/v1/sessions"), 0u);
    // Not even a login is attempted: the click stops before any challenge is requested.
    EXPECT_EQ(fixture.service().count("POST", "/api/v1/account/challenge"), 0u);
}

} // namespace
} // namespace pellix
