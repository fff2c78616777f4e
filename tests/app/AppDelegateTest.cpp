/*
 * Drives the whole desktop program without a real desktop: the delegate with its tray icon,
 * popover and settings window runs against a fake service and a fake settings portal. Tests act as
 * a user would, by clicks, keys, tray activations and menu entries, or emit the signals that a
 * push sends, and then read the delegate's windows, icon and counters. Much of the work ends later
 * on the event loop, so a test spins until a state is reached before it checks. The quit tests
 * measure time, since leaving must not wait for a silent service or a stuck scan.
 */
#include <QDBusConnection>
#include <QDir>
#include <QElapsedTimer>
#include <QMenu>
#include <QPointer>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTest>
#include <QThreadPool>
#include <gtest/gtest.h>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "app/AppDelegate.h"
#include "app/PopoverWindow.h"
#include "app/SettingsWindow.h"
#include "discovery/PlanDiscovery.h"
#include "discovery/SessionDiscovery.h"
#include "discovery/SkillDiscovery.h"
#include "support/EventLoop.h"
#include "support/gui/AppStateFixture.h"
#include "support/gui/FakePortal.h"
#include "theme/DesktopColorScheme.h"
#include "theme/Palette.h"
#include "views/popover/FooterButton.h"
#include "views/popover/FooterView.h"
#include "views/popover/HeaderView.h"
#include "views/popover/MenuBarPopover.h"
#include "views/popover/PopoverMainColumn.h"
#include "views/popover/SymbolButton.h"
#include "views/popover/WebLoginButton.h"

namespace pellix {
namespace {

using test::spinUntil;

class AppDelegateTest : public ::testing::Test {
protected:
    void SetUp() override {
        AppDelegate::Options options;
        options.appState = m_fixture.options();
        options.desktopBus = m_portal.client();
        m_delegate = std::make_unique<AppDelegate>(options);
        m_delegate->applicationDidFinishLaunching();
        // The start-up has run its course (and the launch spin has begun) before a test acts.
        ASSERT_TRUE(
            spinUntil([&] { return !state().isLoading() && m_delegate->spin().kind() == VudororuSpin::Kind::launch; }));
    }
    void TearDown() override {
        // View work is ended while the delegate still exists. A test may already have destroyed
        // the delegate itself; the reset below then does nothing.
        test::AppStateFixture::finishViewWork();
        m_delegate.reset();
    }

    // Valid only while m_delegate is set, so a test that resets it must not call this or
    // delegate() afterwards.
    AppState& state() { return *m_delegate->appState(); }
    AppDelegate& delegate() { return *m_delegate; }

