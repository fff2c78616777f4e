#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <nlohmann/json.hpp>
#include <sys/stat.h>
#include <unistd.h>

#include "api/APIError.h"
#include "settings/TOMLWriter.h"
#include "support/EventLoop.h"
#include "sync/SyncServiceTestSupport.h"

using namespace std::chrono_literals;

namespace pellix {
namespace {

using test::EngineHarness;
using test::FakeSyncClient;
using test::spinFor;
using test::spinUntil;

constexpr double kBase = 1'700'000'000; // a whole second, so service timestamps compare exactly

QSet<QString> pushedSessions(const FakeSyncClient& client) {
    QSet<QString> ids;
    for (const QString& call : client.calls()) {
        if (call.startsWith("pushSession:")) {
            ids.insert(call.mid(12));
        }
    }
    return ids;
}

nlohmann::json metadataOf(const FakeSyncClient::SessionPushRecord& record) {
    return nlohmann::json::parse(record.lines.at(0).toStdString());
}

std::vector<PushEvent> answer(const QString& step, std::optional<QString> error = std::nullopt) {
    return {FakeSyncClient::event(step, std::move(error))};
}

// The upload files in the temporary folder, which the test's home has taken over.
QStringList uploadFilesLeft() {
    return QDir(QDir::tempPath()).entryList({QStringLiteral("qx-push-*")}, QDir::Files | QDir::Hidden);
}

class SyncServiceTest : public ::testing::Test {
protected:
    EngineHarness h;
};

// ---- state and preferences ----

TEST_F(SyncServiceTest, FirstStartWritesTheDefaultsAndWatchesNothing) {
    SyncService& engine = h.makeEngine();
    EXPECT_FALSE(engine.autoSyncEnabled());
    EXPECT_TRUE(engine.notifyOnSuccess());
    EXPECT_TRUE(engine.notifyOnError());
    EXPECT_FALSE(engine.isWatching());
    EXPECT_EQ(h.preferences->value("autoSyncEnabled").toString(), "false");
    EXPECT_EQ(h.preferences->value("notifyOnSuccess").toString(), "true");
    EXPECT_EQ(h.preferences->value("notifyOnError").toString(), "true");
    EXPECT_EQ(h.notifier->permissionRequests, 1);
}

TEST_F(SyncServiceTest, StoredValuesAreReadAsBooleansAndTextCountsAsTrue) {
    h.preferences->setValue("notifyOnSuccess", false);
    h.preferences->setValue("notifyOnError", "a text");
    SyncService& engine = h.makeEngine();
    EXPECT_FALSE(engine.notifyOnSuccess());
    EXPECT_TRUE(engine.notifyOnError());
    EXPECT_EQ(h.preferences->value("notifyOnError").toString(), "true");
}

TEST_F(SyncServiceTest, ScreenshotModeReadsWritesAsksAndWatchesNothing) {
    h.preferences->setValue("autoSyncEnabled", true);
    h.preferences->setValue("notifyOnSuccess", false);
    SyncService& engine = h.makeEngine(true);
    EXPECT_FALSE(engine.autoSyncEnabled());
    EXPECT_TRUE(engine.notifyOnSuccess());
    EXPECT_FALSE(engine.isWatching());
    EXPECT_EQ(h.notifier->permissionRequests, 0);
    EXPECT_FALSE(h.preferences->contains("notifyOnError"));
    EXPECT_EQ(h.clock->requestedSleeps().size(), 0u);
}

TEST_F(SyncServiceTest, AssignmentsAnnounceOnlyChangesButAlwaysRestartTheLoop) {
    SyncService& engine = h.makeEngine();
    int announced = 0;
    QObject::connect(&engine, &SyncService::autoSyncEnabledChanged, [&] { ++announced; });
    engine.setAutoSyncEnabled(true);
    ASSERT_TRUE(h.clock->waitForSleepCalls(1));
    engine.setAutoSyncEnabled(true);
    ASSERT_TRUE(h.clock->waitForSleepCalls(2));
    EXPECT_EQ(announced, 1);
    EXPECT_TRUE(engine.isWatching());
    EXPECT_EQ(h.preferences->value("autoSyncEnabled").toString(), "true");
    // The first loop was replaced: only one sleeper is left, and 120 seconds bring exactly one pass.
    ASSERT_TRUE(spinUntil([&] { return h.clock->sleeperCount() == 1; }));
    h.clock->advance(120s);
    ASSERT_TRUE(spinUntil([&] { return h.spinStops == 1; }));
    EXPECT_EQ(h.client->count("listSessions"), 1);
    engine.setAutoSyncEnabled(false);
    EXPECT_FALSE(engine.isWatching());
    EXPECT_EQ(announced, 2);
    EXPECT_EQ(h.preferences->value("autoSyncEnabled").toString(), "false");
}

TEST_F(SyncServiceTest, WithoutPermissionNothingIsPosted) {
    h.notifier->grant = false;
    h.makeEngine();
    h.sessions->setSessions({h.localSession("s1", "One", "", kBase)});
    ASSERT_TRUE(h.runPass());
    EXPECT_EQ(h.client->countPrefix("pushSession:"), 1);
    EXPECT_TRUE(h.notifier->posted.empty());
}

// ---- the automatic loop ----

TEST_F(SyncServiceTest, StoredAutoSyncStartsTheLoopWhosePassesCome120SecondsApart) {
    h.preferences->setValue("autoSyncEnabled", true);
    SyncService& engine = h.makeEngine();
    EXPECT_TRUE(engine.autoSyncEnabled());
    EXPECT_TRUE(engine.isWatching());
    ASSERT_TRUE(h.clock->waitForSleepCalls(1));
    h.clock->advance(119s);
    spinFor(20ms);
    EXPECT_EQ(h.client->count("listSessions"), 0);
    h.clock->advance(1s);
    ASSERT_TRUE(spinUntil([&] { return h.spinStops == 1; }));
    EXPECT_EQ(h.client->count("listSessions"), 1);
    ASSERT_TRUE(h.clock->waitForSleepCalls(2));
    h.clock->advance(120s);
    ASSERT_TRUE(spinUntil([&] { return h.spinStops == 2; }));
    const std::vector<double> sleeps = h.clock->requestedSleeps();
    EXPECT_EQ(std::vector<double>(sleeps.begin(), sleeps.begin() + 2), (std::vector<double>{120, 120}));
    engine.setAutoSyncEnabled(false);
    ASSERT_TRUE(spinUntil([&] { return h.clock->sleeperCount() == 0; }));
    h.clock->advance(600s);
    spinFor(20ms);
    EXPECT_EQ(h.spinStarts, 2);
}

// ---- the automatic pass ----

TEST_F(SyncServiceTest, SelectionByFreshnessAndProjects) {
    h.makeEngine();
    h.sessions->setSessions({
        h.localSession("missing", "Missing", "app", kBase),
        h.localSession("stale", "Stale", "app", kBase + 1),
        h.localSession("equal", "Equal", "app", kBase),
        h.localSession("newer-remote", "Newer", "app", kBase),
        h.localSession("unreadable-time", "Odd", "app", kBase),
        h.localSession("other", "Other", "elsewhere", kBase),
        h.localSession("no-project", "None", "", kBase),
    });
    h.client->setSessions({
        EngineHarness::remoteSession("stale", EngineHarness::timestamp(kBase)),
        EngineHarness::remoteSession("equal", EngineHarness::timestamp(kBase)),
        EngineHarness::remoteSession("newer-remote", EngineHarness::timestamp(kBase + 60)),
        EngineHarness::remoteSession("unreadable-time", "yesterday"),
        EngineHarness::remoteSession("remote-only", EngineHarness::timestamp(kBase)),
    });
    ASSERT_TRUE(h.runPass());
    EXPECT_EQ(pushedSessions(*h.client), (QSet<QString>{"missing", "stale", "unreadable-time", "other", "no-project"}));

    h.client->setSessions({});
    h.client->clearLog();
    h.writeSettings("[sync]\nsync_all = false\nsync_projects = [\"elsewhere\", \"\"]\n");
    ASSERT_TRUE(h.runPass());
    EXPECT_EQ(pushedSessions(*h.client), (QSet<QString>{"other", "no-project"}));

    h.client->clearLog();
    h.writeSettings("[sync]\nsync_all = false\nsync_projects = []\n");
    ASSERT_TRUE(h.runPass());
    EXPECT_TRUE(pushedSessions(*h.client).isEmpty());
    EXPECT_EQ(h.client->count("listSessions"), 1);
    EXPECT_TRUE(h.engine->lastSyncTime().has_value());
}

TEST_F(SyncServiceTest, NothingToPushStillRecordsThePassWithoutRefreshOrNotification) {
    SyncService& engine = h.makeEngine();
    SessionItem item = h.localSession("s1", "One", "", kBase);
    h.sessions->setSessions({item});
    h.client->setSessions({EngineHarness::remoteSession("s1", EngineHarness::timestamp(kBase))});
    ASSERT_TRUE(h.runPass());
    EXPECT_EQ(h.client->calls(), (std::vector<QString>{"listSessions", "listPlans"}));
    EXPECT_EQ(engine.lastSyncTime(), h.clock->now());
    EXPECT_TRUE(h.notifier->posted.empty());
    EXPECT_EQ(h.spinStarts, 1);
    EXPECT_EQ(h.spinStops, 1);
    // The service's list was merged into discovery.
    ASSERT_EQ(h.sessions->sessions().size(), 1);
    EXPECT_TRUE(h.sessions->sessions().front().remote.has_value());
}

TEST_F(SyncServiceTest, FailedListFetchEndsThePassWithoutMergingOrRecording) {
    SyncService& engine = h.makeEngine();
    h.sessions->setSessions({h.localSession("s1", "One", "", kBase)});
    h.client->setSessions({EngineHarness::remoteSession("s1", EngineHarness::timestamp(kBase))});
    for (const QString& failing : {QString("listSessions"), QString("listPlans")}) {
        h.client->setFailing(failing, true);
        ASSERT_TRUE(h.runPass());
        h.client->setFailing(failing, false);
        EXPECT_EQ(h.client->countPrefix("push"), 0);
        EXPECT_FALSE(engine.lastSyncTime().has_value());
        EXPECT_FALSE(h.sessions->sessions().front().remote.has_value());
        EXPECT_FALSE(engine.isSyncing());
    }
    EXPECT_EQ(h.client->count("listPlans"), 1); // the first failure stopped before the plan list
    EXPECT_EQ(h.spinStarts, 2);
    EXPECT_EQ(h.spinStops, 2);
    EXPECT_TRUE(h.notifier->posted.empty());
}

TEST_F(SyncServiceTest, APassRequestedDuringAPassReturnsAtOnce) {
    SyncService& engine = h.makeEngine();
    h.client->holdCall("listSessions", 1);
    QFuture<void> first = engine.performAutoSync(true);
    ASSERT_TRUE(spinUntil([&] { return h.client->heldCount("listSessions") == 1; }));
    QFuture<void> second = engine.performAutoSync(false);
    EXPECT_TRUE(second.isFinished());
    EXPECT_EQ(h.spinStarts, 1);
    h.client->releaseCall("listSessions", 1);
    ASSERT_TRUE(h.finish(first));
    EXPECT_EQ(h.client->count("listSessions"), 1);
    EXPECT_EQ(h.spinStops, 1);
}

TEST_F(SyncServiceTest, AtMostFourPushesInFlightAndPlansAfterSessions) {
    h.makeEngine();
    QList<SessionItem> items;
    for (int i = 0; i < 9; ++i) {
        items.append(h.localSession(QStringLiteral("s%1").arg(i), QStringLiteral("S%1").arg(i), "app", kBase));
    }
    h.sessions->setSessions(items);
    h.plans->setPlans({h.localPlan("alpha", "app", kBase), h.localPlan("beta", "", kBase)});
    h.client->setHoldPushes(true);
    QFuture<void> pass = h.engine->performAutoSync(true);
    ASSERT_TRUE(spinUntil([&] { return h.client->inFlight() == 4; }));
    spinFor(30ms);
    EXPECT_EQ(h.client->countPrefix("pushSession:"), 4);
    int started = 4;
    while (started < 9) {
        h.client->release(1);
        ++started;
        ASSERT_TRUE(spinUntil([&] { return h.client->countPrefix("pushSession:") == started; }));
        EXPECT_LE(h.client->inFlight(), 4);
    }
    h.client->release(3);
    spinFor(30ms);
    EXPECT_EQ(h.client->countPrefix("pushPlan:"), 0); // one session is still in flight
    h.client->release(1);
    ASSERT_TRUE(spinUntil([&] { return h.client->countPrefix("pushPlan:") == 2; }));
    h.client->release(2);
    ASSERT_TRUE(h.finish(pass));
    EXPECT_EQ(h.client->mostInFlight(), 4);
    const auto plans = h.client->planPushes();
    ASSERT_EQ(plans.size(), 2u);
    for (const PlanPush& plan : plans) {
        EXPECT_EQ(plan.projectLabel, plan.name == "alpha.md" ? std::optional<QString>("app") : std::nullopt);
        EXPECT_TRUE(plan.privacy.isEmpty());
    }
    ASSERT_EQ(h.notifier->posted.size(), 1u);
    EXPECT_EQ(h.notifier->posted[0].body, "Pushed 9 sessions, 2 plans");
    EXPECT_EQ(h.notifier->posted[0].subtitle, QString("app"));
    // After a success the four lists are fetched again.
    EXPECT_EQ(h.client->count("listSkills"), 1);
    EXPECT_EQ(h.client->count("listProjects"), 1);
    EXPECT_EQ(h.projectLists.size(), 1u);
}

TEST_F(SyncServiceTest, RateLimitedPushWaitsThreeTimesThenCountsAsFailed) {
    SyncService& engine = h.makeEngine();
    h.sessions->setSessions({h.localSession("limited", "Limited", "", kBase)});
    h.client->setResponder([](const QString&, int) { return answer("error", "rate_limited:30"); });
    std::vector<std::optional<QDateTime>> until;
    QObject::connect(&engine, &SyncService::rateLimitedUntilChanged,
                     [&] { until.push_back(engine.rateLimitedUntil()); });
    QFuture<void> pass = engine.performAutoSync(true);
    for (size_t wait = 1; wait <= 3; ++wait) {
        ASSERT_TRUE(
            spinUntil([&] { return h.clock->requestedSleeps().size() == wait && h.clock->sleeperCount() == 1; }));
        spinFor(5ms);
        EXPECT_EQ(engine.rateLimitedUntil(), h.clock->now().addSecs(30));
        h.clock->advance(30s);
    }
    ASSERT_TRUE(h.finish(pass));
    EXPECT_EQ(h.client->count("pushSession:limited"), 3);
    EXPECT_EQ(engine.rateLimitedUntil(), std::nullopt);
    EXPECT_EQ(until.size(), 6u);
    ASSERT_EQ(h.notifier->posted.size(), 1u);
    EXPECT_EQ(h.notifier->posted[0].body, "Failed to push: Limited");
    EXPECT_EQ(h.client->count("listSkills"), 0); // nothing succeeded, so no refresh
}

TEST_F(SyncServiceTest, QuotaMessageStaysUntilTheNextSuccess) {
    SyncService& engine = h.makeEngine();
    h.sessions->setSessions({h.localSession("s1", "One", "", kBase)});
    h.client->setResponder([](const QString&, int) { return answer("error", "quota_exceeded:Storage is full."); });
    ASSERT_TRUE(h.runPass());
    EXPECT_EQ(engine.quotaExceededMessage(), QString("Storage is full."));
    EXPECT_EQ(h.client->count("pushSession:s1"), 1);
    h.client->setResponder({});
    ASSERT_TRUE(h.runPass());
    EXPECT_EQ(engine.quotaExceededMessage(), std::nullopt);
}

TEST_F(SyncServiceTest, OutcomesAreNamedByTheItemsDisplayRules) {
    h.makeEngine();
    SessionItem untitledRemote = h.localSession("s1", "Local title", "p", kBase + 5);
    untitledRemote.remote = EngineHarness::remoteSession("s1", EngineHarness::timestamp(kBase), "");
    h.sessions->setSessions({untitledRemote, h.localSession("s2", QString(), "p", kBase)});
    h.client->setSessions({*untitledRemote.remote});
    h.client->setResponder(
        [](const QString& name, int) { return name == "s2" ? answer("error", "boom") : answer("done"); });
    testing::internal::CaptureStdout();
    ASSERT_TRUE(h.runPass());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Push error for s2: boom\n");
    ASSERT_EQ(h.notifier->posted.size(), 2u);
    EXPECT_EQ(h.notifier->posted[0].body, "Pushed: ");
    EXPECT_EQ(h.notifier->posted[0].subtitle, QString("p"));
    EXPECT_EQ(h.notifier->posted[1].body, "Failed to push: Untitled");
    EXPECT_EQ(h.notifier->posted[1].subtitle, std::nullopt);

    h.notifier->posted.clear();
    h.engine->setNotifyOnSuccess(false);
    ASSERT_TRUE(h.runPass());
    ASSERT_EQ(h.notifier->posted.size(), 1u);
    EXPECT_EQ(h.notifier->posted[0].body, "Failed to push: Untitled");
}

TEST_F(SyncServiceTest, AnAutomaticPassWithoutSettingsFileUploadsNoPlantedSecret) {
    QFile::remove(ConfigService::configPath());
    h.config->reload();
    h.makeEngine();
    const QByteArray lines =
        "{\"type\":\"user\",\"message\":{\"role\":\"user\",\"content\":\"use AKIAIOSFODNN7EXAMPLE\"}}\n"
        "{\"type\":\"user\",\"message\":{\"content\":[{\"type\":\"tool_result\",\"content\":\"GH=ghp_"
        "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\\npassword: \\\"hunter2hunter2\\\"\"}]}}\n";
    h.sessions->setSessions({h.localSession("s1", "use AKIAIOSFODNN7EXAMPLE", "", kBase, lines)});
    ASSERT_TRUE(h.runPass());
    const auto pushes = h.client->sessionPushes();
    ASSERT_EQ(pushes.size(), 1u);
    for (const QByteArray& line : pushes[0].lines) {
        for (const char* secret : {"AKIAIOSFODNN7EXAMPLE", "ghp_aaaa", "hunter2"}) {
            EXPECT_FALSE(line.contains(secret)) << line.toStdString();
        }
    }
    EXPECT_EQ(metadataOf(pushes[0])["title"], "use [REDACTED]");
    EXPECT_EQ(h.config->redactRules(), ConfigService::defaultRules());
    EXPECT_FALSE(QFileInfo::exists(ConfigService::configPath()));
}

TEST_F(SyncServiceTest, NotificationsNameItemsByTheirRedactedTitles) {
    h.writeSettings(TOMLWriter::serialize("secret", {}, {}, {}, {}, {}, ConfigService::defaultRules()));
    h.makeEngine();
    // A key whole in the title, and one that the listed title cuts (the transcript holds the whole prompt).
    const auto promptLines = [](const QString& prompt) {
        return "{\"type\":\"user\",\"message\":{\"role\":\"user\",\"content\":\"" + prompt.toUtf8() + "\"}}\n";
    };
    const QString wholePrompt = "My key sk-ant-api03-abcdefghijklmnopqrstuvwxyz";
    const QString cutPrompt = QString(90, 'w') + " AKIAIOSFODNN7EXAMPLE rest";
    const struct {
        QString title;
        QByteArray lines;
        QString name;
    } cases[] = {
        {wholePrompt, promptLines(wholePrompt), "My key [REDACTED]"},
        {cutPrompt.left(100), promptLines(cutPrompt), QString(90, 'w') + " [REDACTED"},
    };
    h.client->setResponder([](const QString&, int) { return answer("error", "boom"); });
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title.toStdString());
        h.notifier->posted.clear();
        h.client->clearLog();
        h.sessions->setSessions({h.localSession("s1", c.title, "", kBase, c.lines)});
        testing::internal::CaptureStdout();
        ASSERT_TRUE(h.runPass());
        testing::internal::GetCapturedStdout();
        ASSERT_EQ(h.notifier->posted.size(), 1u);
        EXPECT_EQ(h.notifier->posted[0].body, "Failed to push: " + c.name);
        EXPECT_FALSE(h.notifier->posted[0].body.contains("AKIAIOSF"));
        ASSERT_EQ(h.client->sessionPushes().size(), 1u);
        EXPECT_EQ(metadataOf(h.client->sessionPushes()[0])["title"], c.name.toStdString());
    }
}

