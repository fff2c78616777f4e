#pragma once

#include <QHash>
#include <QWidget>
#include <utility>

#include "records/SessionItem.h"
#include "theme/Palette.h"

namespace pellix {

class AppState;
class ItemStates;
class KeyedRowList;
class SessionRow;

// The Sessions tab: the page of sessions as AppState filters, sorts and pages it, one SessionRow per item and
// a load-more row while more match; the loading line or a short message while the page is empty. Paging,
// filters and the expanded row live in AppState; pushes and previews in the session states, which AppState
// keeps, so they survive a change of tab.
class SessionListView : public QWidget {
    Q_OBJECT

public:
    SessionListView(AppState& appState, const Catppuccin::Palette& theme, QWidget* parent = nullptr);

    // The per-session states of `appState` (running pushes, loaded previews), made on first use.
    static ItemStates& sessionStates(AppState& appState);

    KeyedRowList* list() const { return m_list; }
    SessionRow* row(const QString& id) const;
    // Brings the rows to the current page; runs by itself on every change the page depends on.
    void refresh();

private:
    void forgetGoneSessions();

    AppState& m_appState;
    Catppuccin::Palette m_theme;
    ItemStates& m_states;
    KeyedRowList* m_list;
    // The page's items by id, for the rows made as they scroll into view.
    QHash<QString, SessionItem> m_items;
    // What the load-more row was made for: the page size and how many more matched.
    std::pair<int, int> m_footerKey{-1, -1};
};

} // namespace pellix