    // The desktop prefers dark.
    test::FakePortal m_portal{1u};
    test::AppStateFixture m_fixture;
    // Declared last and so destroyed first, before the portal and the fixture whose options it was
    // built with.
    std::unique_ptr<AppDelegate> m_delegate;
};

TEST_F(AppDelegateTest, OpeningThePopoverRescansSessionsPlansAndSkillsInThatOrder) {
    // Each scan adds its name when it finishes, so the list records the order as well as the
    // number of scans.
    std::vector<std::string> finished;
    QObject::connect(&state().sessionDiscovery(), &SessionDiscovery::scanFinished,
                     [&] { finished.push_back("sessions"); });
    QObject::connect(&state().planDiscovery(), &PlanDiscovery::scanFinished, [&] { finished.push_back("plans"); });
    QObject::connect(&state().skillDiscovery(), &SkillDiscovery::scanFinished, [&] { finished.push_back("skills"); });
    QSignalSpy rescans(&delegate(), &AppDelegate::popoverRescanFinished);

    delegate().togglePopover();
    EXPECT_TRUE(delegate().popover()->isVisible());
    EXPECT_EQ(delegate().popover()->size(), QSize(420, 500));
    // The signal comes once for an opening, after the last of the three scans, so the list is
    // complete when it is read.
    ASSERT_TRUE(spinUntil([&] { return rescans.size() == 1; }));
    EXPECT_EQ(finished, (std::vector<std::string>{"sessions", "plans", "skills"}));

    // Closing scans nothing.
    delegate().togglePopover();
    EXPECT_FALSE(delegate().popover()->isVisible());
    // Nothing signals that a scan did not happen, so the loop runs for a while to let a wrongly
    // started one show itself.
    test::spinFor(std::chrono::milliseconds(50));
    EXPECT_EQ(finished.size(), 3u);

    delegate().togglePopover();
    EXPECT_TRUE(delegate().popover()->isVisible());
    ASSERT_TRUE(spinUntil([&] { return rescans.size() == 2; }));
    EXPECT_EQ(finished.size(), 6u);
}

TEST_F(AppDelegateTest, TrayClicksCloserThanTheDebounceToggleOnce) {
    // A fast double click arrives as two activations. The first opens the popover; if the second
    // counted too, it would close it again. A context activation also leaves the popover as it is.
    delegate().handleTrayActivation(QSystemTrayIcon::Trigger);
    delegate().handleTrayActivation(QSystemTrayIcon::DoubleClick);
    EXPECT_TRUE(delegate().popover()->isVisible());
    delegate().handleTrayActivation(QSystemTrayIcon::Context);
    EXPECT_TRUE(delegate().popover()->isVisible());
}

TEST_F(AppDelegateTest, SettingsWindowOpensOnceIsRaisedAndIsBuiltAfreshAfterClosing) {
    delegate().togglePopover();
    ASSERT_TRUE(delegate().popover()->isVisible());

    // The popover's gear asks through the view model.
    state().requestOpenSettings();
    // Read straight after the request, without spinning: the window is opened and the popover
    // hidden before requestOpenSettings() returns. The QPointer lets the test see later when the
    // window is deleted.
    QPointer<SettingsWindow> first = delegate().settingsWindow();
    ASSERT_TRUE(first);
    EXPECT_FALSE(delegate().popover()->isVisible());
    EXPECT_TRUE(first->isVisible());
    EXPECT_EQ(first->windowTitle(), QStringLiteral("Settings"));
    EXPECT_EQ(first->size(), QSize(480, 520));

    delegate().openSettings();
    EXPECT_EQ(delegate().settingsWindow(), first.data());

    // Another window closing changes nothing.
    QWidget other;
    // The delegate may be told of any closing window and has to compare it with its own before it
    // lets go of the settings window.
    delegate().windowWillClose(&other);
    EXPECT_EQ(delegate().settingsWindow(), first.data());

    first->close();
    // The delegate forgets the window at once, but the object itself is deleted later by the event
    // loop. Between the two the old window still exists and must not be taken for the current one.
    EXPECT_EQ(delegate().settingsWindow(), nullptr);
    ASSERT_TRUE(spinUntil([&] { return first.isNull(); })) << "a closed window is released";

    delegate().openSettings();
    ASSERT_NE(delegate().settingsWindow(), nullptr);
    EXPECT_TRUE(delegate().settingsWindow()->isVisible());
}

// One way the user asks for the settings window; the popover's ways open the popover first.
struct SettingsWayIn {
    const char* name;
    // A plain function pointer, so a way in must be a lambda without captures; all it needs has to
    // be reached through the delegate.
    void (*ask)(AppDelegate& delegate);
};

// The popover is shown first because the clicks and keys are meant for a visible window. The
// reference is good only as long as the popover keeps this column.
PopoverMainColumn& openedPopoverColumn(AppDelegate& delegate) {
    delegate.showPopover();
    return *delegate.popover()->content().mainColumn();
}

// GoogleTest finds this by its name and uses it to print the parameter; without it a failure would
// show the raw bytes of the struct.
void PrintTo(const SettingsWayIn& way, std::ostream* out) {
    *out << way.name;
}

class MinimisedSettingsTable : public AppDelegateTest, public ::testing::WithParamInterface<SettingsWayIn> {};

// Window managers that draw a minimise button whatever the window asks let the user minimise it; without a
// taskbar only these ways bring it back.
TEST_P(MinimisedSettingsTable, BringsTheMinimisedWindowBackInFront) {
    delegate().openSettings();
    QPointer<SettingsWindow> window = delegate().settingsWindow();
    ASSERT_TRUE(window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    // Kept to show that minimising and restoring leave the size alone.
    const QSize size = window->size();
    window->showMinimized();
    ASSERT_TRUE(spinUntil([&] { return window->isMinimized(); }));
    // Another window has the keyboard meanwhile (the offscreen platform does not take it from a minimised one).
    QWidget elsewhere;
    elsewhere.show();
    elsewhere.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&elsewhere));
    ASSERT_FALSE(window->isActiveWindow());

