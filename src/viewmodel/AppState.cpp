/*
 * Builds the application's services in one owning block and drives the sequences that need several
 * of them: start-up, onboarding and login. Each sequence is a chain: a blocking call runs on a
 * task and comes back as an Outcome, a continuation on the main thread applies it and starts the
 * next step, and a shared Run travels along until its promise is finished. Account and storage
 * figures live in AccountState, to which the accessors here forward; the other observable values
 * are plain fields whose setters emit signals. Tasks use the services through raw pointers, so
 * they have to end before the services go, which fixes both the member order and the shutdown
 * before destruction.
 */
#include "viewmodel/AppState.h"

#include <QDateTime>
#include <QPointer>
#include <QPromise>
#include <QThreadPool>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <type_traits>
#include <utility>

#include "api/AuthService.h"
#include "discovery/PlanDiscovery.h"
#include "discovery/SessionDiscovery.h"
#include "discovery/SkillDiscovery.h"
#include "settings/ConfigService.h"
#include "theme/Typography.h"
#include "viewmodel/AccountState.h"

namespace pellix {

namespace {

// The value of a blocking call, or what it threw.
template <typename T>
struct Outcome {
    // After attempt() exactly one of the two is set, so a continuation may test either `value` or
    // `error` and knows the state of the other.
    std::optional<T> value;
    std::exception_ptr error;
};

// Turns every exception into data, so a failure on a task thread travels to the main-thread
// continuation like an ordinary result. `call` must return a value: std::optional<void> does not
// exist, which is why attemptVoid() wraps calls without one.
template <typename Call>
auto attempt(Call&& call) -> Outcome<std::invoke_result_t<Call&>> {
    Outcome<std::invoke_result_t<Call&>> outcome;
    try {
        outcome.value = call();
    } catch (...) {
        outcome.error = std::current_exception();
    }
    return outcome;
}

// A call whose value does not matter.
template <typename Call>
Outcome<bool> attemptVoid(Call&& call) {
    return attempt([&] {
        call();
        return true;
    });
}

// The account that `signIn` brings, with the storage figures fetched right after it, so the header shows both
// at once; the figures' failure leaves none and is not the sign-in's.
struct SignedIn {
    Account account;
    std::optional<StorageUsage> usage;
};

// Makes blocking requests, so it belongs on a task. The usage request goes out only after a
// successful sign-in.
template <typename SignIn>
Outcome<SignedIn> signInWithUsage(APIClient& api, SignIn&& signIn) {
    Outcome<SignedIn> signedIn = attempt([&] { return SignedIn{signIn(), std::nullopt}; });
    if (signedIn.value) {
        // Only `.value` is kept: an exception from usage() is dropped here and leaves `usage`
        // empty, while `signedIn.error` stays clear.
        signedIn.value->usage = attempt([&] { return api.usage(); }).value;
    }
    return signedIn;
}

// Rethrows the stored exception because its type can only be examined by catching it. `error` must
// not be null; callers pass it only after testing it or from a step that has failed.
QString describe(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& failure) {
        return QString::fromUtf8(failure.what());
    } catch (...) {
        return QStringLiteral("Unknown error");
    }
}

// The future shares its state with the promise, so it stays valid and finished after the local
// promise is gone.
QFuture<void> finishedFuture() {
    QPromise<void> promise;
    promise.start();
    promise.finish();
    return promise.future();
}

// Takes the vector by value and moves its elements out; callers pass theirs with std::move and
// must not rely on its contents afterwards.
QList<RemoteSession> toList(std::vector<RemoteSession> sessions) {
    return QList<RemoteSession>(std::make_move_iterator(sessions.begin()), std::make_move_iterator(sessions.end()));
}

// More than display text: isAuthenticating() compares the current status with this constant, so
// the sign-in step has to set exactly this one.
const QString authenticatingStatus = QStringLiteral("Authenticating...");
const QString scanningSessionsStatus = QStringLiteral("Scanning sessions...");
const QString scanningPlansStatus = QStringLiteral("Scanning plans...");
const QString resolvingStatus = QStringLiteral("Resolving sync status...");

} // namespace

namespace {

// An in-memory identity gets a freshly generated key, so two such instances do not share one. Both
// returns build the object directly in the caller's member, without a move.
AuthService makeAuth(ConfigService& config, bool inMemory) {
    if (inMemory) {
        return AuthService(config, Ed25519Key::generate());
    }
    return AuthService(config);
}

} // namespace

