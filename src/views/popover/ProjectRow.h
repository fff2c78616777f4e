#pragma once

#include "records/RemoteProject.h"
#include "views/popover/ExpandableRow.h"

namespace pellix {

class AppState;
class ElidedLabel;
class ProjectDetailPanel;
class ShareAddressLabel;

// One project in the Projects tab: its label, a meta line (counts such as "12s 3p", privacy, share address)
// and the chevron. A tap on the line expands it into the project's detail panel.
class ProjectRow : public ExpandableRow {
    Q_OBJECT

public:
    ProjectRow(const RemoteProject& project, AppState& appState, const Catppuccin::Palette& theme,
               QWidget* parent = nullptr);

    const RemoteProject& project() const { return m_project; }
    // The project's new record and the current search; an open panel keeps what the user is doing in it.
    void setProject(const RemoteProject& project);

    ElidedLabel* labelText() const { return m_label; }
    ElidedLabel* countsLabel() const { return m_counts; }
    ElidedLabel* privacyLabel() const { return m_privacy; }
    // Hidden without a share address that parses.
    ShareAddressLabel* addressLabel() const { return m_address; }
    ProjectDetailPanel* detailPanel() const;

protected:
    QWidget* createPanel() override;

private:
    void showProject();

    AppState& m_appState;
    RemoteProject m_project;
    ElidedLabel* m_label;
    ElidedLabel* m_counts;
    ElidedLabel* m_privacy;
    ShareAddressLabel* m_address;
};

} // namespace pellix
