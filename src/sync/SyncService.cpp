/*
 * Keeps local sessions and plans in step with the service through automatic passes, and runs
 * manual pushes and item updates. Switching automatic sync on starts a folder watcher and a timed
 * loop; both lead to a pass that lists the remote items, merges them, pushes what is due and
 * refreshes, one pass at a time. Blocking work runs on threads from spawn(), which reach the
 * engine's thread through onMain() for state, signals and the discovery objects. Stop tokens end
 * the work: one for the engine's life, one for the loop, and one that stopAutomaticSync() renews.
 */
#include "sync/SyncService.h"

#include <QFile>
#include <QPointer>
#include <QPromise>
#include <QSettings>
#include <QStringDecoder>
#include <QThread>
#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <nlohmann/json.hpp>

#include "api/APIClient.h"
#include "api/SkillPushContent.h"
#include "common/Diagnostics.h"
#include "common/MainThread.h"
#include "discovery/CopilotConverter.h"
#include "discovery/CopilotSessionDiscovery.h"
#include "discovery/PlanDiscovery.h"
#include "discovery/RedactionService.h"
#include "discovery/SessionDiscovery.h"
#include "discovery/SessionTitleSource.h"
#include "discovery/SessionUpload.h"
#include "discovery/SkillDiscovery.h"
#include "settings/ConfigService.h"
#include "sync/ApiSyncClient.h"
#include "sync/FileWatcher.h"
#include "sync/PushGroup.h"
#include "sync/PushRetry.h"
#include "sync/SyncClient.h"
#include "sync/SyncNotifications.h"

