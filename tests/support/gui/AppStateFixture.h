#pragma once

#include <QByteArray>
#include <QFuture>
#include <QObject>
#include <QSettings>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <vector>

#include "common/ManualClock.h"
#include "support/EventLoop.h"
#include "support/FakeService.h"
#include "support/TempHome.h"
#include "sync/UserNotifier.h"
#include "viewmodel/AppState.h"

// Readable texts in widget-test failure messages.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace pellix::test {

// Keeps every notification the sync engine posts; permission is granted unless `grant` is false.
class NotificationRecorder final : public UserNotifier {
public:
    bool grant = true;

    void requestPermission(std::function<void(bool)> answer) override;
    void post(const UserNotification& notification) override;
    std::vector<UserNotification> posted() const;

private:
    mutable std::mutex m_mutex;
    std::vector<UserNotification> m_posted;
};

// Counts the emissions of one signal while it exists.
class SignalCounter {
public:
    template <typename Sender, typename Signal>
    SignalCounter(Sender* sender, Signal signal)
        : m_connection(QObject::connect(sender, signal, [this] { ++m_count; })) {}
    ~SignalCounter() { QObject::disconnect(m_connection); }
    SignalCounter(const SignalCounter&) = delete;
    SignalCounter& operator=(const SignalCounter&) = delete;

    int count() const { return m_count; }

private:
    int m_count = 0;
    QMetaObject::Connection m_connection;
};

// Everything a widget test needs around the one view model: a temporary home whose settings file points at
// a fake service on loopback, and an AppState built over them with short timeouts, a clock moved by hand, a
// notification recorder and a preferences file inside the temporary home.
//
// The AppState is built on first use of state(), so a test can place files, keys and tokens first.
class AppStateFixture {
public:
    struct Setup {
        // Write ~/.qx/config.toml with the fake service's address (a test can also write its own).
        bool writeSettings = true;
        // Create the key file and register it with the fake service.
        bool withKey = true;
        // Store a token the fake service accepts (needs withKey).
        bool withToken = true;
        bool screenshotMode = false;
    };

    AppStateFixture();
    explicit AppStateFixture(Setup setup);
    ~AppStateFixture();
    AppStateFixture(const AppStateFixture&) = delete;
    AppStateFixture& operator=(const AppStateFixture&) = delete;

    TempHome& home() { return *m_home; }
    FakeService& service() { return *m_service; }
    ManualClock& clock() { return *m_clock; }
    NotificationRecorder& notifier() { return *m_notifier; }
    // The view model, built on first call.
    AppState& state();
    // The options the view model is (or will be) built with: short timeouts and the injected engine parts.
    AppState::Options options() const;

    // ~/.qx/config.toml holding `extra` below the [global] section that names the fake service.
    void writeSettings(const QByteArray& extra = {});
    // Creates the key file at the default path and registers its public key with the fake service.
    void createRegisteredKey();
    // Writes a token file holding a token the fake service accepts for the registered key.
    void storeToken();

    // A Claude Code transcript ~/.claude/projects/<folder>/<id>.jsonl whose working folder is `cwd`, with one
    // prompt and one answer, modified at `modified` (seconds since the epoch). Returns the file path.
    QString writeSession(const QString& id, const QString& cwd, const QString& prompt, double modified,
                         const QString& gitBranch = {});
    // A plan ~/.claude/plans/<name> with `content`, modified at `modified`. Returns the file path.
    QString writePlan(const QString& name, const QByteArray& content, double modified);

    // Runs the main event loop until `future` has finished; false after `timeout`.
    static bool finish(const QFuture<void>& future,
                       std::chrono::milliseconds timeout = std::chrono::milliseconds(10000));
    // Runs the main event loop until the work views started on the shared pool has ended; false after 10 s.
    // A view model built outside the fixture waits for it before it goes.
    static bool finishViewWork();
    // Runs one scan of the sessions and one of the plans and waits for both.
    bool scanAll();

private:
    Setup m_setup;
    std::unique_ptr<TempHome> m_home;
    std::unique_ptr<FakeService> m_service;
    std::shared_ptr<ManualClock> m_clock;
    std::shared_ptr<NotificationRecorder> m_notifier;
    std::shared_ptr<QSettings> m_preferences;
    std::unique_ptr<AppState> m_state;
};

} // namespace pellix::test
