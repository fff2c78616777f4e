#pragma once

#include <QList>
#include <QString>
#include <QWidget>
#include <optional>

#include "records/RemoteProject.h"
#include "theme/Palette.h"

class QAbstractButton;

namespace pellix {

class ActionButton;
class AppState;
class ElidedLabel;
class FieldLineEdit;
class OptionChip;
class Spinner;
class SymbolButton;
class SymbolIcon;
class TwoStepConfirm;

// The expanded part of a project row: its numbers of sessions and plans, its description with an inline
// editor, the privacy chips with "apply to all" and an apply button, and a two-step delete. Every change goes
// to the service at once and is followed by a refresh of the lists; failures go to the error banner. The
// panel never changes the project it shows: the refreshed list hands it the new record.
class ProjectDetailPanel : public QWidget {
    Q_OBJECT

public:
    static const QStringList& privacyOptions();

    ProjectDetailPanel(const RemoteProject& project, AppState& appState, const Catppuccin::Palette& theme,
                       QWidget* parent = nullptr);

    // A refreshed record; what the user is doing in the panel stays.
    void setProject(const RemoteProject& project);
    const RemoteProject& project() const { return m_project; }

    void saveDescription();
    void applyPrivacy();

    bool isEditingDescription() const { return m_isEditingDesc; }
    bool isSavingDescription() const { return m_isSavingDesc; }
    bool isUpdatingPrivacy() const { return m_isUpdatingPrivacy; }
    const std::optional<QString>& pendingPrivacy() const { return m_pendingPrivacy; }
    bool applyToAll() const { return m_applyToAll; }
    bool isDeleting() const { return m_isDeleting; }
    bool isConfirmingDelete() const;
    // The level the chips show: the pending one, else the project's.
    QString shownPrivacy() const;

    ElidedLabel* sessionCount() const { return m_sessionCount; }
    ElidedLabel* planCount() const { return m_planCount; }
    ElidedLabel* descriptionLabel() const { return m_description; }
    QAbstractButton* pencilButton() const;
    FieldLineEdit* descriptionField() const { return m_field; }
    ActionButton* saveButton() const { return m_save; }
    ActionButton* cancelButton() const { return m_cancel; }
    // One chip per option, in the order of privacyOptions().
    const QList<OptionChip*>& privacyChips() const { return m_chips; }
    QWidget* privacyPicker() const { return m_picker; }
    QAbstractButton* applyToAllBox() const { return m_applyToAllBox; }
    // Hidden while nothing is pending and "apply to all" is not ticked.
    SymbolButton* applyButton() const { return m_apply; }
    QAbstractButton* trashButton() const;
    QAbstractButton* confirmDeleteButton() const;
    TwoStepConfirm* deleteConfirm() const { return m_deleteConfirm; }

private:
    void tapChip(const QString& option);
    void toggleApplyToAll();
    void openEditor();
    void closeEditor();
    void tapDelete();
    void deleteNow();
    void showDescription();
    void showPrivacy();
    void showDelete();

    AppState& m_appState;
    Catppuccin::Palette m_theme;
    RemoteProject m_project;

    bool m_isEditingDesc = false;
    bool m_isSavingDesc = false;
    bool m_isUpdatingPrivacy = false;
    std::optional<QString> m_pendingPrivacy;
    bool m_applyToAll = false;
    bool m_isDeleting = false;

    ElidedLabel* m_sessionCount = nullptr;
    ElidedLabel* m_planCount = nullptr;
    QWidget* m_shownRow = nullptr;
    QWidget* m_editRow = nullptr;
    ElidedLabel* m_description = nullptr;
    SymbolButton* m_pencil = nullptr;
    FieldLineEdit* m_field = nullptr;
    ActionButton* m_save = nullptr;
    ActionButton* m_cancel = nullptr;
    Spinner* m_saveSpinner = nullptr;
    QWidget* m_picker = nullptr;
    QList<OptionChip*> m_chips;
    QAbstractButton* m_applyToAllBox = nullptr;
    SymbolIcon* m_applyToAllIcon = nullptr;
    ElidedLabel* m_applyToAllText = nullptr;
    SymbolButton* m_apply = nullptr;
    Spinner* m_applySpinner = nullptr;
    SymbolButton* m_trash = nullptr;
    ActionButton* m_confirmDelete = nullptr;
    Spinner* m_deleteSpinner = nullptr;
    TwoStepConfirm* m_deleteConfirm = nullptr;
};

} // namespace pellix
