/*
 * Drives the sync strip of the popover with mouse clicks against a fake service and compares what
 * it shows with the application state. A fixture writes two sessions and scans them, a view is
 * built on the resulting AppState, and clicks then change the configuration or start sync passes.
 * Passes run asynchronously, so the tests spin the event loop until a condition holds, or for a
 * short fixed time to show that nothing started. Faults are scripted in the fake service or
 * written to the settings file, and time moves on a clock that the tests advance by hand.
 */
#include <QTest>
#include <functional>
#include <gtest/gtest.h>
#include <limits>

#include "../../support/EventLoop.h"
#include "settings/ConfigService.h"
#include "support/gui/AppStateFixture.h"
#include "theme/Palette.h"
#include "views/kit/ToggleSwitch.h"
#include "views/popover/SyncStatusView.h"

namespace pellix {
namespace {

using namespace std::chrono_literals;
using test::AppStateFixture;
using test::FakeReply;
using test::SignalCounter;

// The same path takes pushes by POST and hands out the session list by GET, so the faults below
// choose between the two by method.
const std::string kSessionPush = "/api/v1/sessions";

// A failed ASSERT in this helper leaves the helper and not the test that called it. The click
// lands in the widget's centre, so the widget needs its final size first.
void click(QWidget* widget) {
    ASSERT_NE(widget, nullptr);
    QTest::mouseClick(widget, Qt::LeftButton, {}, QPoint(widget->width() / 2, widget->height() / 2));
}

// A tap on the line, and the end of the height change it starts.
void tapLine(SyncStatusView& view) {
    click(view.line());
    ASSERT_TRUE(test::spinUntil([&] { return !view.isAnimating(); }));
}

// Two local sessions in two projects, read into the view model.
struct StatusFixture {
    AppStateFixture fixture;
    QStringList projects;

