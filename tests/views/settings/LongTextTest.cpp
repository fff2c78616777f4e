#include <QScrollArea>
#include <gtest/gtest.h>

#include "SettingsTestSupport.h"
#include "records/Account.h"
#include "support/EventLoop.h"
#include "support/gui/AppStateFixture.h"
#include "support/gui/Rendering.h"
#include "theme/Palette.h"
#include "views/kit/ActionButton.h"
#include "views/settings/AccountSettingsSection.h"
#include "views/settings/RedactionSettingsSection.h"
#include "views/settings/SettingsWindowView.h"
#include "views/settings/UsernameRow.h"

namespace pellix {
namespace {

using test::AppStateFixture;

// Names, addresses and messages of 120 characters from the user and the service, with and without places
// to break them: every control of the settings window stays inside it, in both palettes.
TEST(SettingsLongText, EveryControlStaysInsideTheWindow) {
    const QString unbroken = QStringLiteral("averylongname").repeated(10).left(120);
    const QString spaced = QStringLiteral("a rule name ").repeated(10);
    const std::pair<const char*, const Catppuccin::Palette*> themes[] = {{"dark", &Catppuccin::frappe()},
                                                                         {"light", &Catppuccin::latte()}};
    for (const auto& [name, palette] : themes) {
        for (const QString& text : {unbroken, spaced}) {
            AppStateFixture fixture;
            fixture.writeSettings(("[[redact]]\nname = \"" + text + "\"\npattern = \"" + unbroken + "\"\n").toUtf8());
            AppState& state = fixture.state();
            state.setAccount(Account{QStringLiteral("SHA256:") + unbroken, unbroken,
                                     QStringLiteral("https://corvane.pellix/u/") + unbroken});
            SettingsWindowView window(state, *palette);
            window.show();
            const QString shot = QStringLiteral("settings-long-%1-%2").arg(QLatin1String(name)).arg(text == spaced);
            test::renderShot(&window, shot);
            EXPECT_EQ(window.size(), QSize(480, 520));
            EXPECT_EQ(test::widgetsPastTheRightEdge(&window).join(QStringLiteral(" | ")), QString()) << name;
            EXPECT_EQ(window.scrollArea()->widget()->width(), window.scrollArea()->viewport()->width()) << name;
            window.scrollArea()->ensureWidgetVisible(window.section<RedactionSettingsSection>());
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

} // namespace
} // namespace pellix