TEST_F(SyncServiceTest, SwitchingAutoSyncOffDuringALoopPassStartsNoFurtherPushes) {
    SyncService& engine = h.makeEngine();
    QList<SessionItem> items;
    for (int i = 0; i < 6; ++i) {
        items.append(h.localSession(QStringLiteral("s%1").arg(i), QStringLiteral("S%1").arg(i), "", kBase));
    }
    h.sessions->setSessions(items);
    h.plans->setPlans({h.localPlan("plan", "", kBase)});
    h.client->setHoldPushes(true);
    engine.setAutoSyncEnabled(true);
    ASSERT_TRUE(h.clock->waitForSleepCalls(1));
    h.clock->advance(120s);
    ASSERT_TRUE(spinUntil([&] { return h.client->inFlight() == 4; }));
    engine.setAutoSyncEnabled(false);
    h.client->release(4);
    ASSERT_TRUE(spinUntil([&] { return h.spinStops == 1 && !engine.isSyncing(); }));
    EXPECT_EQ(h.client->countPrefix("pushSession:"), 4);
    EXPECT_EQ(h.client->countPrefix("pushPlan:"), 0);
    ASSERT_EQ(h.notifier->posted.size(), 1u);
    EXPECT_EQ(h.notifier->posted[0].body, "Pushed 4 sessions");
}

