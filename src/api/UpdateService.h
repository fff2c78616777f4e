#pragma once

#include <QObject>
#include <QString>
#include <QUrl>
#include <array>
#include <atomic>
#include <chrono>
#include <memory>
#include <optional>

class QTimer;

namespace pellix {

class ConfigService;
class HttpSession;

// Asks the service, at start and then every 6 hours, which version of the client is current and which is the
// oldest one still supported. The check needs no login, goes through a connection of its own without the
// client's headers, and never reports a failure: when the manifest cannot be had, the values of the previous
// check stay. Lives on the main thread.
class UpdateService : public QObject {
    Q_OBJECT
    // The offered version when it is newer than the running one; a null text while none is.
    Q_PROPERTY(QString availableVersion READ availableVersion NOTIFY availableVersionChanged)
    Q_PROPERTY(bool isUnsupported READ isUnsupported NOTIFY isUnsupportedChanged)

public:
    struct Options {
        std::chrono::milliseconds checkInterval{std::chrono::hours(6)};
        // The check gives up when nothing arrives for this long.
        std::chrono::milliseconds timeout{std::chrono::seconds(10)};
    };

    explicit UpdateService(ConfigService& config, QObject* parent = nullptr);
    UpdateService(ConfigService& config, Options options, QObject* parent = nullptr);
    ~UpdateService() override;

    QString availableVersion() const { return m_availableVersion; }
    bool isUnsupported() const { return m_isUnsupported; }

    // Any thread: starts the first check and the repeating one on the main thread, then returns at once.
    void start();
    // Ends the check under way at once and starts no further one (the program is ending).
    void stop();
    // Main thread: reads the server address, fetches the manifest on a worker and applies it back here;
    // checkFinished follows every check, also one that changed nothing.
    void check();

    // The address of the service's download page, the server address followed by "/dl/macos"; none when
    // that is not an http or https address.
    std::optional<QUrl> downloadURL() const;

    // The running version: the version the program was built as, or "0.0.0" when the build gave none.
    static QString appVersion();
    // True when `version` is greater than `other`, comparing major, minor and patch as numbers.
    static bool isNewer(const QString& version, const QString& other);

signals:
    void availableVersionChanged();
    void isUnsupportedChanged();
    void checkFinished();

private:
    struct Entry {
        QString version;
        QString minVersion;
    };
    static std::array<qint64, 3> parseVersion(const QString& text);
    // The manifest's "macos" entry; none when the reply is no 200 or the manifest does not decode or has none.
    static std::optional<Entry> fetchEntry(const HttpSession& session, const QByteArray& address,
                                           const std::shared_ptr<std::atomic<bool>>& stopped);
    void apply(const Entry& entry);
    void setAvailableVersion(const QString& version);
    void setIsUnsupported(bool unsupported);

    ConfigService& m_config;
    Options m_options;
    // Shared with the check that runs on a worker, which may end after this object.
    std::shared_ptr<HttpSession> m_session;
    std::shared_ptr<std::atomic<bool>> m_stopped;
    QString m_availableVersion;
    bool m_isUnsupported = false;
    // Created by the first start(); ticks on the main thread for the life of the service.
    QTimer* m_checkTimer = nullptr;
};

} // namespace pellix