namespace pellix {

// Holds copies of the items picked on the engine's thread, so that workers can push them while the
// discovery objects change.
struct SyncService::Selection {
    std::vector<SessionItem> sessions;
    std::vector<PlanItem> plans;
};

namespace {

// A one-time signal between threads whose wait ends early on a stop.
class Completion {
public:
    // The flag stays set, so a wait that begins after the signal returns at once.
    void set() {
        std::lock_guard lock(m_mutex);
        m_done = true;
        m_changed.notify_all();
    }
    // Returns true when the signal was given and false when the stop came first. The `_any`
    // condition variable is the one whose wait accepts a stop token.
    bool wait(std::stop_token stop) {
        std::unique_lock lock(m_mutex);
        return m_changed.wait(lock, stop, [this] { return m_done; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable_any m_changed;
    bool m_done = false;
};

// readAll() can return part of a file after a read error, so error() is tested as well. An empty
// file gives an empty array, not nullopt.
std::optional<QByteArray> readFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        return std::nullopt;
    }
    return bytes;
}

// Shared because a QPromise can only be moved, while the std::function that carries it to a thread
// must be copyable.
std::shared_ptr<QPromise<void>> startedPromise() {
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    return promise;
}

PushResult failedBecause(QString reason) {
    PushResult result = PushResult::failed();
    result.message = std::move(reason);
    return result;
}

// The reply's verdict; a failure names the service's last error, or says that no verdict came.
PushResult withReason(const PushEventReader& reader) {
    if (reader.result().kind != PushResult::Kind::failed) {
        return reader.result();
    }
    return failedBecause(reader.lastError().isEmpty() ? QStringLiteral("the service did not confirm the push")
                                                      : reader.lastError());
}

// Takes the vector by value and moves its elements out, so a caller that passes std::move() copies
// no item.
template <typename T>
QList<T> toList(std::vector<T> items) {
    return QList<T>(std::make_move_iterator(items.begin()), std::make_move_iterator(items.end()));
}

} // namespace

// Keeps the APIClient beside its SyncClient wrapper, because holding and resuming login are not
// part of the SyncClient interface.
SyncService::SyncService(APIClient& api, ConfigService& config, SessionDiscovery& sessionDiscovery,
                         PlanDiscovery& planDiscovery, SkillDiscovery& skillDiscovery, bool screenshotMode,
                         Options options, QObject* parent)
    : SyncService(std::make_shared<ApiSyncClient>(api), config, sessionDiscovery, planDiscovery, skillDiscovery,
                  screenshotMode, std::move(options), parent) {
    m_api = &api;
    // The stored hold was read before the client was known: it reaches the client only now.
    if (m_loginOnDemandHeld) {
        m_api->holdLoginOnDemand();
    }
}

SyncService::SyncService(std::shared_ptr<SyncClient> client, ConfigService& config, SessionDiscovery& sessionDiscovery,
                         PlanDiscovery& planDiscovery, SkillDiscovery& skillDiscovery, bool screenshotMode,
                         Options options, QObject* parent)
    : QObject(parent), m_client(std::move(client)), m_config(config), m_sessionDiscovery(sessionDiscovery),
      m_planDiscovery(planDiscovery), m_skillDiscovery(skillDiscovery), m_options(std::move(options)),
      m_screenshotMode(screenshotMode) {
    if (!m_options.clock) {
        m_options.clock = Clock::system();
    }
    // Screenshot mode stops here: no stored setting is read, no watching starts and no permission
    // is asked for.
    if (m_screenshotMode) {
        return;
    }
    if (!m_options.preferences) {
        m_options.preferences = std::make_shared<QSettings>();
    }
    QSettings& store = *m_options.preferences;
    // The hold is restored before the automatic switch, as switching on lifts it. With both stored
    // as true, the engine ends up without a hold and the stored one is cleared.
    if (store.value(accountDestroyedKey, false).toBool()) {
        holdLoginOnDemand();
    }
    setAutoSyncEnabled(store.value(autoSyncEnabledKey, false).toBool());
    setNotifyOnSuccess(store.value(notifyOnSuccessKey, true).toBool());
    setNotifyOnError(store.value(notifyOnErrorKey, true).toBool());
    if (m_options.notifier) {
        requestNotificationPermission();
    }
}

// The stop must come before the wait. Threads use this object's members, so it has to outlive
// them, and a worker inside onMain() may be waiting for the very thread that is blocked here; only
// the stop releases it.
SyncService::~SyncService() {
    shutDown();
    m_tasks.wait();
}

// Only asks for the end and does not wait for it. A second call does no harm, which matters
// because the destructor makes one too.
void SyncService::shutDown() {
    m_lifetime.request_stop();
    if (m_fileWatcher) {
        m_fileWatcher->stop();
    }
    if (m_refreshTimer) {
        m_refreshTimer->request_stop();
    }
}

bool SyncService::waitForThreads(std::chrono::milliseconds timeout) const {
    return m_tasks.waitFor(timeout);
}

// Removes the files of pushes that have not ended; a push that ends takes its own path out of the
// set. The lock is needed because workers add and erase paths meanwhile.
void SyncService::removeUploadFiles() {
    std::lock_guard lock(m_uploadsMutex);
    for (const QString& path : m_uploads) {
        QFile::remove(path);
    }
    m_uploads.clear();
}

// ---- threads ------------------------------------------------------------------------------------------

void SyncService::spawn(std::function<void()> work) {
    // Never refused: the engine's stop, not the group's, ends its threads, so every future still finishes.
    m_tasks.start([work = std::move(work)](std::stop_token) { work(); });
}

// Runs `fn` on the engine's thread and blocks the caller until it has run. False means that the
// engine's stop came first, so the caller must not go on as if `fn` had done its work.
bool SyncService::onMain(const std::function<void()>& fn) const {
    // Queuing a call to the current thread and then waiting for it would deadlock, so it runs
    // directly.
    if (QThread::currentThread() == thread()) {
        fn();
        return true;
    }
    // Shared with the queued call, which may set it after the wait here has already ended on a
    // stop.
    auto done = std::make_shared<Completion>();
    // The call is dropped when the engine is destroyed before it is delivered; the wait then ends on the
    // engine's stop.
    invokeOn(const_cast<SyncService*>(this), [fn, done] {
        fn();
        done->set();
    });
    return done->wait(m_lifetime.get_token());
}

// ---- state ---------------------------------------------------------------------------------------------

void SyncService::writePreference(const QString& key, bool value) {
    if (m_options.preferences) {
        m_options.preferences->setValue(key, value);
        // Writes the value out now and not at some later time chosen by QSettings, so a crash does
        // not lose the switch.
        m_options.preferences->sync();
    }
}

void SyncService::setAutoSyncEnabled(bool enabled) {
    const bool changed = m_autoSyncEnabled != enabled;
    m_autoSyncEnabled = enabled;
    // Only the signal depends on a change. A repeated true still lifts the login hold and restarts
    // the watching, and a repeated false still clears the watching.
    if (changed) {
        emit autoSyncEnabledChanged();
    }
    if (m_screenshotMode) {
        return;
    }
    if (enabled) {
        resumeLoginOnDemand();
        startWatching();
    } else {
        stopWatching();
    }
    writePreference(autoSyncEnabledKey, enabled);
}

// Does more than the switch: it also stops the pass that is running, whatever asked for it, and
// keeps folder changes already being handled from starting one. Pushes in flight still run to
// their end.
void SyncService::stopAutomaticSync() {
    setAutoSyncEnabled(false);
    m_passes.request_stop();
    // A triggered stop source cannot be reset, so later passes need a new one; tokens taken from
    // the old one stay stopped.
    m_passes = std::stop_source();
}

void SyncService::holdLoginOnDemand() {
    // Without an APIClient the hold is only remembered and stored.
    if (m_api) {
        m_api->holdLoginOnDemand();
    }
    m_loginOnDemandHeld = true;
    writePreference(accountDestroyedKey, true);
}

// The client is told on each call, but the preference is written only when a hold was in force, so
// an ordinary manual push leaves the settings alone.
void SyncService::resumeLoginOnDemand() {
    if (m_api) {
        m_api->resumeLoginOnDemand();
    }
    if (m_loginOnDemandHeld) {
        m_loginOnDemandHeld = false;
        writePreference(accountDestroyedKey, false);
    }
}

void SyncService::setNotifyOnSuccess(bool enabled) {
    if (m_notifyOnSuccess != enabled) {
        m_notifyOnSuccess = enabled;
        emit notifyOnSuccessChanged();
    }
    // In screenshot mode the change lives in memory only.
    if (!m_screenshotMode) {
        writePreference(notifyOnSuccessKey, enabled);
    }
}

void SyncService::setNotifyOnError(bool enabled) {
    if (m_notifyOnError != enabled) {
        m_notifyOnError = enabled;
        emit notifyOnErrorChanged();
    }
    if (!m_screenshotMode) {
        writePreference(notifyOnErrorKey, enabled);
    }
}

void SyncService::setIsSyncing(bool syncing) {
    if (m_isSyncing != syncing) {
        m_isSyncing = syncing;
        emit isSyncingChanged();
    }
}

void SyncService::setLastSyncTime(const std::optional<QDateTime>& time) {
    if (m_lastSyncTime != time) {
        m_lastSyncTime = time;
        emit lastSyncTimeChanged();
    }
}

void SyncService::setRateLimitedUntil(const std::optional<QDateTime>& until) {
    if (m_rateLimitedUntil != until) {
        m_rateLimitedUntil = until;
        emit rateLimitedUntilChanged();
    }
}

void SyncService::setQuotaExceededMessage(const std::optional<QString>& message) {
    if (m_quotaExceededMessage != message) {
        m_quotaExceededMessage = message;
        emit quotaExceededMessageChanged();
    }
}

void SyncService::setOnProjectsChanged(ProjectsCallback callback) {
    m_onProjectsChanged = std::move(callback);
}

void SyncService::requestNotificationPermission() {
    // The answer may come after the engine has gone, and the QPointer is null by then. It is
    // stored on the engine's thread, where sendSyncNotification() reads it.
    QPointer<SyncService> self(this);
    m_options.notifier->requestPermission([self](bool granted) {
        if (SyncService* engine = self.data()) {
            invokeOn(engine, [engine, granted] { engine->m_notificationsAvailable = granted; });
        }
    });
}

// ---- watching and the automatic loop -------------------------------------------------------------------

QStringList SyncService::watchedDirectories() const {
    // onFolderChanged() recognises the plans folder by comparing texts, so that entry must stay
    // exactly what plansDir() returns.
    return {m_sessionDiscovery.claudeDir() + QStringLiteral("/projects"), copilotStorageRoot(),
            m_planDiscovery.plansDir()};
}

bool SyncService::isWatching() const {
    return m_fileWatcher != nullptr && m_refreshTimer != nullptr;
}

void SyncService::startWatching() {
    m_fileWatcher = std::make_unique<FileWatcher>(m_options.debounceInterval,
                                                  [this](const QString& directory) { onFolderChanged(directory); });
    m_fileWatcher->watch(watchedDirectories());
    // An earlier loop is told to stop first, or two would ask for passes side by side. It need not
    // be waited for, since it holds a token of its own.
    if (m_refreshTimer) {
        m_refreshTimer->request_stop();
    }
    m_refreshTimer = std::make_shared<std::stop_source>();
    // The thread gets a copy of the token, because m_refreshTimer may be replaced or reset while
    // the loop still runs.
    spawn([this, stop = m_refreshTimer->get_token()] { runLoop(stop); });
}

void SyncService::stopWatching() {
    if (m_fileWatcher) {
        m_fileWatcher->stop();
        m_fileWatcher.reset();
    }
    if (m_refreshTimer) {
        m_refreshTimer->request_stop();
        m_refreshTimer.reset();
    }
}

void SyncService::runLoop(std::stop_token stop) {
    while (!stop.stop_requested()) {
        // The wait comes before the pass, so the first timed pass starts one loopInterval after
        // switching on. A stop during the wait leaves without a last pass.
        if (!m_options.clock->sleepFor(loopInterval, stop) || stop.stop_requested()) {
            return;
        }
        // The pass runs inside the loop, so switching automatic sync off also stops the pass's pushes.
        runPassFromWorker(false, stop, stop);
    }
}

void SyncService::onFolderChanged(const QString& directory) {
    // Both session folders lead to the same session scan; only the plans folder is told apart.
    const bool plans = directory == m_planDiscovery.plansDir();
    // Runs to its end even when automatic sync is switched off meanwhile, unless the account was destroyed.
    spawn([this, plans, askedUnder = m_passes.get_token()] {
        if (plans) {
            scanPlansAndWait();
        } else {
            scanSessionsAndWait();
        }
        // The scan just made covers the change, so the pass skips its own. The token in
        // `askedUnder` dates from when the change came in, so a stopAutomaticSync() during the
        // scan keeps this pass from starting.
        runPassFromWorker(true, m_lifetime.get_token(), askedUnder);
    });
}

// ---- the automatic pass --------------------------------------------------------------------------------

std::optional<std::stop_token> SyncService::tryStartPass() {
    // Must run on the engine's thread: the flag is tested and set without a lock, and only that
    // one thread makes the two a single step. A request made during a pass is dropped, not queued.
    if (m_isSyncing) {
        return std::nullopt;
    }
    setIsSyncing(true);
    emit vudororuSpinStart();
    return m_passes.get_token();
}

// Posted without waiting, so a worker that ends its pass is not held up by a busy engine thread.
void SyncService::scheduleEndOfPass() {
    invokeOn(this, [this] {
        setIsSyncing(false);
        emit vudororuSpinStop();
    });
}

QFuture<void> SyncService::performAutoSync(bool skipLocalRefresh) {
    // The continuation takes the list failure and drops it, so this future finishes normally even
    // when the lists could not be fetched.
    return performReportedSync(skipLocalRefresh).then([](std::exception_ptr) {});
}

QFuture<std::exception_ptr> SyncService::performReportedSync(bool skipLocalRefresh) {
    auto promise = std::make_shared<QPromise<std::exception_ptr>>();
    promise->start();
    const std::optional<std::stop_token> passStop = tryStartPass();
    // A request that meets a running pass finishes at once with a null pointer, the same result as
    // a pass whose lists arrived.
    if (!passStop) {
        promise->addResult(std::exception_ptr());
        promise->finish();
        return promise->future();
    }
    spawn([this, skipLocalRefresh, passStop = *passStop, promise] {
        promise->addResult(runStartedPass(skipLocalRefresh, m_lifetime.get_token(), passStop));
        promise->finish();
    });
    return promise->future();
}

void SyncService::runPassFromWorker(bool skipLocalRefresh, std::stop_token stop, std::stop_token askedUnder) {
    std::optional<std::stop_token> passStop;
    // Tested on the main thread, where stopAutomaticSync() runs: a pass asked for before it never starts.
    const auto start = [&] {
        if (!askedUnder.stop_requested()) {
            passStop = tryStartPass();
        }
    };
    // The first test fails when the engine is stopping; passStop stays empty when another pass is
    // running or when the request was stopped before it got here.
    if (!onMain(start) || !passStop) {
        return;
    }
    runStartedPass(skipLocalRefresh, stop, *passStop);
}

std::exception_ptr SyncService::runStartedPass(bool skipLocalRefresh, std::stop_token stop, std::stop_token passStop) {
    // Joins two stop requests into one token. A callback fires at once if its stop was already
    // requested, and both are declared after `either` so that they are gone before it is
    // destroyed.
    std::stop_source either;
    const auto forward = [&either] { either.request_stop(); };
    const std::stop_callback onStop(stop, forward);
    const std::stop_callback onPassStop(passStop, forward);
    std::exception_ptr listFailure = runPass(skipLocalRefresh, either.get_token());
    // runPass() returns a list failure as a value and does not throw it, so a pass without lists
    // also clears the syncing flag here.
    scheduleEndOfPass();
    return listFailure;
}

void SyncService::scanSessionsAndWait() {
    // There are two waits: onMain() returns once the scan has been started, and `done` tells when
    // the scan has ended. It is shared because the scan may still finish after a stop has ended
    // this wait.
    auto done = std::make_shared<Completion>();
    if (onMain([this, done] { m_sessionDiscovery.scan([done] { done->set(); }); })) {
        done->wait(m_lifetime.get_token());
    }
}

void SyncService::scanPlansAndWait() {
    auto done = std::make_shared<Completion>();
    if (onMain([this, done] { m_planDiscovery.scan([done] { done->set(); }); })) {
        done->wait(m_lifetime.get_token());
    }
}

std::exception_ptr SyncService::runPass(bool skipLocalRefresh, std::stop_token stop) {
    if (!skipLocalRefresh) {
        scanSessionsAndWait();
        scanPlansAndWait();
    }
    // Taken before the requests go out, so lists are ranked by when they were asked for and not by
    // when they arrived.
    const qint64 generation = nextListGeneration();
    std::vector<RemoteSession> remoteSessions;
    std::vector<RemotePlan> remotePlans;
    try {
        remoteSessions = m_client->listSessions();
        remotePlans = m_client->listPlans();
    } catch (...) {
        return std::current_exception(); // nothing merged, pushed, recorded or notified
    }

    Selection selection;
    // Merging and selecting happen in one step on the engine's thread, so the lists cannot change
    // in between. The null pointer returned below is no list failure: the engine is stopping.
    if (!onMain([&] { selection = mergeAndSelect(generation, std::move(remoteSessions), std::move(remotePlans)); })) {
        return nullptr;
    }

    std::vector<std::function<PushOutcome()>> sessionPushes;
    for (SessionItem& item : selection.sessions) {
        sessionPushes.push_back([this, item = std::move(item), stop] {
            const bool success =
                pushWithRetry([&] { return pushSessionInternal(item, {}, std::nullopt, std::nullopt); }, stop);
            // An item without a remote copy is announced by the title found in its session; one
            // already on the service goes by its display name. `item.local` is set, since
            // mergeAndSelect() picks no item without it.
            const LocalSession* titled = item.remote ? nullptr : &*item.local;
            return PushOutcome{notificationName(item.displayName(), titled), item.local->project, true, success};
        });
    }
    // Returns when the started session pushes have ended, so no plan runs beside them and
    // maxPushesInFlight bounds the pass as a whole, not each kind.
    std::vector<PushOutcome> outcomes = runPushGroup(std::move(sessionPushes), maxPushesInFlight, stop);

    std::vector<std::function<PushOutcome()>> planPushes;
    for (PlanItem& item : selection.plans) {
        planPushes.push_back([this, item = std::move(item), stop] {
            const std::optional<QString> label =
                item.local->project.isEmpty() ? std::nullopt : std::optional<QString>(item.local->project);
            const bool success =
                pushWithRetry([&] { return pushPlanInternal(item, {}, std::nullopt, std::nullopt, label); }, stop);
            return PushOutcome{notificationName(item.displayName(), nullptr), item.local->project, false, success};
        });
    }
    for (PushOutcome& outcome : runPushGroup(std::move(planPushes), maxPushesInFlight, stop)) {
        outcomes.push_back(std::move(outcome));
    }

    const bool anySuccess =
        std::any_of(outcomes.begin(), outcomes.end(), [](const PushOutcome& o) { return o.success; });
    // The lists merged above are older than the pushes, so a new fetch is needed to show what went
    // up. When nothing did, it is saved.
    if (anySuccess) {
        refreshRemoteAndWait();
    }
    // This runs even when pushes failed or none was due: a pass counts as done once its lists were
    // fetched and merged, so the time is recorded and passSucceeded is emitted.
    onMain([&] {
        setLastSyncTime(m_options.clock->now());
        sendSyncNotification(outcomes);
        if (anySuccess) {
            emit serviceContentChanged();
        }
        emit passSucceeded();
    });
    return nullptr;
}

SyncService::Selection SyncService::mergeAndSelect(qint64 generation, std::vector<RemoteSession> sessions,
                                                   std::vector<RemotePlan> plans) {
    // Drops lists that a newer fetch has overtaken: if 7 was applied while 6 was still loading, 6
    // > 7 is false and the newer lists stay.
    if (generation > m_appliedItemListsGeneration) {
        m_appliedItemListsGeneration = generation;
        m_sessionDiscovery.updateRemote(toList(std::move(sessions)));
        m_planDiscovery.updateRemote(plans);
    }
    const bool syncAll = m_config.syncAll();
    const QStringList syncProjects = m_config.syncProjects();
    // Project names must match exactly. With syncAll off, an item without a project is left out
    // unless the list itself holds an empty name.
    const auto inScope = [&](const QString& project) { return syncAll || syncProjects.contains(project); };
    Selection selection;
    // Read after the merge, so needsPush() judges by the newest lists, even when the ones passed
    // in were dropped.
    for (const SessionItem& item : m_sessionDiscovery.sessions()) {
        if (item.local && item.needsPush() && inScope(item.local->project)) {
            selection.sessions.push_back(item);
        }
    }
    for (const PlanItem& item : m_planDiscovery.plans()) {
        if (item.local && item.needsPush() && inScope(item.local->project)) {
            selection.plans.push_back(item);
        }
    }
    return selection;
}

void SyncService::sendSyncNotification(const std::vector<PushOutcome>& outcomes) {
    if (!m_notificationsAvailable || !m_options.notifier) {
        return;
    }
    for (const UserNotification& notification :
         SyncNotifications::forOutcomes(outcomes, m_notifyOnSuccess, m_notifyOnError)) {
        m_options.notifier->post(notification);
    }
}

// ---- push attempts -------------------------------------------------------------------------------------

PushResult SyncService::pushSessionInternal(const SessionItem& item, const QStringList& adhocRedactions,
                                            const std::optional<QString>& privacyOverride,
                                            const std::optional<QString>& expiresOverride) {
    if (!item.local) {
        return failedBecause(QStringLiteral("the session's file is not on this computer"));
    }
    const LocalSession& local = *item.local;
    // One snapshot serves the whole preparation, so the expiry and the redaction rules come from
    // the same state of the settings.
    const ConfigService::Snapshot settings = m_config.snapshot();
    if (!settings.configError.isEmpty()) {
        // The rules in memory are not the ones the user wrote: nothing goes out unredacted.
        printLine(QStringLiteral("Push preparation failed for %1: %2").arg(local.id, settings.configError));
        return failedBecause(settings.configError);
    }

    nlohmann::json metadata = nlohmann::json::object();
    metadata["session_id"] = local.id.toStdString();
    metadata["provider"] = local.provider.toStdString();
    if (privacyOverride && !privacyOverride->isEmpty()) {
        metadata["privacy"] = privacyOverride->toStdString();
    }
    // An override that is given but empty beats the setting and leaves expires_at out; only an
    // absent one falls back to the setting.
    const QString expires = expiresOverride ? *expiresOverride : settings.effectiveSessionExpires;
    if (!expires.isEmpty()) {
        metadata["expires_at"] = expires.toStdString();
    }
    if (!local.project.isEmpty()) {
        metadata["project_label"] = local.project.toStdString();
    }

    std::optional<QByteArray> raw;
    std::optional<QByteArray> copilotLines;
    // Sessions of this provider are read and converted in memory; for the others, prepare() gets
    // the path of the file.
    if (local.provider == kCopilotProvider) {
        raw = readFile(local.path);
        if (!raw) {
            return failedBecause(QStringLiteral("cannot read ") + local.path);
        }
        copilotLines = convertCopilotSessionToJSONL(*raw, local.id);
        if (!copilotLines) {
            return failedBecause(QStringLiteral("cannot convert ") + local.path);
        }
    }
    // The title goes out cut from the whole prompt once that is redacted: a key that the listed title cuts
    // in two would no longer match its rule.
    SessionUpload::TitleCut cutTitle;
    // Without a title source the metadata carries no title and cutTitle stays empty.
    if (const std::optional<SessionTitleSource> source = uploadTitleSource(local, raw ? &*raw : nullptr)) {
        metadata["title"] = source->text.toStdString();
        cutTitle = source->cut;
    }
    // The file is known before it is made, so that a quit during a long preparation removes it too; the
    // engine's end stops the preparation.
    QString uploadPath;
    SessionUpload::Control control;
    control.stop = m_lifetime.get_token();
    control.onFileNamed = [this, &uploadPath](const QString& path) {
        uploadPath = path;
        std::lock_guard lock(m_uploadsMutex);
        m_uploads.insert(path);
    };
    // Only takes the path off the list and does not touch the file. If the preparation failed
    // before naming a file, the path is empty and nothing is erased.
    const auto forgetUpload = [this, &uploadPath] {
        std::lock_guard lock(m_uploadsMutex);
        m_uploads.erase(uploadPath);
    };
    std::optional<SessionUpload::Prepared> upload;
    QString failure;
    try {
        // Both calls get the same redactions, rules and title cut; they differ only in the source,
        // converted lines or the file itself.
        upload = copilotLines ? SessionUpload::prepare(metadata, *copilotLines, adhocRedactions, settings.redactRules,
                                                       cutTitle, control)
                              : SessionUpload::prepare(metadata, local.path, adhocRedactions, settings.redactRules,
                                                       cutTitle, control);
    } catch (const std::exception& error) {
        failure = QString::fromUtf8(error.what());
    } catch (...) {
        failure = QStringLiteral("unknown error");
    }
    if (!upload) {
        forgetUpload();
        printLine(QStringLiteral("Push preparation failed for %1: %2").arg(local.id, failure));
        return failedBecause(failure);
    }

    PushEventReader reader(local.id);
    try {
        // Returns only once the reply has ended, so the file is never removed under a running upload.
        m_client->pushSession(*upload, [&reader](const PushEvent& event) { reader.consume(event); });
    } catch (...) {
        // The client ends its streams itself; should it ever throw, the events read so far stand.
    }
    // The file is discarded before its path is forgotten. In the other order, a quit between the
    // two steps would leave a file that removeUploadFiles() no longer knows.
    upload->discard();
    forgetUpload();
    return withReason(reader);
}

PushResult SyncService::pushPlanInternal(const PlanItem& item, const QStringList& adhocRedactions,
                                         const std::optional<QString>& privacyOverride,
                                         const std::optional<QString>& expiresOverride,
                                         const std::optional<QString>& projectLabel) {
    if (!item.local) {
        return failedBecause(QStringLiteral("the plan's file is not on this computer"));
    }
    const LocalPlan& local = *item.local;
    std::optional<QString> text = readUtf8File(local.path);
    if (!text) {
        return failedBecause(QStringLiteral("cannot read ") + local.path);
    }
    for (const QString& literal : adhocRedactions) {
        // An empty search text matches at every position and would scatter the marker through the
        // whole plan.
        if (!literal.isEmpty()) {
            text->replace(literal, QStringLiteral("[REDACTED]"), Qt::CaseSensitive);
        }
    }
    const QString expires = expiresOverride ? *expiresOverride : m_config.snapshot().effectivePlanExpires;
    PushEventReader reader(local.id);
    try {
        // The fields are filled by position, so their order must follow PlanPush. An absent
        // privacy goes as an empty text, which is left out of the request, and the file's
        // modification time goes as startedAt.
        m_client->pushPlan(
            PlanPush{local.id, *text, privacyOverride.value_or(QString()), expires, projectLabel, local.modified},
            [&reader](const PushEvent& event) { reader.consume(event); });
    } catch (...) {
    }
    return withReason(reader);
}

// pushWithRetry() tells only yes or no, so the last result is kept here to carry its kind and
// reason to the user. The engine's token is used, so switching automatic sync off does not end a
// manual push.
PushResult SyncService::lastAttempt(const std::function<PushResult()>& attempt) {
    PushResult last = PushResult::failed();
    pushWithRetry(
        [&] {
            last = attempt();
            return last;
        },
        m_lifetime.get_token());
    return last;
}

QString SyncService::notificationName(const QString& displayName, const LocalSession* session) const {
    const ConfigService::Snapshot settings = m_config.snapshot();
    if (!settings.configError.isEmpty()) {
        return RedactionService::marker(); // the rules in memory are not the user's
    }
    try {
        // A session is named by its title source, which is redacted whole and only then cut.
        // Without a session or a source, the display name is redacted instead.
        if (session) {
            if (const std::optional<SessionTitleSource> source = findSessionTitleSource(*session)) {
                return source->cut(SessionUpload::redactText(source->text, {}, settings.redactRules));
            }
        }
        return SessionUpload::redactText(displayName, {}, settings.redactRules);
    } catch (...) {
        // A rule that could not finish: what it would have hidden is unknown.
        return RedactionService::marker();
    }
}

bool SyncService::pushWithRetry(const std::function<PushResult()>& attempt, std::stop_token stop) {
    // Each hook waits for the engine's thread, so the end of a rate limit is set before the sleep
    // begins and cleared before the next attempt.
    const PushRetry retry(
        m_options.clock,
        {[this](std::optional<QDateTime> until) { onMain([this, until] { setRateLimitedUntil(until); }); },
         [this](std::optional<QString> message) { onMain([this, message] { setQuotaExceededMessage(message); }); }});
    return retry.run(attempt, stop);
}

// ---- manual pushes and updates -------------------------------------------------------------------------

QFuture<void> SyncService::manualPush(std::function<PushResult()> push) {
    // A push the user asks for lifts the login hold, as switching automatic sync on does. It does
    // not go through tryStartPass(), so it can run beside an automatic pass.
    resumeLoginOnDemand();
    emit vudororuSpinStart();
    auto promise = startedPromise();
    spawn([this, push = std::move(push), promise] {
        const PushResult last = push();
        // Runs after a failed push too, and before the promise finishes, so whoever waits on the
        // future finds the new lists already applied if they could be fetched.
        refreshRemoteAndWait();
        if (last.kind == PushResult::Kind::succeeded) {
            invokeOn(this, [this] { emit serviceContentChanged(); });
        }
        // Only a plain failure becomes an exception. Rate limits and quota refusals were already
        // passed to the engine's state by the retry hooks, so here the future finishes normally.
        if (last.kind == PushResult::Kind::failed) {
            promise->setException(std::make_exception_ptr(ManualPushError(last.message)));
        }
        promise->finish();
        invokeOn(this, [this] { emit vudororuSpinStop(); });
    });
    return promise->future();
}

QFuture<void> SyncService::pushSession(const SessionItem& item, const QStringList& adhocRedactions,
                                       const std::optional<QString>& privacy, const std::optional<QString>& expires) {
    // The item and its options are captured by copy, since the thread runs on after this call has
    // returned.
    return manualPush([this, item, adhocRedactions, privacy, expires] {
        return lastAttempt([&] { return pushSessionInternal(item, adhocRedactions, privacy, expires); });
    });
}

QFuture<void> SyncService::pushPlan(const PlanItem& item, const QStringList& adhocRedactions,
                                    const std::optional<QString>& privacy, const std::optional<QString>& expires) {
    return manualPush([this, item, adhocRedactions, privacy, expires] {
        const std::optional<QString> label =
            item.local && !item.local->project.isEmpty() ? std::optional<QString>(item.local->project) : std::nullopt;
        return lastAttempt([&] { return pushPlanInternal(item, adhocRedactions, privacy, expires, label); });
    });
}

QFuture<void> SyncService::pushSkill(const SkillItem& item, const std::optional<QString>& privacy) {
    resumeLoginOnDemand();
    emit vudororuSpinStart();
    auto promise = startedPromise();
    spawn([this, item, privacy, promise] {
        // The optional holds the reason for a refusal, so an empty one means there is nothing to
        // report: either the skill was taken, or it has no local folder, in which case nothing was
        // sent and no change is announced.
        if (const std::optional<QString> refusal = pushSkillInternal(item, privacy)) {
            promise->setException(std::make_exception_ptr(ManualPushError(*refusal)));
        } else if (item.local) {
            invokeOn(this, [this] { emit serviceContentChanged(); });
        }
        promise->finish();
        invokeOn(this, [this] { emit vudororuSpinStop(); });
    });
    return promise->future();
}

std::optional<QString> SyncService::pushSkillInternal(const SkillItem& item, const std::optional<QString>& privacy) {
    if (!item.local) {
        return std::nullopt;
    }
    const LocalSkill& local = *item.local;
    QString refusal;
    std::optional<SkillPushContent> content = SkillPushContent::read(local, &refusal);
    if (!content) {
        return refusal; // nothing is sent and nothing refreshed, and the user is told why
    }
    PushEventReader reader(local.id);
    try {
        // Filled by position like the plan: the last field is the project label, which skills go
        // up without.
        m_client->pushSkill(SkillPush{local.name, content->content, std::move(content->files), local.description,
                                      local.argumentHint, privacy.value_or(QString()), std::nullopt},
                            [&reader](const PushEvent& event) { reader.consume(event); });
    } catch (...) {
    }
    // Done whatever the reply was, so a skill that the service took without confirming it can
    // still show up in the lists.
    refreshRemoteAndWait();
    // No retry and no header warning for skills: whatever kept the service from taking it is the refusal.
    const PushResult& result = reader.result();
    if (result.kind == PushResult::Kind::succeeded) {
        return std::nullopt;
    }
    // This is the text of a quota refusal. A rate limit has no message and goes on to the last
    // error or the general sentence below.
    if (!result.message.isEmpty()) {
        return result.message;
    }
    return reader.lastError().isEmpty() ? QStringLiteral("the service did not confirm the push") : reader.lastError();
}

QFuture<void> SyncService::update(ItemType type, const QString& nanoid, const std::optional<QString>& title,
                                  const std::optional<QString>& privacy, const std::optional<QString>& expiresAt) {
    auto promise = startedPromise();
    spawn([this, type, nanoid, title, privacy, expiresAt, promise] {
        try {
            m_client->updateItem(type, nanoid, title, privacy, expiresAt);
        } catch (...) {
            // The original exception reaches the caller through the future, and the lists stay as
            // they are because nothing is known to have changed.
            promise->setException(std::current_exception());
            promise->finish();
            return;
        }
        refreshRemoteAndWait();
        promise->finish();
    });
    return promise->future();
}

// The three wrappers each give one field and leave the others absent. The order is title, privacy,
// expiry; all are optional texts, so a swapped pair would still compile.
QFuture<void> SyncService::updatePrivacy(const QString& nanoid, const QString& privacy, ItemType type) {
    return update(type, nanoid, std::nullopt, privacy, std::nullopt);
}

QFuture<void> SyncService::updateTitle(const QString& nanoid, const QString& title, ItemType type) {
    return update(type, nanoid, title, std::nullopt, std::nullopt);
}

QFuture<void> SyncService::updateExpiry(const QString& nanoid, const QString& expiresAt, ItemType type) {
    return update(type, nanoid, std::nullopt, std::nullopt, expiresAt);
}

// ---- the refresh ---------------------------------------------------------------------------------------

QFuture<void> SyncService::refreshRemote() {
    // This future finishes without an error even when the lists could not be fetched; the old ones
    // then stay in view.
    auto promise = startedPromise();
    spawn([this, promise] {
        refreshRemoteAndWait();
        promise->finish();
    });
    return promise->future();
}

// Marking a new number as applied before emptying the lists makes a fetch still under way too old
// to be shown, so its items cannot come back. Must run on the engine's thread, which owns these
// numbers.
void SyncService::forgetRemote() {
    const qint64 generation = nextListGeneration();
    m_appliedItemListsGeneration = generation;
    m_appliedSkillsGeneration = generation;
    m_appliedProjectsGeneration = generation;
    m_sessionDiscovery.updateRemote({});
    m_planDiscovery.updateRemote({});
    m_skillDiscovery.updateRemote({});
    if (m_onProjectsChanged) {
        m_onProjectsChanged({});
    }
}

void SyncService::refreshRemoteAndWait() {
    if (m_lifetime.stop_requested()) {
        return; // the engine is going away: nobody would see the lists
    }
    const qint64 generation = nextListGeneration();
    std::vector<RemoteSession> sessions;
    std::vector<RemotePlan> plans;
    try {
        // Sessions and plans share one number and are applied together, so a failure of either
        // ends the refresh. Skills and projects are optional on their own.
        sessions = m_client->listSessions();
        plans = m_client->listPlans();
    } catch (...) {
        return;
    }
    // A list that cannot be fetched keeps what was shown before instead of emptying the view.
    std::optional<std::vector<RemoteSkill>> skills;
    try {
        skills = m_client->listSkills();
    } catch (...) {
    }
    std::optional<std::vector<RemoteProject>> projects;
    try {
        projects = m_client->listProjects();
    } catch (...) {
    }
    onMain([&] {
        // Each group keeps its own applied number. If refresh 9 got sessions but no skills, a late
        // refresh 8 has its sessions dropped, while its skills are still taken when the last
        // applied ones came from 7.
        if (generation > m_appliedItemListsGeneration) {
            m_appliedItemListsGeneration = generation;
            m_sessionDiscovery.updateRemote(toList(std::move(sessions)));
            m_planDiscovery.updateRemote(plans);
        }
        if (skills && generation > m_appliedSkillsGeneration) {
            m_appliedSkillsGeneration = generation;
            m_skillDiscovery.updateRemote(*skills);
        }
        if (projects && generation > m_appliedProjectsGeneration) {
            m_appliedProjectsGeneration = generation;
            if (m_onProjectsChanged) {
                m_onProjectsChanged(*projects);
            }
        }
    });
}

} // namespace pellix
