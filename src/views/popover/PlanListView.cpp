/*
 * Keeps the plan rows in step with the view model. A change of search, filter, order, page limit,
 * loading state or discovered plans runs one full refresh, which takes the current page, hands its
 * ids to the keyed row list, then settles the footer and the empty face. Push and preview changes
 * take a shorter path and touch just the row concerned.
 */
#include "views/popover/PlanListView.h"

#include <QSet>
#include <map>

#include "discovery/PlanDiscovery.h"
#include "viewmodel/AppState.h"
#include "views/kit/ItemStates.h"
#include "views/kit/KeyedRowList.h"
#include "views/kit/NamedChild.h"
#include "views/popover/ListFace.h"
#include "views/popover/PlanRow.h"
#include "views/popover/SharedComponents.h"

namespace pellix {

PlanListView::PlanListView(AppState& appState, const Catppuccin::Palette& theme, QWidget* parent)
    : RowListView(appState, theme, parent),
      m_states(&namedChild<ItemStates>(appState, QStringLiteral("planItemStates"))) {

    for (auto signal : {&AppState::searchTextChanged, &AppState::syncFilterChanged, &AppState::sortOrderChanged,
                        &AppState::planDisplayLimitChanged, &AppState::isLoadingChanged,
                        &AppState::loadingStatusChanged, &AppState::screenshotPlanPreviewsChanged}) {
        connect(&appState, signal, this, &PlanListView::refresh);
    }
    connect(&appState.planDiscovery(), &PlanDiscovery::plansChanged, this, &PlanListView::refresh);
    connect(m_states, &ItemStates::changed, this, [this](const QString& id) {
        if (PlanRow* plan = row(id)) {
            plan->showItemState();
        }
    });
    // The signals tell of later changes only, so the first page is filled in here.
    refresh();
}

PlanRow* PlanListView::row(const QString& id) const {
    // The cast holds because the factory in refresh makes nothing but PlanRow widgets.
    return static_cast<PlanRow*>(m_list->row(id));
}

void PlanListView::refresh() {
    const AppState::PlanPage page = m_appState.planPage();
    // Must be filled again before setRows: both callbacks look ids up with at(), which throws for
    // a missing one.
    m_items.clear();
    QStringList ids;
    for (const PlanItem& item : page.items) {
        m_items.emplace(item.id, item);
        ids.append(item.id);
    }
    // Taken from all discovered plans, not from the page, so a plan that the search or filter
    // hides keeps its held state.
    QSet<QString> known;
    for (const PlanItem& item : m_appState.planDiscovery().plans()) {
        known.insert(item.id);
    }
    m_states->forgetAllBut(known);

    m_list->setRows(
        ids,
        [this](const QString& id) {
            auto* plan = new PlanRow(m_items.at(id), m_appState, *m_states, m_theme);
            plan->setExpanded(m_appState.expandedItemID() == id);
            return plan;
        },
        [this](QWidget* widget, const QString& id) { static_cast<PlanRow*>(widget)->setItem(m_items.at(id)); });

    const int shown = static_cast<int>(ids.size());
    // With 120 matches and pages of 50, the footer counts 70 remaining, then 20, and goes once all
    // are shown. The -1 values match no real count, so a later footer is built anew.
    const int remaining = page.total - shown;
    if (remaining <= 0) {
        m_list->setFooter(nullptr);
        m_footerCount = m_footerRemaining = -1;
    } else if (shown != m_footerCount || remaining != m_footerRemaining) {
        // A new row for every page length: one still on screen after a load asks for the next page at once.
        m_footerCount = shown;
        m_footerRemaining = remaining;
        m_list->setFooter(new LoadMoreRow(
            remaining, QStringLiteral("plans"),
            [this] { m_appState.setPlanDisplayLimit(m_appState.planDisplayLimit() + AppState::pageSize); }, m_theme));
    }

    // The text as typed: a search of blanks filters nothing but still reads as a search.
    showListFace(*m_list, !ids.isEmpty(), m_appState,
                 m_appState.searchText().isEmpty() ? QStringLiteral("No plans found")
                                                   : QStringLiteral("No matching plans"),
                 m_theme);
}

} // namespace pellix