    // With no settings given no file is written, and the tests then find "all projects" switched
    // on.
    explicit StatusFixture(const QByteArray& settings = {}) {
        if (!settings.isEmpty()) {
            fixture.writeSettings(settings);
        }
        fixture.writeSession("0f6c3a8e-1111-4222-8333-944445555666", "/home/me/projects/alpha", "Deploy", 1.7e9);
        fixture.writeSession("1f6c3a8e-1111-4222-8333-944445555666", "/home/me/projects/beta", "Test", 1.7e9);
        EXPECT_TRUE(fixture.scanAll());
        // Tests pick projects by index from this list, so they do not depend on how the names are
        // formed from the paths. The size check is an EXPECT because gtest's ASSERT macros cannot
        // be used in a constructor.
        projects = state().availableProjects();
        EXPECT_EQ(projects.size(), 2);
    }
    AppState& state() { return fixture.state(); }
};

// The strip at the popover's width, shown.
struct ShownStatus : SyncStatusView {
    // Showing the view matters for the timing checks: a hidden view reports no next refresh.
    explicit ShownStatus(AppState& state) : SyncStatusView(state, Catppuccin::frappe()) {
        resize(420, 300);
        show();
    }
};

TEST(SyncStatusViewTest, CountdownWinsOverSyncingThenSyncingThenLastSync) {
    StatusFixture f;
    AppState& state = f.state();
    // The push waits out a 60 s rate limit on the hand-moved clock, then its retry answers slowly.
    f.fixture.service().script("POST", kSessionPush, FakeReply::rateLimited("60"), 1);
    // The slow answer leaves a window of 300 ms in which "Syncing..." can be observed before the
    // pass ends.
    f.fixture.service().script("POST", kSessionPush, FakeReply::slow(300ms), -1);
    ShownStatus view(state);
    double offset = 0;
    // The view gets its own time, shifted by offset, because advancing the shared clock would also
    // end the rate-limit wait. The lambda reads offset by reference, so a test step sets it and
    // calls refreshTimes() to make the text follow.
    view.setNow([&] { return f.fixture.clock().now().addMSecs(qint64(offset * 1000)); });
    EXPECT_EQ(view.stateText(), QStringLiteral("Auto-sync: OFF"));
    EXPECT_FALSE(view.lastSyncText());

    state.sync().performAutoSync(false);
    ASSERT_TRUE(test::spinUntil([&] { return state.sync().rateLimitedUntil().has_value(); }));
    // The pass still counts as syncing while it waits, which is what makes the countdown's
    // precedence over "Syncing..." visible here.
    EXPECT_TRUE(state.sync().isSyncing());
    offset = 18.8; // 41.2 s left
    view.refreshTimes();
    EXPECT_EQ(view.stateText(), QStringLiteral("Rate limited, 42s..."));
    ASSERT_TRUE(view.nextRefreshMs().has_value());
    EXPECT_NEAR(*view.nextRefreshMs(), 1000, 100); // the countdown moves every second
    EXPECT_FALSE(view.isSpinnerShown());
    EXPECT_FALSE(view.isSyncNowShown());
    // This is 15 s past the end of the 60 s limit, and the countdown stops at 0 instead of going
    // negative.
    offset = 75;
    view.refreshTimes();
    EXPECT_EQ(view.stateText(), QStringLiteral("Rate limited, 0s..."));

    offset = 0;
    ASSERT_TRUE(f.fixture.clock().waitForSleepers(1)); // the wait has begun, so moving the clock ends it
    // One second more than the 60 s limit, so the wait is surely over.
    f.fixture.clock().advance(Clock::Seconds(61));
    ASSERT_TRUE(test::spinUntil([&] { return view.stateText() == QStringLiteral("Syncing..."); }));
    EXPECT_TRUE(view.isSpinnerShown());
    EXPECT_FALSE(view.isSyncNowShown());

    ASSERT_TRUE(test::spinUntil([&] { return !state.sync().isSyncing(); }, 10s));
    EXPECT_EQ(view.stateText(), QStringLiteral("Auto-sync: OFF"));
    EXPECT_TRUE(view.isSyncNowShown());
    EXPECT_EQ(view.lastSyncText(), QStringLiteral("Last: just now"));
    offset = 300;
    view.refreshTimes();
    EXPECT_EQ(view.lastSyncText(), QStringLiteral("Last: 5m ago"));
    // The next refresh comes when the text turns to "6m ago", not a second later.
    ASSERT_TRUE(view.nextRefreshMs().has_value());
    // The part of the current minute already gone is age % 60000 ms. With an age of 301000 ms that
    // is 1000, so the text is due to change in 59000 ms.
    const qint64 age = state.sync().lastSyncTime()->msecsTo(f.fixture.clock().now().addMSecs(300 * 1000));
    // A coarse timer may move by up to 5 %.
    EXPECT_NEAR(*view.nextRefreshMs(), 60 * 1000 - age % (60 * 1000), 3000);
    // A hidden view has no text to keep current, so it must not ask for another refresh.
    view.hide();
    EXPECT_FALSE(view.nextRefreshMs().has_value());
}

TEST(SyncStatusViewTest, CountdownSecondsStayDefined) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double seconds;
        std::optional<qint64> shown;
    };
    // Fractions round up and negative values become 0, but minus infinity has no value, like the
    // other non-finite inputs. The literal 9223372036854775807.0 is stored as 2^63, one more than
    // qint64 can hold, and converting it would be undefined behaviour. The next lower double, 2^63
    // - 1024, fits and comes back unchanged.
    const Case cases[] = {
        {41.2, 42},
        {42.0, 42},
        {0.001, 1},
        {0, 0},
        {-3.5, 0},
        {-inf, std::nullopt},
        {nan, std::nullopt},
        {inf, std::nullopt},
        {1e300, std::nullopt},
        {9223372036854775807.0, std::nullopt},
        {9223372036854774784.0, 9223372036854774784LL},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SyncStatusView::countdownSeconds(c.seconds), c.shown) << c.seconds;
    }
}