TEST_F(SyncServiceTest, SwitchingOffEndsARateLimitWaitWithoutAnotherAttempt) {
    SyncService& engine = h.makeEngine();
    h.sessions->setSessions({h.localSession("s1", "One", "", kBase)});
    h.client->setResponder([](const QString&, int) { return answer("error", "rate_limited:60"); });
    engine.setAutoSyncEnabled(true);
    ASSERT_TRUE(h.clock->waitForSleepCalls(1));
    h.clock->advance(120s);
    ASSERT_TRUE(spinUntil([&] { return h.clock->requestedSleeps().size() == 2 && h.clock->sleeperCount() == 1; }));
    engine.setAutoSyncEnabled(false);
    ASSERT_TRUE(spinUntil([&] { return h.spinStops == 1 && !engine.isSyncing(); }));
    EXPECT_EQ(h.client->count("pushSession:s1"), 1);
    EXPECT_EQ(engine.rateLimitedUntil(), std::nullopt);
}

// ---- push attempts ----

TEST_F(SyncServiceTest, SessionMetadataFollowsTheOverridesAndTheConfiguredExpiry) {
    h.writeSettings("[global]\nexpires = \"30d\"\n[session]\nexpires = \"24h\"\n");
    SyncService& engine = h.makeEngine();
    const SessionItem item = h.localSession("s1", "hello", "app", kBase);
    struct Case {
        std::optional<QString> privacy;
        std::optional<QString> expires;
        nlohmann::json metadata;
    };
    const nlohmann::json base = {
        {"session_id", "s1"}, {"provider", "claude"}, {"title", "hello"}, {"project_label", "app"}};
    auto with = [&](nlohmann::json extra) {
        nlohmann::json m = base;
        m.update(extra);
        return m;
    };
    const std::vector<Case> cases = {
        {std::nullopt, std::nullopt, with({{"expires_at", "24h"}})},
        {QString("public"), QString("7d"), with({{"expires_at", "7d"}, {"privacy", "public"}})},
        {QString(""), QString(""), base}, // "never": no expiry, and no fallback to the configured one
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        ASSERT_TRUE(h.finish(engine.pushSession(item, {}, cases[i].privacy, cases[i].expires)));
        const auto pushes = h.client->sessionPushes();
        ASSERT_EQ(pushes.size(), i + 1);
        EXPECT_EQ(metadataOf(pushes.back()), cases[i].metadata) << "case " << i;
    }
    EXPECT_EQ(h.spinStarts, 3);
    EXPECT_EQ(h.spinStops, 3);
    EXPECT_EQ(h.client->count("listProjects"), 3); // each push ends with a refresh
    EXPECT_FALSE(engine.lastSyncTime().has_value());
    EXPECT_TRUE(h.notifier->posted.empty());

    h.writeSettings("[global]\nexpires = \"\"\n[session]\nexpires = \"\"\n");
    const SessionItem bare = h.localSession("s2", "", "", kBase);
    ASSERT_TRUE(h.finish(engine.pushSession(bare, {}, std::nullopt, std::nullopt)));
    EXPECT_EQ(metadataOf(h.client->sessionPushes().back()),
              (nlohmann::json{{"session_id", "s2"}, {"provider", "claude"}}));
}

