#pragma once

#include <QPointer>

#include "records/PlanItem.h"
#include "views/popover/ExpandableRow.h"
#include "views/popover/PushConfirmationPopup.h"

namespace pellix {

class AppState;
class ElidedLabel;
class ItemStates;
class PlanPreviewPanel;
class PushButton;
class ShareAddressLabel;
class SyncDot;

// One plan in the Plans tab: its title, a meta line (age, clean-up warning or "remote", share address), a
// push button while the plan needs a push, the chevron and the sync dot. A tap on the line expands it into
// the plan's preview. Its push and its preview live in the list's item states, so a refresh keeps them.
class PlanRow : public ExpandableRow {
    Q_OBJECT

public:
    PlanRow(const PlanItem& item, AppState& appState, ItemStates& states, const Catppuccin::Palette& theme,
            QWidget* parent = nullptr);

    const PlanItem& item() const { return m_item; }
    // The item's new values and the current search.
    void setItem(const PlanItem& item);
    // The push and preview held for the item.
    void showItemState();
    // Reads the plan's head on a worker thread, unless a preview is held already or the plan is not local.
    void loadPreview();
    bool isReadingPreview() const { return m_readingPreview; }

    ElidedLabel* titleLabel() const { return m_title; }
    ElidedLabel* ageLabel() const { return m_age; }
    // "push soon" / "expiring soon"; hidden without a clean-up warning.
    ElidedLabel* warningLabel() const { return m_warning; }
    // "remote"; hidden unless only the service holds the plan.
    ElidedLabel* remoteTag() const { return m_remoteTag; }
    // Hidden without a share address that parses.
    ShareAddressLabel* addressLabel() const { return m_address; }
    // Hidden unless the plan needs a push.
    PushButton* pushButton() const { return m_pushButton; }
    SyncDot* syncDot() const { return m_dot; }
    PlanPreviewPanel* previewPanel() const;
    // The open push dialog, else null.
    PushConfirmationPopup* pushConfirmation() const { return m_popup; }

protected:
    QWidget* createPanel() override;

private:
    void showItem();
    void toggle();
    void openPushConfirmation();
    void push(const QString& privacy, const QString& expires, const QStringList& redactions);
    std::optional<QString> previewText() const;

    AppState& m_appState;
    QPointer<ItemStates> m_states;
    PlanItem m_item;
    bool m_readingPreview = false;

    ElidedLabel* m_title;
    ElidedLabel* m_age;
    ElidedLabel* m_warning;
    ElidedLabel* m_remoteTag;
    ShareAddressLabel* m_address;
    PushButton* m_pushButton;
    SyncDot* m_dot;
    QPointer<PushConfirmationPopup> m_popup;
};

} // namespace pellix
