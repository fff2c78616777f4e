#include "views/popover/PopoverMainColumn.h"

#include <QVBoxLayout>

#include "views/popover/Divider.h"
#include "views/popover/ErrorBanner.h"
#include "views/popover/FilterBar.h"
#include "views/popover/FooterView.h"
#include "views/popover/HeaderView.h"
#include "views/popover/PlanListView.h"
#include "views/popover/ProjectListView.h"
#include "views/popover/SessionListView.h"
#include "views/popover/SharedComponents.h"
#include "views/popover/SkillListView.h"
#include "views/popover/SyncStatusView.h"
#include "views/popover/TabBar.h"
#include "views/popover/WidgetBackground.h"

namespace pellix {

namespace {} // namespace

PopoverMainColumn::PopoverMainColumn(AppState& appState, const Catppuccin::Palette& theme, QWidget* parent)
    : QWidget(parent), m_appState(appState), m_theme(theme), m_listTab(appState.selectedTab()) {
    setWidgetBackground(this, m_theme.bg);
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(0);

    m_header = new HeaderView(m_appState, m_theme, this);
    m_tabBar = new TabBar(m_appState, m_theme, this);
    m_footer = new FooterView(m_appState, m_theme, this);
    m_list = createList(m_listTab);

    m_column->addWidget(m_header);
    m_column->addWidget(new Divider(m_theme, this));
    m_syncStatus = new SyncStatusView(m_appState, m_theme, this);
    // While the sync strip's project list is open, it and the tab's list share the height the other parts
    // leave (the strip never beyond what its rows need), so neither is squeezed to a row or two. Closed, the
    // strip keeps its height.
    m_column->addWidget(m_syncStatus, 1);
    m_column->addWidget(new Divider(m_theme, this));
    m_column->addWidget(m_tabBar);
    m_column->addWidget(new Divider(m_theme, this));
    m_column->addWidget(new FilterBar(m_appState, m_theme, this));
    m_column->addWidget(new Divider(m_theme, this));
    m_column->addWidget(m_list, 1);
    m_column->addWidget(new Divider(m_theme, this));
    m_column->addWidget(m_footer);

    connect(&m_appState, &AppState::selectedTabChanged, this, &PopoverMainColumn::tabChanged);
    connect(&m_appState, &AppState::errorChanged, this, &PopoverMainColumn::showError);
    showError();
}

void PopoverMainColumn::showEvent(QShowEvent* event) {
    // The shell has usually started the load already; then this returns at once.
    m_appState.load();
    QWidget::showEvent(event);
}

void PopoverMainColumn::tabChanged() {
    const AppState::Tab tab = m_appState.selectedTab();
    if (tab == m_listTab) {
        return;
    }
    m_appState.setExpandedItemID(std::nullopt);
    m_appState.setSelectedProject(std::nullopt);
    m_appState.setSelectedBranch(std::nullopt);
    m_appState.setSortOrder(tab == AppState::Tab::projects ? AppState::SortOrder::name : AppState::SortOrder::newest);
    m_listTab = tab;
    showList();
}

void PopoverMainColumn::showList() {
    // A new list each time: what the old one kept for itself (scroll position, hover) goes with it.
    QWidget* list = createList(m_listTab);
    delete m_column->replaceWidget(m_list, list);
    delete m_list;
    m_list = list;
}

QWidget* PopoverMainColumn::createList(AppState::Tab tab) {
    switch (tab) {
    case AppState::Tab::sessions:
        return new SessionListView(m_appState, m_theme, this);
    case AppState::Tab::plans:
        return new PlanListView(m_appState, m_theme, this);
    case AppState::Tab::skills:
        return new SkillListView(m_appState, m_theme, this);
    case AppState::Tab::projects:
        return new ProjectListView(m_appState, m_theme, this);
    }
    return nullptr;
}

void PopoverMainColumn::showError() {
    const std::optional<QString>& error = m_appState.error();
    if (!error) {
        delete m_errorBanner;
        delete m_errorDivider;
        m_errorBanner = nullptr;
        m_errorDivider = nullptr;
        return;
    }
    if (m_errorBanner) {
        m_errorBanner->setMessage(*error);
        return;
    }
    m_errorBanner = new ErrorBanner(
        *error, [this] { m_appState.setError(std::nullopt); }, m_theme, this);
    m_errorDivider = new Divider(m_theme, this);
    const int at = m_column->indexOf(m_list);
    m_column->insertWidget(at, m_errorBanner);
    m_column->insertWidget(at + 1, m_errorDivider);
}

} // namespace pellix
