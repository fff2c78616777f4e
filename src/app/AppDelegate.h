#pragma once

#include <QDBusConnection>
#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QSystemTrayIcon>
#include <chrono>
#include <memory>
#include <optional>

#include "app/SettingsWindow.h"
#include "app/VudororuIcon.h"
#include "app/VudororuSpin.h"
#include "theme/Palette.h"
#include "viewmodel/AppState.h"

class QMenu;

namespace pellix {

class DBusNotifier;
class DesktopColorScheme;
class PopoverWindow;

struct AppDelegateOptions {
    // How the view model is built. Without a notifier of its own the sync engine posts to the desktop's
    // notification service, falling back to a message of the tray icon.
    AppStateOptions appState;
    // Activations of the tray icon closer together than this count as one (desktops that send a click and a
    // double click for one double click); negative: the desktop's double-click interval.
    int activationDebounceMs = -1;
    // Where the desktop's colour scheme is read and followed; none: the session bus.
    std::optional<QDBusConnection> desktopBus;
};

// The application: owns the view model, the tray icon with its menu, the popover and the settings window, and
// wires the in-process signals between them. Lives on the main thread.
class AppDelegate : public QObject {
    Q_OBJECT

public:
    using Options = AppDelegateOptions;

    explicit AppDelegate(Options options = {}, QObject* parent = nullptr);
    // Closes the windows first, then lets the view model go, which stops every request and waits for its tasks.
    ~AppDelegate() override;

    // How long Quit waits for the background work once every request has been stopped.
    static constexpr std::chrono::milliseconds quitGrace{1000};

    // Quit (run when the application is about to quit): closes the windows, stops every request and the sync
    // engine, gives the tasks quitGrace to end and removes the upload files of pushes still under way. False
    // when some task had not ended by then: the process must end without waiting for it.
    bool prepareToQuit();
    bool quitCleanly() const { return m_quitCleanly; }

    // Builds everything and starts the view model's load(): the view model, the popover, the tray icon with
    // its launch spin 0.1 s later, and the observers of the three in-process signals.
    void applicationDidFinishLaunching();

    // The tray icon's click: closes the popover when shown, otherwise shows it and rescans sessions, then
    // plans, then skills.
    void togglePopover();
    // Opens the popover unless it is shown (a second start of the program asks for this).
    void showPopover();
    // Opens the settings window, or brings the open one to the front; closes the popover first.
    void openSettings();
    // A window is closing: the settings window is then forgotten, so the next request builds a new one.
    void windowWillClose(QWidget* window);

    void handlePushStart();
    void handlePushStop();
    void handleOpenSettings() { openSettings(); }
    // The tray's activation, debounced; a click and a double click both toggle.
    void handleTrayActivation(QSystemTrayIcon::ActivationReason reason);

    // The launch spin and the continuous spin of the icon.
    void spinVudororuIcon();
    void startContinuousSpin();

    AppState* appState() const { return m_appState.get(); }
    PopoverWindow* popover() const { return m_popover.get(); }
    SettingsWindow* settingsWindow() const { return m_settingsWindow; }
    QSystemTrayIcon* statusItem() const { return m_statusItem.get(); }
    QMenu* contextMenu() const { return m_menu.get(); }
    int activePushCount() const { return m_activePushCount; }
    const VudororuSpin& spin() const { return m_spin; }
    DesktopColorScheme& colorScheme() const { return *m_colorScheme; }
    const VudororuStyle& iconStyle() const { return m_iconStyle; }

signals:
    // The rescan started by opening the popover has ended (sessions, plans and skills all scanned).
    void popoverRescanFinished();

private:
    void createStatusItem();
    void rescanForPopover();
    void showFallbackNotification(const UserNotification& notification);
    // The windows and the icon take the desktop's new colour scheme.
    void applyColorScheme();
    void redrawIcon();

    Options m_options;
    std::shared_ptr<DBusNotifier> m_notifier;
    std::unique_ptr<DesktopColorScheme> m_colorScheme;
    std::unique_ptr<AppState> m_appState;
    std::unique_ptr<PopoverWindow> m_popover;
    std::unique_ptr<QMenu> m_menu;
    std::unique_ptr<QSystemTrayIcon> m_statusItem;
    int m_activePushCount = 0;
    QPointer<SettingsWindow> m_settingsWindow;

    VudororuSpin m_spin;
    VudororuStyle m_iconStyle;
    QElapsedTimer m_lastActivation;
    bool m_hasQuit = false;
    bool m_quitCleanly = true;
};

} // namespace pellix
