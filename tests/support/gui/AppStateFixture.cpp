/*
 * Builds the surroundings of a view model for tests: a temporary home, a fake service, a manual
 * clock, a notification recorder and a preferences file. The constructor prepares the settings,
 * key and token, while the AppState itself is made by the first call of state(), so a test can
 * write sessions and plans before it exists. The destructor goes the other way: it lets background
 * work end, then drops the view model while the home and the service are still there.
 */
#include "support/gui/AppStateFixture.h"

#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThreadPool>

#include "api/AuthService.h"
#include "common/HomePaths.h"
#include "discovery/PlanDiscovery.h"
#include "discovery/SessionDiscovery.h"
#include "settings/ConfigService.h"
#include "support/EventLoop.h"

namespace pellix::test {

// Answers before it returns, with the value `grant` has at that moment.
void NotificationRecorder::requestPermission(std::function<void(bool)> answer) {
    answer(grant);
}

void NotificationRecorder::post(const UserNotification& notification) {
    std::lock_guard lock(m_mutex);
    m_posted.push_back(notification);
}

// Returns a copy made under the lock, so the caller can go through it while further notifications
// are posted.
std::vector<UserNotification> NotificationRecorder::posted() const {
    std::lock_guard lock(m_mutex);
    return m_posted;
}

AppStateFixture::AppStateFixture() : AppStateFixture(Setup{}) {}

// The home has to exist before the preferences, whose file lies in it.
AppStateFixture::AppStateFixture(Setup setup)
    : m_setup(setup), m_home(std::make_unique<TempHome>()), m_service(std::make_unique<FakeService>()),
      m_clock(std::make_shared<ManualClock>()), m_notifier(std::make_shared<NotificationRecorder>()),
      m_preferences(
          std::make_shared<QSettings>(m_home->file(QStringLiteral("preferences.ini")), QSettings::IniFormat)) {
    if (m_setup.writeSettings) {
        writeSettings();
    }
    // The order matters: the token is issued for the fingerprint of the stored key. `withToken`
    // without `withKey` therefore does nothing.
    if (m_setup.withKey) {
        createRegisteredKey();
        if (m_setup.withToken) {
            storeToken();
        }
    }
}

AppStateFixture::~AppStateFixture() {
    finishViewWork();
    // Empty when the test never called state(); there are then no cache writes to wait for.
    if (m_state) {
        m_state->sessionDiscovery().waitForCacheWrites(5000);
    }
    // The view model waits for its workers before the service and the home go away.
    m_state.reset();
}

bool AppStateFixture::finishViewWork() {
    // Views hand their blocking calls (reads, requests, logins) to the shared pool; one still running would use
    // a view model that is gone and write into a home that is gone.
    return spinUntil([] { return QThreadPool::globalInstance()->waitForDone(0); }, std::chrono::milliseconds(10000));
}

// The setup and options are read on the first call only; later calls return the same object.
AppState& AppStateFixture::state() {
    if (!m_state) {
        m_state = std::make_unique<AppState>(m_setup.screenshotMode, options());
    }
    return *m_state;
}

// Each call hands out the same clock, notifier and preferences, so a second AppState built from
// these options shares them with the first. The service's address is not among them: writeSettings
// puts it in the config file.
AppState::Options AppStateFixture::options() const {
    AppState::Options options;
    options.api.connectTimeout = std::chrono::milliseconds(2000);
    options.api.stallTimeout = std::chrono::milliseconds(5000);
    options.update.timeout = std::chrono::milliseconds(2000);
    options.sync.clock = m_clock;
    options.sync.notifier = m_notifier;
    options.sync.preferences = m_preferences;
    return options;
}

// Rewrites the whole file, so `extra` from an earlier call is lost. Keys at the start of `extra`
// without a table header of their own still belong to [global].
void AppStateFixture::writeSettings(const QByteArray& extra) {
    HomePaths::ensureQxDir();
    m_home->write(QStringLiteral(".qx/config.toml"),
                  "[global]\nserver = \"" + m_service->baseUrl().toUtf8() + "\"\n\n" + extra);
}

void AppStateFixture::createRegisteredKey() {
    HomePaths::ensureQxDir();
    ConfigService config;
    AuthService auth(config);
    auth.generateKeys();
    m_service->registerKey(auth.publicKeyString().value_or(QString()).toStdString());
}

// Makes its own services instead of sharing those of createRegisteredKey, so it relies on the key
// stored there. Without a fingerprint it leaves no token and reports nothing.
void AppStateFixture::storeToken() {
    ConfigService config;
    AuthService auth(config);
    const std::optional<QString> fingerprint = auth.currentFingerprint();
    if (fingerprint) {
        auth.saveToken(QString::fromStdString(m_service->issueToken(fingerprint->toStdString())));
    }
}

QString AppStateFixture::writeSession(const QString& id, const QString& cwd, const QString& prompt, double modified,
                                      const QString& gitBranch) {
    QJsonObject user{{QStringLiteral("type"), QStringLiteral("user")},
                     {QStringLiteral("sessionId"), id},
                     {QStringLiteral("cwd"), cwd},
                     {QStringLiteral("message"), QJsonObject{{QStringLiteral("role"), QStringLiteral("user")},
                                                             {QStringLiteral("content"), prompt}}}};
    // Without a branch the key is left out altogether, not written as an empty string.
    if (!gitBranch.isEmpty()) {
        user.insert(QStringLiteral("gitBranch"), gitBranch);
    }
    const QJsonObject assistant{
        {QStringLiteral("type"), QStringLiteral("assistant")},
        {QStringLiteral("sessionId"), id},
        {QStringLiteral("message"), QJsonObject{{QStringLiteral("role"), QStringLiteral("assistant")},
                                                {QStringLiteral("content"), QStringLiteral("Done.")}}}};
    // The folder is named after the working directory: "/home/dev/app" becomes "-home-dev-app".
    // "/a-b" and "/a/b" both give "-a-b" and so share a folder.
    QString folder = cwd;
    folder.replace(QLatin1Char('/'), QLatin1Char('-'));
    // The compact form has no line breaks, which keeps each record on a line of its own.
    const QByteArray lines = QJsonDocument(user).toJson(QJsonDocument::Compact) + "\n" +
                             QJsonDocument(assistant).toJson(QJsonDocument::Compact) + "\n";
    const QString path = m_home->write(QStringLiteral(".claude/projects/%1/%2.jsonl").arg(folder, id), lines);
    // Has to follow the write, which sets the time to now.
    setModificationTime(path, modified);
    return path;
}

// `name` is the complete file name; no extension is added.
QString AppStateFixture::writePlan(const QString& name, const QByteArray& content, double modified) {
    const QString path = m_home->write(QStringLiteral(".claude/plans/") + name, content);
    setModificationTime(path, modified);
    return path;
}

// Only checks for the end: an exception stored in the future is not thrown here.
bool AppStateFixture::finish(const QFuture<void>& future, std::chrono::milliseconds timeout) {
    return spinUntil([&] { return future.isFinished(); }, timeout);
}

// Creates the view model if there is none yet. The plans are scanned after the sessions, and not
// at all when the session scan fails.
bool AppStateFixture::scanAll() {
    return scanAndWait(state().sessionDiscovery()) && scanAndWait(state().planDiscovery());
}

} // namespace pellix::test
