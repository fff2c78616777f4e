/*
 * Drives the account settings section by tapping its buttons and compares what it shows with a
 * fake account service and the shared AppState. The tests of the section build a fixture, put any
 * service replies in place, wrap the section in a shown window and then tap. Replies come in
 * through the event loop, so a result is awaited with spinUntil before it is read, while what must
 * change at once is checked right after the tap. The last three tests use neither service nor
 * AppState: they build a fingerprint row or a profile row on its own.
 */
#include <QClipboard>
#include <QGuiApplication>
#include <gtest/gtest.h>

#include "AccountTestSupport.h"
#include "SettingsTestSupport.h"
#include "api/APIError.h"
#include "discovery/SessionDiscovery.h"
#include "support/gui/AccountDestruction.h"
#include "sync/SyncService.h"
#include "views/kit/ActionButton.h"
#include "views/kit/UrlOpener.h"
#include "views/settings/AccountSettingsSection.h"
#include "views/settings/AccountTaskButton.h"
#include "views/settings/FingerprintRow.h"
#include "views/settings/ProfileRow.h"
#include "views/settings/SettingsText.h"
#include "views/settings/UsernameRow.h"

namespace pellix {
namespace {

using test::AppStateFixture;
using test::shown;
using test::spinUntil;
using test::tap;
using Shown = test::ShownSection<AccountSettingsSection>;

// The account alone decides between the signed-in form and the logged-out one. The key only picks
// the button of the logged-out form: no key and no account gives setup, a key without an account
// gives login.
TEST(AccountSettingsSection, FormFollowsAccountAndKey) {
    struct Case {
        bool withKey;
        bool withAccount;
        bool signedIn;
        bool setupShown;
    };
    const Case cases[] = {
        {false, false, false, true},
        {true, false, false, false},
        {true, true, true, false},
        // The signed-in rows show whatever the key state is.
        {false, true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "key " << c.withKey << ", account " << c.withAccount);
        // The token is present exactly when the key is, so the last case has an account with
        // neither.
        AppStateFixture fixture(AppStateFixture::Setup{.withKey = c.withKey, .withToken = c.withKey});
        AppState& state = fixture.state();
        if (c.withAccount) {
            state.setAccount(Account{QStringLiteral("SHA256:abc"), std::nullopt, std::nullopt});
        }
        // The account is in place before the section is built, so this covers the form picked at
        // construction. A form that changes later is covered by the tests that tap.
        Shown host(state);
        AccountSettingsSection* section = host.section;
        EXPECT_EQ(section->isSignedInFormShown(), c.signedIn);
        if (c.signedIn) {
            EXPECT_EQ(section->fingerprintRow()->fingerprint(), QStringLiteral("SHA256:abc"));
            EXPECT_TRUE(shown(section->usernameRow()));
            EXPECT_TRUE(shown(section->profileRow()));
            // The signed-in form has no setup button at all, so the accessor gives null. Its label
            // can only be read in the other branch.
            EXPECT_EQ(section->setupButton(), nullptr);
        } else {
            EXPECT_EQ(section->notLoggedInText()->text(), QStringLiteral("Not logged in"));
            // Both buttons exist in the logged-out form and one of them is hidden. That is why
            // both labels can be read below whichever button shows.
            EXPECT_EQ(shown(section->setupButton()), c.setupShown);
            EXPECT_EQ(shown(section->loginButton()), !c.setupShown);
            EXPECT_EQ(section->setupButton()->button()->label(), QStringLiteral("Generate keys & register"));
            EXPECT_EQ(section->loginButton()->button()->label(), QStringLiteral("Login"));
        }
    }
}

TEST(AccountSettingsSection, SetupRegistersTheNewKeyAndShowsTheAccount) {
    AppStateFixture fixture(AppStateFixture::Setup{.withKey = false, .withToken = false});
    AppState& state = fixture.state();
    Shown host(state);
    AccountSettingsSection* section = host.section;
    tap(section->setupButton()->button());
    // Nothing has run the event loop since the tap, so the working state has to be set by the tap
    // itself and not by a later reply.
    EXPECT_TRUE(section->setupButton()->isWorking());
    EXPECT_EQ(section->setupButton()->workingText()->text(), QStringLiteral("Setting up..."));
    // Setup has to make a key and register it before the form can change, so this wait gets its
    // own limit of ten seconds.
    ASSERT_TRUE(spinUntil([&] { return section->isSignedInFormShown(); }, std::chrono::seconds(10)));
    EXPECT_EQ(fixture.service().registeredKeyCount(), 1u);
    // Without this check the comparison below would also pass on two empty fingerprints.
    EXPECT_FALSE(state.auth().fingerprint().isEmpty());
    EXPECT_EQ(section->fingerprintRow()->fingerprint(), state.auth().fingerprint());
}

TEST(AccountSettingsSection, SetupFailureAfterTheKeyExistsStaysInTheSection) {
    AppStateFixture fixture(AppStateFixture::Setup{.withKey = false, .withToken = false});
    // The reply is scripted before the tap, so key generation succeeds and only the registration
    // that follows it fails. This leaves the half-done state the test is about: a key with no
    // account.
    fixture.service().script("POST", "/api/v1/account/register", test::FakeReply::error(503, "down for maintenance"));
    AppState& state = fixture.state();
    Shown host(state);
    AccountSettingsSection* section = host.section;
    tap(section->setupButton()->button());
    ASSERT_TRUE(spinUntil([&] { return section->signInError()->error().has_value(); }, std::chrono::seconds(10)));
    // The key exists now, so the login button has taken the setup button's place; the failure shows under it.
    EXPECT_TRUE(state.auth().hasSigningKey());
    EXPECT_TRUE(shown(section->loginButton()));
    // shown() is false for a null widget as well as for a hidden one, so this holds whether the
    // setup button was removed or only hidden.
    EXPECT_FALSE(shown(section->setupButton()));
    EXPECT_TRUE(shown(section->signInError()));
    // The wait above has ensured that the error has a value, so it can be dereferenced. The
    // expected text is made by APIError itself, which keeps its wording out of this test.
    EXPECT_EQ(*section->signInError()->error(),
              APIError::serverError(503, QStringLiteral("down for maintenance")).description());
    EXPECT_EQ(test::textColor(section->signInError()), Catppuccin::frappe().red);
    // A key by itself must not count as being signed in.
    EXPECT_FALSE(state.account().has_value());
}

TEST(AccountSettingsSection, LoginFetchesTheAccountOrShowsWhyNot) {
    AppStateFixture fixture(AppStateFixture::Setup{.withKey = true, .withToken = false});
    // One scripted failure serves one request. The first tap uses it up, and the second gets the
    // service's normal answer.
    fixture.service().script("GET", "/api/v1/account/me", test::FakeReply::error(500, "database gone"));
    AppState& state = fixture.state();
    Shown host(state);
    AccountSettingsSection* section = host.section;

    tap(section->loginButton()->button());
    EXPECT_TRUE(section->loginButton()->isWorking());
    // While the task runs, the inner button is hidden inside its AccountTaskButton, and it comes
    // back when the attempt has failed.
    EXPECT_FALSE(shown(section->loginButton()->button()));
    ASSERT_TRUE(spinUntil([&] { return !section->loginButton()->isWorking(); }));
    EXPECT_EQ(*section->signInError()->error(),
              APIError::serverError(500, QStringLiteral("database gone")).description());
    EXPECT_FALSE(state.account().has_value());
    EXPECT_TRUE(shown(section->loginButton()->button()));

    // The next attempt hides the old failure while it runs, and succeeds.
    tap(section->loginButton()->button());
    // Checked before the event loop runs again, so the old error must be cleared when the attempt
    // starts and not when it ends.
    EXPECT_FALSE(section->signInError()->error().has_value());
    ASSERT_TRUE(spinUntil([&] { return section->isSignedInFormShown(); }));
    EXPECT_EQ(state.account()->fingerprint, state.auth().fingerprint());
}

// After a destruction and a restart, the user's push signs the key up again, and the section shows the account
// without another start.
TEST(AccountSettingsSection, PushAfterADestroyedAccountShowsTheAccount) {
    AppStateFixture fixture;
    // The session gives the restarted state something to push. It is written before the restart so
    // that load() can find it.
    fixture.writeSession(QStringLiteral("0f6c3a8e-1111-4222-8333-944445555666"), QStringLiteral("/home/me/alpha"),
                         QStringLiteral("Deploy"), 1.7e9);
    // The account is destroyed on the service first and the state is told afterwards, the order in
    // which a real destruction becomes known to the app.
    test::destroyOnService(fixture.state());
    fixture.state().accountDestroyed();

    // From here on the test uses the second state, built over the same fixture, and no longer
    // fixture.state().
    test::RestartedState restarted(fixture);
    AppState& state = *restarted.state;
    Shown host(state);
    AccountSettingsSection* section = host.section;
    // Loading must finish before the checks below: the session list is read right after it, and
    // the section must still be logged out by then.
    ASSERT_TRUE(AppStateFixture::finish(state.load()));
    ASSERT_FALSE(section->isSignedInFormShown());
    EXPECT_EQ(section->notLoggedInText()->text(), QStringLiteral("Not logged in"));
    ASSERT_EQ(state.sessionDiscovery().sessions().size(), 1);

    const SessionItem item = state.sessionDiscovery().sessions().front();
    // No login button is tapped here. The push alone has to bring the account back.
    ASSERT_TRUE(AppStateFixture::finish(state.sync().pushSession(item, {}, std::nullopt, std::nullopt)));
    // The form is waited for separately, as the end of the push need not be the moment at which
    // the section changes.
    ASSERT_TRUE(spinUntil([&] { return section->isSignedInFormShown(); }));
    EXPECT_EQ(section->fingerprintRow()->fingerprint(), state.auth().fingerprint());
    EXPECT_TRUE(shown(section->usernameRow()));
}

// The login button is the user's wish to sign in again: it ends the hold, and the storage usage and the lists
// follow the account.
TEST(AccountSettingsSection, LoginAfterADestroyedAccountEndsTheHold) {
    AppStateFixture fixture;
    // The service gets a usage and one session up front, so that the checks after the login can
    // tell fetched data from none.
    fixture.service().setUsage({{"used_bytes", 1}, {"used", "1 B"}, {"limit_bytes", 2}, {"limit", "2 B"}});
    fixture.service().setSessions(nlohmann::json::array({test::FakeService::sessionRecord("n1")}));
    AppState& state = fixture.state();
    test::destroyOnService(state);
    state.accountDestroyed();
    // The hold must be on before the tap, or the check that login ends it would prove nothing.
    ASSERT_TRUE(state.sync().isLoginOnDemandHeld());
    Shown host(state);
    AccountSettingsSection* section = host.section;

    tap(section->loginButton()->button());
    ASSERT_TRUE(spinUntil([&] { return section->isSignedInFormShown(); }));
    EXPECT_FALSE(state.sync().isLoginOnDemandHeld());
    // Read without a further wait, so the usage has to be there by the time the signed-in form is
    // seen. The session list may come later and is waited for.
    EXPECT_TRUE(state.storageUsage().has_value());
    ASSERT_TRUE(spinUntil([&] { return state.sessionDiscovery().sessions().size() == 1; }));
    // The login button may be gone together with the logged-out form, so the pointer is tested
    // before it is asked whether it still works.
    ASSERT_TRUE(spinUntil([&] { return !section->loginButton() || !section->loginButton()->isWorking(); }));
    // The usage and the lists follow the account without fetching it a second time.
    EXPECT_EQ(fixture.service().count("GET", "/api/v1/account/me"), 1u);
}

TEST(AccountSettingsSection, FingerprintIsShortenedInTheMiddleButCopiedWhole) {
    // The text is 70 characters long, 7 + 60 + 3, with a start and an end that differ from the
    // middle. This shows which part was cut when the row is only 160 wide.
    const QString fingerprint = QStringLiteral("SHA256:") + QString(60, QLatin1Char('x')) + QStringLiteral("END");
    FingerprintRow row(fingerprint, Catppuccin::frappe());
    row.resize(160, row.sizeHint().height());
    row.show();
    const QString drawn = row.shownText();
    EXPECT_LT(drawn.size(), fingerprint.size());
    EXPECT_TRUE(drawn.startsWith(QStringLiteral("SHA256:")));
    EXPECT_TRUE(drawn.endsWith(QStringLiteral("END")));

    // The copied mark goes away by itself after this time. It is set before the tap so that the
    // wait below stays short.
    row.setCopiedDuration(std::chrono::milliseconds(50));
    tap(row.copyButton());
    EXPECT_EQ(QGuiApplication::clipboard()->text(), fingerprint);
    EXPECT_TRUE(row.isCopied());
    EXPECT_TRUE(spinUntil([&] { return !row.isCopied(); }));
}

// Glyph advances are fractional: a row given the width it asks for shows its fingerprint whole, at any length.
TEST(AccountSettingsSection, FingerprintShowsWholeInTheWidthItAsksFor) {
    const QString full = QStringLiteral("SHA256:Kq3Jx9vT0bLm2Rw8Zp5Ya7Nc4Ud6Ef1Gh+Ij/Kl0MnOpQrStUvWxYz");
    for (qsizetype length = 12; length <= full.size(); ++length) {
        const QString fingerprint = full.left(length);
        FingerprintRow row(fingerprint, Catppuccin::frappe());
        // The row gets exactly its size hint and no spare pixel. A hint rounded down from a
        // fractional text width would shorten the fingerprint at some of these lengths.
        row.resize(row.sizeHint());
        row.show();
        EXPECT_EQ(row.shownText(), fingerprint) << length;
    }
}

// Showing an address and opening it are separate decisions. Any address in the account is shown as
// a link, but of these only the https one reaches the opener; with no address the hint takes the
// link's place.
TEST(AccountSettingsSection, ProfileAddressOpensThroughTheOpener) {
    struct Case {
        std::optional<QString> profileURL;
        bool linkShown;
        bool opens;
    };
    const Case cases[] = {
        {QStringLiteral("https://corvane.pellix/@vandrel"), true, true},
        {QStringLiteral("javascript:alert(1)"), true, false},
        {QStringLiteral("not an address"), true, false},
        {std::nullopt, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.profileURL.value_or(QStringLiteral("(none)")).toStdString());
        // The recorder has to exist before the tap to collect what is opened. A new one per case
        // keeps the counts apart.
        UrlOpener::Recorder recorder;
        ProfileRow row(Account{QStringLiteral("SHA256:abc"), std::nullopt, c.profileURL}, Catppuccin::frappe());
        row.show();
        EXPECT_EQ(shown(row.link()), c.linkShown);
        EXPECT_EQ(shown(row.hint()), !c.linkShown);
        if (c.linkShown) {
            EXPECT_EQ(row.link()->label(), *c.profileURL);
            tap(row.link());
        }
        // This is an ASSERT because front() below must not be called on an empty list.
        ASSERT_EQ(recorder.opened().size(), c.opens ? 1 : 0);
        if (c.opens) {
            EXPECT_EQ(recorder.opened().front(), QUrl(*c.profileURL));
        }
    }
}

} // namespace
} // namespace pellix
