#pragma once

#include <QPointer>

#include "records/SkillItem.h"
#include "views/popover/ExpandableRow.h"

namespace pellix {

class AppState;
class ElidedLabel;
class ItemStates;
class PushButton;
class ShareAddressLabel;
class SkillPreviewPanel;
class SyncDot;

// One skill in the Skills tab: its name, file count and the head of its description, the service address,
// the sync dot and, while the skill needs a push, a push button that pushes it at once. A tap on the line
// expands it into the skill's preview. Its push lives in the list's item states.
class SkillRow : public ExpandableRow {
    Q_OBJECT

public:
    // Characters of the description a row shows.
    static constexpr qsizetype descriptionCharacters = 40;

    SkillRow(const SkillItem& item, AppState& appState, ItemStates& states, const Catppuccin::Palette& theme,
             QWidget* parent = nullptr);

    const SkillItem& item() const { return m_item; }
    void setItem(const SkillItem& item);
    void showItemState();

    ElidedLabel* titleLabel() const { return m_title; }
    // Hidden without a local copy.
    ElidedLabel* fileCountLabel() const { return m_fileCount; }
    // Hidden without a description to show.
    ElidedLabel* descriptionLabel() const { return m_description; }
    // Hidden without a service copy.
    ShareAddressLabel* addressLabel() const { return m_address; }
    SyncDot* syncDot() const { return m_dot; }
    // Hidden unless the skill needs a push.
    PushButton* pushButton() const { return m_pushButton; }
    SkillPreviewPanel* previewPanel() const;

protected:
    QWidget* createPanel() override;

private:
    void showItem();

    AppState& m_appState;
    QPointer<ItemStates> m_states;
    SkillItem m_item;
    ElidedLabel* m_title;
    ElidedLabel* m_fileCount;
    ElidedLabel* m_description;
    ShareAddressLabel* m_address;
    SyncDot* m_dot;
    PushButton* m_pushButton;
};

} // namespace pellix
