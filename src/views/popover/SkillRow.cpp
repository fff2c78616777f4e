/*
 * Shows one skill on a line and makes its preview panel on request. The constructor creates the
 * widgets without content, and showItem fills them, then and after each setItem, which also passes
 * the item to a panel that already exists. Whether a push is running is kept in ItemStates under
 * the skill's id: the push button reports it there, and showItemState reads it back for the button
 * and the dot. A tap on the line only writes the expanded id to the app state.
 */
#include "views/popover/SkillRow.h"

#include <QHBoxLayout>

#include "discovery/TextPrefix.h"
#include "viewmodel/AppState.h"
#include "views/kit/ElidedLabel.h"
#include "views/kit/GiveWayLayout.h"
#include "views/kit/HoverStrip.h"
#include "views/kit/ItemStates.h"
#include "views/kit/MonoFont.h"
#include "views/popover/FailureText.h"
#include "views/popover/ShareAddressLabel.h"
#include "views/popover/SharedComponents.h"
#include "views/popover/SkillPreviewPanel.h"

namespace pellix {

SkillRow::SkillRow(const SkillItem& item, AppState& appState, ItemStates& states, const Catppuccin::Palette& theme,
                   QWidget* parent)
    : ExpandableRow(theme, parent), m_appState(appState), m_states(&states), m_item(item),
      m_title(new ElidedLabel(theme.text, monoFont(12), line())), m_fileCount(factLabel(theme.textDim, 10)),
      m_description(new ElidedLabel(theme.textDim, monoFont(10), line())),
      m_address(new ShareAddressLabel(QString(), QString(), theme.blue, line())),
      m_dot(new SyncDot(false, false, std::nullopt, false, theme, line())),
      m_pushButton(new PushButton(
          false,
          [states = QPointer<ItemStates>(&states), id = item.id](bool pushing) {
              // The QPointer turns null when the states are destroyed, and a late report is then
              // dropped. The id is copied, so the callback needs nothing from the row.
              if (states) {
                  states->setPushing(id, pushing);
              }
          },
          [this] {
              // No dialog for skills: the push starts at once, with the configured privacy. The button waits
              // on what follows the push (a future takes one continuation), and a refusal goes to the banner.
              AppState* state = &m_appState;
              // The continuation has the app state as its context and captures only that, so it
              // runs in the app state's thread and can report a failure after the row is gone.
              return m_appState.sync().pushSkill(m_item, std::nullopt).then(state, [state](QFuture<void> pushed) {
                  if (const std::optional<QString> failure = failureText(pushed)) {
                      state->setError(QStringLiteral("Push failed: ") + *failure);
                  }
              });
          },
          theme, line())) {
    auto* meta = new GiveWayLayout;
    meta->setSpacing(4);
    meta->addPart(m_fileCount, factRank);
    meta->addPart(m_description, nameRank);
    // The service address, long as it may be, gives way before the skill's name does (the lower rank first),
    // and gives up all of its room before the file count and description are cut.
    meta->setHoldsNaturalWidth(true);
    auto* head = new GiveWayLayout;
    head->setSpacing(lineLayout()->spacing());
    head->addPart(textColumn(m_title, meta), 1);
    head->addStretch();
    head->addPart(m_address, 0);
    lineLayout()->addLayout(head, 1);
    lineLayout()->addWidget(m_dot);
    lineLayout()->addWidget(m_pushButton);
    // A tap on the expanded row clears the expanded id; a tap on a collapsed one puts its own id
    // there, in place of the one before.
    connect(this, &ExpandableRow::lineTapped, this,
            [this] { m_appState.setExpandedItemID(isExpanded() ? std::nullopt : std::optional<QString>(m_item.id)); });
    showItem();
}

void SkillRow::setItem(const SkillItem& item) {
    m_item = item;
    showItem();
    // Without a panel there is nothing to update, because createPanel starts from m_item, which is
    // already the new one.
    if (SkillPreviewPanel* panel = previewPanel()) {
        panel->setItem(item);
    }
}

void SkillRow::showItem() {
    const SkillItem& item = m_item;
    m_title->setText(item.displayName());
    // The strong colour marks a skill that the service does not hold or that is stale; the others
    // are muted.
    m_title->setColor(!item.remote || item.isStale() ? m_theme.text : m_theme.textMuted);

    m_fileCount->setVisible(item.local.has_value());
    if (item.local) {
        m_fileCount->setText(QString::number(item.local->files.size()) + QStringLiteral(" files"));
    }
    // A local copy speaks for the skill, also with an empty description.
    const std::optional<QString> description = item.local    ? std::optional<QString>(item.local->description)
                                               : item.remote ? item.remote->description
                                                             : std::nullopt;
    m_description->setVisible(description && !description->isEmpty());
    if (description) {
        m_description->setText(firstCharacters(*description, descriptionCharacters));
    }

    m_address->setVisible(item.remote.has_value());
    if (item.remote) {
        QString shown = item.remote->url;
        // Only the copy for display loses its scheme; the full address goes along as the second
        // argument.
        shown.remove(QStringLiteral("https://"));
        m_address->setAddress(shown, item.remote->url);
    }
    m_pushButton->setVisible(item.needsPush());
    showItemState();
}

void SkillRow::showItemState() {
    // A row made while a push is running picks the flag up here by id. If the states are gone, the
    // row counts as not pushing.
    const bool pushing = m_states && m_states->isPushing(m_item.id);
    m_pushButton->setPushing(pushing);
    m_dot->setState(m_item.remote.has_value(), m_item.isStale(), std::nullopt, pushing);
}

SkillPreviewPanel* SkillRow::previewPanel() const {
    // The cast holds because createPanel makes nothing but a SkillPreviewPanel, and a null panel
    // stays null.
    return static_cast<SkillPreviewPanel*>(panel());
}

QWidget* SkillRow::createPanel() {
    return new SkillPreviewPanel(m_item, m_appState, m_theme, this);
}

} // namespace pellix
