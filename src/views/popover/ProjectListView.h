#pragma once

#include "views/popover/RowListView.h"

namespace pellix {

class ProjectRow;

// The Projects tab: every project the view model's search and sort let through, one row each (projects are
// not paged), and the loading view or an empty text while there is none.
class ProjectListView : public RowListView {
    Q_OBJECT

public:
    ProjectListView(AppState& appState, const Catppuccin::Palette& theme, QWidget* parent = nullptr);

    ProjectRow* row(const QString& nanoid) const;

    void refresh();
};

} // namespace pellix