// Members are built in the order of their declaration and destroyed in reverse. Later services are
// constructed from references to earlier ones, so moving a declaration can hand a constructor an
// object that does not exist yet.
struct AppState::Services {
    Services(bool screenshotMode, const Options& options)
        : config(options.inMemory ? ConfigService::Storage::inMemory : ConfigService::Storage::settingsFile),
          auth(makeAuth(config, options.inMemory)), api(config, auth, options.api), sessionDiscovery(config),
          planDiscovery(sessionDiscovery.transcriptSlugs()), update(config, options.update),
          sync(api, config, sessionDiscovery, planDiscovery, skillDiscovery, screenshotMode, options.sync) {}

    ConfigService config;
    AuthService auth;
    APIClient api;
    SessionDiscovery sessionDiscovery;
    PlanDiscovery planDiscovery;
    SkillDiscovery skillDiscovery;
    UpdateService update;
    SyncService sync;
    // Last, so it is the first to go: the tasks end before the services they use.
    TaskGroup tasks;
};

// The state one sequence carries from step to step, kept alive by the shared pointers its
// continuations capture. Each path has to end in exactly one finish() or fail(). If the last
// holder lets go without either, QPromise's destructor cancels the future.
struct AppState::Run {
    QPromise<void> promise;

    Run() { promise.start(); }
    void finish() { promise.finish(); }
    void fail(std::exception_ptr error) {
        // The exception goes in before finish(), since a finished promise takes no further result
        // or exception.
        promise.setException(error);
        promise.finish();
    }

    // Counted among the account fetches under way until it has fetched the account, storage usage and lists.
    bool fetchesAccount = false;
};

// The array is a function-local static, so the returned reference stays valid for the rest of the
// program and there is no initialization order between source files to mind.
const std::array<AppState::Tab, 4>& AppState::allTabs() {
    static const std::array<Tab, 4> tabs{Tab::sessions, Tab::plans, Tab::skills, Tab::projects};
    return tabs;
}

const std::array<AppState::SortOrder, 3>& AppState::allSortOrders() {
    static const std::array<SortOrder, 3> orders{SortOrder::newest, SortOrder::oldest, SortOrder::name};
    return orders;
}

const std::array<AppState::SyncFilter, 3>& AppState::allSyncFilters() {
    static const std::array<SyncFilter, 3> filters{SyncFilter::all, SyncFilter::pushed, SyncFilter::unpushed};
    return filters;
}

QString AppState::label(Tab tab) {
    switch (tab) {
    case Tab::sessions:
        return QStringLiteral("Sessions");
    case Tab::plans:
        return QStringLiteral("Plans");
    case Tab::skills:
        return QStringLiteral("Skills");
    case Tab::projects:
        return QStringLiteral("Projects");
    }
    // Reached only for a value outside the enumerators. Without a `default` case the compiler can
    // warn when a new tab has no label.
    return {};
}

QString AppState::label(SortOrder order) {
    switch (order) {
    case SortOrder::newest:
        return QStringLiteral("Newest");
    case SortOrder::oldest:
        return QStringLiteral("Oldest");
    case SortOrder::name:
        return QStringLiteral("Name");
    }
    return {};
}

QString AppState::label(SyncFilter filter) {
    switch (filter) {
    case SyncFilter::all:
        return QStringLiteral("All");
    case SyncFilter::pushed:
        return QStringLiteral("Pushed");
    case SyncFilter::unpushed:
        return QStringLiteral("Unpushed");
    }
    return {};
}

namespace {

// Searches by label, so label() is the single source of both directions. "Newest" gives
// SortOrder::newest; "newest" or an empty text matches nothing and gives nullopt. Two values of
// one enum must therefore not share a label, or the earlier one would win.
template <typename Value, size_t count>
std::optional<Value> fromLabel(const std::array<Value, count>& values, const QString& raw) {
    for (Value value : values) {
        if (AppState::label(value) == raw) {
            return value;
        }
    }
    return std::nullopt;
}

} // namespace

std::optional<AppState::Tab> AppState::tabFromRawValue(const QString& raw) {
    return fromLabel(allTabs(), raw);
}

std::optional<AppState::SortOrder> AppState::sortOrderFromRawValue(const QString& raw) {
    return fromLabel(allSortOrders(), raw);
}