    // An ASSERT that fails inside the way in leaves only that lambda; the checks below still run
    // and report the window's state.
    GetParam().ask(delegate());
    ASSERT_EQ(delegate().settingsWindow(), window.data()) << "the open window, not a second one";
    EXPECT_TRUE(window->isVisible());
    // Two separate questions: whether the window reports itself as minimised, and whether the flag
    // is still left in its state beside others.
    EXPECT_FALSE(window->isMinimized());
    EXPECT_FALSE(window->windowState().testFlag(Qt::WindowMinimized));
    EXPECT_EQ(window->size(), size);
    EXPECT_EQ(window->minimumSize(), window->maximumSize()) << "still of a fixed size";
    EXPECT_TRUE(QTest::qWaitForWindowActive(window)) << "it has the keyboard";
    // Three of the four ways open the popover themselves, so asking for the settings has to hide
    // it again.
    EXPECT_FALSE(delegate().popover()->isVisible());
}

// The last argument turns each `name` into a test name, so names must be unique and made of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    WaysIn, MinimisedSettingsTable,
    ::testing::Values(
        // The menu's entries are pinned by TheTrayMenuOffersThePopoverSettingsAndQuit: Settings is the second.
        SettingsWayIn{"TrayMenu", [](AppDelegate& d) { d.contextMenu()->actions().at(1)->trigger(); }},
        SettingsWayIn{"PopoverKey",
                      [](AppDelegate& d) {
                          PopoverMainColumn& column = openedPopoverColumn(d);
                          // The key binding works only in the active window, so the key must not
                          // be sent before the popover has become active. It goes to the footer,
                          // an inner view, and has to travel up to the window.
                          ASSERT_TRUE(QTest::qWaitForWindowActive(d.popover()));
                          QTest::keyClick(column.footer(), Qt::Key_Comma, Qt::ControlModifier);
                      }},
        SettingsWayIn{"PopoverFooter",
                      [](AppDelegate& d) {
                          QTest::mouseClick(openedPopoverColumn(d).footer()->settingsButton(), Qt::LeftButton);
                      }},
        SettingsWayIn{
            "HeaderGear",
            [](AppDelegate& d) { QTest::mouseClick(openedPopoverColumn(d).header()->gearButton(), Qt::LeftButton); }}),
    [](const ::testing::TestParamInfo<SettingsWayIn>& info) { return std::string(info.param.name); });

TEST_F(AppDelegateTest, QuittingStopsAPushInFlightAndRemovesItsUploadFile) {
    // The service takes the upload and then says nothing.
    m_fixture.service().script("POST", "/api/v1/sessions", test::FakeReply::slow(std::chrono::minutes(5)));
    m_fixture.writeSession(QStringLiteral("quit-1"), QStringLiteral("/home/u/project"), QStringLiteral("Prompt"),
                           1700000000);
    ASSERT_TRUE(test::scanAndWait(state().sessionDiscovery()));
    ASSERT_EQ(state().sessionDiscovery().sessions().size(), 1);
    state().sync().pushSession(state().sessionDiscovery().sessions().front(), {}, std::nullopt, std::nullopt);
    // Once the service has counted the request, the push is waiting for an answer that will not
    // come within the test, so the quit below surely meets it in flight.
    ASSERT_TRUE(spinUntil([&] { return m_fixture.service().count("POST", "/api/v1/sessions") == 1; }));
    EXPECT_EQ(delegate().activePushCount(), 1);
    const QDir temporary(QDir::tempPath());
    // The check below expects exactly one match in the temporary folder, so a file left there by
    // an earlier run would fail it too.
    const QStringList uploads{QStringLiteral("qx-push-*")};
    EXPECT_EQ(temporary.entryList(uploads, QDir::Files).size(), 1);

    QElapsedTimer quitting;
    quitting.start();
    // Destroying the delegate is the quit here. It has to cancel the push, not wait for the reply,
    // and the upload file must be gone by the time the destructor returns.
    m_delegate.reset();
    EXPECT_LT(quitting.elapsed(), 3000) << "the push waited for the stall time-out";
    EXPECT_TRUE(temporary.entryList(uploads, QDir::Files).isEmpty());
}

// The colour a window shows at `at` (its own coordinates) once drawn.
QColor drawnAt(QWidget& window, QPoint at) {
    // grab() draws the widget into an image of its own, so windows lying over it do not matter.
    // The point is used as an image pixel, which matches the widget's coordinates at a device
    // pixel ratio of 1.
    return window.grab().toImage().pixelColor(at);
}

