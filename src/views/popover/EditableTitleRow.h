#pragma once

#include <QString>
#include <QWidget>

#include "sync/SyncItemType.h"
#include "theme/Palette.h"

class QAbstractButton;

namespace pellix {

class ActionButton;
class AppState;
class ElidedLabel;
class FieldLineEdit;
class ItemControlStates;
class Spinner;

// The title of an item the service holds, with a pencil that turns the row into a one-line editor with
// "Save" and "Cancel". A save goes through the sync engine; the row never changes the title it was handed,
// the refreshed list brings the new one. A failed save leaves the editor open with the typed text and puts
// the failure into the popover's error banner. Whether the editor is open, its text and a running save are
// kept in ItemControlStates by nanoid, so a row built anew after a refresh carries on where this one was; the
// controls around it keep its keyboard.
class EditableTitleRow : public QWidget {
    Q_OBJECT

public:
    EditableTitleRow(const QString& currentTitle, const QString& nanoid, SyncItemType itemType, AppState& appState,
                     const Catppuccin::Palette& theme, QWidget* parent = nullptr);

    bool isEditing() const;
    bool isSaving() const;
    QString editText() const;

    ElidedLabel* titleLabel() const { return m_title; }
    QAbstractButton* pencilButton() const { return m_pencil; }
    FieldLineEdit* field() const { return m_field; }
    ActionButton* saveButton() const { return m_save; }
    ActionButton* cancelButton() const { return m_cancel; }
    Spinner* spinner() const { return m_spinner; }

private:
    void startEditing();
    void save();
    void showState();

    AppState& m_appState;
    ItemControlStates& m_states;
    QString m_currentTitle;
    QString m_nanoid;
    SyncItemType m_itemType;

    ElidedLabel* m_title;
    QAbstractButton* m_pencil;
    FieldLineEdit* m_field;
    ActionButton* m_save;
    ActionButton* m_cancel;
    Spinner* m_spinner;
};

} // namespace pellix