TEST_F(SyncServiceTest, UploadIsRedactedAndRemovedAfterItsStreamEnds) {
    SyncService& engine = h.makeEngine();
    const QByteArray lines = "{\"type\":\"user\",\"message\":{\"content\":\"my token is hunter2 and more\"}}\n";
    const SessionItem item = h.localSession("s1", "Title", "", kBase, lines);
    ASSERT_TRUE(h.finish(engine.pushSession(item, {"hunter2"}, std::nullopt, std::nullopt)));
    const auto pushes = h.client->sessionPushes();
    ASSERT_EQ(pushes.size(), 1u);
    EXPECT_TRUE(pushes[0].fileExisted);
    EXPECT_FALSE(QFileInfo::exists(pushes[0].uploadPath));
    ASSERT_EQ(pushes[0].lines.size(), 2u);
    EXPECT_FALSE(pushes[0].lines[1].contains("hunter2"));
    EXPECT_TRUE(pushes[0].lines[1].contains("[REDACTED]"));
    EXPECT_TRUE(nlohmann::json::accept(pushes[0].lines[1].toStdString()));
}

TEST_F(SyncServiceTest, RemovingUploadFilesTakesThoseOfPushesUnderWayOnly) {
    SyncService& engine = h.makeEngine();
    ASSERT_TRUE(h.finish(engine.pushSession(h.localSession("done", "", "", kBase), {}, std::nullopt, std::nullopt)));
    const QString endedPath = h.client->sessionPushes().at(0).uploadPath;
    h.client->setHoldPushes(true);
    const QFuture<void> first = engine.pushSession(h.localSession("s1", "", "", kBase), {}, std::nullopt, std::nullopt);
    const QFuture<void> second =
        engine.pushSession(h.localSession("s2", "", "", kBase), {}, std::nullopt, std::nullopt);
    ASSERT_TRUE(spinUntil([&] { return h.client->inFlight() == 2; }));
    ASSERT_EQ(uploadFilesLeft().size(), 2);
    // The name of an ended push's file is no longer the engine's: what stands there now stays.
    QFile reused(endedPath);
    ASSERT_TRUE(reused.open(QIODevice::WriteOnly));
    reused.close();

    engine.removeUploadFiles();
    EXPECT_EQ(uploadFilesLeft(), QStringList{QFileInfo(endedPath).fileName()});
    h.client->release(2);
    ASSERT_TRUE(h.finish(first));
    ASSERT_TRUE(h.finish(second));
    EXPECT_EQ(uploadFilesLeft().size(), 1);
}