TEST(SyncStatusViewTest, SummaryCountsStoredNamesAgainstAvailableProjects) {
    StatusFixture f("[sync]\nsync_all = false\nsync_projects = [\"gone\"]\n");
    AppState& state = f.state();
    state.config().setSyncProjects({f.projects[0], f.projects[1], QStringLiteral("gone")});
    SyncStatusView view(state, Catppuccin::latte());
    view.resize(420, 300);
    view.show();
    // The first number counts stored names, including one that matches no project, so it can
    // exceed the second: 3 stored, 2 available.
    EXPECT_EQ(view.summaryText(), QStringLiteral("3/2"));
    EXPECT_TRUE(view.isChevronShown());

    tapLine(view);
    ASSERT_TRUE(view.isExpanded());
    EXPECT_FALSE(view.allProjectsRow()->isOn());
    ASSERT_NE(view.projectRow(f.projects[0]), nullptr);
    EXPECT_TRUE(view.projectRow(f.projects[0])->isOn());
    EXPECT_TRUE(view.projectRow(f.projects[1])->isOn());
    // A stored name without an available project counts in the summary but gets no row.
    EXPECT_EQ(view.projectRow(QStringLiteral("gone")), nullptr);

    tapLine(view);
    EXPECT_FALSE(view.isExpanded());
}

TEST(SyncStatusViewTest, ChoosingProjectsWritesTheListAndStartsPassesOnlyWhenAutoSyncIsIdle) {
    StatusFixture f("[sync]\nsync_all = false\n");
    AppState& state = f.state();
    const QString alpha = f.projects[0];
    const QString beta = f.projects[1];
    state.config().setSyncProjects({alpha, beta, alpha});
    // The counter watches changes of the syncing state, so a pass adds to it when it starts and
    // again when it ends. Later checks therefore ask for at least 1, not exactly 1.
    SignalCounter passes(&state.sync(), &SyncService::isSyncingChanged);
    ShownStatus view(state);
    tapLine(view);

    // Unchecking a name stored twice removes both.
    click(view.projectRow(alpha));
    EXPECT_EQ(state.config().syncProjects(), QStringList({beta}));
    EXPECT_FALSE(view.projectRow(alpha)->isOn());
    EXPECT_EQ(view.summaryText(), QStringLiteral("1/2"));
    // Checking with automatic sync off starts no pass.
    click(view.projectRow(alpha));
    // Checking a project appends its name, so alpha now stands after beta and is stored once.
    EXPECT_EQ(state.config().syncProjects(), QStringList({beta, alpha}));
    // Zero passes proves little straight after the click; the short spin gives a wrongly started
    // pass time to show itself.
    test::spinFor(20ms);
    EXPECT_EQ(passes.count(), 0);
    EXPECT_FALSE(state.config().syncAll());

    state.sync().setAutoSyncEnabled(true);
    EXPECT_EQ(view.stateText(), QStringLiteral("Auto-sync: ON"));
    click(view.projectRow(alpha)); // off: no pass
    test::spinFor(20ms);
    EXPECT_EQ(passes.count(), 0);
    click(view.projectRow(alpha)); // on, automatic sync on and idle: a pass
    ASSERT_TRUE(test::spinUntil([&] { return passes.count() >= 1; }));
    // Let the pass finish before the view and the fixture are destroyed.
    ASSERT_TRUE(test::spinUntil([&] { return !state.sync().isSyncing(); }, 10s));
}

TEST(SyncStatusViewTest, AllProjectsOnShowsOnlyItsRowAndNoSummary) {
    StatusFixture f;
    AppState& state = f.state();
    SignalCounter passes(&state.sync(), &SyncService::isSyncingChanged);
    ShownStatus view(state);
    // With all projects chosen there is no selection to count, so the summary is absent rather
    // than "2/2".
    EXPECT_FALSE(view.summaryText());
    tapLine(view);
    ASSERT_TRUE(view.isExpanded());
    EXPECT_TRUE(view.allProjectsRow()->isOn());
    EXPECT_EQ(view.projectRow(f.projects[0]), nullptr);

    // Off shows the rows and starts nothing; on again with automatic sync off starts nothing either.
    click(view.allProjectsRow());
    EXPECT_FALSE(state.config().syncAll());
    ASSERT_NE(view.projectRow(f.projects[0]), nullptr);
    // Switching "all projects" off does not select the projects one by one: the stored list is
    // empty, hence 0 of 2.
    EXPECT_EQ(view.summaryText(), QStringLiteral("0/2"));
    click(view.allProjectsRow());
    EXPECT_TRUE(state.config().syncAll());
    EXPECT_EQ(view.projectRow(f.projects[0]), nullptr);
    test::spinFor(20ms);
    EXPECT_EQ(passes.count(), 0);
}

