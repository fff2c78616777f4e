#include <gtest/gtest.h>

#include <functional>

#include "api/APIClient.h"
#include "api/AuthService.h"
#include "discovery/SessionDiscovery.h"
#include "support/gui/AppStateFixture.h"
#include "sync/SyncService.h"

namespace pellix {
namespace {

using test::AppStateFixture;
using test::FakeReply;

const std::string kMe = "/api/v1/account/me";
const std::string kUsage = "/api/v1/account/usage";

nlohmann::json usageOf(qint64 used) {
    return {{"used_bytes", used}, {"used", std::to_string(used) + " B"}, {"limit_bytes", 4096}, {"limit", "4 KB"}};
}

// Runs the event loop until the view model's tasks and the engine's threads have ended and what they handed to
// the main thread has started nothing more.
bool settle(AppState& state) {
    for (int quietRounds = 0; quietRounds < 3;) {
        if (!test::spinUntil([&] { return state.waitForTasks(std::chrono::milliseconds(0)); },
                             std::chrono::milliseconds(10000))) {
            return false;
        }
        QCoreApplication::processEvents();
        quietRounds = state.waitForTasks(std::chrono::milliseconds(0)) ? quietRounds + 1 : 0;
    }
    return true;
}

void writeSessions(AppStateFixture& fixture, int count) {
    for (int i = 0; i < count; ++i) {
        fixture.writeSession(QStringLiteral("0f6c3a8e-1111-4222-8333-94444555566%1").arg(i),
                             QStringLiteral("/home/me/alpha"), QStringLiteral("Prompt %1").arg(i), 1.7e9 + i);
    }
}

std::optional<SessionItem> localSession(const AppState& state) {
    for (const SessionItem& item : state.sessionDiscovery().sessions()) {
        if (item.local) {
            return item;
        }
    }
    return std::nullopt;
}

// The start-up's account request failed; later, requests with the token go through. The first of them brings
// the account and its storage usage, with one account request however many items go up.
TEST(AccountStateTest, AFailedStartUpIsFollowedByTheFirstAcceptedRequest) {
    struct Case {
        const char* name;
        bool faultCleared;
        bool byManualPush; // else a pass
    };
    const Case cases[] = {
        {"pass after the fault cleared", true, false},
        {"manual push after the fault cleared", true, true},
        {"pass while the account request still fails", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AppStateFixture fixture;
        fixture.service().setUsage(usageOf(1024));
        fixture.service().script("GET", kMe, FakeReply::error(500, "account store down"), -1);
        writeSessions(fixture, 3);
        AppState& state = fixture.state();
        ASSERT_TRUE(AppStateFixture::finish(state.load()));
        ASSERT_FALSE(state.account().has_value());
        ASSERT_TRUE(state.error().has_value());
        if (c.faultCleared) {
            fixture.service().clearScripts();
        }
        fixture.service().clearLog();

        if (c.byManualPush) {
            const std::optional<SessionItem> item = localSession(state);
            ASSERT_TRUE(item.has_value());
            ASSERT_TRUE(AppStateFixture::finish(state.sync().pushSession(*item, {}, std::nullopt, std::nullopt)));
        } else {
            ASSERT_TRUE(AppStateFixture::finish(state.sync().performAutoSync(false)));
            ASSERT_EQ(fixture.service().sessionUploads().size(), 3u);
        }
        ASSERT_TRUE(settle(state));

        EXPECT_EQ(fixture.service().count("GET", kMe), 1u);
        EXPECT_EQ(state.account().has_value(), c.faultCleared);
        if (c.faultCleared) {
            EXPECT_EQ(state.account()->fingerprint, state.auth().fingerprint());
            ASSERT_TRUE(state.storageUsage().has_value());
            EXPECT_EQ(state.storageUsage()->usedBytes, 1024);
        }
        // The start-up's own failure is no "not logged in" text: it stays until dismissed.
        EXPECT_TRUE(state.error().has_value());
    }
}

// After a change of what the service holds the storage usage is fetched again, once; a change that did not
// happen fetches nothing, and a failed fetch keeps the figures shown without a word.
TEST(AccountStateTest, StorageUsageFollowsChangesOfTheService) {
    struct Case {
        const char* name;
        int localSessions;
        bool usageFails;
        std::function<QFuture<void>(AppState&)> change;
        size_t usageFetches;
        qint64 shownUsed;
    };
    const auto pass = [](AppState& state) { return state.sync().performAutoSync(false); };
    const auto push = [](AppState& state) {
        return state.sync().pushSession(*localSession(state), {}, std::nullopt, std::nullopt);
    };
    const Case cases[] = {
        {"pass that pushed", 2, false, pass, 1, 2048},
        {"pass with nothing to push", 0, false, pass, 0, 1024},
        {"manual push", 1, false, push, 1, 2048},
        {"failed fetch after a pass", 2, true, pass, 1, 1024},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AppStateFixture fixture;
        fixture.service().setUsage(usageOf(1024));
        writeSessions(fixture, c.localSessions);
        AppState& state = fixture.state();
        ASSERT_TRUE(AppStateFixture::finish(state.load()));
        ASSERT_TRUE(settle(state));
        ASSERT_TRUE(state.storageUsage().has_value());
        ASSERT_TRUE(state.account().has_value());
        fixture.service().setUsage(usageOf(2048));
        if (c.usageFails) {
            fixture.service().script("GET", kUsage, FakeReply::error(500, "usage is down"), -1);
        }
        fixture.service().clearLog();

        ASSERT_TRUE(AppStateFixture::finish(c.change(state)));
        ASSERT_TRUE(settle(state));

        EXPECT_EQ(fixture.service().count("GET", kUsage), c.usageFetches);
        ASSERT_TRUE(state.storageUsage().has_value());
        EXPECT_EQ(state.storageUsage()->usedBytes, c.shownUsed);
        EXPECT_FALSE(state.error().has_value());
    }
}

// A login clears a banner that says the user is not logged in, whoever made the login; other banners stay.
TEST(AccountStateTest, ALoginClearsOnlyANotLoggedInBanner) {
    struct Banner {
        QString text;
        bool cleared;
    };
    const Banner banners[] = {
        {APIClient::loginHeldMessage, true},
        {QStringLiteral("Push failed: ") + APIClient::loginHeldMessage, true},
        {QStringLiteral("Server error 500: account store down"), false},
    };
    const std::pair<const char*, std::function<QFuture<void>(AppState&)>> logins[] = {
        {"a request's own login", [](AppState& state) { return state.sync().refreshRemote(); }},
        {"the user's login", [](AppState& state) { return state.logIn(); }},
    };
    for (const auto& [how, login] : logins) {
        for (const Banner& banner : banners) {
            SCOPED_TRACE(std::string(how) + ": " + banner.text.toStdString());
            AppStateFixture fixture({.withKey = true, .withToken = false});
            AppState& state = fixture.state();
            state.setError(banner.text);

            ASSERT_TRUE(AppStateFixture::finish(login(state)));
            ASSERT_TRUE(settle(state));

            ASSERT_TRUE(state.auth().currentHasToken());
            ASSERT_TRUE(state.account().has_value());
            EXPECT_EQ(state.error().has_value(), !banner.cleared);
        }
    }
}

} // namespace
} // namespace pellix
