#pragma once

#include <map>

#include "records/PlanItem.h"
#include "views/popover/RowListView.h"

namespace pellix {

class ItemStates;
class PlanRow;

// The Plans tab: the page of plans the view model works out (filtered by sync state and search, sorted, 50
// more per load), one row each, a load-more row while more match, and the loading view or an empty text
// while the page is empty. It follows the view model by itself.
class PlanListView : public RowListView {
    Q_OBJECT

public:
    PlanListView(AppState& appState, const Catppuccin::Palette& theme, QWidget* parent = nullptr);

    ItemStates* states() const { return m_states; }
    // The row of a plan on the page, else null.
    PlanRow* row(const QString& id) const;

    void refresh();

private:
    ItemStates* m_states;
    // The page's plans by id, for the rows made as they scroll into view.
    std::map<QString, PlanItem> m_items;
    int m_footerCount = -1;
    int m_footerRemaining = -1;
};

} // namespace pellix
