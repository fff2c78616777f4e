/*
 * Fills the settings window with very long names, addresses and messages and checks that no
 * control runs past its right edge and that messages wrap instead of being cut. The first test
 * goes through both palettes and two kinds of text with a signed-in account, a redaction rule and
 * a failed export, then repeats the edge check with the username editor open. The second provokes
 * a failed login. Both set up the service before the window is built, wait for the answer to
 * arrive and only then measure.
 */
#include <QScrollArea>
#include <gtest/gtest.h>

#include "AccountTestSupport.h"
#include "SettingsTestSupport.h"
#include "records/Account.h"
#include "support/EventLoop.h"
#include "support/gui/AppStateFixture.h"
#include "support/views/Rendering.h"
#include "theme/Palette.h"
#include "views/kit/ActionButton.h"
#include "views/kit/ElidedLabel.h"
#include "views/settings/AccountSettingsSection.h"
#include "views/settings/AccountTaskButton.h"
#include "views/settings/ExportSettingsSection.h"
#include "views/settings/RedactionSettingsSection.h"
#include "views/settings/SettingsText.h"
#include "views/settings/SettingsWindowView.h"
#include "views/settings/UsernameRow.h"

namespace pellix {
namespace {

using test::AppStateFixture;

// Names, addresses and messages of 120 characters from the user and the service, with and without places
// to break them: every control of the settings window stays inside it, in both palettes.
TEST(SettingsLongText, EveryControlStaysInsideTheWindow) {
    // Ten times 13 characters is 130, cut to 120. The spaced text reaches 120 without a cut, as
    // ten times 12. The first offers no space to wrap at, the second plenty.
    const QString unbroken = QStringLiteral("averylongname").repeated(10).left(120);
    const QString spaced = QStringLiteral("a rule name ").repeated(10);
    const std::pair<const char*, const Catppuccin::Palette*> themes[] = {{"dark", &Catppuccin::frappe()},
                                                                         {"light", &Catppuccin::latte()}};
    for (const auto& [name, palette] : themes) {
        for (const QString& text : {unbroken, spaced}) {
            AppStateFixture fixture;
            fixture.writeSettings(("[[redact]]\nname = \"" + text + "\"\npattern = \"" + unbroken + "\"\n").toUtf8());
            // The long text stands in the error of a failed export, and the expiry lies far ahead
            // so that the export does not count as expired.
            fixture.service().setExport(nlohmann::json{{"token", "exp-1"},
                                                       {"status", "failed"},
                                                       {"error", text.toStdString()},
                                                       {"format", "zip"},
                                                       {"requested_at", "2025-01-01T10:00:00Z"},
                                                       {"expires_at", "2099-01-08T10:00:00Z"}});
            AppState& state = fixture.state();
            state.setAccount(Account{QStringLiteral("SHA256:") + unbroken, unbroken,
                                     QStringLiteral("https://corvane.pellix/u/") + unbroken});
            SettingsWindowView window(state, *palette);
            window.show();
            auto* exports = window.section<ExportSettingsSection>();
            ASSERT_TRUE(test::spinUntil([&] { return exports->face() == ExportSettingsSection::Face::failed; }))
                << exports->errorText()->error().value_or(QString()).toStdString();
            // The second part is a bool and prints as 0 or 1, so the spaced text in the dark
            // palette gives settings-long-dark-1.
            const QString shot = QStringLiteral("settings-long-%1-%2").arg(QLatin1String(name)).arg(text == spaced);
            test::renderShot(&window, shot);
            EXPECT_EQ(window.size(), QSize(480, 520));
            // Compares the joined names with an empty string and not just a count, so a failure
            // prints which widgets stick out.
            EXPECT_EQ(test::widgetsPastTheRightEdge(&window).join(QStringLiteral(" | ")), QString()) << name;
            // Content as wide as the viewport means that nothing forces the page to scroll
            // sideways.
            EXPECT_EQ(window.scrollArea()->widget()->width(), window.scrollArea()->viewport()->width()) << name;
            // The message wraps in the width of the section, not in that of the button under it.
            EXPECT_EQ(exports->statusLine()->width(), exports->width()) << name;
            // and in as many lines as it takes.
            EXPECT_FALSE(exports->statusLine()->isElided()) << name;
            // Brings the export section into view, so that the second picture shows a part of the
            // page the first may not.
            window.scrollArea()->ensureWidgetVisible(exports);
            test::renderShot(&window, shot + QStringLiteral("-rules"));

            // The same with the username's editor open and a long warning under it.
            auto* account = window.section<AccountSettingsSection>();
            test::tap(account->usernameRow()->changeButton());
            test::renderShot(&window, shot + QStringLiteral("-editing"));
            EXPECT_EQ(test::widgetsPastTheRightEdge(&window).join(QStringLiteral(" | ")), QString())
                << name << " editing";
        }
    }
}

// A refusal of the service with a long message, under the login button of the signed-out form.
TEST(SettingsLongText, SignInErrorWrapsUnderItsButton) {
    // With a key but no token the account section shows its login form.
    AppStateFixture fixture(AppStateFixture::Setup{.withKey = true, .withToken = false});
    // Words at first, then 80 characters without a break, so the label has to cope with both in
    // one message.
    const std::string message = "the service could not find /api/v1/account/me on " + std::string(80, 'x');
    fixture.service().script("GET", "/api/v1/account/me", test::FakeReply::error(500, message));
    SettingsWindowView window(fixture.state(), Catppuccin::frappe());
    window.show();
    auto* account = window.section<AccountSettingsSection>();
    test::tap(account->loginButton()->button());
    ASSERT_TRUE(test::spinUntil([&] { return !account->loginButton()->isWorking(); }));
    test::renderShot(&window, QStringLiteral("settings-long-signin-error"));
    ElidedLabel* error = account->signInError();
    ASSERT_TRUE(test::shown(error));
    EXPECT_FALSE(error->isElided());
    // One line could mean that the message happened to fit. At least two show that it wrapped, and
    // the check above that nothing was cut off to achieve it.
    EXPECT_GE(error->shownLines().size(), 2);
    EXPECT_EQ(test::widgetsPastTheRightEdge(&window).join(QStringLiteral(" | ")), QString());
}

} // namespace
} // namespace pellix
