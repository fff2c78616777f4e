#pragma once

#include <QList>
#include <QWidget>

#include "theme/Palette.h"
#include "viewmodel/AppState.h"

class QAbstractButton;
class QLineEdit;

namespace pellix {

class FilterMenuLabel;
class FilterPill;
class SymbolButton;

// The strip under the tab bar where the user searches, filters and sorts the lists: a search field and, on
// the Sessions tab, a project menu; a sort menu, the sync-state pills, on the Sessions tab a branch menu, and
// a clear-filters button while filters are in force. It keeps no copy of these values: it shows the view
// model's and writes every choice straight back.
class FilterBar : public QWidget {
    Q_OBJECT

public:
    FilterBar(AppState& appState, const Catppuccin::Palette& theme, QWidget* parent = nullptr);

    // The characters of its font the search field keeps room for, whatever the project menu beside it shows.
    static constexpr int searchFieldCharacters = 16;

    // `name` on the Projects tab, `newest` on the others.
    static AppState::SortOrder defaultSortOrder(AppState::Tab tab);

    QLineEdit* searchField() const { return m_search; }
    // Shown while the search text is not empty.
    SymbolButton* searchClearButton() const { return m_searchClear; }
    // Shown on the Sessions tab while a project is known.
    FilterMenuLabel* projectMenu() const { return m_project; }
    FilterMenuLabel* sortMenu() const { return m_sort; }
    // One per sync filter, in the order of AppState::allSyncFilters().
    const QList<FilterPill*>& pills() const { return m_pills; }
    // Shown on the Sessions tab while a branch is known.
    FilterMenuLabel* branchMenu() const { return m_branch; }
    // Shown while the view model has filters in force.
    SymbolButton* clearFiltersButton() const { return m_clear; }

    // Puts the whole bar in line with the view model.
    void refresh();

private:
    void clearFilters();

    AppState& m_appState;
    Catppuccin::Palette m_theme;
    QLineEdit* m_search;
    SymbolButton* m_searchClear;
    FilterMenuLabel* m_project;
    FilterMenuLabel* m_sort;
    QList<FilterPill*> m_pills;
    FilterMenuLabel* m_branch;
    SymbolButton* m_clear;
};

} // namespace pellix
