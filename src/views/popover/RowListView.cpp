/*
 * Hosts one KeyedRowList without margins and runs showExpansion() whenever the expanded id in
 * AppState changes, so the open row follows that shared state.
 */
#include "views/popover/RowListView.h"

#include <QVBoxLayout>

#include "viewmodel/AppState.h"
#include "views/kit/KeyedRowList.h"
#include "views/popover/ExpandableRow.h"

namespace pellix {

RowListView::RowListView(AppState& appState, const Catppuccin::Palette& theme, QWidget* parent)
    : QWidget(parent), m_appState(appState), m_theme(theme), m_list(new KeyedRowList(theme, this)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_list);
    connect(&appState, &AppState::expandedItemIDChanged, this, &RowListView::showExpansion);
}

ExpandableRow* RowListView::expandableRow(const QString& id) const {
    // The cast is unchecked: subclasses may put only ExpandableRow widgets in the list. A null row
    // stays null.
    return static_cast<ExpandableRow*>(m_list->row(id));
}

void RowListView::showExpansion() {
    const std::optional<QString>& expanded = m_appState.expandedItemID();
    for (const QString& id : m_list->rowIds()) {
        // Rows not scrolled into view yet are made in the right state when they are.
        if (ExpandableRow* row = expandableRow(id)) {
            // An empty optional equals no id, so every row closes.
            row->setExpanded(expanded == id);
        }
    }
}

} // namespace pellix
