#pragma once

#include <QDateTime>
#include <QFuture>
#include <QObject>
#include <QString>
#include <QStringList>
#include <atomic>
#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <stop_token>
#include <vector>

#include "common/Clock.h"
#include "common/TaskGroup.h"
#include "records/PlanItem.h"
#include "records/RemoteProject.h"
#include "records/SessionItem.h"
#include "records/SkillItem.h"
#include "sync/PushOutcome.h"
#include "sync/PushResult.h"
#include "sync/SyncItemType.h"
#include "sync/UserNotifier.h"

class QSettings;

namespace pellix {

class APIClient;
class ConfigService;
class FileWatcher;
class PlanDiscovery;
class SessionDiscovery;
class SkillDiscovery;
class SyncClient;

// Why a manual push failed, when neither a rate limit nor a quota refusal was the cause.
class ManualPushError : public std::runtime_error {
public:
    explicit ManualPushError(const QString& reason) : std::runtime_error(reason.toStdString()) {}
};

// How the sync engine is set up beyond its services; tests replace the clock, the notifier and the store.
struct SyncServiceOptions {
    std::shared_ptr<Clock> clock = Clock::system();
    // Where notifications go; without one nothing is asked and nothing is ever posted.
    std::shared_ptr<UserNotifier> notifier;
    // The store of the three preferences; the application's own QSettings when none is given.
    std::shared_ptr<QSettings> preferences;
    std::chrono::milliseconds debounceInterval{2000};
};

// The sync engine: pushes what is new on disk to the service, by itself while automatic sync is on (after
// changes among the entries of the watched folders and every 120 seconds) and on the user's request.
//
// Threads: the engine and every observable value live on the main thread; all operations are called there
// and return a future at once. The futures finish only while the main event loop runs, because the engine's
// threads hand their state changes to it: never block the main thread on one. A pass runs on a thread of its
// own and waits there for its pushes, which run at most 4 at a time; manual pushes, updates and refreshes
// each get a thread too. Every wait takes its time from the injected clock and ends early when the engine
// goes away, and for a pass of the automatic loop also when automatic sync is switched off.
class SyncService : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool autoSyncEnabled READ autoSyncEnabled WRITE setAutoSyncEnabled NOTIFY autoSyncEnabledChanged)
    Q_PROPERTY(bool notifyOnSuccess READ notifyOnSuccess WRITE setNotifyOnSuccess NOTIFY notifyOnSuccessChanged)
    Q_PROPERTY(bool notifyOnError READ notifyOnError WRITE setNotifyOnError NOTIFY notifyOnErrorChanged)
    Q_PROPERTY(bool isSyncing READ isSyncing NOTIFY isSyncingChanged)
    Q_PROPERTY(std::optional<QDateTime> lastSyncTime READ lastSyncTime WRITE setLastSyncTime NOTIFY lastSyncTimeChanged)
    Q_PROPERTY(std::optional<QDateTime> rateLimitedUntil READ rateLimitedUntil NOTIFY rateLimitedUntilChanged)
    Q_PROPERTY(std::optional<QString> quotaExceededMessage READ quotaExceededMessage NOTIFY quotaExceededMessageChanged)