TEST(SyncStatusViewTest, SyncNowStartsAPassWithAutoSyncOff) {
    StatusFixture f;
    AppState& state = f.state();
    SignalCounter passes(&state.sync(), &SyncService::isSyncingChanged);
    ShownStatus view(state);
    ASSERT_FALSE(state.sync().autoSyncEnabled());
    click(view.syncNowButton());
    EXPECT_FALSE(view.isExpanded()); // the control's tap does not open the list
    ASSERT_TRUE(test::spinUntil([&] { return passes.count() >= 1; }));
    ASSERT_TRUE(test::spinUntil([&] { return !state.sync().isSyncing(); }, 10s));
    EXPECT_TRUE(view.lastSyncText().has_value());
}

// A pass that cannot fetch the service's lists stays silent, unless the user asked for it with Sync now: then the
// banner says why, as it does for a push. The last sync time stays as it was.
TEST(SyncStatusViewTest, SyncNowThatCannotFetchTheListsSaysWhyInTheBanner) {
    struct Case {
        const char* name;
        std::function<void(AppStateFixture&)> fault;
        QString banner; // empty: any text after the prefix
    };
    const Case cases[] = {
        {"service stopped",
         [](AppStateFixture& fixture) {
             // The new file alone does not redirect the running configuration; reload() makes it
             // take the server address on which the test expects no answer.
             fixture.home().write(".qx/config.toml", "[global]\nserver = \"http://127.0.0.1:1\"\n");
             fixture.state().config().reload();
         },
         {}},
        {"session list refused",
         [](AppStateFixture& fixture) {
             fixture.service().script("GET", kSessionPush, FakeReply::error(500, "lists are down"), -1);
         },
         QStringLiteral("Sync failed: Server error 500: lists are down")},
        {"plan list rate limited",
         [](AppStateFixture& fixture) {
             fixture.service().script("GET", "/api/v1/plans", FakeReply::rateLimited("30"), -1);
         },
         QStringLiteral("Sync failed: Rate limited, retry after 30s")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StatusFixture f;
        AppState& state = f.state();
        ShownStatus view(state);
        c.fault(f.fixture);

        // The automatic pass meets the same fault first and must leave the banner empty, so the
        // error seen later can come only from the click.
        ASSERT_TRUE(AppStateFixture::finish(state.sync().performAutoSync(false)));
        EXPECT_FALSE(state.error().has_value());

        click(view.syncNowButton());
        ASSERT_TRUE(test::spinUntil([&] { return state.error().has_value(); }, 10s));
        // The text of a refused connection is not fixed by the test, so here just the prefix and
        // the presence of some text after it are checked.
        if (c.banner.isEmpty()) {
            EXPECT_TRUE(state.error()->startsWith(QStringLiteral("Sync failed: ")));
            EXPECT_GT(state.error()->size(), QStringLiteral("Sync failed: ").size());
        } else {
            EXPECT_EQ(state.error(), c.banner);
        }
        EXPECT_FALSE(view.lastSyncText().has_value());
    }
}

TEST(SyncStatusViewTest, ASyncFailedBannerGoesOnceALaterPassSucceeds) {
    struct Case {
        const char* name;
        std::function<void(AppStateFixture&)> fault;
        bool laterPassFromSyncNow;          // else an automatic pass
        std::optional<QString> otherBanner; // put up after the failure, in its place
        std::optional<QString> bannerAfter;
    };
    const auto serviceDown = [](AppStateFixture& fixture) {
        // The fault is scripted for one request, so the first pass fails and the later one gets
        // its list.
        fixture.service().script("GET", kSessionPush, FakeReply::error(503, "service is down"), 1);
    };
    // Here the service works, but the pass cannot log in until resumeLoginOnDemand() is called
    // below.
    const auto loginHeld = [](AppStateFixture& fixture) { fixture.state().sync().holdLoginOnDemand(); };
    const QString pushFailed = QStringLiteral("Push failed: Server error 500: no room");
    const Case cases[] = {
        {"Sync now again", serviceDown, true, std::nullopt, std::nullopt},
        {"an automatic pass", serviceDown, false, std::nullopt, std::nullopt},
        {"a banner of another kind stays", serviceDown, true, pushFailed, pushFailed},
        {"the login was held", loginHeld, false, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StatusFixture f;
        AppState& state = f.state();
        ShownStatus view(state);
        c.fault(f.fixture);

        click(view.syncNowButton());
        ASSERT_TRUE(test::spinUntil([&] { return state.error().has_value(); }, 10s));
        // The error can appear while the pass is still running; the later pass must not overlap
        // with it.
        ASSERT_TRUE(test::spinUntil([&] { return !state.sync().isSyncing(); }, 10s));
        if (c.otherBanner) {
            state.setError(*c.otherBanner);
        }
        state.sync().resumeLoginOnDemand();

        if (c.laterPassFromSyncNow) {
            click(view.syncNowButton());
            // Success is awaited through the last sync time, because the banner is no signal when
            // another kind of error is meant to stay.
            ASSERT_TRUE(test::spinUntil([&] { return view.lastSyncText().has_value(); }, 10s));
        } else {
            ASSERT_TRUE(AppStateFixture::finish(state.sync().performAutoSync(false)));
        }
        EXPECT_EQ(state.error(), c.bannerAfter);
    }
}

TEST(SyncStatusViewTest, SwitchWritesAutoSync) {
    StatusFixture f;
    AppState& state = f.state();
    ShownStatus view(state);
    click(view.autoSyncSwitch());
    EXPECT_TRUE(state.sync().autoSyncEnabled());
    EXPECT_TRUE(view.autoSyncSwitch()->isChecked());
    // The switch handles its own click, which must not also count as a tap on the line.
    EXPECT_FALSE(view.isExpanded());
    click(view.autoSyncSwitch());
    EXPECT_FALSE(state.sync().autoSyncEnabled());
}

TEST(SyncStatusViewTest, NoProjectsNoChevronAndTheLineStaysClosed) {
    AppStateFixture fixture;
    // With sync_all off the summary is shown, so the case without projects reads "0/0" instead of
    // having no text.
    fixture.writeSettings("[sync]\nsync_all = false\n");
    ShownStatus view(fixture.state());
    EXPECT_FALSE(view.isChevronShown());
    EXPECT_EQ(view.summaryText(), QStringLiteral("0/0"));
    tapLine(view);
    EXPECT_FALSE(view.isExpanded());
}

TEST(SyncStatusViewTest, FailedWriteOfTheChoiceReachesTheErrorBanner) {
    StatusFixture f;
    AppState& state = f.state();
    ShownStatus view(state);
    tapLine(view);
    // A settings file that is no UTF-8 text cannot be edited without losing the user's other settings.
    f.fixture.home().write(QStringLiteral(".qx/config.toml"), QByteArray("[sync]\nsync_all = \xff\xfe\n"));
    click(view.allProjectsRow());
    EXPECT_FALSE(state.config().syncAll()); // the choice holds for this run
    ASSERT_TRUE(state.error().has_value());
    EXPECT_FALSE(state.error()->isEmpty());
    // Clearing the banner makes the next check prove that the second failed write reports an error
    // of its own.
    state.setError(std::nullopt);
    click(view.projectRow(f.projects[0]));
    EXPECT_EQ(state.config().syncProjects(), QStringList({f.projects[0]}));
    EXPECT_TRUE(state.error().has_value());
}

} // namespace
} // namespace pellix
