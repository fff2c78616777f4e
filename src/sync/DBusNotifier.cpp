/*
 * Sends desktop notifications through D-Bus calls that do not wait for their replies. The first
 * post asks the service for its capabilities, because the answer decides whether bodies must be
 * escaped; posts made before it arrives are queued and then sent in their order. Without a bus
 * connection, or after an error reply to either call, the notification goes to the fallback.
 */
#include "sync/DBusNotifier.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QVariantMap>

namespace pellix {

namespace {
const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");
} // namespace

DBusNotifier::DBusNotifier(Fallback fallback, QDBusConnection connection, QObject* parent)
    : QObject(parent), m_fallback(std::move(fallback)), m_connection(std::move(connection)) {}

void DBusNotifier::setFallback(Fallback fallback) {
    m_fallback = std::move(fallback);
}

void DBusNotifier::requestPermission(std::function<void(bool granted)> answer) {
    if (answer) {
        answer(true);
    }
}

QString DBusNotifier::summaryFor(const UserNotification& notification) {
    return notification.title;
}

// The subtitle is joined on before the escaping, so both texts are covered: "a<b" and "c" become
// "a&lt;b", a line break and "c" when the body is markup.
QString DBusNotifier::bodyFor(const UserNotification& notification, bool bodyIsMarkup) {
    QString body = notification.body;
    if (notification.subtitle) {
        body = *notification.subtitle + QLatin1Char('\n') + body;
    }
    return bodyIsMarkup ? body.toHtmlEscaped() : body;
}

void DBusNotifier::post(const UserNotification& notification) {
    if (!m_connection.isConnected()) {
        fallBack(notification);
        return;
    }
    // Tests whether the answer is known, not whether it is yes: a stored false also goes on to
    // send().
    if (!m_bodyIsMarkup) {
        m_waiting.push_back(notification);
        queryCapabilities();
        return;
    }
    send(notification);
}

void DBusNotifier::queryCapabilities() {
    // One query serves the whole queue; posts made while it runs only join m_waiting.
    if (m_querying) {
        return;
    }
    m_querying = true;
    const QDBusMessage call =
        QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("GetCapabilities"));
    auto* watcher = new QDBusPendingCallWatcher(m_connection.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher] {
        watcher->deleteLater();
        m_querying = false;
        const QDBusPendingReply<QStringList> reply = *watcher;
        std::vector<UserNotification> waiting;
        // Emptied before the fallback can run: if that posts again, it adds to a fresh queue and
        // not to the vector being walked.
        waiting.swap(m_waiting);
        if (reply.isError()) {
            // No notification service: ask again next time, it may have started by then.
            for (const UserNotification& notification : waiting) {
                fallBack(notification);
            }
            return;
        }
        m_bodyIsMarkup = reply.value().contains(QStringLiteral("body-markup"));
        for (const UserNotification& notification : waiting) {
            send(notification);
        }
    });
}

void DBusNotifier::send(const UserNotification& notification) {
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
    QVariantMap hints;
    hints.insert(QStringLiteral("sound-name"), QStringLiteral("message-new-instant"));
    hints.insert(QStringLiteral("x-corvane-pellix-thread-id"), notification.threadIdentifier);
    // Notify takes its arguments in this fixed order: 0 replaces no earlier notification, the icon
    // and the actions are empty, and -1 leaves the display time to the desktop. The cast gives the
    // unsigned type the interface expects.
    call << appName << static_cast<uint>(0) << QString() << summaryFor(notification)
         << bodyFor(notification, m_bodyIsMarkup.value_or(true)) << QStringList() << hints << -1;
    auto* watcher = new QDBusPendingCallWatcher(m_connection.asyncCall(call), this);
    // Captured by copy, since the caller's object may be gone when the reply arrives.
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, notification] {
        watcher->deleteLater();
        if (watcher->isError()) {
            fallBack(notification);
        }
    });
}

void DBusNotifier::fallBack(const UserNotification& notification) {
    if (m_fallback) {
        m_fallback(notification);
    }
}

} // namespace pellix