public:
    using ItemType = SyncItemType;
    using ProjectsCallback = std::function<void(const std::vector<RemoteProject>&)>;

    // The user-defaults keys.
    static inline const QString autoSyncEnabledKey = QStringLiteral("autoSyncEnabled");
    static inline const QString notifyOnSuccessKey = QStringLiteral("notifyOnSuccess");
    static inline const QString notifyOnErrorKey = QStringLiteral("notifyOnError");
    // Set while the account is destroyed and the user has not acted since, so that no later start signs the
    // key up again by itself.
    static inline const QString accountDestroyedKey = QStringLiteral("accountDestroyed");

    static constexpr int maxPushesInFlight = 4;
    static constexpr Clock::Seconds loopInterval{120.0};

    using Options = SyncServiceOptions;

    // Talks to the service through `api`; the services must outlive the engine.
    SyncService(APIClient& api, ConfigService& config, SessionDiscovery& sessionDiscovery, PlanDiscovery& planDiscovery,
                SkillDiscovery& skillDiscovery, bool screenshotMode, Options options = {}, QObject* parent = nullptr);
    // The same over any implementation of the service calls (tests give one in memory).
    SyncService(std::shared_ptr<SyncClient> client, ConfigService& config, SessionDiscovery& sessionDiscovery,
                PlanDiscovery& planDiscovery, SkillDiscovery& skillDiscovery, bool screenshotMode, Options options,
                QObject* parent = nullptr);
    // Stops watching and waits for the engine's threads; their waits end at once.
    ~SyncService() override;

    // For the program's end: stops watching, the loop and every wait of the engine's threads, without
    // touching the stored preference. What the threads wait for on the network is the client's to stop.
    void shutDown();
    // Waits until the engine's threads have ended; false when `timeout` has passed first.
    bool waitForThreads(std::chrono::milliseconds timeout) const;
    // Removes the upload files of the session pushes still under way, those still being prepared included (the
    // program is ending without them). Call it after shutDown(): a preparation then creates no further file,
    // and one that created its file after this removes the file itself.
    void removeUploadFiles();

    // The client the engine was built with, when it was built over the application's APIClient.
    APIClient* api() const { return m_api; }

    bool autoSyncEnabled() const { return m_autoSyncEnabled; }
    // Every assignment, also of the same value, starts watching anew (true) or stops it (false), then
    // stores the value. Turning it on is the user's wish to sync again: held logins on demand resume.
    void setAutoSyncEnabled(bool enabled);
    // After the account was destroyed: turns automatic sync off (and stores that) and stops the pass under
    // way, which pushes nothing further. Later passes run as usual when asked for.
    void stopAutomaticSync();
    // After the account was destroyed: no login on demand (which would register the key again) until the
    // user logs in, pushes or turns automatic sync on; kept across starts.
    void holdLoginOnDemand();
    bool isLoginOnDemandHeld() const { return m_loginOnDemandHeld; }
    // A push or a switch of automatic sync asked for by the user, or a token the user has earned since.
    void resumeLoginOnDemand();
    bool notifyOnSuccess() const { return m_notifyOnSuccess; }
    void setNotifyOnSuccess(bool enabled);
    bool notifyOnError() const { return m_notifyOnError; }
    void setNotifyOnError(bool enabled);
    bool isSyncing() const { return m_isSyncing; }
    std::optional<QDateTime> lastSyncTime() const { return m_lastSyncTime; }
    // For the screenshot set-up; passes set it themselves.
    void setLastSyncTime(const std::optional<QDateTime>& time);
    std::optional<QDateTime> rateLimitedUntil() const { return m_rateLimitedUntil; }
    std::optional<QString> quotaExceededMessage() const { return m_quotaExceededMessage; }
    // Called on the main thread with the project list of each refresh that obtained it.
    void setOnProjectsChanged(ProjectsCallback callback);

    // One automatic pass, unless one is running already (then the future is finished at once and nothing
    // happens). With `skipLocalRefresh` false the sessions and plans are rescanned first.
    QFuture<void> performAutoSync(bool skipLocalRefresh);
    // The same pass for the user's Sync now: its future carries why the service's lists could not be fetched,
    // so that the user can be told; none when they were fetched or no pass started.
    QFuture<std::exception_ptr> performReportedSync(bool skipLocalRefresh);

    // Manual pushes; they always end with a refresh. `expires`: none means the user made no choice, so the
    // configured default applies; the empty text means "never", so no expiry is sent. The future of a session
    // or plan push fails with a ManualPushError, after the refresh, when the push failed for a reason that
    // shows nowhere else; a rate limit (rateLimitedUntil) and a quota refusal (quotaExceededMessage) do not
    // fail it.
    // A skill push's future fails with a ManualPushError when the service did not take the skill, and when its
    // SKILL.md cannot be sent (nothing is sent then).
    QFuture<void> pushSession(const SessionItem& item, const QStringList& adhocRedactions,
                              const std::optional<QString>& privacy, const std::optional<QString>& expires);
    QFuture<void> pushPlan(const PlanItem& item, const QStringList& adhocRedactions,
                           const std::optional<QString>& privacy, const std::optional<QString>& expires);
    QFuture<void> pushSkill(const SkillItem& item, const std::optional<QString>& privacy);

    // Item updates; the future carries the client's failure, and only a success is followed by a refresh.
    QFuture<void> updatePrivacy(const QString& nanoid, const QString& privacy, ItemType type);
    QFuture<void> updateTitle(const QString& nanoid, const QString& title, ItemType type);
    QFuture<void> updateExpiry(const QString& nanoid, const QString& expiresAt, ItemType type);

    // Fetches the service's four lists and hands them to the discovery services and the projects callback.
    // Reports nothing.
    QFuture<void> refreshRemote();
    // After the account was destroyed: the service's records leave the lists at once (the projects callback
    // gets an empty list), and lists that refreshes or passes already under way bring back are dropped.
    void forgetRemote();

    // The folders the engine watches while automatic sync is on, in order: Claude Code's projects, Copilot
    // Chat's workspace storage, the plans.
    QStringList watchedDirectories() const;
    // Whether the watcher and the automatic loop run.
    bool isWatching() const;

signals:
    void autoSyncEnabledChanged();
    void notifyOnSuccessChanged();
    void notifyOnErrorChanged();
    void isSyncingChanged();
    void lastSyncTimeChanged();
    void rateLimitedUntilChanged();
    void quotaExceededMessageChanged();
    // Around every automatic pass and manual push: exactly one stop follows each start.
    void vudororuSpinStart();
    void vudororuSpinStop();
    // What the service holds has changed: after a pass that pushed at least one item and after a manual push
    // the service took, each once its refresh has ended.
    void serviceContentChanged();
    // A pass fetched the service's lists and ran to its end, whatever became of its pushes.
    void passSucceeded();