// A point of the popover that only the background covers: the middle of the footer's Quit row, between its
// caption and its key hint.
QPoint popoverBackgroundSpot(const PopoverWindow& popover) {
    const FooterButton* quit = popover.content().mainColumn()->footer()->quitButton();
    // mapTo() needs the popover to be an ancestor of the button; it turns the button's centre into
    // the popover's coordinates, which drawnAt() expects.
    return quit->mapTo(&popover, quit->rect().center());
}

// The ink of the star, read where it is surely inked: inside the top tip of a large drawing.
QColor iconInk(const QIcon& icon) {
    // Halfway across and a sixth of the way down. A changed star shape or a turned icon can move
    // the ink away from this point.
    return icon.pixmap(QSize(90, 90)).toImage().pixelColor(45, 15);
}

TEST_F(AppDelegateTest, TheDesktopsNewColorSchemeRepaintsPopoverSettingsAndIconAtOnce) {
    // The delegate learns the desktop's scheme from the portal some time after it starts, so the
    // test waits for dark before it takes its first colours.
    ASSERT_TRUE(spinUntil([&] { return delegate().colorScheme().colorScheme() == ColorScheme::dark; }));
    // The star is read where it is inked at rest, so the launch spin is ended first: a push that starts and
    // ends takes the icon back to rest.
    emit state().sync().vudororuSpinStart();
    // The start replaces the launch spin and brings the push count to 1; the stop takes it back to
    // 0, which ends the spin and sets the angle to 0.
    emit state().sync().vudororuSpinStop();
    ASSERT_EQ(delegate().spin().kind(), VudororuSpin::Kind::none);
    ASSERT_EQ(delegate().spin().angle(), 0.0);
    // Three steps to have both windows open: the popover opens, opening the settings hides it, and
    // the second toggle shows it again.
    delegate().togglePopover();
    delegate().openSettings();
    delegate().togglePopover();
    PopoverWindow& popover = *delegate().popover();
    QPointer<SettingsWindow> settings = delegate().settingsWindow();
    ASSERT_TRUE(settings && popover.isVisible());
    const AppState::Tab tab = AppState::Tab::plans;
    // Chosen before the scheme changes, so that a popover rebuilt from scratch instead of
    // repainted would lose it and fail below.
    state().setSelectedTab(tab);

    // The ink is the opposite of the scheme: nearly white on a dark desktop, nearly black on a
    // light one. The limits 0.8 and 0.2 leave room for smoothing.
    const QColor frappeInk = iconInk(delegate().statusItem()->icon());
    EXPECT_EQ(drawnAt(popover, popoverBackgroundSpot(popover)), Catppuccin::frappe().bg);
    EXPECT_EQ(drawnAt(*settings, QPoint(2, 2)), Catppuccin::frappe().bg);
    EXPECT_GT(frappeInk.lightnessF(), 0.8);

    m_portal.announceColorScheme(2);
    // The checks follow without spinning the loop, so windows and icon must have taken the new
    // scheme by the time sync() returns.
    ASSERT_TRUE(m_portal.sync());
    EXPECT_TRUE(popover.isVisible());
    EXPECT_EQ(delegate().settingsWindow(), settings.data()) << "the same window, repainted";
    EXPECT_EQ(drawnAt(popover, popoverBackgroundSpot(popover)), Catppuccin::latte().bg);
    EXPECT_EQ(drawnAt(*settings, QPoint(2, 2)), Catppuccin::latte().bg);
    EXPECT_LT(iconInk(delegate().statusItem()->icon()).lightnessF(), 0.2);
    EXPECT_EQ(state().selectedTab(), tab) << "what the popover shows lives on";
    EXPECT_EQ(popover.content().mainColumn()->listTab(), tab);

    // The icon keeps its new ink while it spins.
    emit state().sync().vudororuSpinStart();
    // An angle other than 0 shows that the spin has really moved, so the style is read while the
    // icon is turning.
    ASSERT_TRUE(spinUntil([&] { return delegate().spin().angle() != 0.0; }));
    EXPECT_EQ(delegate().iconStyle(), vudororuStyle(ColorScheme::light));
    emit state().sync().vudororuSpinStop();
}

