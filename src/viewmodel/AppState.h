#pragma once

#include <QFuture>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <array>
#include <chrono>
#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "api/APIClient.h"
#include "api/UpdateService.h"
#include "common/TaskGroup.h"
#include "records/Account.h"
#include "records/PlanItem.h"
#include "records/RemoteProject.h"
#include "records/SessionItem.h"
#include "records/StorageUsage.h"
#include "sync/SyncService.h"

namespace pellix {

class AccountState;
class AuthService;
class ConfigService;
class PlanDiscovery;
class SessionDiscovery;
class SkillDiscovery;

// A mock preview of one session, shown instead of reading the session file.
struct SessionPreviewText {
    std::optional<QString> userPrompt;
    std::optional<QString> assistantResponse;

    bool operator==(const SessionPreviewText&) const = default;
};

// What a screenshot capture puts into a fresh AppState (the mock data of the screenshot layer).
struct ScreenshotContent {
    QList<SessionItem> sessions;
    std::vector<PlanItem> plans;
    std::map<QString, SessionPreviewText> sessionPreviews; // by session item id
    std::map<QString, QString> planPreviews;               // by plan file name
    std::vector<RemoteProject> projects;
};

// How AppState builds its services beyond the defaults; tests shorten timeouts and inject the engine's
// clock, notifier and preference store.
struct AppStateOptions {
    APIClient::Options api;
    UpdateService::Options update;
    SyncServiceOptions sync;
    // Settings and identity in memory only, with a fresh signing key: nothing is read from or written to the
    // home folder (screenshots).
    bool inMemory = false;
};

// The one view model: owns every service for the life of the process, holds what the popover and the
// settings window share, runs the start-up sequence and onboarding, and derives the filtered, sorted and
// paged lists the views show.
//
// Lives on the main thread; every observable field changes there. Operations that wait for the network or a
// scan return a future at once; never block the main thread on it.
class AppState : public QObject {
    Q_OBJECT

public:
    enum class Tab { sessions, plans, skills, projects };
    enum class SortOrder { newest, oldest, name };
    enum class SyncFilter { all, pushed, unpushed };

    // Iteration order and labels ("Sessions", "Newest", "All", ...); the labels are also the raw values.
    static const std::array<Tab, 4>& allTabs();
    static const std::array<SortOrder, 3>& allSortOrders();
    static const std::array<SyncFilter, 3>& allSyncFilters();
    static QString label(Tab tab);
    static QString label(SortOrder order);
    static QString label(SyncFilter filter);
    // Exact, case-sensitive matches of the labels; none for any other text.
    static std::optional<Tab> tabFromRawValue(const QString& raw);
    static std::optional<SortOrder> sortOrderFromRawValue(const QString& raw);
    static std::optional<SyncFilter> syncFilterFromRawValue(const QString& raw);

    static constexpr int pageSize = 50;

    struct SessionPage {
        QList<SessionItem> items;
        int total = 0;
    };
    struct PlanPage {
        std::vector<PlanItem> items;
        int total = 0;
    };

    using Options = AppStateOptions;

    // Builds the services in order (settings, identity, client, the three discoveries, update check, sync
    // engine), wires the engine's project callback back here and registers the fonts. `screenshotMode`
    // reaches only the sync engine.
    explicit AppState(bool screenshotMode, Options options = {}, QObject* parent = nullptr);

    // Stops every request and task and waits for them (see shutDown).
    ~AppState() override;

    // A fresh AppState filled with `content` for one screenshot capture; its load() does nothing.
    static std::unique_ptr<AppState> forScreenshots(const ScreenshotContent& content);

    // Services, created with the AppState and kept for its life.
    ConfigService& config() const;
    AuthService& auth() const;
    APIClient& api() const;
    SessionDiscovery& sessionDiscovery() const;
    PlanDiscovery& planDiscovery() const;
    SkillDiscovery& skillDiscovery() const;
    SyncService& sync() const;
    UpdateService& updateService() const;

