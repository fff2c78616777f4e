/*
 * Shows the account's username with "Change" and "Release", or a form to type one. Taps and key
 * presses set flags (editing, saving, releasing), and refresh() derives from them which widgets
 * show. Both requests go through send(), which blocks further ones, runs the call off the main
 * thread, stores the new account in AppState and then updates the row if it still exists. The
 * row's own copy of the account changes through setAccount().
 */
#include "views/settings/UsernameRow.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

#include "api/APIClient.h"
#include "discovery/TextPrefix.h"
#include "viewmodel/AppState.h"
#include "views/kit/ActionButton.h"
#include "views/kit/Dismissible.h"
#include "views/kit/ElidedLabel.h"
#include "views/kit/FieldLineEdit.h"
#include "views/kit/MonoFont.h"
#include "views/kit/Spinner.h"
#include "views/kit/TwoStepConfirm.h"
#include "views/settings/SettingsRequest.h"
#include "views/settings/SettingsText.h"

namespace pellix {

UsernameRow::UsernameRow(AppState& appState, const Account& account, const Catppuccin::Palette& theme, QWidget* parent)
    : QWidget(parent), m_appState(appState), m_theme(theme), m_account(account), m_displayForm(new QWidget),
      m_name(new ElidedLabel(theme.text, monoFont(12))),
      m_change(new ActionButton(QStringLiteral("Change"), theme.blue,
                                [this] {
                                    // The field starts with the current name; refresh() must show
                                    // the form before the field can take the focus.
                                    m_field->setText(m_account.username.value_or(QString()));
                                    m_isEditing = true;
                                    refresh();
                                    m_field->setFocus(Qt::OtherFocusReason);
                                })),
      m_release(new ActionButton(QStringLiteral("Release"), theme.red, [this] { tapRelease(); })),
      m_editForm(new QWidget), m_field(new FieldLineEdit(theme, 12)), m_spinner(new Spinner(theme, 16, 0.4)),
      m_set(new ActionButton(QStringLiteral("Set"), theme.green, [this] { save(); })),
      m_cancel(new ActionButton(QStringLiteral("Cancel"), theme.textMuted, [this] { cancelEditing(); })),
      m_errorText(new SectionErrorText(theme)), m_warningText(messageLabel({}, 10, theme.yellow)),
      m_releaseConfirm(new TwoStepConfirm(this)),
      // A running request hides "Cancel": the service is already changing the name.
      m_dismissible(new Dismissible(m_editForm, [this] {
          if (!m_isSaving) {
              cancelEditing();
          }
      })) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    column->addWidget(settingsLabel(QStringLiteral("Username"), 10, theme.textMuted));

    auto* display = new QHBoxLayout(m_displayForm);
    display->setContentsMargins(0, 0, 0, 0);
    display->setSpacing(8);
    display->addWidget(m_name, 0, Qt::AlignVCenter);
    display->addWidget(m_change, 0, Qt::AlignVCenter);
    display->addStretch(1);
    display->addWidget(m_release, 0, Qt::AlignVCenter);
    column->addWidget(m_displayForm);

    m_field->setPlaceholderText(QStringLiteral("username"));
    auto* edit = new QHBoxLayout(m_editForm);
    edit->setContentsMargins(0, 0, 0, 0);
    edit->setSpacing(6);
    edit->addWidget(m_field, 1, Qt::AlignVCenter);
    edit->addWidget(m_spinner, 0, Qt::AlignVCenter);
    edit->addWidget(m_set, 0, Qt::AlignVCenter);
    edit->addWidget(m_cancel, 0, Qt::AlignVCenter);
    column->addWidget(m_editForm);

    column->addWidget(m_errorText);
    column->addWidget(m_warningText);

    connect(m_field, &QLineEdit::returnPressed, this, &UsernameRow::save);
    connect(m_field, &QLineEdit::textChanged, this, &UsernameRow::refresh);
    connect(m_releaseConfirm, &TwoStepConfirm::armedChanged, this, &UsernameRow::refresh);
    // Hides the warning label, which is created visible but empty.
    setWarning(std::nullopt);
    refresh();
}

void UsernameRow::setAccount(const Account& account) {
    m_account = account;
    refresh();
}

// Without a username there is nothing to display, so the form stays on show even when m_isEditing
// is false.
bool UsernameRow::isEditFormShown() const {
    return !m_account.username.has_value() || m_isEditing;
}

std::optional<QString> UsernameRow::error() const {
    return m_errorText->error();
}

