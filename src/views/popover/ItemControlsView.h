#pragma once

#include <QList>
#include <QString>
#include <QWidget>
#include <optional>

#include "records/TimePoint.h"
#include "sync/SyncItemType.h"
#include "theme/Palette.h"
#include "views/popover/ItemControlStates.h"

class QAbstractButton;
class QGraphicsOpacityEffect;
class QStackedWidget;

namespace pellix {

class ActionButton;
class AppState;
class EditableTitleRow;
class ElidedLabel;
class OptionChip;
class Spinner;
class TwoStepConfirm;

// The controls at the foot of an expanded preview of an item the service holds (session, plan or skill):
// the title editor, privacy and expiry chips and a two-step delete, and the time left while the item
// expires. Every change goes to the service at once; the chips show a new value only after the refreshed
// list has rebuilt the controls. Failures go to the popover's error banner. What the controls are doing (busy
// flags, an armed delete, the title editor) lives in ItemControlStates by nanoid, so rebuilt controls carry on.
// So does the keyboard: controls built anew take it where the old ones had it, and chips that had it when
// their change began (they are disabled while it runs) take it back once it has ended, on the chip of the new
// value, or of the old one after a refusal. Collapsing the item's row closes the editor, disarms the delete
// and forgets where the keyboard was.
class ItemControlsView : public QWidget {
    Q_OBJECT

public:
    ItemControlsView(const QString& nanoid, const QString& currentTitle, const QString& currentPrivacy,
                     const std::optional<QString>& currentExpiresAt, SyncItemType itemType, AppState& appState,
                     const Catppuccin::Palette& theme, QWidget* parent = nullptr);
    ~ItemControlsView() override;

    // "expires" as text: "expired", "in 12m", "in 3h", "in 10d"; an expiry that is no internet date-time is
    // returned as it came.
    static QString relativeExpiry(const QString& expiresAt, TimePoint now = TimePoint::now());

    bool isUpdatingPrivacy() const;
    bool isUpdatingExpiry() const;
    bool isDeleting() const;
    bool isConfirmingDelete() const;
    const QString& nanoid() const { return m_nanoid; }
    // The row collapsed: the editor closes and an armed delete disarms.
    void forgetOpenState();

    EditableTitleRow* titleRow() const { return m_titleRow; }
    const QList<OptionChip*>& privacyChips() const { return m_privacyChips; }
    const QList<OptionChip*>& expiryChips() const { return m_expiryChips; }
    QWidget* privacyPicker() const { return m_privacyPicker; }
    QWidget* expiryPicker() const { return m_expiryPicker; }
    // The trash while idle, "Delete?" while armed; hidden under the spinner while deleting.
    QAbstractButton* trashButton() const { return m_trash; }
    QAbstractButton* confirmDeleteButton() const { return m_confirmDelete; }
    Spinner* deleteSpinner() const { return m_deleteSpinner; }
    TwoStepConfirm* deleteConfirm() const { return m_deleteConfirm; }
    // The "expires ..." line; null while the item does not expire.
    ElidedLabel* expiryLine() const { return m_expiryLine; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    using KeyboardSpot = ItemControlStates::KeyboardSpot;

    QWidget* makePicker(const QStringList& options, const QColor& color, QList<OptionChip*>& chips,
                        void (ItemControlsView::*tap)(const QString&));
    void tapPrivacy(const QString& option);
    void tapExpiry(const QString& option);
    void tapDelete();
    void deleteNow();
    void showBusy();
    void armedChanged(bool armed);
    const QList<OptionChip*>& chipsOf(KeyboardSpot::Control group) const;
    // Where among these controls the keyboard is; none while it is elsewhere or a click brought the focus.
    std::optional<KeyboardSpot> keyboardSpot() const;
    // The control that takes the keyboard at `spot`; none while there is none (the editor is closed).
    QWidget* controlAt(const KeyboardSpot& spot) const;
    void giveKeyboardBack();

    AppState& m_appState;
    Catppuccin::Palette m_theme;
    QString m_nanoid;
    QString m_currentPrivacy;
    std::optional<QString> m_currentExpiresAt;
    SyncItemType m_itemType;
    ItemControlStates& m_states;

    EditableTitleRow* m_titleRow = nullptr;
    QList<OptionChip*> m_privacyChips;
    QList<OptionChip*> m_expiryChips;
    QWidget* m_privacyPicker = nullptr;
    QWidget* m_expiryPicker = nullptr;
    QAbstractButton* m_trash = nullptr;
    QAbstractButton* m_confirmDelete = nullptr;
    Spinner* m_deleteSpinner = nullptr;
    TwoStepConfirm* m_deleteConfirm = nullptr;
    ElidedLabel* m_expiryLine = nullptr;
    // The row collapsed: these controls are going and keep no keyboard.
    bool m_forgotten = false;
};

} // namespace pellix