std::optional<AppState::SyncFilter> AppState::syncFilterFromRawValue(const QString& raw) {
    return fromLabel(allSyncFilters(), raw);
}

// The services exist before the body runs, so AccountState, which receives this object, can be
// built on top of them. The signal connections come after it because they need the finished
// object.
AppState::AppState(bool screenshotMode, Options options, QObject* parent)
    : QObject(parent), m_services(std::make_unique<Services>(screenshotMode, options)) {
    // The callback holds a QPointer instead of `this`: once the QObject is gone the pointer reads
    // null and a late call does nothing.
    QPointer<AppState> self(this);
    m_services->sync.setOnProjectsChanged([self](const std::vector<RemoteProject>& projects) {
        if (self) {
            self->setProjects(projects);
        }
    });
    m_accountState = std::make_unique<AccountState>(*this);
    connect(m_accountState.get(), &AccountState::accountChanged, this, &AppState::accountChanged);
    connect(m_accountState.get(), &AccountState::storageUsageChanged, this, &AppState::storageUsageChanged);
    connect(&m_services->sync, &SyncService::passSucceeded, this, [this] {
        // The banner is cleared only while it still shows the failed pass's text. If a pass failed
        // with "A" and another error "B" has replaced it, a later success leaves "B" in place.
        if (m_passFailure && m_error == m_passFailure) {
            setError(std::nullopt);
        }
        // Forgotten in both cases, so a later error that happens to have the same text is not
        // taken for the old pass failure.
        m_passFailure.reset();
    });
    Typography::registerFonts();
}

AppState::~AppState() {
    // The engine's threads and the tasks call each other's services: all of them stop before any goes.
    shutDown();
}

TaskGroup& AppState::tasks() const {
    return m_services->tasks;
}

// Cancels first, then stops the requests on which running tasks may be blocked. The destructor
// calls this too, so after an explicit call at the program's end it runs a second time; whatever
// is added here has to bear that.
void AppState::shutDown() {
    m_services->tasks.cancel();
    m_services->api.stopRequests();
    m_services->update.stop();
    m_services->sync.shutDown();
}

// The three waits share one deadline instead of getting `timeout` each. With 2000 ms, if the tasks
// take 500, the sync threads have about 1500 left and the pool gets what remains after them. The
// first wait that fails ends the chain, and the later ones are not tried.
bool AppState::waitForTasks(std::chrono::milliseconds timeout) const {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    const auto left = [&deadline] {
        // Clamped at zero because the difference turns negative once the deadline has passed, and
        // QThreadPool::waitForDone() takes a negative time as no limit at all.
        return std::max(std::chrono::milliseconds(0), std::chrono::duration_cast<std::chrono::milliseconds>(
                                                          deadline - std::chrono::steady_clock::now()));
    };
    // The scans and the update check run on Qt's shared pool, which the application's end would wait for
    // without a limit: they are bounded here with the rest.
    return m_services->tasks.waitFor(left()) && m_services->sync.waitForThreads(left()) &&
           QThreadPool::globalInstance()->waitForDone(int(left().count()));
}

std::unique_ptr<AppState> AppState::forScreenshots(const ScreenshotContent& content) {
    Options options;
    options.inMemory = true;
    auto state = std::make_unique<AppState>(true, std::move(options));
    // The constructor's flag goes to the sync engine alone; this member is what makes load()
    // return at once, so both have to be set.
    state->m_isScreenshotMode = true;
    const QString username = QStringLiteral("vandrel");
    state->setAccount(Account{QStringLiteral("SHA256:k3Vq9zR2mXw7LpT4nYb8cFh1sJd6gQe5"), username,
                              state->config().serverURL() + QStringLiteral("/@") + username});
    state->setIsLoading(false);
    state->sessionDiscovery().setSessions(content.sessions);
    state->planDiscovery().setPlans(content.plans);
    state->m_screenshotSessionPreviews = content.sessionPreviews;
    state->m_screenshotPlanPreviews = content.planPreviews;
    state->setProjects(content.projects);
    StorageUsage usage;
    // The figures agree with each other: 50 x 1024 x 1024 is 52428800, the limit is 1024 cubed,
    // and the categories (35, 10, 3, 1.5 and 0.5 MB) add up to exactly the used bytes. Change one
    // and the others have to follow.
    usage.usedBytes = 52428800;
    usage.used = QStringLiteral("50 MB");
    usage.limitBytes = 1073741824;
    usage.limit = QStringLiteral("1 GB");
    usage.categories = std::vector<StorageCategory>{
        {QStringLiteral("Sessions"), 36700160, QStringLiteral("35 MB"), 3},
        {QStringLiteral("Plans"), 10485760, QStringLiteral("10 MB"), 1},
        {QStringLiteral("Skills"), 3145728, QStringLiteral("3 MB"), 1},
        {QStringLiteral("Search"), 1572864, QStringLiteral("1.5 MB"), 1},
        {QStringLiteral("Other"), 524288, QStringLiteral("512 KB"), 1},
    };
    state->setStorageUsage(std::move(usage));
    // Relative to now, so the last sync lies two minutes back whenever the capture is made.
    state->sync().setLastSyncTime(QDateTime::currentDateTimeUtc().addSecs(-120));
    return state;
}