void UsernameRow::save() {
    // Return in the field gets here even while "Set" is hidden, so a second request is stopped
    // here.
    if (m_isSaving) {
        return;
    }
    // Spaces and tabs only: a line break in the name is the service's to refuse.
    const QString name = trimHorizontalSpace(m_field->text()).toString();
    // refresh() looks at the untrimmed text: two spaces enable "Set" but trim to nothing, and no
    // request is sent.
    if (name.isEmpty()) {
        return;
    }
    send([name](APIClient& api) { return api.setUsername(name); },
         [](const QString& fingerprint, const UsernameResponse& reply) {
             return Account{fingerprint, reply.username, reply.profileURL};
         },
         [](UsernameRow& row, const UsernameResponse& reply) {
             row.setWarning(reply.warning);
             row.m_isEditing = false;
             row.m_field->clear();
         });
}

// `call` runs on the task. `newAccount` turns the reply into the account to store and must not
// need the row, which may be gone; `done` gets the live row and runs only after success.
template <typename Call, typename NewAccount, typename Done>
void UsernameRow::send(Call call, NewAccount newAccount, Done done) {
    m_isSaving = true;
    m_errorText->setError(std::nullopt);
    setWarning(std::nullopt);
    refresh();
    // The service keeps the change even if the window closes meanwhile, so the account is written through
    // AppState, which outlives the row.
    AppState* appState = &m_appState;
    QPointer<UsernameRow> row(this);
    // Copied now, because the reply may arrive when the row no longer exists to be asked.
    const QString fingerprint = m_account.fingerprint;
    runRequest(*appState, appState, std::move(call),
               [appState, row, fingerprint, newAccount = std::move(newAccount), done = std::move(done)](auto outcome) {
                   if (outcome.value) {
                       appState->setAccount(newAccount(fingerprint, *outcome.value));
                   }
                   if (!row) {
                       return;
                   }
                   // Clears the line on success. On failure `done` is skipped, so the form stays
                   // open with the typed name for another try.
                   row->m_errorText->setError(outcome.error);
                   if (outcome.value) {
                       done(*row, *outcome.value);
                   }
                   // Clearing the field in `done` can already have run refresh() while m_isSaving
                   // was still true; this last call shows the settled state.
                   row->m_isSaving = false;
                   row->m_isReleasing = false;
                   row->refresh();
               });
}

void UsernameRow::tapRelease() {
    if (m_isSaving) {
        return;
    }
    if (m_releaseConfirm->tap()) {
        releaseUsername();
    }
}

void UsernameRow::releaseUsername() {
    // Set before send(), whose refresh() reads it to keep the label at "Release?" while the
    // request runs.
    m_isReleasing = true;
    send([](APIClient& api) { api.releaseUsername(); },
         [](const QString& fingerprint, std::monostate) {
             return Account{fingerprint, std::nullopt, std::nullopt};
         },
         [](UsernameRow&, std::monostate) {});
}

void UsernameRow::cancelEditing() {
    // The flag goes first, as clearing the field triggers refresh() through textChanged. An
    // already empty field sends no such signal, hence the call at the end.
    m_isEditing = false;
    m_field->clear();
    m_errorText->setError(std::nullopt);
    refresh();
}

void UsernameRow::setWarning(std::optional<QString> warning) {
    m_warning = std::move(warning);
    m_warningText->setText(m_warning.value_or(QString()));
    m_warningText->setVisible(m_warning.has_value());
}

// Safe to repeat at any time: it sets widgets from the flags, the account and the field's text,
// and changes none of these.
void UsernameRow::refresh() {
    const bool editing = isEditFormShown();
    m_displayForm->setVisible(!editing);
    if (!editing) {
        // Runs after "Change" is visible and before the form is hidden, since Qt moves the focus
        // on by itself when the widget holding it disappears.
        Dismissible::returnFocus(m_editForm, m_change);
    }
    m_editForm->setVisible(editing);
    // Follows m_isEditing, not `editing`: the form shown for want of a username has nothing to go
    // back to, so it is not open for dismissal and has no "Cancel".
    m_dismissible->setOpen(m_isEditing);
    // Without a username this is a bare "@", but the display form is hidden then.
    m_name->setText(QStringLiteral("@") + m_account.username.value_or(QString()));
    m_release->setLabel(m_releaseConfirm->isArmed() || m_isReleasing ? QStringLiteral("Release?")
                                                                     : QStringLiteral("Release"));
    m_spinner->setVisible(m_isSaving);
    const bool hasInput = !m_field->text().isEmpty();
    m_set->setVisible(!m_isSaving);
    m_set->setEnabled(hasInput);
    m_set->setColor(hasInput ? m_theme.green : m_theme.textDim);
    m_cancel->setVisible(!m_isSaving && m_isEditing);
}

} // namespace pellix