TEST_F(AppDelegateTest, KeysActWhileThePopoverHasTheKeyboard) {
    delegate().togglePopover();
    PopoverWindow& popover = *delegate().popover();
    // The bindings belong to the window and act only while it is active, so the test waits for the
    // keyboard before it sends a key.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&popover));
    QSignalSpy quits(&state(), &AppState::quitRequested);

    // Keys pressed inside the popover's view reach the window's bindings.
    QWidget* inside = popover.content().mainColumn()->footer();
    // The key only emits quitRequested and does not end the program, so the test can go on and
    // count further requests.
    QTest::keyClick(inside, Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(quits.count(), 1);

    QTest::keyClick(inside, Qt::Key_Comma, Qt::ControlModifier);
    ASSERT_NE(delegate().settingsWindow(), nullptr);
    EXPECT_TRUE(delegate().settingsWindow()->isVisible());
    EXPECT_FALSE(popover.isVisible());
    // Closed again so that it does not hold the keyboard when the popover is reopened.
    delegate().settingsWindow()->close();

    delegate().togglePopover();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&popover));
    QTest::keyClick(popover.content().mainColumn()->footer(), Qt::Key_Escape);
    EXPECT_FALSE(popover.isVisible());
    // Still the one from Ctrl+Q: Escape hides the popover and asks for nothing else.
    EXPECT_EQ(quits.count(), 1);
}

TEST_F(AppDelegateTest, TheTrayMenuOffersThePopoverSettingsAndQuit) {
    QStringList labels;
    for (QAction* action : delegate().contextMenu()->actions()) {
        // Separators are skipped here but not by the "TrayMenu" way in, which takes the action at
        // index 1. A separator put before Settings would pass this test and break that one.
        if (!action->isSeparator()) {
            labels << action->text();
        }
    }
    ASSERT_EQ(labels, (QStringList{"Open CorvanePellix", "Settings", "Quit"}));
    QSignalSpy quits(&state(), &AppState::quitRequested);
    // Quit has to be the very last action, with no separator after it.
    delegate().contextMenu()->actions().constLast()->trigger();
    EXPECT_EQ(quits.count(), 1);
}

TEST(AppDelegateQuit, EndsAtOnceWhileCallsWaitOnASilentService) {
    test::AppStateFixture fixture;
    // The start-up's account fetch, the update check, an item change and a web login: none is ever answered.
    const auto silent = test::FakeReply::slow(std::chrono::minutes(5));
    for (const auto& [method, path] :
         std::vector<std::pair<std::string, std::string>>{{"GET", "/api/v1/account/me"},
                                                          {"GET", "/api/v1/version"},
                                                          {"PATCH", "/api/v1/sessions/s1"},
                                                          {"POST", "/api/v1/account/web-login"}}) {
        fixture.service().script(method, path, silent, -1);
    }
    AppDelegate::Options options;
    options.appState = fixture.options();
    options.desktopBus = QDBusConnection(QString()); // no portal: the desktop's own bus is never asked
    auto delegate = std::make_unique<AppDelegate>(options);
    delegate->applicationDidFinishLaunching();
    AppState& state = *delegate->appState();
    // Sends the PATCH that is scripted above to stay unanswered.
    state.sync().updateTitle(QStringLiteral("s1"), QStringLiteral("New title"), SyncItemType::session);
    {
        // The row that started the web login is gone long before the quit.
        WebLoginButton row(state, Catppuccin::frappe());
        QTest::mouseClick(&row, Qt::LeftButton);
        ASSERT_TRUE(row.isLoading());
    }
    // All four calls must have reached the service before the quit starts; otherwise one that was
    // never sent would make the quit look faster than it is.
    ASSERT_TRUE(spinUntil([&] {
        const test::FakeService& service = fixture.service();
        return service.count("GET", "/api/v1/account/me") == 1 && service.count("GET", "/api/v1/version") == 1 &&
               service.count("PATCH", "/api/v1/sessions/s1") == 1 &&
               service.count("POST", "/api/v1/account/web-login") == 1;
    }));

    QElapsedTimer quitting;
    quitting.start();
    // True means that everything ended within the grace. The time is read only after the delegate
    // is destroyed as well, so a destructor that waits for a reply would break the limit.
    EXPECT_TRUE(delegate->prepareToQuit()) << "some task outlived the grace";
    delegate.reset();
    EXPECT_LT(quitting.elapsed(), 2000);
}

