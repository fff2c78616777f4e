#pragma once

#include <map>

#include "records/SkillItem.h"
#include "views/popover/RowListView.h"

namespace pellix {

class ItemStates;
class SkillRow;

// The Skills tab: every skill discovery knows, in its order (newest first), one row each; neither searched,
// filtered, sorted nor paged. The loading view or "No skills found" while there is none.
class SkillListView : public RowListView {
    Q_OBJECT

public:
    SkillListView(AppState& appState, const Catppuccin::Palette& theme, QWidget* parent = nullptr);

    ItemStates* states() const { return m_states; }
    SkillRow* row(const QString& id) const;

    void refresh();

private:
    ItemStates* m_states;
    // The skills by id, for the rows made as they scroll into view.
    std::map<QString, SkillItem> m_items;
};

} // namespace pellix