ConfigService& AppState::config() const {
    return m_services->config;
}
AuthService& AppState::auth() const {
    return m_services->auth;
}
APIClient& AppState::api() const {
    return m_services->api;
}
SessionDiscovery& AppState::sessionDiscovery() const {
    return m_services->sessionDiscovery;
}
PlanDiscovery& AppState::planDiscovery() const {
    return m_services->planDiscovery;
}
SkillDiscovery& AppState::skillDiscovery() const {
    return m_services->skillDiscovery;
}
SyncService& AppState::sync() const {
    return m_services->sync;
}
UpdateService& AppState::updateService() const {
    return m_services->update;
}

// ---- start-up ------------------------------------------------------------------------------------------

QFuture<void> AppState::load() {
    // The flag is set before any work starts and is not reset, so a second call gets a finished
    // future even while the first sequence is still running. A finished future therefore does not
    // mean that the data is there.
    if (m_isScreenshotMode || m_hasLoaded) {
        return finishedFuture();
    }
    m_hasLoaded = true;
    setIsLoading(true);
    auto run = std::make_shared<Run>();
    QFuture<void> future = run->promise.future();

    // The settings are read again before the token and hold checks below, which decide the path of
    // the whole start-up.
    config().reload();
    updateService().start();
    // A token earned since the account was destroyed (a login before the last quit) ends the hold; without
    // one, the key is not signed up again by a start.
    if (sync().isLoginOnDemandHeld() && auth().hasToken()) {
        sync().resumeLoginOnDemand();
    }
    // Without a token and a key there is nobody to sign in, and a hold forbids it even with a key.
    // Only the local scans run then. A key without a token does go on: the task below logs in with
    // it.
    if ((!auth().hasToken() && auth().fingerprint().isEmpty()) || sync().isLoginOnDemandHeld()) {
        loadScans(run);
        return future;
    }

    setLoadingStatus(authenticatingStatus);
    coverAccountFetch(run);
    // Plain pointers are taken on the main thread so the task does not touch the view model
    // itself. They stay valid because the task group is destroyed before the services.
    APIClient* api = &this->api();
    AuthService* auth = &this->auth();
    m_services->tasks.start(
        this,
        [api, auth] {
            return signInWithUsage(*api, [&] {
                // Asked on the task, just before use. An existing token skips the login, but me()
                // runs in both cases, so the account always comes from the service.
                if (!auth->currentHasToken()) {
                    api->login();
                }
                return api->me();
            });
        },
        [this, run](Outcome<SignedIn> signIn) {
            // A failed sign-in does not fail the run: the error is shown, the account is cleared,
            // and the scans still follow so that local items appear.
            if (signIn.error) {
                endAccountFetch(run); // without an account the start-up fetches nothing more
                setError(describe(signIn.error));
                setAccount(std::nullopt);
            } else {
                takeSignIn(std::move(signIn.value->account), std::move(signIn.value->usage));
            }
            loadScans(run);
        });
    return future;
}

// The plan scan starts in the callback of the session scan, so the two run one after the other.
// The account is checked only when both have ended; one that arrived or went in the meantime
// decides whether the remote steps follow.
void AppState::loadScans(const std::shared_ptr<Run>& run) {
    setLoadingStatus(scanningSessionsStatus);
    sessionDiscovery().scan([this, run] {
        setLoadingStatus(scanningPlansStatus);
        planDiscovery().scan([this, run] {
            if (!account()) {
                // May be the second call for this run, after a failed sign-in, or one without any
                // cover before it; endAccountFetch() ignores both.
                endAccountFetch(run);
                setIsLoading(false);
                setLoadingStatus(std::nullopt);
                run->finish();
                return;
            }
            loadRemoteLists(run);
        });
    });
}

