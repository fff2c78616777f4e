#include "theme/ThemeModifier.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QPalette>

namespace pellix::ThemeModifier {

const Catppuccin::Palette& palette(ColorScheme scheme) {
    return scheme == ColorScheme::light ? Catppuccin::latte() : Catppuccin::frappe();
}

ColorScheme chooseColorScheme(std::optional<uint> portalValue, std::optional<QColor> windowColor) {
    if (portalValue == 1u) {
        return ColorScheme::dark;
    }
    if (portalValue == 2u) {
        return ColorScheme::light;
    }
    if (windowColor && windowColor->isValid()) {
        return windowColor->lightnessF() >= 0.5 ? ColorScheme::light : ColorScheme::dark;
    }
    return ColorScheme::dark;
}

std::optional<uint> portalColorScheme(std::chrono::milliseconds timeout) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        return std::nullopt;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.portal.Desktop"), QStringLiteral("/org/freedesktop/portal/desktop"),
        QStringLiteral("org.freedesktop.portal.Settings"), QStringLiteral("Read"));
    call << QStringLiteral("org.freedesktop.appearance") << QStringLiteral("color-scheme");
    const QDBusMessage reply = bus.call(call, QDBus::Block, static_cast<int>(timeout.count()));
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        return std::nullopt;
    }
    // Read answers with the value wrapped in a variant, sometimes twice.
    QVariant value = reply.arguments().constFirst();
    while (value.canConvert<QDBusVariant>() && value.userType() == qMetaTypeId<QDBusVariant>()) {
        value = value.value<QDBusVariant>().variant();
    }
    bool ok = false;
    const uint scheme = value.toUInt(&ok);
    return ok ? std::optional<uint>(scheme) : std::nullopt;
}

ColorScheme currentColorScheme() {
    std::optional<QColor> windowColor;
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        windowColor = QGuiApplication::palette().color(QPalette::Window);
    }
    return chooseColorScheme(portalColorScheme(), windowColor);
}

const Catppuccin::Palette& currentPalette() {
    return palette(currentColorScheme());
}

} // namespace pellix::ThemeModifier
