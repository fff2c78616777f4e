#pragma once

#include <QDBusConnection>
#include <QObject>
#include <optional>

#include "theme/Palette.h"
#include "theme/ThemeModifier.h"

class QDBusPendingCallWatcher;
class QDBusVariant;

namespace pellix {

// The desktop's colour scheme, followed while the program runs. It starts from the application palette's
// window colour, asks the desktop portal without waiting for it and then takes every change the portal
// announces, so the windows and the tray icon can switch palettes at once. Main thread only.
class DesktopColorScheme : public QObject {
    Q_OBJECT
    Q_PROPERTY(ColorScheme colorScheme READ colorScheme NOTIFY colorSchemeChanged)

public:
    // Follows the portal on `bus`; a bus that is not connected leaves only the application palette.
    explicit DesktopColorScheme(const QDBusConnection& bus = QDBusConnection::sessionBus(), QObject* parent = nullptr);

    ColorScheme colorScheme() const { return m_scheme; }
    const Catppuccin::Palette& palette() const { return ThemeModifier::palette(m_scheme); }

signals:
    void colorSchemeChanged(ColorScheme scheme);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private slots:
    void portalSettingChanged(const QString& group, const QString& key, const QDBusVariant& value);

private:
    void readReplied(QDBusPendingCallWatcher* call);
    void decide();

    std::optional<uint> m_portalValue;
    // Once the portal has announced a change, a reply to the first read is older news.
    bool m_portalAnnounced = false;
    ColorScheme m_scheme = ColorScheme::dark;
};

} // namespace pellix
