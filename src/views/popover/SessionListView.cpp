/*
 * Mirrors the current session page of AppState in a keyed list. Changes of the sessions, filters,
 * sorting, paging or loading state all end in refresh(), which reads the page afresh, picks the
 * list or a message, and updates rows and footer. Rows are made on demand from `m_items`, so that
 * hash must match the ids given to the list. Per-session states belong to AppState and are only
 * pruned here.
 */
#include "views/popover/SessionListView.h"

#include <QHash>
#include <QSet>
#include <QVBoxLayout>

#include "discovery/SessionDiscovery.h"
#include "viewmodel/AppState.h"
#include "views/kit/ItemStates.h"
#include "views/kit/KeyedRowList.h"
#include "views/kit/NamedChild.h"
#include "views/popover/ListFace.h"
#include "views/popover/SessionRow.h"
#include "views/popover/SharedComponents.h"

namespace pellix {

namespace {
const QString statesName = QStringLiteral("sessionItemStates");
} // namespace

ItemStates& SessionListView::sessionStates(AppState& appState) {
    return namedChild<ItemStates>(appState, statesName);
}

SessionListView::SessionListView(AppState& appState, const Catppuccin::Palette& theme, QWidget* parent)
    : QWidget(parent), m_appState(appState), m_theme(theme), m_states(sessionStates(appState)),
      m_list(new KeyedRowList(theme, this)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_list);

    SessionDiscovery& discovery = appState.sessionDiscovery();
    // Drops the states of vanished sessions before the rows are brought up to date.
    connect(&discovery, &SessionDiscovery::sessionsChanged, this, [this] {
        forgetGoneSessions();
        refresh();
    });
    // The braced list compiles only because these signals share one signature; a signal with other
    // parameters needs its own connect().
    for (auto signal :
         {&AppState::searchTextChanged, &AppState::selectedProjectChanged, &AppState::selectedBranchChanged,
          &AppState::sortOrderChanged, &AppState::syncFilterChanged, &AppState::sessionDisplayLimitChanged,
          &AppState::isLoadingChanged, &AppState::loadingStatusChanged}) {
        connect(&appState, signal, this, &SessionListView::refresh);
    }
    // Fills the list at once, without waiting for a first signal.
    refresh();
}

SessionRow* SessionListView::row(const QString& id) const {
    return static_cast<SessionRow*>(m_list->row(id));
}

void SessionListView::forgetGoneSessions() {
    QSet<QString> ids;
    // Goes through all discovered sessions, not the current page, so a session that is merely
    // filtered out or not paged in keeps its state.
    for (const SessionItem& item : m_appState.sessionDiscovery().sessions()) {
        ids.insert(item.id);
    }
    m_states.forgetAllBut(ids);
}

void SessionListView::refresh() {
    const AppState::SessionPage page = m_appState.sessionPage();
    // Only the search text (as typed, spaces too) and the project count as narrowing the list.
    const QString emptyMessage = !m_appState.searchText().isEmpty() || m_appState.selectedProject()
                                     ? QStringLiteral("No matching sessions")
                                     : QStringLiteral("No sessions found");
    showListFace(*m_list, !page.items.isEmpty(), m_appState, emptyMessage, m_theme);
    if (page.items.isEmpty()) {
        m_items.clear();
        m_list->setRows({}, {});
        m_list->setFooter(nullptr);
        // No real footer has this key, since a page with rows has a positive count; the next
        // load-more row is therefore made anew.
        m_footerKey = {-1, -1};
        return;
    }

    // Filled before setRows(), because both callbacks look items up here by id, and the first may
    // run later, when a row scrolls into view.
    m_items.clear();
    QStringList ids;
    ids.reserve(page.items.size());
    for (const SessionItem& item : page.items) {
        m_items.insert(item.id, item);
        ids.append(item.id);
    }
    m_list->setRows(
        ids,
        [this](const QString& id) -> QWidget* {
            return new SessionRow(m_items.value(id), m_appState, m_states, m_theme);
        },
        [this](QWidget* row, const QString& id) { static_cast<SessionRow*>(row)->setItem(m_items.value(id)); });

    const int shown = static_cast<int>(page.items.size());
    // With 50 rows shown out of a total of 120, 70 remain and the key becomes {50, 70}. A refresh
    // with the same pair keeps the existing footer.
    const int remaining = page.total - shown;
    if (remaining <= 0) {
        m_list->setFooter(nullptr);
        m_footerKey = {-1, -1};
    } else if (m_footerKey != std::pair(shown, remaining)) {
        // A new row for every page size: while it stays in view, it asks for the next page again.
        m_list->setFooter(new LoadMoreRow(
            remaining, QStringLiteral("sessions"),
            [this] { m_appState.setSessionDisplayLimit(m_appState.sessionDisplayLimit() + AppState::pageSize); },
            m_theme));
        m_footerKey = {shown, remaining};
    }
}

} // namespace pellix
