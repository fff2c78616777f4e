/*
 * Assembles a sync engine over a temporary home, fabricates local files and service records for
 * it, and drives it to the end of a pass. The constructor lays down the settings file and creates
 * the discovery services; makeEngine must then run before finish or runPass, which dereference
 * engine. Spinner signals and project lists are tallied in members, and finish reads the spinner
 * tallies to tell when a pass is over.
 */
#include "sync/SyncServiceTestSupport.h"

#include <QDir>

#include "common/HomePaths.h"
#include "discovery/SessionMerge.h"
#include "support/EventLoop.h"

namespace pellix::test {

EngineHarness::EngineHarness() {
    HomePaths::ensureQxDir();
    home.write(QStringLiteral(".qx/config.toml"), "[global]\nserver = \"http://127.0.0.1:9\"\n");
    preferences = std::make_shared<QSettings>(home.file(QStringLiteral("preferences.ini")), QSettings::IniFormat);
    config = std::make_unique<ConfigService>();
    // Dereferences config, so config has to be created first.
    sessions = std::make_unique<SessionDiscovery>(*config);
    plans = std::make_unique<PlanDiscovery>();
    skills = std::make_unique<SkillDiscovery>();
}

EngineHarness::~EngineHarness() {
    // The engine was built over the discovery services, so it goes before them. Members are
    // destroyed only after this body, so the temporary home still exists while pending cache
    // writes are waited for.
    engine.reset();
    sessions->waitForCacheWrites(5000);
}

void EngineHarness::writeSettings(const QString& toml) {
    home.write(QStringLiteral(".qx/config.toml"), toml.toUtf8());
    config->reload();
}

SyncService& EngineHarness::makeEngine(bool screenshotMode) {
    // Assigning a new engine would destroy the old one only after the new one was constructed,
    // leaving two alive over the same preferences and services.
    engine.reset();
    SyncService::Options options;
    options.clock = clock;
    options.notifier = notifier;
    options.preferences = preferences;
    // Read at build time, so a test that wants another interval sets debounce before calling
    // makeEngine. The clock is shared and can still be moved afterwards.
    options.debounceInterval = debounce;
    engine = std::make_unique<SyncService>(client, *config, *sessions, *plans, *skills, screenshotMode, options);
    // The counters are not reset here and run on across engines.
    QObject::connect(engine.get(), &SyncService::vudororuSpinStart, [this] { ++spinStarts; });
    QObject::connect(engine.get(), &SyncService::vudororuSpinStop, [this] { ++spinStops; });
    engine->setOnProjectsChanged([this](const std::vector<RemoteProject>& list) { projectLists.push_back(list); });
    spinFor(std::chrono::milliseconds(1)); // delivers the permission answer
    return *engine;
}

QByteArray EngineHarness::defaultLines() {
    return "{\"type\":\"user\",\"message\":{\"role\":\"user\",\"content\":\"hello\"}}\n"
           "{\"type\":\"assistant\",\"message\":{\"role\":\"assistant\",\"content\":\"hi\"}}\n";
}

SessionItem EngineHarness::localSession(const QString& id, const QString& title, const QString& project,
                                        double modified, const QByteArray& lines) {
    const QString path = home.write(QStringLiteral(".claude/projects/-work-app/%1.jsonl").arg(id), lines);
    // Writing stamps the file with the current time, so the wanted time is set afterwards. The
    // same value goes into the record, keeping both in agreement.
    setModificationTime(path, modified);
    LocalSession local;
    local.id = id;
    local.provider = kClaudeProvider;
    local.path = path;
    local.project = project;
    // A null QString leaves title unset, while an empty but non-null one is stored.
    if (!title.isNull()) {
        local.title = title;
    }
    local.modified = TimePoint(modified);
    return SessionItem{sessionItemKey(local), local, std::nullopt};
}

PlanItem EngineHarness::localPlan(const QString& name, const QString& project, double modified,
                                  const QByteArray& content) {
    const QString path = home.write(QStringLiteral(".claude/plans/%1.md").arg(name), content);
    setModificationTime(path, modified);
    LocalPlan local;
    // The id keeps the extension: name "roadmap" gives id "roadmap.md". remotePlan stores its
    // argument as given, so the same plan there is "roadmap.md".
    local.id = name + QStringLiteral(".md");
    local.path = path;
    local.name = name;
    local.project = project;
    local.modified = TimePoint(modified);
    return PlanItem{local.id, local, std::nullopt};
}

RemoteSession EngineHarness::remoteSession(const QString& id, const QString& updatedAt, const QString& title) {
    RemoteSession remote;
    // Derived from the id so that tests can predict it: "abc" gives "n-abc".
    remote.nanoid = QStringLiteral("n-") + id;
    remote.sessionID = id;
    remote.provider = kClaudeProvider;
    remote.title = title;
    remote.privacy = QStringLiteral("secret");
    remote.createdAt = updatedAt;
    remote.updatedAt = updatedAt;
    return remote;
}

RemotePlan EngineHarness::remotePlan(const QString& fileName, const QString& updatedAt, const QString& title) {
    RemotePlan remote;
    remote.nanoid = QStringLiteral("p-") + fileName;
    remote.name = fileName;
    remote.title = title;
    remote.privacy = QStringLiteral("secret");
    remote.createdAt = updatedAt;
    remote.updatedAt = updatedAt;
    return remote;
}

QString EngineHarness::timestamp(double seconds) {
    // The cast drops the fraction and the result is in UTC: 90.9 gives "1970-01-01 00:01:30".
    return QDateTime::fromSecsSinceEpoch(static_cast<qint64>(seconds), Qt::UTC)
        .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

bool EngineHarness::finish(const QFuture<void>& future) {
    // A pass that never starts the spinner meets the last condition with 0 == 0; a start without
    // its stop keeps the loop running.
    return spinUntil([&] { return future.isFinished() && !engine->isSyncing() && spinStops == spinStarts; });
}

bool EngineHarness::runPass(bool skipLocalRefresh) {
    return finish(engine->performAutoSync(skipLocalRefresh));
}

} // namespace pellix::test
