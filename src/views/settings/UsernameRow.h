#pragma once

#include <QWidget>
#include <optional>

#include "records/Account.h"
#include "theme/Palette.h"

class QLabel;

namespace pellix {

class ActionButton;
class ElidedLabel;
class AppState;
class Dismissible;
class FieldLineEdit;
class SectionErrorText;
class Spinner;
class TwoStepConfirm;

// The account's public username: shown with "Change" and a two-step "Release" while one is set, otherwise
// (or while changing it) a field with "Set". A saved or released name replaces AppState's account at once,
// so the profile row and every other view follow; failures and the service's warnings show under the row.
// While "Change" has it open, the field counts as an open editor for the window's close keys, which cancel it
// as "Cancel" does.
class UsernameRow : public QWidget {
    Q_OBJECT

public:
    UsernameRow(AppState& appState, const Account& account, const Catppuccin::Palette& theme,
                QWidget* parent = nullptr);

    // The account as it is now; the row's own state (input, errors, confirmation) carries over.
    void setAccount(const Account& account);

    // Sends the field's name without surrounding spaces and tabs; nothing happens while it is empty or while
    // a request of this row is under way (Return in the field runs it too).
    void save();

    bool isEditing() const { return m_isEditing; }
    bool isSaving() const { return m_isSaving; }
    bool isEditFormShown() const;
    std::optional<QString> error() const;
    std::optional<QString> warning() const { return m_warning; }

    FieldLineEdit* field() const { return m_field; }
    ElidedLabel* nameLabel() const { return m_name; }
    ActionButton* changeButton() const { return m_change; }
    ActionButton* releaseButton() const { return m_release; }
    ActionButton* setButton() const { return m_set; }
    ActionButton* cancelButton() const { return m_cancel; }
    Spinner* spinner() const { return m_spinner; }
    ElidedLabel* warningText() const { return m_warningText; }
    TwoStepConfirm& releaseConfirm() const { return *m_releaseConfirm; }

private:
    // Runs a save or release request: on success the account `newAccount` makes of the reply goes into
    // AppState (also when the row is gone by then), and `done` finishes the row's own state.
    template <typename Call, typename NewAccount, typename Done>
    void send(Call call, NewAccount newAccount, Done done);
    void tapRelease();
    void releaseUsername();
    void cancelEditing();
    void setWarning(std::optional<QString> warning);
    void refresh();

    AppState& m_appState;
    Catppuccin::Palette m_theme;
    Account m_account;
    bool m_isEditing = false;
    bool m_isSaving = false;
    bool m_isReleasing = false;
    std::optional<QString> m_warning;

    QWidget* m_displayForm;
    ElidedLabel* m_name;
    ActionButton* m_change;
    ActionButton* m_release;
    QWidget* m_editForm;
    FieldLineEdit* m_field;
    Spinner* m_spinner;
    ActionButton* m_set;
    ActionButton* m_cancel;
    SectionErrorText* m_errorText;
    ElidedLabel* m_warningText;
    TwoStepConfirm* m_releaseConfirm;
    Dismissible* m_dismissible;
};

} // namespace pellix
