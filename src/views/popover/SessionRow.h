#pragma once

#include <QPointer>
#include <QStringList>
#include <QVariant>
#include <QWidget>
#include <optional>

#include "records/SessionItem.h"
#include "theme/Palette.h"
#include "views/popover/ExpandableRow.h"
#include "views/popover/PushConfirmationPopup.h"
#include "views/popover/PushConfirmationView.h"
#include "views/popover/SessionPreviewReader.h"

namespace pellix {

class AppState;
class ElidedLabel;
class ItemStates;
class PushButton;
class SessionPreviewPanel;
class ShareAddressLabel;
class SymbolIcon;
class SyncDot;

// One session of the Sessions list: title, meta line (project, age and state, share address), push button
// while the session needs a push, chevron and sync dot. A click on the line expands the row into its preview;
// one row of all lists is expanded at a time (AppState::expandedItemID). The push button asks for privacy,
// expiry and literals first, then pushes through the sync engine. Whether a push runs and the loaded preview
// are kept in `states` by the item's id, so they outlive the row.
class SessionRow : public ExpandableRow {
    Q_OBJECT

public:
    SessionRow(const SessionItem& item, AppState& appState, ItemStates& states, const Catppuccin::Palette& theme,
               QWidget* parent = nullptr);

    const SessionItem& item() const { return m_item; }
    // Shows the item's new values (after a refresh, or a new search text for the highlight).
    void setItem(const SessionItem& item);

    bool isPushing() const;
    // The preview this row shows once expanded; none until it has been read.
    std::optional<SessionPreview> preview() const;

    ElidedLabel* titleLabel() const { return m_title; }
    ElidedLabel* projectLabel() const { return m_project; }
    ElidedLabel* ageLabel() const { return m_age; }
    ElidedLabel* stateLabel() const { return m_state; }
    ShareAddressLabel* shareLink() const { return m_link; }
    PushButton* pushButton() const { return m_pushButton; }
    SymbolIcon* chevron() const { return m_chevron; }
    SyncDot* syncDot() const { return m_dot; }
    // The preview panel while expanded, else null.
    SessionPreviewPanel* previewPanel() const;
    // The push dialog while it is open, else null.
    PushConfirmationView* pushConfirmation() const;

    // The dialog's defaults for this item.
    QString defaultPrivacy() const;
    QString defaultExpires() const;

    // Opens the push dialog, as the push button does.
    void openPushConfirmation();

protected:
    QWidget* createPanel() override;

private:
    void toggle();
    void loadPreview();
    void showItem();
    void showExpansion();
    void showItemState();
    void confirmPush(const QString& privacy, const QString& expires, const QStringList& literals);
    void closePushConfirmation();

    SessionItem m_item;
    AppState& m_appState;
    QPointer<ItemStates> m_states;
    // The version of the transcript a preview read under way is for: refreshes meanwhile start no other.
    QVariant m_readingSource;

    ElidedLabel* m_title;
    ElidedLabel* m_project;
    ElidedLabel* m_age;
    ElidedLabel* m_state;
    ShareAddressLabel* m_link;
    PushButton* m_pushButton;
    SymbolIcon* m_chevron = nullptr;
    SyncDot* m_dot;
    QPointer<PushConfirmationPopup> m_popup;
};

} // namespace pellix
