#include "theme/DesktopColorScheme.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QEvent>
#include <QGuiApplication>
#include <QPalette>

namespace pellix {

namespace {

const QString kPortalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kSettingsInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString kAppearance = QStringLiteral("org.freedesktop.appearance");
const QString kColorScheme = QStringLiteral("color-scheme");

// The portal wraps the value in a variant, Read sometimes twice.
std::optional<uint> schemeValue(QVariant value) {
    while (value.userType() == qMetaTypeId<QDBusVariant>()) {
        value = value.value<QDBusVariant>().variant();
    }
    bool ok = false;
    const uint scheme = value.toUInt(&ok);
    return ok ? std::optional<uint>(scheme) : std::nullopt;
}

} // namespace

DesktopColorScheme::DesktopColorScheme(const QDBusConnection& bus, QObject* parent) : QObject(parent) {
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        qApp->installEventFilter(this);
    }
    decide();
    if (!bus.isConnected()) {
        return;
    }
    // The signal's slot is matched by its argument types' names, which only a registered type has.
    qRegisterMetaType<QDBusVariant>();
    // A connection straight to a peer has no bus to route by name: it takes the signal from its one peer.
    const QString sender = bus.interface() ? kPortalService : QString();
    QDBusConnection(bus).connect(sender, kPortalPath, kSettingsInterface, QStringLiteral("SettingChanged"), this,
                                 SLOT(portalSettingChanged(QString, QString, QDBusVariant)));
    QDBusMessage read =
        QDBusMessage::createMethodCall(kPortalService, kPortalPath, kSettingsInterface, QStringLiteral("Read"));
    read << kAppearance << kColorScheme;
    auto* call = new QDBusPendingCallWatcher(bus.asyncCall(read), this);
    connect(call, &QDBusPendingCallWatcher::finished, this, &DesktopColorScheme::readReplied);
}

void DesktopColorScheme::readReplied(QDBusPendingCallWatcher* call) {
    call->deleteLater();
    const QDBusMessage reply = call->reply();
    if (m_portalAnnounced || reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        return;
    }
    m_portalValue = schemeValue(reply.arguments().constFirst());
    decide();
}

void DesktopColorScheme::portalSettingChanged(const QString& group, const QString& key, const QDBusVariant& value) {
    if (group != kAppearance || key != kColorScheme) {
        return;
    }
    m_portalAnnounced = true;
    m_portalValue = schemeValue(value.variant());
    decide();
}

bool DesktopColorScheme::eventFilter(QObject* watched, QEvent* event) {
    // Without a preference from the portal the application palette decides, and desktops change it live.
    if (watched == qApp && event->type() == QEvent::ApplicationPaletteChange) {
        decide();
    }
    return QObject::eventFilter(watched, event);
}

void DesktopColorScheme::decide() {
    std::optional<QColor> windowColor;
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        windowColor = QGuiApplication::palette().color(QPalette::Window);
    }
    const ColorScheme scheme = ThemeModifier::chooseColorScheme(m_portalValue, windowColor);
    if (scheme != m_scheme) {
        m_scheme = scheme;
        emit colorSchemeChanged(m_scheme);
    }
}

} // namespace pellix
