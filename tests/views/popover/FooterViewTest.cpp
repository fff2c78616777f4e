/*
 * Exercises the popover's footer against a scripted service and checks what reaches the view
 * model, the service and the browser. Each test builds an AppStateFixture and a FooterView on that
 * fixture's state, then changes the state or clicks a button and reads the result back. Update
 * checks and the dashboard login finish later, so the tests spin the event loop until a signal
 * count, a flag or an error changes. A UrlOpener::Recorder is created before the clicks that may
 * open an address, and its list shows what was opened.
 */
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

#include "api/UpdateService.h"
#include "support/EventLoop.h"
#include "support/gui/AppStateFixture.h"
#include "theme/Palette.h"
#include "views/kit/UrlOpener.h"
#include "views/popover/FooterButton.h"
#include "views/popover/FooterView.h"
#include "views/popover/UpdateBanner.h"
#include "views/popover/WebLoginButton.h"

namespace pellix {
namespace {

using test::AppStateFixture;
using test::FakeReply;
using test::spinUntil;

// Runs one update check against `manifest` and waits for its end.
bool checkUpdates(AppStateFixture& fixture, const std::optional<nlohmann::json>& manifest) {
    fixture.service().setVersionManifest(manifest);
    UpdateService& updates = fixture.state().updateService();
    // The spy is connected before check(), so a finish signalled from inside that call is counted
    // too.
    QSignalSpy finished(&updates, &UpdateService::checkFinished);
    updates.check();
    return spinUntil([&] { return finished.count() > 0; });
}

TEST(FooterView, UpdateBannerFollowsTheManifest) {
    struct Case {
        const char* version;
        const char* minVersion;
        std::optional<QString> message; // none: no banner
        bool isError;
    };
    // A minimum above the running version replaces the offer with the error text, as 99.0.0 does.
    // The offered version is shown as received, with its "v" or its markup characters.
    const Case cases[] = {
        {"0.0.0", "", std::nullopt, false},
        {"v2.0.0", "", QStringLiteral("Update available: v2.0.0"), false},
        {"3.<b>1</b>", "", QStringLiteral("Update available: 3.<b>1</b>"), false},
        {"99.0.0", "99.0.0", QStringLiteral("This version is no longer supported. Please update."), true},
        // The version this program was built as, offered and required: nothing to say.
        {PELLIX_PROJECT_VERSION, PELLIX_PROJECT_VERSION, std::nullopt, false},
    };
    // One footer lives through all the rows, so the banner has to go away as well as appear: the
    // last row expects none right after the error row.
    AppStateFixture fixture;
    FooterView footer(fixture.state(), Catppuccin::frappe());
    EXPECT_EQ(footer.updateBanner(), nullptr);
    for (const Case& c : cases) {
        ASSERT_TRUE(
            checkUpdates(fixture, nlohmann::json{{"macos", {{"version", c.version}, {"min_version", c.minVersion}}}}));
        if (!c.message) {
            EXPECT_EQ(footer.updateBanner(), nullptr) << c.version;
            continue;
        }
        // ASSERT rather than EXPECT, because the next lines dereference the banner.
        ASSERT_NE(footer.updateBanner(), nullptr) << c.version;
        EXPECT_EQ(footer.updateBanner()->message(), *c.message);
        EXPECT_EQ(footer.updateBanner()->isError(), c.isError);
    }
}

TEST(FooterView, UpdateBannerOpensTheDownloadPage) {
    AppStateFixture fixture;
    // Here the check ends before the footer exists, so the banner must come from what the view
    // model already holds, not from a signal the footer hears.
    ASSERT_TRUE(checkUpdates(fixture, nlohmann::json{{"macos", {{"version", "9.0.0"}, {"min_version", ""}}}}));
    FooterView footer(fixture.state(), Catppuccin::frappe());
    ASSERT_NE(footer.updateBanner(), nullptr);
    UrlOpener::Recorder browser;
    QTest::mouseClick(footer.updateBanner(), Qt::LeftButton);
    ASSERT_EQ(browser.opened().size(), 1);
    EXPECT_EQ(browser.opened()[0].toString(), fixture.service().baseUrl() + QStringLiteral("/dl/macos"));
}

TEST(FooterView, SettingsAndQuitRowsAskTheViewModelAndHintTheirLinuxKeys) {
    AppStateFixture fixture;
    FooterView footer(fixture.state(), Catppuccin::frappe());
    // Both signals are watched across both clicks. The counts add up, so `opened` staying at 1
    // after the second click shows that quitting does not also open the settings.
    QSignalSpy opened(&fixture.state(), &AppState::openSettings);
    QSignalSpy quits(&fixture.state(), &AppState::quitRequested);

    QTest::mouseClick(footer.settingsButton(), Qt::LeftButton);
    EXPECT_EQ(opened.count(), 1);
    EXPECT_EQ(quits.count(), 0);
    QTest::mouseClick(footer.quitButton(), Qt::LeftButton);
    EXPECT_EQ(quits.count(), 1);
    EXPECT_EQ(opened.count(), 1);

    EXPECT_EQ(footer.settingsButton()->hint(), QStringLiteral("Ctrl+,"));
    EXPECT_EQ(footer.quitButton()->hint(), QStringLiteral("Ctrl+Q"));
}

TEST(FooterView, DashboardOpensTheLoginAddressWithTheCodeEncoded) {
    AppStateFixture fixture;
    // Nearly every separator here has a meaning in an address: a raw "&" would start another
    // parameter, "#" would cut the query off and "+" may be read as a space. Each must arrive
    // escaped, such as "g%h" as "g%25h".
    fixture.service().setWebLoginCode("a b&c=d/e?f#g%h+i");
    FooterView footer(fixture.state(), Catppuccin::frappe());
    UrlOpener::Recorder browser;
    WebLoginButton* dashboard = footer.dashboardButton();
    QTest::mouseClick(dashboard, Qt::LeftButton);
    // The click only starts the request; the address is opened once the code has arrived.
    EXPECT_TRUE(dashboard->isLoading());
    ASSERT_TRUE(spinUntil([&] { return !dashboard->isLoading(); }));
    ASSERT_EQ(browser.opened().size(), 1);
    EXPECT_EQ(browser.opened()[0].toEncoded(),
              fixture.service().baseUrl().toUtf8() + "/login?code=a%20b%26c%3Dd%2Fe%3Ff%23g%25h%2Bi");
    // Decoding once gives the code back unchanged, so nothing was escaped twice.
    EXPECT_EQ(browser.opened()[0].query(QUrl::FullyDecoded), QStringLiteral("code=a b&c=d/e?f#g%h+i"));
    EXPECT_EQ(fixture.state().error(), std::nullopt);
}

TEST(FooterView, DashboardIgnoresTapsWhileWaiting) {
    AppStateFixture fixture;
    // The delay keeps the first request open while the second click arrives.
    fixture.service().script("POST", "/api/v1/account/web-login", FakeReply::slow(std::chrono::milliseconds(200)));
    FooterView footer(fixture.state(), Catppuccin::frappe());
    UrlOpener::Recorder browser;
    QTest::mouseClick(footer.dashboardButton(), Qt::LeftButton);
    QTest::mouseClick(footer.dashboardButton(), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return !footer.dashboardButton()->isLoading(); }));
    EXPECT_EQ(fixture.service().count("POST", "/api/v1/account/web-login"), 1u);
    EXPECT_EQ(browser.opened().size(), 1);
}

TEST(FooterView, DashboardFailureReachesTheBannerEvenWhenTheFooterIsGone) {
    for (const bool closeFirst : {false, true}) {
        AppStateFixture fixture;
        fixture.service().script("POST", "/api/v1/account/web-login", FakeReply::error(503, "down"), -1);
        // Held by pointer so that the second round can destroy the footer while its request is
        // still under way.
        auto footer = std::make_unique<FooterView>(fixture.state(), Catppuccin::frappe());
        UrlOpener::Recorder browser;
        QTest::mouseClick(footer->dashboardButton(), Qt::LeftButton);
        if (closeFirst) {
            footer.reset();
        }
        // Waits on the view model's error and not on the button, which no longer exists in the
        // second round.
        ASSERT_TRUE(spinUntil([&] { return fixture.state().error().has_value(); })) << closeFirst;
        EXPECT_EQ(*fixture.state().error(), QStringLiteral("Server error 503: down"));
        EXPECT_TRUE(browser.opened().isEmpty());
        if (footer) {
            EXPECT_FALSE(footer->dashboardButton()->isLoading());
        }
    }
}

} // namespace
} // namespace pellix
