/*
 * Ties the view model, the tray icon, the popover and the settings window into one running
 * application. Launch builds the view model first, because the popover, the tray menu and the
 * signal wiring need it. After that, tray clicks and menu entries open or close the windows, the
 * sync engine's signals turn the icon's spin on and off, and a colour scheme change reaches
 * windows and icon alike. Quitting and destruction both deal with the windows first and the view
 * model last.
 */
#include "app/AppDelegate.h"

#include <QAction>
#include <QApplication>
#include <QGuiApplication>
#include <QMenu>
#include <QScreen>
#include <QStyleHints>
#include <QTimer>
#include <cstdio>

#include "app/PopoverWindow.h"
#include "app/SettingsWindow.h"
#include "discovery/PlanDiscovery.h"
#include "discovery/SessionDiscovery.h"
#include "discovery/SkillDiscovery.h"
#include "sync/DBusNotifier.h"
#include "sync/SyncService.h"
#include "theme/DesktopColorScheme.h"

namespace pellix {

namespace {

constexpr int kLaunchSpinDelayMs = 100;

} // namespace

// Members initialise in the order the class declares them, so m_options is ready for
// m_colorScheme, and m_colorScheme for m_iconStyle. Keep that order in the header.
AppDelegate::AppDelegate(Options options, QObject* parent)
    : QObject(parent), m_options(std::move(options)),
      m_colorScheme(std::make_unique<DesktopColorScheme>(m_options.desktopBus.value_or(QDBusConnection::sessionBus()))),
      m_iconStyle(vudororuStyle(m_colorScheme->colorScheme())) {
    // Every way out (the footer, the tray menu, a termination signal) goes through the application's quit.
    if (QCoreApplication* app = QCoreApplication::instance()) {
        connect(app, &QCoreApplication::aboutToQuit, this, &AppDelegate::prepareToQuit);
    }
    connect(&m_spin, &VudororuSpin::angleChanged, this, &AppDelegate::redrawIcon);
    connect(m_colorScheme.get(), &DesktopColorScheme::colorSchemeChanged, this, &AppDelegate::applyColorScheme);
}

AppDelegate::~AppDelegate() {
    // Views hold references to the view model, so they go first; the tray icon's menu and fallback next.
    delete m_settingsWindow.data();
    m_popover.reset();
    // The tray icon goes before its menu: setContextMenu does not take ownership, so the icon
    // holds a plain pointer to a menu that m_menu owns.
    m_statusItem.reset();
    m_menu.reset();
    m_appState.reset();
}

// The flag is set before any work, so a second call does nothing and returns the first call's
// result. Without a view model there are no tasks to wait for and the result stays true.
bool AppDelegate::prepareToQuit() {
    if (m_hasQuit) {
        return m_quitCleanly;
    }
    m_hasQuit = true;
    delete m_settingsWindow.data();
    if (m_popover) {
        m_popover->hide();
    }
    if (m_statusItem) {
        m_statusItem->hide();
    }
    if (!m_appState) {
        return m_quitCleanly;
    }
    // The tasks are told to stop before the wait begins; the other way round, the grace period
    // would be spent on work that nobody had asked to end.
    m_appState->shutDown();
    m_quitCleanly = m_appState->waitForTasks(quitGrace);
    // A push that has not wound down by now would leave its upload file behind when the process ends.
    m_appState->sync().removeUploadFiles();
    return m_quitCleanly;
}

void AppDelegate::applicationDidFinishLaunching() {
    AppStateOptions stateOptions = m_options.appState;
    // A notifier supplied in the options wins. Otherwise one is made here, and its callback leads
    // to the tray message.
    if (!stateOptions.sync.notifier) {
        m_notifier = std::make_shared<DBusNotifier>(
            [this](const UserNotification& notification) { showFallbackNotification(notification); });
        stateOptions.sync.notifier = m_notifier;
    }
    m_appState = std::make_unique<AppState>(false, std::move(stateOptions));
    m_appState->load();

    m_popover = std::make_unique<PopoverWindow>(*m_appState, m_colorScheme->palette());

    createStatusItem();
    QTimer::singleShot(kLaunchSpinDelayMs, this, &AppDelegate::spinVudororuIcon);

    connect(&m_appState->sync(), &SyncService::vudororuSpinStart, this, &AppDelegate::handlePushStart);
    connect(&m_appState->sync(), &SyncService::vudororuSpinStop, this, &AppDelegate::handlePushStop);
    connect(m_appState.get(), &AppState::openSettings, this, &AppDelegate::handleOpenSettings);
    connect(m_appState.get(), &AppState::quitRequested, qApp, &QCoreApplication::quit);
}

void AppDelegate::createStatusItem() {
    m_statusItem = std::make_unique<QSystemTrayIcon>(makeVudororuIcon(m_spin.angle(), m_iconStyle));
    m_statusItem->setToolTip(QStringLiteral("CorvanePellix"));

    // Some trays send no left click at all, so everything the click does is in the menu as well. The menu is
    // set once: replacing a tray's menu after it was shown breaks some desktops.
    m_menu = std::make_unique<QMenu>();
    connect(m_menu->addAction(QStringLiteral("Open CorvanePellix")), &QAction::triggered, this,
            &AppDelegate::showPopover);
    connect(m_menu->addAction(QStringLiteral("Settings")), &QAction::triggered, this, &AppDelegate::openSettings);
    m_menu->addSeparator();
    connect(m_menu->addAction(QStringLiteral("Quit")), &QAction::triggered, m_appState.get(), &AppState::requestQuit);
    m_statusItem->setContextMenu(m_menu.get());

    connect(m_statusItem.get(), &QSystemTrayIcon::activated, this, &AppDelegate::handleTrayActivation);

    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        // The icon still shows as soon as a tray starts: Qt watches for one.
        std::fputs("No system tray found; the CorvanePellix icon appears once a tray is running (on GNOME this "
                   "needs the AppIndicator extension).\n",
                   stderr);
    }
    m_statusItem->show();
}

