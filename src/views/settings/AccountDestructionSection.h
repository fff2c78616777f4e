#pragma once

#include <QWidget>
#include <optional>

#include "theme/Palette.h"

class QLabel;

namespace pellix {

class ActionButton;
class AppState;
class Dismissible;
class FieldLineEdit;
class SectionErrorText;
class Spinner;

// "Danger Zone": destroys the account on the service once the user has typed a fresh six-character code.
// Afterwards the token is gone and AppState has no account, which takes this section off the window; the
// key, the settings file and the local records stay. The confirmation panel counts as open for the window's
// close keys, which cancel it as its "Cancel" does.
class AccountDestructionSection : public QWidget {
    Q_OBJECT

public:
    // The code's alphabet: lower-case letters and digits without the look-alikes i, l, o, 0 and 1.
    static const QString& charset();
    static constexpr int codeLength = 6;

    AccountDestructionSection(AppState& appState, const Catppuccin::Palette& theme, QWidget* parent = nullptr);

    // Six characters of the alphabet, each drawn uniformly from the system's secure source.
    static QString generateCode();

    // Sends the deletion; nothing happens while one is under way. Only a matching "Confirm Destroy" calls it.
    void destroy();

    bool isConfirmationShown() const { return m_showConfirmation; }
    bool isDestroying() const { return m_isDestroying; }
    QString confirmationCode() const { return m_confirmationCode; }
    std::optional<QString> error() const;

    ActionButton* destroyButton() const { return m_destroyButton; }
    QLabel* countsLine() const { return m_counts; }
    QLabel* codeLabel() const { return m_code; }
    FieldLineEdit* codeField() const { return m_codeField; }
    ActionButton* confirmButton() const { return m_confirmButton; }
    ActionButton* cancelButton() const { return m_cancelButton; }
    Spinner* spinner() const { return m_spinner; }

private:
    void openConfirmation();
    void cancelConfirmation();
    void confirm();
    void refresh();
    QString countsText() const;

    AppState& m_appState;
    Catppuccin::Palette m_theme;
    bool m_showConfirmation = false;
    QString m_confirmationCode;
    bool m_isDestroying = false;

    ActionButton* m_destroyButton;
    QWidget* m_panel;
    QLabel* m_counts;
    QLabel* m_code;
    FieldLineEdit* m_codeField;
    Spinner* m_spinner;
    ActionButton* m_confirmButton;
    ActionButton* m_cancelButton;
    SectionErrorText* m_errorText;
    Dismissible* m_dismissible;
};

} // namespace pellix
