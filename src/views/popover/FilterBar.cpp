/*
 * Shows the search, project, sort, sync and branch filters and writes the user's choices to
 * AppState. The filter values live there and not in the controls: a choice calls a setter,
 * AppState's change signals run refresh(), and refresh() sets the controls from AppState again.
 * Changes made elsewhere take the same path, as do new session and plan lists. The constructor
 * builds the controls, connects the signals and then calls refresh() once for the first state.
 */
#include "views/popover/FilterBar.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QVBoxLayout>

#include "discovery/PlanDiscovery.h"
#include "discovery/SessionDiscovery.h"
#include "views/kit/ElidedText.h"
#include "views/kit/KeyboardFocus.h"
#include "views/kit/MonoFont.h"
#include "views/kit/SymbolIcon.h"
#include "views/popover/FilterMenuLabel.h"
#include "views/popover/FilterPill.h"
#include "views/popover/SymbolButton.h"
#include "views/popover/WidgetBackground.h"

namespace pellix {

namespace {

// The search field's box: `bgSurface` with corners rounded to 4 px.
class SearchBox : public QWidget {
public:
    SearchBox(const QColor& fill, QWidget* parent) : QWidget(parent), m_fill(fill) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_fill);
        painter.drawRoundedRect(QRectF(rect()), 4, 4);
    }

private:
    QColor m_fill;
};

QHBoxLayout* controlRow() {
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    return row;
}

} // namespace

// refresh() marks the sort menu as active when the order differs from this one, and clearFilters()
// goes back to it.
AppState::SortOrder FilterBar::defaultSortOrder(AppState::Tab tab) {
    return tab == AppState::Tab::projects ? AppState::SortOrder::name : AppState::SortOrder::newest;
}

FilterBar::FilterBar(AppState& appState, const Catppuccin::Palette& theme, QWidget* parent)
    : QWidget(parent), m_appState(appState), m_theme(theme) {
    setWidgetBackground(this, theme.bg);
    auto* bar = new QVBoxLayout(this);
    bar->setContentsMargins(12, 6, 12, 6);
    bar->setSpacing(4);

    auto* first = controlRow();
    auto* box = new SearchBox(theme.bgSurface, this);
    auto* boxRow = new QHBoxLayout(box);
    boxRow->setContentsMargins(6, 4, 6, 4);
    boxRow->setSpacing(4);
    boxRow->addWidget(new SymbolIcon(Symbol::magnifyingglass, theme.textMuted, 10, box));
    m_search = new QLineEdit(box);
    m_search->setFrame(false);
    m_search->setFont(monoFont(11));
    m_search->setPlaceholderText(QStringLiteral("Search..."));
    // The native macOS ring would frame only the field; the ring set up below goes round the whole
    // box.
    m_search->setAttribute(Qt::WA_MacShowFocusRect, false);
    QPalette colours = m_search->palette();
    // The transparent base lets the fill of the SearchBox show through, so box and field look like
    // one.
    colours.setColor(QPalette::Base, Qt::transparent);
    colours.setColor(QPalette::Text, theme.text);
    colours.setColor(QPalette::PlaceholderText, theme.textMuted);
    colours.setColor(QPalette::Highlight, theme.blue);
    colours.setColor(QPalette::HighlightedText, theme.bg);
    m_search->setPalette(colours);
    m_search->setTextMargins(0, 0, 0, 0);
    m_search->setStyleSheet(QStringLiteral("QLineEdit { padding: 0px; background: transparent; border: none; }"));
    // A long project name beside it gives way, so the field stays wide enough to click into and read.
    m_search->setMinimumWidth(fullTextWidth(m_search->font(), QString(searchFieldCharacters, QLatin1Char('x'))));
    // textEdited comes from the user's edits and not from setText(), so text that refresh() puts
    // into the field is not sent back to AppState.
    connect(m_search, &QLineEdit::textEdited, this, [this](const QString& text) { m_appState.setSearchText(text); });
    boxRow->addWidget(m_search, 1);
    KeyboardFocus::drawRingAround(m_search, box);
    m_searchClear = new SymbolButton(Symbol::xmarkCircleFill, 10, theme.textMuted, std::nullopt, box);
    // The field is not cleared here: it empties when the new search text comes round through
    // refresh().
    connect(m_searchClear, &QAbstractButton::clicked, this, [this] { m_appState.setSearchText(QString()); });
    boxRow->addWidget(m_searchClear);
    // The stretch gives the box the room of the project menu whenever refresh() hides that menu.
    first->addWidget(box, 1);
    m_project = new FilterMenuLabel(std::nullopt, 4, theme, this);
    first->addWidget(m_project);
    bar->addLayout(first);

    auto* second = controlRow();
    m_sort = new FilterMenuLabel(std::nullopt, 3, theme, this);
    for (const AppState::SortOrder order : AppState::allSortOrders()) {
        // `order` is captured by value, as the loop variable is gone by the time the action is
        // triggered.
        m_sort->menu()->addAction(AppState::label(order), [this, order] { m_appState.setSortOrder(order); });
    }
    second->addWidget(m_sort);
    auto* pills = new QHBoxLayout;
    pills->setSpacing(0);
    auto* pillGroup = new QButtonGroup(this);
    for (const AppState::SyncFilter filter : AppState::allSyncFilters()) {
        auto* pill = new FilterPill(
            AppState::label(filter), false, theme, [this, filter] { m_appState.setSyncFilter(filter); }, this);
        pills->addWidget(pill);
        pillGroup->addButton(pill);
        // The pills are kept in the order of allSyncFilters(): refresh() matches pill i with
        // filter i, so leaving one out or moving one here would mark the wrong pill.
        m_pills.append(pill);
    }
    second->addLayout(pills);
    m_branch = new FilterMenuLabel(Symbol::arrowTriangleBranch, 3, theme, this);
    second->addWidget(m_branch);
    second->addStretch(1);
    m_clear = new SymbolButton(Symbol::xmarkCircle, 10, theme.textMuted, std::nullopt, this);
    m_clear->setToolTip(QStringLiteral("Clear filters"));
    connect(m_clear, &QAbstractButton::clicked, this, &FilterBar::clearFilters);
    second->addWidget(m_clear);
    bar->addLayout(second);

    // One loop over member pointers works only while these signals share one signature; a signal
    // with other parameters needs a connect() of its own.
    for (auto signal : {&AppState::searchTextChanged, &AppState::selectedTabChanged, &AppState::selectedProjectChanged,
                        &AppState::selectedBranchChanged, &AppState::sortOrderChanged, &AppState::syncFilterChanged}) {
        connect(&appState, signal, this, &FilterBar::refresh);
    }
    // The known projects and branches come from the two lists.
    connect(&appState.sessionDiscovery(), &SessionDiscovery::sessionsChanged, this, &FilterBar::refresh);
    connect(&appState.planDiscovery(), &PlanDiscovery::plansChanged, this, &FilterBar::refresh);
    refresh();
}