    // The start-up sequence; runs once per process (later calls and screenshot mode return a finished
    // future at once). Never fails: failures of the log-in or account fetch land in `error`.
    QFuture<void> load();
    // First run: key, settings file, registration, log-in, account with its storage figures, scans, lists,
    // projects. The future carries the first failure (as an exception); what earlier steps did stays.
    QFuture<void> performOnboarding();
    // The user's log-in with the key that exists: the account and its storage usage, then the service's lists.
    // It ends a hold on the logins on demand. The future carries the failure of the log-in or account fetch.
    QFuture<void> logIn();

    // Observable fields. Setters of values announce only real changes; `account`, `storageUsage`,
    // `screenshotSessionPreviews` and `projects` announce every assignment.
    Tab selectedTab() const { return m_selectedTab; }
    void setSelectedTab(Tab tab);
    const std::optional<Account>& account() const;
    void setAccount(std::optional<Account> account);
    const std::optional<StorageUsage>& storageUsage() const;
    void setStorageUsage(std::optional<StorageUsage> usage);
    bool isLoading() const { return m_isLoading; }
    const std::optional<QString>& loadingStatus() const { return m_loadingStatus; }
    // The start-up's login and account fetch are under way (its status reads "Authenticating...").
    bool isAuthenticating() const;
    const std::optional<QString>& error() const { return m_error; }
    void setError(std::optional<QString> error);
    // The banner of a pass the user started that failed: unlike other banners, it goes by itself once a later
    // pass succeeds, as long as it still shows.
    void setPassFailure(const QString& error);
    const std::optional<QString>& expandedItemID() const { return m_expandedItemID; }
    void setExpandedItemID(std::optional<QString> id);
    const std::optional<std::map<QString, SessionPreviewText>>& screenshotSessionPreviews() const {
        return m_screenshotSessionPreviews;
    }
    const std::optional<std::map<QString, QString>>& screenshotPlanPreviews() const { return m_screenshotPlanPreviews; }
    bool isScreenshotMode() const { return m_isScreenshotMode; }
    const std::vector<RemoteProject>& projects() const { return m_projects; }
    void setProjects(std::vector<RemoteProject> projects);

    // Filter fields: every assignment (also of the same value) brings both page limits back to 50.
    const QString& searchText() const { return m_searchText; }
    void setSearchText(const QString& text);
    const std::optional<QString>& selectedProject() const { return m_selectedProject; }
    void setSelectedProject(const std::optional<QString>& project);
    const std::optional<QString>& selectedBranch() const { return m_selectedBranch; }
    void setSelectedBranch(const std::optional<QString>& branch);
    SortOrder sortOrder() const { return m_sortOrder; }
    void setSortOrder(SortOrder order);
    SyncFilter syncFilter() const { return m_syncFilter; }
    void setSyncFilter(SyncFilter filter);
    int sessionDisplayLimit() const { return m_sessionDisplayLimit; }
    void setSessionDisplayLimit(int limit);
    int planDisplayLimit() const { return m_planDisplayLimit; }
    void setPlanDisplayLimit(int limit);

    // Queries, computed afresh on every call.
    SessionPage sessionPage() const;
    PlanPage planPage() const;
    QStringList availableProjects() const;
    QStringList availableBranches() const;
    bool hasActiveFilters() const;
    std::vector<RemoteProject> filteredProjects() const;

    // Posts the in-process "openSettings" signal (header gear, footer row).
    void requestOpenSettings();
    // Asks the application to end (footer row, its key in the popover).
    void requestQuit();

    // The view model's background tasks: the start-up and onboarding calls and the views' service calls.
    TaskGroup& tasks() const;
    // Runs `call` with the client on a task of the group and hands its result to `done` on the main thread
    // while `context` still exists. The group ends before the client does, so the call may use it throughout.
    template <typename Call, typename Done>
    void runWithClient(QObject* context, Call call, Done done) {
        tasks().start(
            context, [client = &api(), call = std::move(call)]() mutable { return call(*client); }, std::move(done));
    }