private:
    struct Selection;

    void startWatching();
    void stopWatching();
    void onFolderChanged(const QString& directory);
    void runLoop(std::stop_token stop);
    void requestNotificationPermission();

    // Starts `work` on a thread of its own, which the destructor waits for.
    void spawn(std::function<void()> work);
    // Runs `fn` on the main thread and waits for it; false when the engine went away first.
    bool onMain(const std::function<void()>& fn) const;

    // Main thread: the start and end steps of a pass; the start gives the stop of stopAutomaticSync().
    std::optional<std::stop_token> tryStartPass();
    void scheduleEndOfPass();
    // Worker thread: a pass whose start step has been taken; it ends early on either stop.
    // Both give the failure of the list fetch, none when the lists were fetched.
    std::exception_ptr runStartedPass(bool skipLocalRefresh, std::stop_token stop, std::stop_token passStop);
    std::exception_ptr runPass(bool skipLocalRefresh, std::stop_token stop);
    // Worker thread: the start step on the main thread, then the pass; nothing starts once `askedUnder` is
    // stopped.
    void runPassFromWorker(bool skipLocalRefresh, std::stop_token stop, std::stop_token askedUnder);
    void scanSessionsAndWait();
    void scanPlansAndWait();
    Selection mergeAndSelect(qint64 generation, std::vector<RemoteSession> sessions, std::vector<RemotePlan> plans);

    // Worker thread: single attempts and their retry.
    PushResult pushSessionInternal(const SessionItem& item, const QStringList& adhocRedactions,
                                   const std::optional<QString>& privacyOverride,
                                   const std::optional<QString>& expiresOverride);
    PushResult pushPlanInternal(const PlanItem& item, const QStringList& adhocRedactions,
                                const std::optional<QString>& privacyOverride,
                                const std::optional<QString>& expiresOverride,
                                const std::optional<QString>& projectLabel);
    bool pushWithRetry(const std::function<PushResult()>& attempt, std::stop_token stop);
    // Why the service did not take the skill; none when it did or nothing was sent.
    std::optional<QString> pushSkillInternal(const SkillItem& item, const std::optional<QString>& privacy);
    // Runs the attempts of one item with the rate-limit retry; gives the last attempt's result.
    PushResult lastAttempt(const std::function<PushResult()>& attempt);
    QFuture<void> manualPush(std::function<PushResult()> push);
    // An item's name for a notification: the title with the redaction its upload gets, for notifications
    // show on screen, go to other devices and stay in the notification history.
    QString notificationName(const QString& displayName, const LocalSession* session) const;
    QFuture<void> update(ItemType type, const QString& nanoid, const std::optional<QString>& title,
                         const std::optional<QString>& privacy, const std::optional<QString>& expiresAt);

    // Worker thread: the refresh; lists fetched by a refresh or pass that started earlier than the one
    // last applied are dropped.
    void refreshRemoteAndWait();
    qint64 nextListGeneration() { return ++m_listGeneration; }

    void sendSyncNotification(const std::vector<PushOutcome>& outcomes);

    void setIsSyncing(bool syncing);
    void setRateLimitedUntil(const std::optional<QDateTime>& until);
    void setQuotaExceededMessage(const std::optional<QString>& message);
    void writePreference(const QString& key, bool value);

    std::shared_ptr<SyncClient> m_client;
    APIClient* m_api = nullptr;
    ConfigService& m_config;
    SessionDiscovery& m_sessionDiscovery;
    PlanDiscovery& m_planDiscovery;
    SkillDiscovery& m_skillDiscovery;
    Options m_options;
    bool m_screenshotMode;

    std::unique_ptr<FileWatcher> m_fileWatcher;
    std::shared_ptr<std::stop_source> m_refreshTimer; // the automatic loop, while it runs

    bool m_autoSyncEnabled = false;
    bool m_loginOnDemandHeld = false;
    bool m_notifyOnSuccess = true;
    bool m_notifyOnError = true;
    bool m_isSyncing = false;
    std::optional<QDateTime> m_lastSyncTime;
    std::optional<QDateTime> m_rateLimitedUntil;
    std::optional<QString> m_quotaExceededMessage;
    ProjectsCallback m_onProjectsChanged;
    bool m_notificationsAvailable = false;

    std::atomic<qint64> m_listGeneration{0};
    qint64 m_appliedItemListsGeneration = 0;
    qint64 m_appliedSkillsGeneration = 0;
    qint64 m_appliedProjectsGeneration = 0;

    std::mutex m_uploadsMutex;
    std::set<QString> m_uploads; // the files of the session pushes under way, from their creation on
    std::stop_source m_lifetime;
    // Stopped and replaced by stopAutomaticSync(); each pass takes the current one when it starts.
    std::stop_source m_passes;
    TaskGroup m_tasks; // the engine's threads
};

} // namespace pellix
