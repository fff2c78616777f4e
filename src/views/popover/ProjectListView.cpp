/*
 * Fills the Projects tab from the view model's filtered projects. The connected signals all lead
 * to refresh(), which rebuilds the map and the ids, hands the ids to the row list and then updates
 * what the list shows when it has no rows.
 */
#include "views/popover/ProjectListView.h"

#include <map>

#include "viewmodel/AppState.h"
#include "views/kit/KeyedRowList.h"
#include "views/popover/ListFace.h"
#include "views/popover/ProjectRow.h"

namespace pellix {

ProjectListView::ProjectListView(AppState& appState, const Catppuccin::Palette& theme, QWidget* parent)
    : RowListView(appState, theme, parent) {
    // The signals in the braces must share one signature, as `auto` has to deduce a single type
    // for them.
    for (auto signal : {&AppState::projectsChanged, &AppState::searchTextChanged, &AppState::sortOrderChanged,
                        &AppState::isLoadingChanged, &AppState::loadingStatusChanged}) {
        connect(&appState, signal, this, &ProjectListView::refresh);
    }
    refresh();
}

ProjectRow* ProjectListView::row(const QString& nanoid) const {
    // The cast holds because refresh() makes no other kind of row.
    return static_cast<ProjectRow*>(m_list->row(nanoid));
}

void ProjectListView::refresh() {
    const std::vector<RemoteProject> projects = m_appState.filteredProjects();
    // Rebuilt before setRows(), whose callbacks read the map with at(), which throws for an id it
    // does not hold.
    m_projects.clear();
    QStringList ids;
    for (const RemoteProject& project : projects) {
        m_projects.emplace(project.nanoid, project);
        ids.append(project.nanoid);
    }
    m_list->setRows(
        ids,
        [this](const QString& id) {
            auto* project = new ProjectRow(m_projects.at(id), m_appState, m_theme);
            // A row made late, on scrolling, takes its expansion from the view model.
            project->setExpanded(m_appState.expandedItemID() == id);
            return project;
        },
        [this](QWidget* widget, const QString& id) {
            static_cast<ProjectRow*>(widget)->setProject(m_projects.at(id));
        });
    showListFace(*m_list, !ids.isEmpty(), m_appState,
                 m_appState.searchText().isEmpty() ? QStringLiteral("No projects found")
                                                   : QStringLiteral("No matching projects"),
                 m_theme);
}

} // namespace pellix