// Reasons other than a click or double click, such as the context menu request, are ignored and do
// not start the debounce interval.
void AppDelegate::handleTrayActivation(QSystemTrayIcon::ActivationReason reason) {
    if (reason != QSystemTrayIcon::Trigger && reason != QSystemTrayIcon::DoubleClick) {
        return;
    }
    const int interval = m_options.activationDebounceMs >= 0
                             ? m_options.activationDebounceMs
                             : QGuiApplication::styleHints()->mouseDoubleClickInterval();
    // The interval runs from the last accepted activation, not from the last ignored one. With 400
    // ms, clicks at 0, 300 and 450 ms toggle at 0, skip 300 and toggle again at 450. An interval
    // of 0 skips nothing.
    if (m_lastActivation.isValid() && m_lastActivation.elapsed() < interval) {
        return;
    }
    m_lastActivation.start();
    togglePopover();
}

void AppDelegate::togglePopover() {
    if (!m_statusItem || !m_popover) {
        return;
    }
    if (m_popover->isVisible()) {
        m_popover->close();
        return;
    }
    m_popover->showAt(m_statusItem->geometry());
    rescanForPopover();
}

// Since the popover is hidden here, the toggle takes its opening branch, so this way in also
// places the popover and rescans.
void AppDelegate::showPopover() {
    if (m_popover && !m_popover->isVisible()) {
        togglePopover();
    }
}

void AppDelegate::rescanForPopover() {
    // One after the other, as the start-up does; every discovery publishes on the main thread itself.
    QPointer<AppState> state = m_appState.get();
    QPointer<AppDelegate> self = this;
    // Each scan starts the next from its completion callback. The guarded pointers matter because
    // a callback may run after the view model or this object is gone; the chain then ends without
    // popoverRescanFinished.
    state->sessionDiscovery().scan([state, self] {
        if (!state) {
            return;
        }
        state->planDiscovery().scan([state, self] {
            if (!state) {
                return;
            }
            state->skillDiscovery().scan([self] {
                if (self) {
                    emit self->popoverRescanFinished();
                }
            });
        });
    });
}

void AppDelegate::openSettings() {
    if (!m_appState) {
        return;
    }
    if (m_popover && m_popover->isVisible()) {
        m_popover->close();
    }
    // Only a new window is placed; one that is already open stays where the user moved it.
    if (!m_settingsWindow) {
        m_settingsWindow = new SettingsWindow(*m_appState, m_colorScheme->palette());
        connect(m_settingsWindow, &SettingsWindow::closing, this, &AppDelegate::windowWillClose);
        if (QScreen* screen = QGuiApplication::primaryScreen()) {
            m_settingsWindow->placeIn(screen->availableGeometry());
        }
    }
    m_settingsWindow->bringToFront();
}

// The window deletes itself on close, but only after this signal, so the guarded pointer is not
// yet null. Clearing it here keeps openSettings from raising a window that is about to vanish.
void AppDelegate::windowWillClose(QWidget* window) {
    if (window && window == m_settingsWindow.data()) {
        m_settingsWindow = nullptr;
    }
}

// Pushes may overlap, so only the step from 0 to 1 starts the spin. With two pushes the count goes
// 1, 2, 1, 0, and the icon spins until the second one stops.
void AppDelegate::handlePushStart() {
    ++m_activePushCount;
    if (m_activePushCount == 1) {
        startContinuousSpin();
    }
}

void AppDelegate::handlePushStop() {
    const int remaining = m_activePushCount - 1;
    // A stop without a start would give -1; held at 0, the count still reaches 1 on the next start
    // and the spin begins.
    m_activePushCount = std::max(remaining, 0);
    if (remaining <= 0) {
        m_spin.remove();
    }
}

void AppDelegate::spinVudororuIcon() {
    m_spin.startLaunch();
}

void AppDelegate::startContinuousSpin() {
    m_spin.startContinuous();
}

// The tray message has no subtitle field, so a subtitle becomes the first line of the body.
// Without a visible icon the notification is dropped.
void AppDelegate::showFallbackNotification(const UserNotification& notification) {
    if (!m_statusItem || !m_statusItem->isVisible()) {
        return;
    }
    const QString body =
        notification.subtitle ? *notification.subtitle + QLatin1Char('\n') + notification.body : notification.body;
    m_statusItem->showMessage(notification.title, body, QSystemTrayIcon::Information);
}

void AppDelegate::applyColorScheme() {
    const Catppuccin::Palette& palette = m_colorScheme->palette();
    if (m_popover) {
        m_popover->applyTheme(palette);
    }
    if (m_settingsWindow) {
        m_settingsWindow->applyTheme(palette);
    }
    // The style is replaced before the redraw, which reads it from the member.
    m_iconStyle = vudororuStyle(m_colorScheme->colorScheme());
    redrawIcon();
}

// Spin steps and scheme changes can arrive before the tray icon exists; createStatusItem then
// draws it with the current angle and style.
void AppDelegate::redrawIcon() {
    if (m_statusItem) {
        m_statusItem->setIcon(makeVudororuIcon(m_spin.angle(), m_iconStyle));
    }
}

} // namespace pellix