// The quit's order: the engine's shutdown, a grace for its threads, then the removal of the upload files.
TEST_F(SyncServiceTest, AQuitWhileATranscriptIsPreparedLeavesNoUploadFile) {
    SyncService& engine = h.makeEngine();
    // Large enough that its preparation is far from done when its file appears: the quit comes in its middle.
    QByteArray lines;
    const QByteArray line = EngineHarness::defaultLines();
    lines.reserve(64 * 0x100000 + line.size());
    while (lines.size() < 64 * 0x100000) {
        lines += line;
    }
    h.sessions->setSessions({h.localSession("long", "", "app", kBase, lines)});
    lines.clear();
    testing::internal::CaptureStdout();
    const QFuture<void> pass = engine.performAutoSync(true);
    const bool created = spinUntil([] { return !uploadFilesLeft().isEmpty(); });

    engine.shutDown();
    engine.waitForThreads(0ms); // the grace has passed
    engine.removeUploadFiles();
    EXPECT_TRUE(uploadFilesLeft().isEmpty());
    // The preparation sees the stop at its next block, ends and leaves nothing behind.
    const bool ended = engine.waitForThreads(10000ms);
    const std::string printed = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(created);
    ASSERT_TRUE(ended);
    EXPECT_EQ(printed, "Push preparation failed for long: cancelled\n");
    EXPECT_TRUE(uploadFilesLeft().isEmpty());
    EXPECT_EQ(h.client->countPrefix("pushSession:"), 0);
    EXPECT_TRUE(spinUntil([&] { return pass.isFinished(); }));
}

