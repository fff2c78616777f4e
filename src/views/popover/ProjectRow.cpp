/*
 * Shows one project as a line that can open a detail panel. showProject() writes the record into
 * the labels, at construction and on each setProject(), which also passes the record to an
 * existing panel. Taps change the view model's expanded id and do not open the panel directly.
 */
#include "views/popover/ProjectRow.h"

#include <QHBoxLayout>

#include "viewmodel/AppState.h"
#include "views/kit/ElidedLabel.h"
#include "views/kit/GiveWayLayout.h"
#include "views/kit/HoverStrip.h"
#include "views/kit/MonoFont.h"
#include "views/popover/ListText.h"
#include "views/popover/ProjectDetailPanel.h"
#include "views/popover/ShareAddressLabel.h"
#include "views/popover/WidgetBackground.h"

namespace pellix {

ProjectRow::ProjectRow(const RemoteProject& project, AppState& appState, const Catppuccin::Palette& theme,
                       QWidget* parent)
    : ExpandableRow(theme, parent), m_appState(appState), m_project(project),
      m_label(new ElidedLabel(theme.text, monoFont(12), line())), m_counts(factLabel(theme.teal, 10)),
      m_privacy(factLabel(theme.textDim, 10)),
      m_address(new ShareAddressLabel(QString(), QString(), theme.blue, line())) {
    auto* meta = new GiveWayLayout;
    meta->setSpacing(6);
    meta->addPart(m_counts, factRank);
    meta->addPart(m_privacy, factRank);
    meta->addPart(m_address, addressRank);
    addTextColumn(m_label, meta);
    addChevron();
    connect(this, &ExpandableRow::lineTapped, this, [this] {
        // An expanded row clears the id, a collapsed one sets its own. m_project is read at the
        // time of the tap, so a record replaced since construction counts.
        m_appState.setExpandedItemID(isExpanded() ? std::nullopt : std::optional<QString>(m_project.nanoid));
    });
    showProject();
}

void ProjectRow::setProject(const RemoteProject& project) {
    m_project = project;
    showProject();
    // Without a panel there is nothing to pass on: createPanel() will start from the record stored
    // above.
    if (ProjectDetailPanel* panel = detailPanel()) {
        panel->setProject(project);
    }
}

void ProjectRow::showProject() {
    // Without a styled title the plain label is shown. The search text is read here, so a new
    // search shows in the title at the next setProject().
    if (const std::optional<StyledText> styled =
            highlightedTitle(m_project.label, m_appState.searchText(), m_theme.text, m_theme.yellow,
                             withOpacity(m_theme.yellow, 0.15))) {
        m_label->setStyledText(*styled);
    } else {
        m_label->setText(m_project.label);
    }
    // The letters stay as literal text after the numbers: 4 sessions and no plans give "4s 0p".
    m_counts->setText(QStringLiteral("%1s %2p").arg(m_project.sessions).arg(m_project.plans));
    m_privacy->setText(m_project.privacy);
    // If no path can be read from the URL, the label is hidden and its former address stays in it
    // unseen.
    const std::optional<QString> path = ShareAddressLabel::pathOf(m_project.url);
    m_address->setVisible(path.has_value());
    if (path) {
        m_address->setAddress(*path, m_project.url);
    }
}

ProjectDetailPanel* ProjectRow::detailPanel() const {
    // The cast holds because createPanel() makes no other type.
    return static_cast<ProjectDetailPanel*>(panel());
}

QWidget* ProjectRow::createPanel() {
    return new ProjectDetailPanel(m_project, m_appState, m_theme, this);
}

} // namespace pellix