void FilterBar::refresh() {
    const QString& search = m_appState.searchText();
    // While the user types the two are equal and the field is left alone; setText() would put the
    // cursor at the end.
    if (m_search->text() != search) {
        m_search->setText(search);
    }
    // Tested as typed: a search of blanks still has its clear button.
    m_searchClear->setVisible(!search.isEmpty());

    const bool sessions = m_appState.selectedTab() == AppState::Tab::sessions;
    // Only the sessions tab offers projects and branches. On other tabs the empty list hides the
    // menu, but a selected project is not cleared here.
    const QStringList projects = sessions ? m_appState.availableProjects() : QStringList();
    m_project->setVisible(!projects.isEmpty());
    m_project->setText(m_appState.selectedProject().value_or(QStringLiteral("All")));
    m_project->setActive(m_appState.selectedProject().has_value());
    if (!projects.isEmpty()) {
        m_project->setChoices(QStringLiteral("All Projects"), projects, [this](const std::optional<QString>& project) {
            m_appState.setSelectedProject(project);
        });
    }

    const AppState::SortOrder order = m_appState.sortOrder();
    m_sort->setText(AppState::label(order));
    // Sorting by name is the default on the projects tab but counts as a choice on the others, so
    // switching the tab alone can change the mark.
    m_sort->setActive(order != defaultSortOrder(m_appState.selectedTab()));

    for (qsizetype i = 0; i < m_pills.size(); ++i) {
        m_pills[i]->setSelected(AppState::allSyncFilters()[size_t(i)] == m_appState.syncFilter());
    }

    const QStringList branches = sessions ? m_appState.availableBranches() : QStringList();
    m_branch->setVisible(!branches.isEmpty());
    m_branch->setText(m_appState.selectedBranch().value_or(QStringLiteral("Branch")));
    m_branch->setActive(m_appState.selectedBranch().has_value());
    if (!branches.isEmpty()) {
        m_branch->setChoices(QStringLiteral("All Branches"), branches,
                             [this](const std::optional<QString>& branch) { m_appState.setSelectedBranch(branch); });
    }

    m_clear->setVisible(m_appState.hasActiveFilters());
}

// The sort goes back to the default of the current tab, e.g. name on the projects tab. Project and
// branch are reset whatever the tab, also where their menus are hidden.
void FilterBar::clearFilters() {
    // The search text stays.
    m_appState.setSortOrder(defaultSortOrder(m_appState.selectedTab()));
    m_appState.setSyncFilter(AppState::SyncFilter::all);
    m_appState.setSelectedProject(std::nullopt);
    m_appState.setSelectedBranch(std::nullopt);
}

} // namespace pellix