// A scan stuck on a stalled disk runs on Qt's shared pool; the quit reports it instead of waiting for it, so
// the program ends without the wait the application's end would make.
TEST(AppDelegateQuit, ReportsAScanThatOutlivesTheGrace) {
    test::AppStateFixture fixture;
    AppDelegate::Options options;
    options.appState = fixture.options();
    options.desktopBus = QDBusConnection(QString());
    auto delegate = std::make_unique<AppDelegate>(options);
    delegate->applicationDidFinishLaunching();
    // Starts with no permits, so the job below holds a thread of the shared pool until release()
    // is called.
    QSemaphore stalled;
    QThreadPool::globalInstance()->start([&stalled] { stalled.acquire(); });

    QElapsedTimer quitting;
    quitting.start();
    // The job cannot end yet, so the answer has to be false, and it has to come after a bounded
    // wait.
    EXPECT_FALSE(delegate->prepareToQuit());
    EXPECT_LT(quitting.elapsed(), 2000);
    // The release must come before waitForDone(), which would otherwise wait forever. The wait
    // itself is needed because the job refers to the local semaphore, which must outlive it.
    stalled.release();
    QThreadPool::globalInstance()->waitForDone();
}

struct SpinCase {
    const char* name;
    // L: launch spin, +: a push starts, -: a push ends
    const char* steps;
    // Pushes still running after the last step; it does not go below 0.
    int count;
    VudororuSpin::Kind kind;
    // How often a continuous spin began during the steps, which is not the number of pushes: "+++"
    // gives 1.
    int continuousStarts;
};

class SpinCounterTable : public AppDelegateTest, public ::testing::WithParamInterface<SpinCase> {};

TEST_P(SpinCounterTable, CountsPushesAndSpinsWhileAnyRuns) {
    const SpinCase& c = GetParam();
    SyncService& sync = state().sync();
    // The counter keeps growing over the delegate's life, so the difference is compared. SetUp()
    // leaves a launch spin running, and every row starts from it; a lone "-" therefore ends that
    // spin and leaves none.
    const int startsBefore = delegate().spin().continuousStarts();
    for (const char* step = c.steps; *step; ++step) {
        switch (*step) {
        case 'L':
            delegate().spinVudororuIcon();
            break;
        case '+':
            // Emitted on the sync service just as a push would do, so the counting is tested
            // without any upload.
            emit sync.vudororuSpinStart();
            break;
        case '-':
            emit sync.vudororuSpinStop();
            break;
        }
    }
    EXPECT_EQ(delegate().activePushCount(), c.count);
    EXPECT_EQ(delegate().spin().kind(), c.kind);
    EXPECT_EQ(delegate().spin().continuousStarts() - startsBefore, c.continuousStarts);
    // There is no winding down: the angle is 0 as soon as the last push ends, without the event
    // loop running in between.
    if (c.kind == VudororuSpin::Kind::none) {
        EXPECT_EQ(delegate().spin().angle(), 0.0) << "back at rest at once";
    }
}

using Kind = VudororuSpin::Kind;
// In "+---+" the count goes 1, 0, 0, 0, 1, and a continuous spin begins at the first and at the
// last step, hence 2 starts. Without the stop at 0 the count would end at -1. In "++-" one push is
// still running, so the spin goes on.
INSTANTIATE_TEST_SUITE_P(Steps, SpinCounterTable,
                         ::testing::Values(SpinCase{"TwoStartOneEnds", "++-", 1, Kind::continuous, 1},
                                           SpinCase{"BothEnd", "++--", 0, Kind::none, 1},
                                           SpinCase{"StopAtZeroStaysAtZero", "-", 0, Kind::none, 0},
                                           SpinCase{"StopAtZeroRemovesTheLaunchSpin", "L-", 0, Kind::none, 0},
                                           SpinCase{"StartReplacesTheLaunchSpin", "L+", 1, Kind::continuous, 1},
                                           SpinCase{"StartWhileSpinningDoesNotRestart", "+++", 3, Kind::continuous, 1},
                                           SpinCase{"ExtraStopsDoNotGoNegative", "+---+", 1, Kind::continuous, 2},
                                           SpinCase{"LaunchAloneRuns", "L", 0, Kind::launch, 0}),
                         [](const ::testing::TestParamInfo<SpinCase>& info) { return std::string(info.param.name); });

} // namespace
} // namespace pellix
