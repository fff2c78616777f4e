/*
 * Stacks the footer's rows in one column without spacing and passes the Settings and Quit taps to
 * AppState. The fixed rows are built once; the banner and the divider under it are thrown away and
 * rebuilt by showUpdate() whenever the update service reports a change.
 */
#include "views/popover/FooterView.h"

#include <QVBoxLayout>

#include "api/UpdateService.h"
#include "viewmodel/AppState.h"
#include "views/popover/Divider.h"
#include "views/popover/FooterButton.h"
#include "views/popover/UpdateBanner.h"
#include "views/popover/WebLoginButton.h"
#include "views/popover/WidgetBackground.h"

namespace pellix {

FooterView::FooterView(AppState& appState, const Catppuccin::Palette& theme, QWidget* parent)
    : QWidget(parent), m_appState(appState), m_theme(theme) {
    setWidgetBackground(this, m_theme.bg);
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(0);

    m_settings = new FooterButton(
        QStringLiteral("Settings"), QStringLiteral(","), [this] { m_appState.requestOpenSettings(); }, m_theme, this);
    m_dashboard = new WebLoginButton(m_appState, m_theme, this);
    m_quit = new FooterButton(
        QStringLiteral("Quit"), QStringLiteral("Q"), [this] { m_appState.requestQuit(); }, m_theme, this);
    m_column->addWidget(m_settings);
    m_column->addWidget(new Divider(m_theme, this));
    m_column->addWidget(m_dashboard);
    m_column->addWidget(new Divider(m_theme, this));
    m_column->addWidget(m_quit);

    UpdateService& updates = m_appState.updateService();
    connect(&updates, &UpdateService::isUnsupportedChanged, this, &FooterView::showUpdate);
    connect(&updates, &UpdateService::availableVersionChanged, this, &FooterView::showUpdate);
    // The signals report only later changes, so what the service already knows is shown here.
    showUpdate();
}

// Deleting a widget also takes it out of the layout, so the new pair can go in at 0 and 1 again.
// Both pointers are cleared before the early return, which leaves updateBanner() null when there
// is no news.
void FooterView::showUpdate() {
    delete m_banner;
    delete m_bannerDivider;
    m_banner = nullptr;
    m_bannerDivider = nullptr;

    const UpdateService& updates = m_appState.updateService();
    QString message;
    // The lack of support wins: with version 2.0 available as well, only this message shows.
    if (updates.isUnsupported()) {
        message = QStringLiteral("This version is no longer supported. Please update.");
    } else if (!updates.availableVersion().isNull()) {
        message = QStringLiteral("Update available: ") + updates.availableVersion();
    } else {
        return;
    }
    m_banner = new UpdateBanner(message, updates.isUnsupported(), updates, m_theme, this);
    m_bannerDivider = new Divider(m_theme, this);
    m_column->insertWidget(0, m_banner);
    m_column->insertWidget(1, m_bannerDivider);
}

} // namespace pellix