TEST_F(SyncServiceTest, FailedPreparationsAreRefreshedAndSignalledLikeAnyPush) {
    SyncService& engine = h.makeEngine();
    const SessionItem claude = h.localSession("gone", "Gone", "", kBase);
    QFile::remove(claude.local->path);
    testing::internal::CaptureStdout();
    ASSERT_TRUE(h.finish(engine.pushSession(claude, {}, std::nullopt, std::nullopt)));
    EXPECT_TRUE(testing::internal::GetCapturedStdout().starts_with("Push preparation failed for gone: "));

    SessionItem copilot = claude;
    copilot.local->provider = kCopilotProvider;
    copilot.local->id = "cp-0123456789abcdef";
    testing::internal::CaptureStdout();
    ASSERT_TRUE(h.finish(engine.pushSession(copilot, {}, std::nullopt, std::nullopt)));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");

    ASSERT_TRUE(h.finish(engine.pushSession(SessionItem{"claude:x", std::nullopt, std::nullopt}, {}, {}, {})));
    EXPECT_EQ(h.client->countPrefix("pushSession:"), 0);
    EXPECT_EQ(h.client->count("listSessions"), 3);
    EXPECT_EQ(h.spinStarts, 3);
    EXPECT_EQ(h.spinStops, 3);
}

TEST_F(SyncServiceTest, CopilotSessionIsConvertedBeforeUpload) {
    SyncService& engine = h.makeEngine();
    const QString path = test::samplesDir() + "/copilot-chat/git-ai-copilot_session_simple.json";
    LocalSession local;
    local.id = "cp-00112233aabbccdd";
    local.provider = kCopilotProvider;
    local.path = path;
    local.modified = TimePoint(kBase);
    ASSERT_TRUE(h.finish(engine.pushSession(SessionItem{"copilot:" + local.id, local, std::nullopt}, {}, {}, {})));
    const auto pushes = h.client->sessionPushes();
    ASSERT_EQ(pushes.size(), 1u);
    EXPECT_EQ(metadataOf(pushes[0])["provider"], "copilot");
    ASSERT_GT(pushes[0].lines.size(), 1u);
    for (size_t i = 1; i < pushes[0].lines.size(); ++i) {
        EXPECT_TRUE(nlohmann::json::accept(pushes[0].lines[i].toStdString()));
    }
}

TEST_F(SyncServiceTest, UnreadableSettingsRefuseSessionPushes) {
    SyncService& engine = h.makeEngine();
    h.writeSettings("this is [not toml");
    ASSERT_FALSE(h.config->configError().isEmpty());
    const SessionItem item = h.localSession("s1", "One", "", kBase);
    testing::internal::CaptureStdout();
    ASSERT_TRUE(h.finish(engine.pushSession(item, {}, std::nullopt, std::nullopt)));
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(h.client->countPrefix("pushSession:"), 0);
    EXPECT_NE(printed.find("Push preparation failed for s1: "), std::string::npos);
    EXPECT_NE(printed.find(h.config->configError().toStdString()), std::string::npos);
}

TEST_F(SyncServiceTest, ManualPlanPushRedactsLiteralsAndKeepsTheProjectLabel) {
    h.writeSettings("[plan]\nexpires = \"7d\"\n");
    SyncService& engine = h.makeEngine();
    const PlanItem plan = h.localPlan("deploy", "app", kBase + 0.75, "Use key sk-123 and sk-123 again.\n");
    ASSERT_TRUE(h.finish(engine.pushPlan(plan, {"sk-123", ""}, QString("public"), std::nullopt)));
    const PlanItem bare = h.localPlan("bare", "", kBase);
    ASSERT_TRUE(h.finish(engine.pushPlan(bare, {}, std::nullopt, QString(""))));
    const auto pushes = h.client->planPushes();
    ASSERT_EQ(pushes.size(), 2u);
    EXPECT_EQ(pushes[0].name, "deploy.md");
    EXPECT_EQ(pushes[0].content, "Use key [REDACTED] and [REDACTED] again.\n");
    EXPECT_EQ(pushes[0].privacy, "public");
    EXPECT_EQ(pushes[0].expires, "7d");
    EXPECT_EQ(pushes[0].projectLabel, QString("app"));
    EXPECT_EQ(pushes[0].startedAt, TimePoint(kBase + 0.75));
    EXPECT_EQ(pushes[1].expires, "");
    EXPECT_EQ(pushes[1].projectLabel, std::nullopt);

    const PlanItem binary = h.localPlan("binary", "", kBase, QByteArray("\xff\xfe bad", 6));
    ASSERT_TRUE(h.finish(engine.pushPlan(binary, {}, std::nullopt, std::nullopt)));
    EXPECT_EQ(h.client->planPushes().size(), 2u);
    EXPECT_EQ(h.client->count("listProjects"), 3);
}

