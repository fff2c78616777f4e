/*
 * Drives an AppState through start-up, onboarding, screenshot content and log-in on demand against
 * scripted service replies, then checks the state left behind and the requests sent. The usual
 * path is to build a fixture, prepare its files and replies, take the AppState from it, start an
 * operation and let AppStateFixture::finish bring the returned future to its end. Replies and
 * signal counters must be in place before the operation starts, or its first requests and signals
 * go by unseen. Request counts are read once the work has ended, since an earlier reading could
 * miss a late duplicate.
 */
#include <gtest/gtest.h>

#include <QFile>

#include "api/AuthService.h"
#include "discovery/PlanDiscovery.h"
#include "discovery/SessionDiscovery.h"
#include "settings/ConfigService.h"
#include "support/gui/AppStateFixture.h"
#include "sync/SyncService.h"

namespace pellix {
namespace {

using test::AppStateFixture;
using test::FakeReply;
using test::FakeService;

// These paths serve both to script replies and to count requests, so one that no longer matches
// the client would turn the expected counts of zero into checks that pass without proving
// anything.
const std::string kChallenge = "/api/v1/account/challenge";
const std::string kMe = "/api/v1/account/me";
const std::string kUsage = "/api/v1/account/usage";
const std::string kSessions = "/api/v1/sessions";
const std::string kPlans = "/api/v1/plans";
const std::string kProjects = "/api/v1/projects";

// Every value `loadingStatus` took, in order, with none written as "-".
struct StatusLog {
    QStringList values;
    // The connected lambda keeps this log's address and a reference to the state, so a log must
    // not be copied or moved once it is attached.
    void attach(AppState& state) {
        QObject::connect(&state, &AppState::loadingStatusChanged, &state,
                         [this, &state] { values.append(state.loadingStatus().value_or(QStringLiteral("-"))); });
    }
};

// Puts exactly one record in each list, which lets tests compare list sizes with 0 or 1 directly.
// A reply scripted for the same path takes the place of this data for the requests it covers.
void fillService(FakeService& service) {
    service.setSessions(nlohmann::json::array({FakeService::sessionRecord("s1")}));
    service.setPlans(nlohmann::json::array({FakeService::planRecord("p1", "release.md")}));
    service.setProjects(nlohmann::json::array({FakeService::projectRecord("j1", "corvane")}));
    service.setUsage({{"used_bytes", 1024}, {"used", "1 KB"}, {"limit_bytes", 2048}, {"limit", "2 KB"}});
}

TEST(AppStateLoadTest, StartUpByIdentity) {
    // One start-up: which credentials exist beforehand, and what the state and the request log
    // must show afterwards.
    struct Case {
        const char* name;
        bool key;
        bool token;
        // A failing challenge makes the log-in fail.
        bool failLogin;
        QStringList statuses;
        // Counted as challenge requests, so a log-in that is attempted and fails still counts as
        // one.
        size_t logins;
        size_t accountFetches;
        bool account;
        bool error;
    };
    // Resolving the sync status needs a fetched account, so it is missing both from the anonymous
    // list and from the failed log-in, which goes from scanning plans straight to the cleared
    // status.
    const QStringList authenticated{"Authenticating...", "Scanning sessions...", "Scanning plans...",
                                    "Resolving sync status...", "-"};
    const QStringList anonymous{"Scanning sessions...", "Scanning plans...", "-"};
    const Case cases[] = {
        {"neither token nor key", false, false, false, anonymous, 0, 0, false, false},
        {"token without key", false, true, false, authenticated, 0, 1, true, false},
        {"key without token", true, false, false, authenticated, 1, 1, true, false},
        {"failed log-in",
         true,
         false,
         true,
         {"Authenticating...", "Scanning sessions...", "Scanning plans...", "-"},
         1,
         0,
         false,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A token-only start is reached in two steps: the fixture is built with a key as well, and
        // the key file is then deleted. For key = false and token = true this gives withKey = true
        // here and the removal below.
        AppStateFixture fixture({.withKey = c.key || c.token, .withToken = c.token});
        if (c.token && !c.key) {
            // Stops the test if the file was not there, because the case would then not be testing
            // the removal it is named for.
            ASSERT_TRUE(QFile::remove(fixture.home().file(".qx/private.key")));
        }
        if (c.failLogin) {
            fixture.service().script("POST", kChallenge, FakeReply::error(500, "login is down"), -1);
        }
        fillService(fixture.service());
        AppState& state = fixture.state();
        StatusLog statuses;
        // Attached before load() so that the first status is recorded too; the lists are compared
        // whole, including their order.
        statuses.attach(state);
        test::SignalCounter loading(&state, &AppState::isLoadingChanged);

        ASSERT_TRUE(AppStateFixture::finish(state.load()));

        FakeService& service = fixture.service();
        EXPECT_EQ(statuses.values, c.statuses);
        EXPECT_EQ(loading.count(), 2); // on at the start, off at the end
        EXPECT_FALSE(state.isLoading());
        EXPECT_FALSE(state.loadingStatus().has_value());
        EXPECT_EQ(service.count("POST", kChallenge), c.logins);
        EXPECT_EQ(service.count("GET", kMe), c.accountFetches);
        // The failed log-in is the one case with an error. Starting with neither token nor key
        // also leaves no account, but that counts as a normal start and sets none.
        EXPECT_EQ(state.account().has_value(), c.account);
        EXPECT_EQ(state.error().has_value(), c.error);
        // The lists and the storage report are asked for only with an account.
        const size_t withAccount = c.account ? 1 : 0;
        EXPECT_EQ(service.count("GET", kSessions), withAccount);
        EXPECT_EQ(service.count("GET", kPlans), withAccount);
        EXPECT_EQ(service.count("GET", kProjects), withAccount);
        // A start with an account asks for the usage twice, while onboarding asks once; a change
        // to either path has to keep its own count.
        EXPECT_EQ(service.count("GET", kUsage), 2 * withAccount);
        EXPECT_EQ(state.storageUsage().has_value(), c.account);
        EXPECT_EQ(state.projects().size(), withAccount);
        // The list size is signed and withAccount is not, so the cast keeps the comparison between
        // equal types.
        EXPECT_EQ(state.sessionDiscovery().sessions().size(), qsizetype(withAccount));
        // Without credentials nothing that needs an account may be requested, so the whole request
        // log is checked and not just the counts above.
        if (!c.key && !c.token) {
            for (const auto& request : service.requests()) {
                EXPECT_EQ(request.path(), "/api/v1/version"); // only the update check talks to the service
            }
        }
    }
}

TEST(AppStateLoadTest, RunsOncePerProcess) {
    AppStateFixture fixture;
    AppState& state = fixture.state();
    QFuture<void> first = state.load();
    // The second call comes while the first is still running and gets a finished future at once. A
    // finished future from load() therefore does not prove that the data has arrived; the future
    // of the first call does.
    QFuture<void> second = state.load();
    EXPECT_TRUE(second.isFinished());
    EXPECT_FALSE(first.isFinished());
    ASSERT_TRUE(AppStateFixture::finish(first));
    EXPECT_TRUE(state.load().isFinished());
    // Gives the event loop time to send whatever the later calls might have started, so that the
    // count of one below means something.
    test::spinFor(std::chrono::milliseconds(50));
    EXPECT_EQ(fixture.service().count("GET", kMe), 1u);
}

TEST(AppStateLoadTest, AFailedPlanListKeepsTheProjectsAndStillRunsThePass) {
    AppStateFixture fixture;
    fillService(fixture.service());
    // The failure is placed on the second of the three lists: sessions are fetched before it, and
    // projects would come after it.
    fixture.service().script("GET", kPlans, FakeReply::error(500, "plans are down"), 1);
    AppState& state = fixture.state();
    // Without automatic sync there would be no pass to expect at the end of the load.
    state.sync().setAutoSyncEnabled(true);
    RemoteProject kept;
    kept.nanoid = "kept";
    // Set before the load so that a project list emptied by the failure can be told from one left
    // alone. The service holds "j1", so a replaced list would show up as well.
    state.setProjects({kept});
    test::SignalCounter passes(&state.sync(), &SyncService::vudororuSpinStart);

    ASSERT_TRUE(AppStateFixture::finish(state.load()));

    ASSERT_EQ(state.projects().size(), 1u);
    EXPECT_EQ(state.projects()[0].nanoid, "kept");
    // The failed plan request ends the fetching of lists, so projects are not asked for and the
    // old value stays.
    EXPECT_EQ(fixture.service().count("GET", kProjects), 0u);
    EXPECT_EQ(passes.count(), 1);
    EXPECT_FALSE(state.error().has_value()); // list failures are silent
    EXPECT_FALSE(state.isLoading());
}

TEST(AppStateLoadTest, NeitherStartsNorAwaitsAPassWhileOneRuns) {
    AppStateFixture fixture;
    // Gives the pass a session to push; with nothing to upload it would not reach the rate-limited
    // request that holds it open.
    fixture.writeSession("0f6c3a8e-1111-4222-8333-944445555666", "/work/app", "Deploy it", 1.7e9);
    // The running pass's push is rate limited and waits on the hand-moved clock until the test ends.
    fixture.service().script("POST", kSessions, FakeReply::rateLimited("60"), -1);
    AppState& state = fixture.state();
    state.sync().setAutoSyncEnabled(true);
    // Connected before the pass is started by hand, so that pass is the one start counted at the
    // end.
    test::SignalCounter passes(&state.sync(), &SyncService::vudororuSpinStart);
    state.sync().performAutoSync(false);
    // The automatic loop sleeps on the clock too.
    ASSERT_TRUE(test::spinUntil([&] { return fixture.clock().sleeperCount() >= 2; }));
    // The load must meet a pass that is really under way, otherwise it could rightly start one and
    // the count would be two.
    ASSERT_TRUE(test::spinUntil([&] { return state.sync().isSyncing(); }));

    // The clock is not moved, so the pass cannot end here. That the load finishes all the same
    // shows that it does not wait for the pass.
    ASSERT_TRUE(AppStateFixture::finish(state.load()));

    EXPECT_EQ(passes.count(), 1);
    EXPECT_TRUE(state.sync().isSyncing());
}

TEST(AppStateOnboardingTest, Steps) {
    // One onboarding from a home without key or token, with the obstacle that prepare puts in its
    // way.
    struct Case {
        const char* name;
        // Runs after fillService and before the state is taken from the fixture, so it can replace
        // single replies and write settings that the state will start from.
        std::function<void(AppStateFixture&)> prepare;
        bool succeeds;
        size_t requests; // none at all when the key cannot be written
        // The key is written before the first request, so it is still there when a later step
        // fails.
        bool keyFile;
        // An unwritable key fails through the future alone, while a failure at the service also
        // sets the state's error.
        bool error;
    };
    const Case cases[] = {
        {"fresh identity", [](AppStateFixture&) {}, true, 0, true, false},
        {"unwritable key path",
         [](AppStateFixture& fixture) {
             // A regular file cannot hold a folder entry, so creating "blocker/private.key" fails
             // whatever the permissions are, even for a privileged user.
             fixture.home().write("blocker", "a file where a folder should be");
             fixture.writeSettings("[auth]\nprivate_key = \"" + fixture.home().file("blocker/private.key").toUtf8() +
                                   "\"\n");
         },
         false, 0, false, false},
        {"registration refused",
         [](AppStateFixture& fixture) {
             fixture.service().script("POST", "/api/v1/account/register", FakeReply::error(500, "no registrations"));
         },
         false, 0, true, true},
        {"account fetch fails",
         [](AppStateFixture& fixture) {
             fixture.service().script("GET", kMe, FakeReply::error(503, "account store down"));
         },
         false, 0, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AppStateFixture fixture({.withKey = false, .withToken = false});
        fillService(fixture.service());
        c.prepare(fixture);
        // Read after prepare, because a case may write the settings itself; the comparison is then
        // with what onboarding found. A file that cannot be opened gives an empty array.
        const QByteArray settingsBefore = [&] {
            QFile file(fixture.home().file(".qx/config.toml"));
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        }();
        AppState& state = fixture.state();

        QFuture<void> onboarding = state.performOnboarding();
        ASSERT_TRUE(AppStateFixture::finish(onboarding));

        bool failed = false;
        try {
            // finish() reports that the future ended, not how. Waiting on the ended future does
            // not block, but rethrows an exception stored in it.
            onboarding.waitForFinished();
        } catch (const std::exception&) {
            failed = true;
        }
        EXPECT_EQ(failed, !c.succeeds);
        EXPECT_EQ(state.error().has_value(), c.error);
        EXPECT_EQ(state.account().has_value(), c.succeeds);
        // Loading flag and status must be cleared on failure as well as on success, so both checks
        // stand outside the success branch.
        EXPECT_FALSE(state.isLoading());
        EXPECT_FALSE(state.loadingStatus().has_value());
        // With no key on disk, onboarding has to stop before it changes anything: no request goes
        // out and the settings file keeps its exact bytes.
        if (!c.keyFile) {
            EXPECT_TRUE(fixture.service().requests().empty());
            QFile file(fixture.home().file(".qx/config.toml"));
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            EXPECT_EQ(file.readAll(), settingsBefore);
        } else {
            // The path comes from the configuration and not from a fixed name, so the check
            // follows the place onboarding was told to use.
            EXPECT_TRUE(QFile::exists(state.config().privateKeyPath()));
        }
        if (c.succeeds) {
            // The registration of its own, then the one the log-in makes.
            EXPECT_EQ(fixture.service().count("POST", "/api/v1/account/register"), 2u);
            EXPECT_EQ(state.projects().size(), 1u);
            EXPECT_EQ(state.sessionDiscovery().sessions().size(), 1);
            EXPECT_EQ(state.planDiscovery().plans().size(), 1u);
            // The storage figures come with the account, so the header is whole from the first.
            EXPECT_EQ(fixture.service().count("GET", kUsage), 1u);
            EXPECT_TRUE(state.storageUsage().has_value());
        }
    }
}

TEST(AppStateOnboardingTest, AFailedProjectListGivesNoProjects) {
    AppStateFixture fixture({.withKey = false, .withToken = false});
    fillService(fixture.service());
    fixture.service().script("GET", kProjects, FakeReply::error(500, "projects are down"));
    AppState& state = fixture.state();
    RemoteProject stale;
    stale.nanoid = "stale";
    // A leftover project that must be gone afterwards. Onboarding clears the list when its project
    // request fails, unlike a start-up whose plan request fails, which keeps the old projects.
    state.setProjects({stale});
    QFuture<void> onboarding = state.performOnboarding();
    ASSERT_TRUE(AppStateFixture::finish(onboarding));
    // The failed list counts neither as an exception nor as an error; onboarding as a whole has
    // succeeded.
    EXPECT_NO_THROW(onboarding.waitForFinished());
    EXPECT_TRUE(state.projects().empty());
    EXPECT_FALSE(state.error().has_value());
}

TEST(AppStateTest, ScreenshotContentAndAnInertLoad) {
    test::TempHome home;
    ScreenshotContent content;
    SessionItem session;
    session.id = "claude:one";
    // The transcript path need not exist, since the content is handed over as ready-made values.
    session.local = LocalSession{"one", kClaudeProvider,  "/nowhere/one.jsonl", "corvane", "Mock", 3,
                                 10,    TimePoint(1.7e9), std::nullopt};
    content.sessions = {session};
    // Session previews are keyed by the full item id, here "claude:one" and not the local id
    // "one"; plan previews are keyed by file name.
    content.sessionPreviews["claude:one"] = SessionPreviewText{"prompt", std::nullopt};
    content.planPreviews["release.md"] = "# Release";
    RemoteProject project;
    project.nanoid = "j1";
    content.projects = {project};

    std::unique_ptr<AppState> state = AppState::forScreenshots(content);
    EXPECT_TRUE(state->isScreenshotMode());
    EXPECT_FALSE(state->isLoading());
    ASSERT_TRUE(state->account().has_value());
    EXPECT_TRUE(state->account()->fingerprint.startsWith("SHA256:"));
    ASSERT_TRUE(state->storageUsage().has_value());
    // This is 50 * 1024 * 1024 bytes.
    EXPECT_EQ(state->storageUsage()->usedBytes, 52428800);
    EXPECT_EQ(state->storageUsage()->limit, "1 GB");
    ASSERT_TRUE(state->storageUsage()->categories.has_value());
    EXPECT_EQ(state->storageUsage()->categories->size(), 5u);
    EXPECT_EQ(state->storageUsage()->categories->at(3).human, "1.5 MB");
    EXPECT_EQ(state->sessionDiscovery().sessions().size(), 1);
    EXPECT_EQ(state->screenshotSessionPreviews(), content.sessionPreviews);
    EXPECT_EQ(state->screenshotPlanPreviews(), content.planPreviews);
    EXPECT_EQ(state->projects().size(), 1u);
    ASSERT_TRUE(state->sync().lastSyncTime().has_value());

    // Connected after construction, so it counts what load() emits and nothing from building the
    // state.
    test::SignalCounter loading(state.get(), &AppState::isLoadingChanged);
    // In screenshot mode load() returns a finished future and does not even switch the loading
    // flag on and off, which would disturb the prepared content.
    EXPECT_TRUE(state->load().isFinished());
    EXPECT_EQ(loading.count(), 0);
}

TEST(AppStateTest, ScreenshotFlagComesOnlyFromTheFixture) {
    // Asking the fixture for screenshot mode must leave the flag off; a state made by
    // forScreenshots, as in the test above, has it on.
    AppStateFixture fixture({.screenshotMode = true});
    EXPECT_FALSE(fixture.state().isScreenshotMode());
}

TEST(AppStateTest, AnnouncesOnlyRealChangesOfValues) {
    AppStateFixture fixture({.withKey = false, .withToken = false});
    AppState& state = fixture.state();
    test::SignalCounter tab(&state, &AppState::selectedTabChanged);
    test::SignalCounter error(&state, &AppState::errorChanged);
    test::SignalCounter projects(&state, &AppState::projectsChanged);
    test::SignalCounter account(&state, &AppState::accountChanged);
    // The tab and the error are given the values they already have, and no signal may follow.
    // Projects and account do signal, although both were empty before and are empty after, so
    // their listeners must cope with repeats.
    state.setSelectedTab(AppState::Tab::sessions);
    state.setError(std::nullopt);
    state.setProjects({});
    state.setAccount(std::nullopt);
    EXPECT_EQ(tab.count(), 0);
    EXPECT_EQ(error.count(), 0);
    EXPECT_EQ(projects.count(), 1);
    EXPECT_EQ(account.count(), 1);
    state.setSelectedTab(AppState::Tab::plans);
    state.setError(QStringLiteral("boom"));
    EXPECT_EQ(tab.count(), 1);
    EXPECT_EQ(error.count(), 1);
}

TEST(AppStateTest, RawValuesMatchTheLabelsExactly) {
    // Matching is exact: a different case or a trailing space gives no value, and the caller has
    // to handle that.
    EXPECT_EQ(AppState::tabFromRawValue("Sessions"), AppState::Tab::sessions);
    EXPECT_EQ(AppState::tabFromRawValue("sessions"), std::nullopt);
    EXPECT_EQ(AppState::sortOrderFromRawValue("Name"), AppState::SortOrder::name);
    EXPECT_EQ(AppState::syncFilterFromRawValue("Unpushed"), AppState::SyncFilter::unpushed);
    EXPECT_EQ(AppState::syncFilterFromRawValue("Unpushed "), std::nullopt);
}

TEST(AppStateTest, TheEngineProjectCallbackReplacesTheProjects) {
    AppStateFixture fixture;
    fillService(fixture.service());
    AppState& state = fixture.state();
    ASSERT_TRUE(AppStateFixture::finish(state.sync().refreshRemote()));
    // The projects reach the state through a callback that may run after the refresh has finished,
    // so the test waits for them instead of reading them at once.
    ASSERT_TRUE(test::spinUntil([&] { return state.projects().size() == 1; }));
    EXPECT_EQ(state.projects()[0].label, "corvane");
}

} // namespace
} // namespace pellix

namespace pellix {
namespace {

// Runs the event loop until the view model's tasks and the engine's threads have ended (they hand their
// results to the main thread, so a blocking wait would hold them).
bool tasksEnd(AppState& state) {
    // A timeout of zero turns waitForTasks into a poll, so the event loop runs between tries;
    // after ten seconds the helper gives up and returns false.
    return test::spinUntil([&] { return state.waitForTasks(std::chrono::milliseconds(0)); },
                           std::chrono::milliseconds(10000));
}

// A login that a request makes by itself (here a refresh that finds no token) brings the account and its
// storage usage to the views, and the lists once more, fetched once.
TEST(AppStateLoginOnDemandTest, BringsTheAccountStorageAndLists) {
    AppStateFixture fixture({.withKey = true, .withToken = false});
    fillService(fixture.service());
    AppState& state = fixture.state();
    ASSERT_TRUE(AppStateFixture::finish(state.sync().refreshRemote()));
    ASSERT_TRUE(test::spinUntil([&] { return state.account().has_value() && state.storageUsage().has_value(); }));
    EXPECT_EQ(state.account()->fingerprint, state.auth().fingerprint());
    // The first list request belongs to the refresh itself, the second follows the log-in that the
    // refresh caused.
    ASSERT_TRUE(test::spinUntil([&] { return fixture.service().count("GET", kSessions) == 2; }));
    // The wait above ends as soon as the count is two. Letting the remaining tasks end first
    // allows the exact counts below to catch a third request.
    ASSERT_TRUE(tasksEnd(state));
    EXPECT_EQ(fixture.service().count("POST", kChallenge), 1u);
    EXPECT_EQ(fixture.service().count("GET", kMe), 1u);
    EXPECT_EQ(fixture.service().count("GET", kUsage), 1u);
    EXPECT_EQ(fixture.service().count("GET", kSessions), 2u);
}

// The start-up fetches the account, storage usage and lists itself: the login it makes when the service
// refuses the stored token adds no fetch of its own.
TEST(AppStateLoginOnDemandTest, AddsNothingToTheStartUpsOwnFetches) {
    AppStateFixture fixture;
    fillService(fixture.service());
    // The token stays stored on the client but is refused by the service, so the log-in happens in
    // the middle of the start-up, not before it.
    fixture.service().revokeTokens();
    AppState& state = fixture.state();
    ASSERT_TRUE(AppStateFixture::finish(state.load()));
    ASSERT_TRUE(state.account().has_value());
    // A fetch added by the log-in could arrive after load() has finished, so the counts wait for
    // the remaining tasks.
    ASSERT_TRUE(tasksEnd(state));
    EXPECT_EQ(fixture.service().count("POST", kChallenge), 1u);
    EXPECT_EQ(fixture.service().count("GET", kMe), 2u); // refused, then sent again after the login
    EXPECT_EQ(fixture.service().count("GET", kSessions), 1u);
}

} // namespace
} // namespace pellix
