#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

#include "sync/UserNotifier.h"

namespace pellix {

// Posts notifications through the desktop's org.freedesktop.Notifications service under the application
// name "corvane.pellix". When the session bus or the service is missing, or refuses a notification, the
// notification goes to `fallback` (the tray icon's message) instead. Lives on the main thread.
class DBusNotifier final : public QObject, public UserNotifier {
    Q_OBJECT
public:
    using Fallback = std::function<void(const UserNotification&)>;

    explicit DBusNotifier(Fallback fallback = {}, QDBusConnection connection = QDBusConnection::sessionBus(),
                          QObject* parent = nullptr);

    // The desktop asks nothing before showing notifications, so permission is granted at once.
    void requestPermission(std::function<void(bool granted)> answer) override;
    void post(const UserNotification& notification) override;

    void setFallback(Fallback fallback);

    static inline const QString appName = QStringLiteral("corvane.pellix");

    // The summary and body sent for a notification. Item names come from files and from the service, so
    // they are escaped whenever the desktop would read the body as markup.
    static QString summaryFor(const UserNotification& notification);
    static QString bodyFor(const UserNotification& notification, bool bodyIsMarkup);

private:
    void queryCapabilities();
    void send(const UserNotification& notification);
    void fallBack(const UserNotification& notification);

    Fallback m_fallback;
    QDBusConnection m_connection;
    // Unknown until the desktop has answered; notifications posted meanwhile wait in `m_waiting`.
    std::optional<bool> m_bodyIsMarkup;
    bool m_querying = false;
    std::vector<UserNotification> m_waiting;
};

} // namespace pellix