// Sessions and plans share one attempt: if either request fails, neither list is applied and the
// projects are not requested. The sequence still goes on to the automatic sync, so the loading
// state ends and the future finishes.
void AppState::loadRemoteLists(const std::shared_ptr<Run>& run) {
    struct Lists {
        std::vector<RemoteSession> sessions;
        std::vector<RemotePlan> plans;
    };
    setLoadingStatus(resolvingStatus);
    APIClient* api = &this->api();
    m_services->tasks.start(
        this,
        [api] {
            return attempt([&] {
                Lists lists;
                lists.sessions = api->listSessions();
                lists.plans = api->listPlans();
                return lists;
            });
        },
        [this, run, api](Outcome<Lists> lists) {
            if (!lists.value) {
                loadAutoSync(run);
                return;
            }
            sessionDiscovery().updateRemote(toList(std::move(lists.value->sessions)));
            planDiscovery().updateRemote(lists.value->plans);
            // Projects are requested separately, after the two lists are in place, so their
            // failure costs only the projects: the ones held before stay.
            m_services->tasks.start(
                this, [api] { return attempt([&] { return api->listProjects(); }); },
                [this, run](Outcome<std::vector<RemoteProject>> projects) {
                    if (projects.value) {
                        setProjects(std::move(*projects.value));
                    }
                    loadAutoSync(run);
                });
        });
}

// A pass already running is not joined or waited for; the sequence goes straight to its end, as it
// does with automatic sync off. Otherwise the end waits for the pass, and passing `this` brings
// that continuation back to this object's thread.
void AppState::loadAutoSync(const std::shared_ptr<Run>& run) {
    if (sync().isSyncing() || !sync().autoSyncEnabled()) {
        loadFinish(run);
        return;
    }
    sync().performAutoSync(false).then(this, [this, run] { loadFinish(run); });
}

// Usage was already fetched with the sign-in, but a sync pass may have changed what is stored, so
// it is fetched again after it. A failed request hands over an empty value.
void AppState::loadFinish(const std::shared_ptr<Run>& run) {
    APIClient* api = &this->api();
    m_services->tasks.start(
        this, [api] { return attempt([&] { return api->usage(); }); },
        [this, run](Outcome<StorageUsage> usage) {
            endAccountFetch(run);
            m_accountState->takeStorageUsage(std::move(usage.value));
            setIsLoading(false);
            setLoadingStatus(std::nullopt);
            // Last, so whoever waits on the future finds the loading flag and status already
            // cleared.
            run->finish();
        });
}

// ---- onboarding ----------------------------------------------------------------------------------------

QFuture<void> AppState::performOnboarding() {
    auto run = std::make_shared<Run>();
    QFuture<void> future = run->promise.future();
    AuthService* auth = &this->auth();
    m_services->tasks.start(
        this, [auth] { return attemptVoid([&] { auth->generateKeys(); }); },
        [this, run](Outcome<bool> key) {
            if (key.error) {
                failOnboarding(run, key.error, false);
                return;
            }
            config().scaffoldIfMissing();
            onboardSignIn(run);
        });
    return future;
}

void AppState::onboardSignIn(const std::shared_ptr<Run>& run) {
    coverAccountFetch(run);
    APIClient* api = &this->api();
    AuthService* auth = &this->auth();
    m_services->tasks.start(
        this,
        [api, auth] {
            // The storage figures come with the account, as at a login: a storage bar that arrived later would
            // push the controls below it down under the user's next click.
            return signInWithUsage(*api, [&] {
                // Registration comes before the login that uses the same key. This step sets
                // onboarding apart from logIn(), which expects the key to be registered.
                if (const std::optional<QString> publicKey = auth->publicKeyString()) {
                    api->registerKey(*publicKey);
                }
                api->login();
                return api->me();
            });
        },
        [this, run](Outcome<SignedIn> signIn) {
            if (signIn.error) {
                failOnboarding(run, signIn.error, true);
                return;
            }
            takeSignIn(std::move(signIn.value->account), std::move(signIn.value->usage));
            // The key signed in as the user asked: nothing holds its logins any more.
            sync().resumeLoginOnDemand();
            onboardScans(run);
        });
}

