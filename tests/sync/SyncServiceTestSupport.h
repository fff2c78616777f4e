#pragma once

#include <QSettings>
#include <QString>
#include <memory>
#include <vector>

#include "common/ManualClock.h"
#include "discovery/PlanDiscovery.h"
#include "discovery/SessionDiscovery.h"
#include "discovery/SkillDiscovery.h"
#include "settings/ConfigService.h"
#include "support/TempHome.h"
#include "sync/FakeSyncClient.h"
#include "sync/SyncService.h"
#include "sync/UserNotifier.h"

namespace pellix::test {

// Keeps every notification the engine posts.
class RecordingNotifier final : public UserNotifier {
public:
    bool grant = true;
    int permissionRequests = 0;
    std::vector<UserNotification> posted;

    void requestPermission(std::function<void(bool)> answer) override {
        ++permissionRequests;
        answer(grant);
    }
    void post(const UserNotification& notification) override { posted.push_back(notification); }
};

// A temporary home with settings, the three discovery services, the fake service client, a clock moved by
// hand and a preferences file of its own, and the engine over them.
class EngineHarness {
public:
    EngineHarness();
    ~EngineHarness();

    // Replaces ~/.qx/config.toml and reloads the settings.
    void writeSettings(const QString& toml);
    // Builds the engine (again); the preferences file is kept across engines.
    SyncService& makeEngine(bool screenshotMode = false);

    // A Claude Code transcript at ~/.claude/projects/-work-app/<id>.jsonl with the given lines and file time;
    // returns the merged item as discovery would give it (no service record yet).
    SessionItem localSession(const QString& id, const QString& title, const QString& project, double modified,
                             const QByteArray& lines = defaultLines());
    // A plan ~/.claude/plans/<name>.md.
    PlanItem localPlan(const QString& name, const QString& project, double modified,
                       const QByteArray& content = "# Plan\n\nSteps.\n");
    static RemoteSession remoteSession(const QString& id, const QString& updatedAt, const QString& title = {});
    static RemotePlan remotePlan(const QString& fileName, const QString& updatedAt, const QString& title = {});
    static QByteArray defaultLines();
    // A service timestamp "yyyy-MM-dd HH:mm:ss" for a time in seconds since the epoch.
    static QString timestamp(double seconds);

    // Runs the main event loop until the future has finished and the pass's end step has run.
    bool finish(const QFuture<void>& future);
    bool runPass(bool skipLocalRefresh = true);

    TempHome home;
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    std::shared_ptr<RecordingNotifier> notifier = std::make_shared<RecordingNotifier>();
    std::shared_ptr<FakeSyncClient> client = std::make_shared<FakeSyncClient>();
    std::shared_ptr<QSettings> preferences;
    std::unique_ptr<ConfigService> config;
    std::unique_ptr<SessionDiscovery> sessions;
    std::unique_ptr<PlanDiscovery> plans;
    std::unique_ptr<SkillDiscovery> skills;
    std::unique_ptr<SyncService> engine;
    std::chrono::milliseconds debounce{2000};
    int spinStarts = 0;
    int spinStops = 0;
    std::vector<std::vector<RemoteProject>> projectLists;
};

} // namespace pellix::test