TEST_F(SyncServiceTest, ManualPushDuringAPassRunsBesideIt) {
    SyncService& engine = h.makeEngine();
    h.sessions->setSessions({h.localSession("auto", "Auto", "", kBase)});
    h.client->setHoldPushes(true);
    QFuture<void> pass = engine.performAutoSync(true);
    ASSERT_TRUE(spinUntil([&] { return h.client->inFlight() == 1; }));
    QFuture<void> manual = engine.pushPlan(h.localPlan("manual", "", kBase), {}, std::nullopt, std::nullopt);
    ASSERT_TRUE(spinUntil([&] { return h.client->inFlight() == 2; }));
    EXPECT_EQ(h.spinStarts, 2);
    h.client->release(2);
    ASSERT_TRUE(h.finish(pass));
    ASSERT_TRUE(h.finish(manual));
    EXPECT_EQ(h.spinStops, 2);
}

// ---- skills ----

TEST_F(SyncServiceTest, SkillPushSendsReadableFilesAndIgnoresTheReply) {
    SyncService& engine = h.makeEngine();
    const QString skillMD = h.home.write(".claude/skills/review/SKILL.md", "---\ndescription: Reviews\n---\nBody\n");
    const QString extra = h.home.write(".claude/skills/review/notes.txt", "notes");
    LocalSkill local;
    local.name = "review";
    local.path = h.home.file(".claude/skills/review");
    local.description = "Reviews";
    local.argumentHint = "";
    local.skillMDPath = skillMD;
    local.files = {{"SKILL.md", skillMD, 0}, {"notes.txt", extra, 0}};
    QFile::remove(extra); // gone since the scan: it cannot be read
    h.client->setResponder([](const QString&, int) { return answer("error", "quota_exceeded:full"); });
    ASSERT_TRUE(h.finish(engine.pushSkill(SkillItem{"review", local, std::nullopt}, std::nullopt)));
    const auto pushes = h.client->skillPushes();
    ASSERT_EQ(pushes.size(), 1u);
    EXPECT_EQ(pushes[0].content, "---\ndescription: Reviews\n---\nBody\n");
    ASSERT_EQ(pushes[0].files.size(), 1u);
    EXPECT_EQ(pushes[0].files[0].at("path"), "SKILL.md");
    EXPECT_EQ(QByteArray::fromBase64(pushes[0].files[0].at("content").toLatin1()),
              "---\ndescription: Reviews\n---\nBody\n");
    EXPECT_EQ(pushes[0].projectLabel, std::nullopt);
    EXPECT_EQ(pushes[0].privacy, "");
    EXPECT_EQ(engine.quotaExceededMessage(), std::nullopt);
    EXPECT_EQ(h.client->count("listSkills"), 1);

    // Nothing to send is a failure the caller hears of, never a success.
    QFile::remove(skillMD);
    QFuture<void> unreadable = engine.pushSkill(SkillItem{"review", local, std::nullopt}, std::nullopt);
    ASSERT_TRUE(h.finish(unreadable));
    EXPECT_THROW(unreadable.waitForFinished(), ManualPushError);
    EXPECT_EQ(h.client->skillPushes().size(), 1u);
    EXPECT_EQ(h.client->count("listSkills"), 1);
    EXPECT_EQ(h.spinStarts, 2);
    EXPECT_EQ(h.spinStops, 2);
}

// ---- item updates ----

TEST_F(SyncServiceTest, UpdatesSendOneFieldThenRefresh) {
    SyncService& engine = h.makeEngine();
    ASSERT_TRUE(h.finish(engine.updateExpiry("p-1", "", SyncService::ItemType::plan)));
    ASSERT_TRUE(h.finish(engine.updatePrivacy("s-1", "public", SyncService::ItemType::session)));
    ASSERT_TRUE(h.finish(engine.updateTitle("k-1", "New", SyncService::ItemType::skill)));
    const auto updates = h.client->updates();
    ASSERT_EQ(updates.size(), 3u);
    EXPECT_EQ(updates[0].type, SyncItemType::plan);
    EXPECT_EQ(updates[0].expiresAt, QString(""));
    EXPECT_EQ(updates[0].title, std::nullopt);
    EXPECT_EQ(updates[0].privacy, std::nullopt);
    EXPECT_EQ(updates[1].privacy, QString("public"));
    EXPECT_EQ(updates[2].type, SyncItemType::skill);
    EXPECT_EQ(updates[2].title, QString("New"));
    EXPECT_EQ(h.client->count("listProjects"), 3);
    EXPECT_EQ(h.spinStarts, 0);
}