// Unlike loadScans() there is no account check here: this step is reached only after a successful
// sign-in.
void AppState::onboardScans(const std::shared_ptr<Run>& run) {
    sessionDiscovery().scan([this, run] { planDiscovery().scan([this, run] { onboardRemoteLists(run); }); });
}

// Stricter than loadRemoteLists() about the items, where a failure fails the run, but not about
// the projects: if only they fail, an empty list is applied and onboarding still succeeds.
void AppState::onboardRemoteLists(const std::shared_ptr<Run>& run) {
    struct Lists {
        Outcome<std::pair<std::vector<RemoteSession>, std::vector<RemotePlan>>> items;
        std::vector<RemoteProject> projects;
    };
    APIClient* api = &this->api();
    m_services->tasks.start(
        this,
        [api] {
            Lists lists;
            lists.items = attempt([&] {
                // Stored first to fix the order of the requests; as two arguments of make_pair()
                // they could run in either order.
                auto sessions = api->listSessions();
                return std::make_pair(std::move(sessions), api->listPlans());
            });
            if (lists.items.value) {
                lists.projects =
                    attempt([&] { return api->listProjects(); }).value.value_or(std::vector<RemoteProject>{});
            }
            return lists;
        },
        [this, run](Lists lists) {
            if (lists.items.error) {
                failOnboarding(run, lists.items.error, true);
                return;
            }
            endAccountFetch(run);
            sessionDiscovery().updateRemote(toList(std::move(lists.items.value->first)));
            planDiscovery().updateRemote(lists.items.value->second);
            setProjects(std::move(lists.projects));
            run->finish();
        });
}

// The account fetch ends before the promise fails, so code reacting to the future no longer finds
// it counted as under way. For a failed key generation that call does nothing, as the cover begins
// with the sign-in.
void AppState::failOnboarding(const std::shared_ptr<Run>& run, std::exception_ptr error, bool keyExists) {
    endAccountFetch(run);
    if (keyExists) {
        setError(describe(error));
    }
    run->fail(error);
}

// ---- logins --------------------------------------------------------------------------------------------

QFuture<void> AppState::logIn() {
    auto run = std::make_shared<Run>();
    QFuture<void> future = run->promise.future();
    coverAccountFetch(run);
    APIClient* api = &this->api();
    m_services->tasks.start(
        this,
        [api] {
            return signInWithUsage(*api, [&] {
                api->login();
                return api->me();
            });
        },
        [this, run](Outcome<SignedIn> signIn) {
            endAccountFetch(run);
            if (signIn.error) {
                if (sync().isLoginOnDemandHeld()) {
                    sync().holdLoginOnDemand(); // the client let go of the hold when the failed login began
                }
                run->fail(signIn.error);
                return;
            }
            // The hold ends before refreshRemote(), which talks to the service again.
            sync().resumeLoginOnDemand();
            takeSignIn(std::move(signIn.value->account), std::move(signIn.value->usage));
            sync().refreshRemote();
            run->finish();
        });
    return future;
}

void AppState::takeSignIn(Account account, std::optional<StorageUsage> usage) {
    // The figures first: views that follow the account find them in place.
    m_accountState->takeStorageUsage(std::move(usage));
    setAccount(std::move(account));
}

// The flag in the run pairs each beginOwnFetch() with one endOwnFetch(): repeated calls for the
// same run do not count twice. Called before the sign-in task starts, so a login on demand during
// it is already covered.
void AppState::coverAccountFetch(const std::shared_ptr<Run>& run) {
    if (!run->fetchesAccount) {
        run->fetchesAccount = true;
        m_accountState->beginOwnFetch();
    }
}

// Clearing the flag first makes every further call for this run a no-op, so error paths may call
// it without knowing what earlier steps did.
void AppState::endAccountFetch(const std::shared_ptr<Run>& run) {
    if (run->fetchesAccount) {
        run->fetchesAccount = false;
        m_accountState->endOwnFetch();
    }
}

// ---- observable fields ---------------------------------------------------------------------------------

void AppState::setSelectedTab(Tab tab) {
    if (m_selectedTab != tab) {
        m_selectedTab = tab;
        emit selectedTabChanged();
    }
}

const std::optional<Account>& AppState::account() const {
    return m_accountState->account();
}

void AppState::setAccount(std::optional<Account> account) {
    m_accountState->setAccount(std::move(account));
}

const std::optional<StorageUsage>& AppState::storageUsage() const {
    return m_accountState->storageUsage();
}

