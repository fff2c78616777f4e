/*
 * Shows one of two forms, depending on whether AppState has an account, and swaps them when that
 * changes. While the same form stays, its rows are updated in place; a change between signed in
 * and signed out discards the old form and builds the other. In the signed-out form the signing
 * key decides which button is visible. Either button starts a task in AppState whose end is
 * followed by a watcher that can outlive the form.
 */
#include "views/settings/AccountSettingsSection.h"

#include <QFutureWatcher>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

#include "api/AuthService.h"
#include "viewmodel/AppState.h"
#include "views/settings/AccountTaskButton.h"
#include "views/settings/FingerprintRow.h"
#include "views/settings/ProfileRow.h"
#include "views/settings/SectionHeader.h"
#include "views/settings/SettingsText.h"
#include "views/settings/UsernameRow.h"

namespace pellix {

namespace {

// Called on a future that has already finished, so waiting returns at once; its purpose is to
// rethrow the exception the task stored. No exception gives no text, which clears the error line.
std::optional<QString> futureFailure(QFuture<void> future) {
    try {
        future.waitForFinished();
    } catch (const std::exception& failure) {
        // The typed handler has to come before the catch-all, which has no message to show.
        return failureMessage(failure);
    } catch (...) {
        return QStringLiteral("Unknown error");
    }
    return std::nullopt;
}

QVBoxLayout* formColumn(QWidget* form) {
    auto* column = new QVBoxLayout(form);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    return column;
}

} // namespace

AccountSettingsSection::AccountSettingsSection(AppState& appState, const Catppuccin::Palette& theme, QWidget* parent)
    : QWidget(parent), m_appState(appState), m_theme(theme) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    column->addWidget(new SectionHeader(QStringLiteral("Account"), theme));
    // The first call finds neither form and so builds the one that fits; later calls come from the
    // signal.
    arrange();
    connect(&appState, &AppState::accountChanged, this, &AccountSettingsSection::arrange);
    connect(&appState.auth(), &AuthService::signingKeyChanged, this, &AccountSettingsSection::showKeyState);
}

// There are three cases: the signed-in form is there and gets the new values, the signed-out form
// is there and still fits, or the form has to be built or exchanged. At most one of m_signedIn and
// m_signedOut is set.
void AccountSettingsSection::arrange() {
    const std::optional<Account>& account = m_appState.account();
    if (account && m_signedIn) {
        // Another account value (a new username, say): the rows keep their own state.
        m_fingerprint->setFingerprint(account->fingerprint);
        m_username->setAccount(*account);
        m_profile->setAccount(*account);
        return;
    }
    if (!account && m_signedOut) {
        return;
    }
    // The form that goes takes its rows' state with it.
    discardWidget(m_signedIn);
    discardWidget(m_signedOut);
    // The accessors hand these pointers out and arrange() itself tests the first two, so none may
    // go on pointing into a discarded form. The build methods set those of the new form.
    m_signedIn = m_signedOut = nullptr;
    m_fingerprint = nullptr;
    m_username = nullptr;
    m_profile = nullptr;
    m_notLoggedIn = nullptr;
    m_setup = m_login = nullptr;
    m_signInError = nullptr;
    if (account) {
        buildSignedIn();
    } else {
        buildSignedOut();
    }
}

// Needs an account: the optional is dereferenced without a test, and arrange() calls this only
// when there is one.
void AccountSettingsSection::buildSignedIn() {
    const Account& account = *m_appState.account();
    m_signedIn = new QWidget;
    QVBoxLayout* column = formColumn(m_signedIn);
    m_fingerprint = new FingerprintRow(account.fingerprint, m_theme);
    m_username = new UsernameRow(m_appState, account, m_theme);
    m_profile = new ProfileRow(account, m_theme);
    column->addWidget(m_fingerprint);
    column->addWidget(m_username);
    column->addWidget(m_profile);
    layout()->addWidget(m_signedIn);
    // The form may be added while the section is already on screen, where a new child needs its
    // own show().
    m_signedIn->show();
}

void AccountSettingsSection::buildSignedOut() {
    m_signedOut = new QWidget;
    QVBoxLayout* column = formColumn(m_signedOut);
    m_notLoggedIn = settingsLabel(QStringLiteral("Not logged in"), 12, m_theme.textMuted);
    column->addWidget(m_notLoggedIn);

    auto* controls = new QVBoxLayout;
    controls->setSpacing(4);
    m_setup = new AccountTaskButton(
        QStringLiteral("Generate keys & register"), m_theme.green, QStringLiteral("Setting up..."), [this] { setUp(); },
        m_theme);
    m_login = new AccountTaskButton(
        QStringLiteral("Login"), m_theme.blue, QStringLiteral("Logging in..."), [this] { logIn(); }, m_theme);
    // One error line for both buttons: onboarding can fail after it has created the key, when the login
    // button has already taken the setup button's place, and the failure must still be seen.
    m_signInError = new SectionErrorText(m_theme);
    controls->addWidget(m_setup);
    controls->addWidget(m_login);
    controls->addWidget(m_signInError);
    column->addLayout(controls);
    layout()->addWidget(m_signedOut);
    m_signedOut->show();
    // Both buttons exist in the form; this hides the one that does not fit the key state.
    showKeyState();
}

// The key can change while the signed-in form is up. The buttons do not exist then, hence the
// early return.
void AccountSettingsSection::showKeyState() {
    if (!m_signedOut) {
        return;
    }
    const bool hasKey = m_appState.auth().hasSigningKey();
    m_setup->setVisible(!hasKey);
    m_login->setVisible(hasKey);
}

// The button shows its working state before the task starts, and followSignIn() takes it back when
// the task ends.
void AccountSettingsSection::setUp() {
    m_setup->setWorking(true);
    followSignIn(m_setup, m_appState.performOnboarding());
}

void AccountSettingsSection::logIn() {
    m_login->setWorking(true);
    followSignIn(m_login, m_appState.logIn());
}

void AccountSettingsSection::followSignIn(AccountTaskButton* button, QFuture<void> signIn) {
    // Removes the failure of an earlier attempt, so that it does not stand beside the running one.
    m_signInError->setError(std::nullopt);
    // The sign-in belongs to AppState and ends on its own; this form may be gone by then.
    QPointer<AccountTaskButton> working(button);
    // The button and the error line are guarded separately, and each is tested before use. A
    // sign-in that succeeds usually replaces the form holding both.
    QPointer<SectionErrorText> errorText(m_signInError);
    // Owned by AppState rather than by the section, so it lives until the task ends and then
    // deletes itself.
    auto* watcher = new QFutureWatcher<void>(&m_appState);
    connect(watcher, &QFutureWatcher<void>::finished, &m_appState, [watcher, working, errorText] {
        watcher->deleteLater();
        if (errorText) {
            errorText->setError(futureFailure(watcher->future()));
        }
        if (working) {
            working->setWorking(false);
        }
    });
    // Set only after the signal is connected, so that a future which has already finished is not
    // missed.
    watcher->setFuture(std::move(signIn));
}

} // namespace pellix
