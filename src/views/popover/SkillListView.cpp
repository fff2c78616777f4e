/*
 * Turns the discovered skills into keyed rows. A change in the skills, the loading flag or the
 * loading status runs the same refresh, which refills the map from id to skill and hands the ids
 * to the row list; the list calls back to make or update a row from that map. A change in one
 * item's state skips the refresh and goes straight to that item's row.
 */
#include "views/popover/SkillListView.h"

#include <QSet>
#include <map>

#include "discovery/SkillDiscovery.h"
#include "viewmodel/AppState.h"
#include "views/kit/ItemStates.h"
#include "views/kit/KeyedRowList.h"
#include "views/kit/NamedChild.h"
#include "views/popover/ListFace.h"
#include "views/popover/SkillRow.h"

namespace pellix {

SkillListView::SkillListView(AppState& appState, const Catppuccin::Palette& theme, QWidget* parent)
    : RowListView(appState, theme, parent),
      m_states(&namedChild<ItemStates>(appState, QStringLiteral("skillItemStates"))) {
    connect(&appState.skillDiscovery(), &SkillDiscovery::skillsChanged, this, &SkillListView::refresh);
    connect(&appState, &AppState::isLoadingChanged, this, &SkillListView::refresh);
    connect(&appState, &AppState::loadingStatusChanged, this, &SkillListView::refresh);
    connect(m_states, &ItemStates::changed, this, [this](const QString& id) {
        // An id without a row gives null, and the change needs no record here: a row made later
        // reads its state in its constructor.
        if (SkillRow* skill = row(id)) {
            skill->showItemState();
        }
    });
    refresh();
}

SkillRow* SkillListView::row(const QString& id) const {
    return static_cast<SkillRow*>(m_list->row(id));
}

void SkillListView::refresh() {
    const std::vector<SkillItem>& skills = m_appState.skillDiscovery().skills();
    m_items.clear();
    QStringList ids;
    for (const SkillItem& item : skills) {
        m_items.emplace(item.id, item);
        ids.append(item.id);
    }
    m_states->forgetAllBut(QSet<QString>(ids.cbegin(), ids.cend()));
    // m_items must be filled by now, since both callbacks look the id up with at(), which throws
    // when it is missing.
    m_list->setRows(
        ids,
        [this](const QString& id) {
            auto* skill = new SkillRow(m_items.at(id), m_appState, *m_states, m_theme);
            // The app state holds the expanded id, so a row made anew has to be told whether it is
            // the one.
            skill->setExpanded(m_appState.expandedItemID() == id);
            return skill;
        },
        [this](QWidget* widget, const QString& id) { static_cast<SkillRow*>(widget)->setItem(m_items.at(id)); });
    showListFace(*m_list, !ids.isEmpty(), m_appState, QStringLiteral("No skills found"), m_theme);
}

} // namespace pellix