void AppState::setStorageUsage(std::optional<StorageUsage> usage) {
    m_accountState->setStorageUsage(std::move(usage));
}

void AppState::refreshStorageUsage() {
    m_accountState->refreshStorageUsage();
}

// Both conditions count, since the status alone could outlast the loading flag. Onboarding and
// logIn() set neither, so it stays false during them.
bool AppState::isAuthenticating() const {
    return m_isLoading && m_loadingStatus == authenticatingStatus;
}

void AppState::setError(std::optional<QString> error) {
    if (m_error != error) {
        m_error = std::move(error);
        emit errorChanged();
    }
}

// Remembers the text beside the banner, which lets the passSucceeded handler tell this error from
// one set through setError() later.
void AppState::setPassFailure(const QString& error) {
    m_passFailure = error;
    setError(error);
}

void AppState::setExpandedItemID(std::optional<QString> id) {
    if (m_expandedItemID != id) {
        m_expandedItemID = std::move(id);
        emit expandedItemIDChanged();
    }
}

// Emits without comparing, so assigning an equal list also makes listeners refresh.
void AppState::setProjects(std::vector<RemoteProject> projects) {
    m_projects = std::move(projects);
    emit projectsChanged();
}

// Shared pattern of the filter setters: store, announce a real change, then reset the limits in
// any case. Setting the same text at a limit of 150 emits no searchTextChanged but still brings
// the limit back to 50. Slots of the filter's signal run before the reset and may still see the
// old limit.
void AppState::setSearchText(const QString& text) {
    const bool changed = m_searchText != text;
    m_searchText = text;
    if (changed) {
        emit searchTextChanged();
    }
    resetDisplayLimits();
}

void AppState::setSelectedProject(const std::optional<QString>& project) {
    const bool changed = m_selectedProject != project;
    m_selectedProject = project;
    if (changed) {
        emit selectedProjectChanged();
    }
    resetDisplayLimits();
}

void AppState::setSelectedBranch(const std::optional<QString>& branch) {
    const bool changed = m_selectedBranch != branch;
    m_selectedBranch = branch;
    if (changed) {
        emit selectedBranchChanged();
    }
    resetDisplayLimits();
}

void AppState::setSortOrder(SortOrder order) {
    const bool changed = m_sortOrder != order;
    m_sortOrder = order;
    if (changed) {
        emit sortOrderChanged();
    }
    resetDisplayLimits();
}

void AppState::setSyncFilter(SyncFilter filter) {
    const bool changed = m_syncFilter != filter;
    m_syncFilter = filter;
    if (changed) {
        emit syncFilterChanged();
    }
    resetDisplayLimits();
}

void AppState::setSessionDisplayLimit(int limit) {
    if (m_sessionDisplayLimit != limit) {
        m_sessionDisplayLimit = limit;
        emit sessionDisplayLimitChanged();
    }
}

void AppState::setPlanDisplayLimit(int limit) {
    if (m_planDisplayLimit != limit) {
        m_planDisplayLimit = limit;
        emit planDisplayLimitChanged();
    }
}

// Goes through the setters, so a signal is emitted only for a limit that moves: with 150 sessions
// and 50 plans, only the session limit is announced.
void AppState::resetDisplayLimits() {
    setSessionDisplayLimit(pageSize);
    setPlanDisplayLimit(pageSize);
}

// The order matters: automatic sync stops and logins are held before the token goes. With the
// token cleared first, a request in between could log in on demand and sign the key up again. The
// local copies of the account and the remote records are dropped last.
void AppState::accountDestroyed() {
    sync().stopAutomaticSync();
    sync().holdLoginOnDemand();
    auth().clearToken();
    m_accountState->forget();
    sync().forgetRemote();
}

void AppState::requestOpenSettings() {
    emit openSettings();
}

void AppState::requestQuit() {
    emit quitRequested();
}

void AppState::setIsLoading(bool loading) {
    if (m_isLoading != loading) {
        m_isLoading = loading;
        emit isLoadingChanged();
    }
}

// nullopt means that no step is under way. isAuthenticating() depends on this text as well, so its
// listeners need this signal besides isLoadingChanged.
void AppState::setLoadingStatus(std::optional<QString> status) {
    if (m_loadingStatus != status) {
        m_loadingStatus = std::move(status);
        emit loadingStatusChanged();
    }
}

} // namespace pellix
