#pragma once

#include <QWidget>

#include "theme/Palette.h"

namespace pellix {

class AppState;
class ExpandableRow;
class KeyedRowList;

// What the plan, project and skill tabs share: a keyed list of expandable rows that follows the view model's
// one expanded item.
class RowListView : public QWidget {
    Q_OBJECT

public:
    KeyedRowList* list() const { return m_list; }

protected:
    RowListView(AppState& appState, const Catppuccin::Palette& theme, QWidget* parent);

    ExpandableRow* expandableRow(const QString& id) const;
    // Opens the row of the expanded item and closes every other.
    void showExpansion();

    AppState& m_appState;
    Catppuccin::Palette m_theme;
    KeyedRowList* m_list;
};

} // namespace pellix
