#pragma once

#include <QFuture>
#include <QWidget>

#include "theme/Palette.h"

class QLabel;

namespace pellix {

class AccountTaskButton;
class AppState;
class FingerprintRow;
class ProfileRow;
class SectionErrorText;
class UsernameRow;

// "Account": with an account, its key fingerprint, username and profile address; without one, "Not logged
// in" and the one next step: create and register a key, or log in with the key that is already there.
// Both forms follow AppState's account and the identity's key as they change.
class AccountSettingsSection : public QWidget {
    Q_OBJECT

public:
    AccountSettingsSection(AppState& appState, const Catppuccin::Palette& theme, QWidget* parent = nullptr);

    bool isSignedInFormShown() const { return m_signedIn != nullptr; }

    // Signed-in form, none otherwise.
    FingerprintRow* fingerprintRow() const { return m_fingerprint; }
    UsernameRow* usernameRow() const { return m_username; }
    ProfileRow* profileRow() const { return m_profile; }

    // Signed-out form, none otherwise; of the two buttons only the one for the key state is shown.
    QLabel* notLoggedInText() const { return m_notLoggedIn; }
    AccountTaskButton* setupButton() const { return m_setup; }
    AccountTaskButton* loginButton() const { return m_login; }
    // The failure of the last setup or login, under whichever of the two is shown.
    SectionErrorText* signInError() const { return m_signInError; }

private:
    void arrange();
    void buildSignedIn();
    void buildSignedOut();
    void showKeyState();
    void setUp();
    void logIn();
    // Shows `button` working until `signIn` ends, and its failure under the buttons.
    void followSignIn(AccountTaskButton* button, QFuture<void> signIn);

    AppState& m_appState;
    Catppuccin::Palette m_theme;

    QWidget* m_signedIn = nullptr;
    FingerprintRow* m_fingerprint = nullptr;
    UsernameRow* m_username = nullptr;
    ProfileRow* m_profile = nullptr;

    QWidget* m_signedOut = nullptr;
    QLabel* m_notLoggedIn = nullptr;
    AccountTaskButton* m_setup = nullptr;
    AccountTaskButton* m_login = nullptr;
    SectionErrorText* m_signInError = nullptr;
};

} // namespace pellix