TEST_F(SyncServiceTest, RefusedUpdateReachesTheCallerWithoutRefresh) {
    SyncService& engine = h.makeEngine();
    h.client->setFailing("update", true);
    QFuture<void> update = engine.updateTitle("s-1", "New", SyncService::ItemType::session);
    ASSERT_TRUE(spinUntil([&] { return update.isFinished(); }));
    EXPECT_THROW(update.waitForFinished(), APIError);
    EXPECT_EQ(h.client->count("listSessions"), 0);
    EXPECT_EQ(h.spinStarts, 0);
}

// ---- the refresh ----

TEST_F(SyncServiceTest, RefreshHandsTheListsOverAndStopsWhenSessionsOrPlansFail) {
    SyncService& engine = h.makeEngine();
    h.client->setSessions({EngineHarness::remoteSession("r1", EngineHarness::timestamp(kBase))});
    RemoteProject project;
    project.nanoid = "pr-1";
    project.label = "app";
    h.client->setProjects({project});
    ASSERT_TRUE(h.finish(engine.refreshRemote()));
    EXPECT_EQ(h.client->calls(), (std::vector<QString>{"listSessions", "listPlans", "listSkills", "listProjects"}));
    EXPECT_EQ(h.sessions->sessions().size(), 1);
    ASSERT_EQ(h.projectLists.size(), 1u);
    EXPECT_EQ(h.projectLists[0].front().label, "app");

    h.client->clearLog();
    h.client->setSessions({});
    h.client->setFailing("listSessions", true);
    ASSERT_TRUE(h.finish(engine.refreshRemote()));
    EXPECT_EQ(h.client->calls(), (std::vector<QString>{"listSessions"}));
    h.client->setFailing("listSessions", false);
    h.client->setFailing("listPlans", true);
    ASSERT_TRUE(h.finish(engine.refreshRemote()));
    EXPECT_EQ(h.sessions->sessions().size(), 1); // the session list fetched before was not applied
    EXPECT_EQ(h.projectLists.size(), 1u);
}

TEST_F(SyncServiceTest, FailedSkillOrProjectListKeepsWhatWasShown) {
    SyncService& engine = h.makeEngine();
    RemoteSkill skill;
    skill.nanoid = "k-1";
    skill.name = "review";
    h.client->setSkills({skill});
    ASSERT_TRUE(h.finish(engine.refreshRemote()));
    ASSERT_EQ(h.skills->skills().size(), 1u);
    h.client->setFailing("listSkills", true);
    h.client->setFailing("listProjects", true);
    h.client->setSessions({EngineHarness::remoteSession("r1", EngineHarness::timestamp(kBase))});
    ASSERT_TRUE(h.finish(engine.refreshRemote()));
    EXPECT_EQ(h.sessions->sessions().size(), 1); // sessions and plans still arrive
    ASSERT_EQ(h.skills->skills().size(), 1u);
    EXPECT_TRUE(h.skills->skills().front().remote.has_value());
    EXPECT_EQ(h.projectLists.size(), 1u);
}

TEST_F(SyncServiceTest, AnOlderRefreshFinishingLastDoesNotOverwriteANewerOne) {
    SyncService& engine = h.makeEngine();
    h.client->setSessions({EngineHarness::remoteSession("old", EngineHarness::timestamp(kBase))});
    h.client->holdCall("listProjects", 1);
    QFuture<void> older = engine.refreshRemote();
    ASSERT_TRUE(spinUntil([&] { return h.client->heldCount("listProjects") == 1; }));
    h.client->setSessions({EngineHarness::remoteSession("new", EngineHarness::timestamp(kBase))});
    ASSERT_TRUE(h.finish(engine.refreshRemote()));
    ASSERT_EQ(h.sessions->sessions().size(), 1);
    EXPECT_EQ(h.sessions->sessions().front().remote->sessionID, "new");
    h.client->releaseCall("listProjects", 1);
    ASSERT_TRUE(h.finish(older));
    ASSERT_EQ(h.sessions->sessions().size(), 1);
    EXPECT_EQ(h.sessions->sessions().front().remote->sessionID, "new");
    EXPECT_EQ(h.projectLists.size(), 1u);
}

// ---- watching ----

TEST_F(SyncServiceTest, FolderChangesRescanTheirKindThenRunAPassWithoutFurtherScans) {
    h.debounce = 50ms;
    h.home.mkdir(".claude/projects");
    h.home.mkdir(".claude/plans");
    int sessionScans = 0;
    int planScans = 0;
    QObject::connect(h.sessions.get(), &SessionDiscovery::scanFinished, [&] { ++sessionScans; });
    QObject::connect(h.plans.get(), &PlanDiscovery::scanFinished, [&] { ++planScans; });
    SyncService& engine = h.makeEngine();
    engine.setAutoSyncEnabled(true);
    EXPECT_EQ(engine.watchedDirectories().size(), 3);

    h.home.write(".claude/plans/new.md", "# New\n");
    ASSERT_TRUE(spinUntil([&] { return h.spinStops == 1; }));
    EXPECT_EQ(planScans, 1);
    EXPECT_EQ(sessionScans, 0);
    EXPECT_EQ(h.client->countPrefix("pushPlan:new.md"), 1);

    h.home.mkdir(".claude/projects/-work-new");
    ASSERT_TRUE(spinUntil([&] { return h.spinStops == 2; }));
    EXPECT_EQ(sessionScans, 1);
    EXPECT_EQ(planScans, 1);

    ASSERT_TRUE(h.runPass(false));
    EXPECT_EQ(sessionScans, 2);
    EXPECT_EQ(planScans, 2);

    engine.setAutoSyncEnabled(false);
    h.home.write(".claude/plans/later.md", "# Later\n");
    spinFor(200ms);
    EXPECT_EQ(h.spinStarts, 3);
}

} // namespace
} // namespace pellix