    // For the program's end: cancels the tasks, stops every request of the client and of the update check
    // (each ends within about a second, also against a silent service), and stops the sync engine's threads.
    // The stored preferences stay as they are.
    void shutDown();
    // Waits for the tasks and the sync engine's threads to end; false when `timeout` has passed first.
    bool waitForTasks(std::chrono::milliseconds timeout) const;

    // The service has destroyed the account: the token file goes, and the account, its storage usage and the
    // service's records in the lists are cleared (local items stay). Nothing signs up or pushes again by
    // itself: automatic sync is turned off (and stays off), the pass under way stops, and the client logs in
    // again only once the user logs in, pushes or turns automatic sync on.
    void accountDestroyed();
    // A deletion changed what the service holds: its storage usage is fetched again.
    void refreshStorageUsage();

signals:
    void selectedTabChanged();
    void accountChanged();
    void storageUsageChanged();
    void isLoadingChanged();
    void loadingStatusChanged();
    void errorChanged();
    void expandedItemIDChanged();
    void screenshotSessionPreviewsChanged();
    void screenshotPlanPreviewsChanged();
    void isScreenshotModeChanged();
    void projectsChanged();
    void searchTextChanged();
    void selectedProjectChanged();
    void selectedBranchChanged();
    void sortOrderChanged();
    void syncFilterChanged();
    void sessionDisplayLimitChanged();
    void planDisplayLimitChanged();

    // The in-process signal that opens (or raises) the settings window.
    void openSettings();
    // The application is asked to end.
    void quitRequested();

private:
    // One running start-up or onboarding sequence: the promise its future reads.
    struct Run;

    // The steps of load() after the sign-in, each started when the one before has ended.
    void loadScans(const std::shared_ptr<Run>& run);
    void loadRemoteLists(const std::shared_ptr<Run>& run);
    void loadAutoSync(const std::shared_ptr<Run>& run);
    void loadFinish(const std::shared_ptr<Run>& run);
    // The steps of performOnboarding() after the key exists.
    void onboardSignIn(const std::shared_ptr<Run>& run);
    void onboardScans(const std::shared_ptr<Run>& run);
    void onboardRemoteLists(const std::shared_ptr<Run>& run);
    // Ends an onboarding with `error`; one raised once the key exists also goes to `error`, because the
    // onboarding screen that would show it is replaced as soon as the key is there.
    void failOnboarding(const std::shared_ptr<Run>& run, std::exception_ptr error, bool keyExists);
    // A run that fetches the account, storage usage and lists itself after its log-in: a login on demand
    // meanwhile needs no fetch of its own.
    void coverAccountFetch(const std::shared_ptr<Run>& run);
    // A sign-in's account and the storage figures fetched with it; none keeps the figures shown.
    void takeSignIn(Account account, std::optional<StorageUsage> usage);
    void endAccountFetch(const std::shared_ptr<Run>& run);

    void setIsLoading(bool loading);
    void setLoadingStatus(std::optional<QString> status);
    void resetDisplayLimits();

    struct Services;
    std::unique_ptr<Services> m_services;

    // After the services, so it goes before them.
    std::unique_ptr<AccountState> m_accountState;

    Tab m_selectedTab = Tab::sessions;
    bool m_isLoading = false;
    bool m_hasLoaded = false;
    std::optional<QString> m_loadingStatus;
    std::optional<QString> m_error;
    // The banner text setPassFailure() put up, until a pass succeeds.
    std::optional<QString> m_passFailure;
    std::optional<QString> m_expandedItemID;
    std::optional<std::map<QString, SessionPreviewText>> m_screenshotSessionPreviews;
    std::optional<std::map<QString, QString>> m_screenshotPlanPreviews;
    bool m_isScreenshotMode = false;
    QString m_searchText;
    std::optional<QString> m_selectedProject;
    SortOrder m_sortOrder = SortOrder::newest;
    SyncFilter m_syncFilter = SyncFilter::all;
    std::optional<QString> m_selectedBranch;
    int m_sessionDisplayLimit = pageSize;
    int m_planDisplayLimit = pageSize;
    std::vector<RemoteProject> m_projects;
};

} // namespace pellix
