#pragma once

#include <map>

#include "records/RemoteProject.h"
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

private:
    // The projects by nanoid, for the rows made as they scroll into view.
    std::map<QString, RemoteProject> m_projects;
};

} // namespace pellix
