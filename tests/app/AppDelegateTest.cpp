#include <QDir>
#include <QElapsedTimer>
#include <QPointer>
#include <QSignalSpy>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "app/AppDelegate.h"
#include "app/PopoverWindow.h"
#include "app/SettingsWindow.h"
#include "discovery/PlanDiscovery.h"
#include "discovery/SessionDiscovery.h"
#include "discovery/SkillDiscovery.h"
#include "support/EventLoop.h"
#include "support/gui/AppStateFixture.h"

namespace pellix {
namespace {

using test::spinUntil;

class AppDelegateTest : public ::testing::Test {
protected:
    void SetUp() override {
        AppDelegate::Options options;
        options.appState = m_fixture.options();
        m_delegate = std::make_unique<AppDelegate>(options);
        m_delegate->applicationDidFinishLaunching();
        // The start-up has run its course (and the launch spin has begun) before a test acts.
        ASSERT_TRUE(
            spinUntil([&] { return !state().isLoading() && m_delegate->spin().kind() == VudororuSpin::Kind::launch; }));
    }
    void TearDown() override {
        test::AppStateFixture::finishViewWork();
        m_delegate.reset();
    }

    AppState& state() { return *m_delegate->appState(); }
    AppDelegate& delegate() { return *m_delegate; }

    test::AppStateFixture m_fixture;
    std::unique_ptr<AppDelegate> m_delegate;
};

TEST_F(AppDelegateTest, OpeningThePopoverRescansSessionsPlansAndSkillsInThatOrder) {
    std::vector<std::string> finished;
    QObject::connect(&state().sessionDiscovery(), &SessionDiscovery::scanFinished,
                     [&] { finished.push_back("sessions"); });
    QObject::connect(&state().planDiscovery(), &PlanDiscovery::scanFinished, [&] { finished.push_back("plans"); });
    QObject::connect(&state().skillDiscovery(), &SkillDiscovery::scanFinished, [&] { finished.push_back("skills"); });
    QSignalSpy rescans(&delegate(), &AppDelegate::popoverRescanFinished);

    delegate().togglePopover();
    EXPECT_TRUE(delegate().popover()->isVisible());
    EXPECT_EQ(delegate().popover()->size(), QSize(420, 500));
    ASSERT_TRUE(spinUntil([&] { return rescans.size() == 1; }));
    EXPECT_EQ(finished, (std::vector<std::string>{"sessions", "plans", "skills"}));

    // Closing scans nothing.
    delegate().togglePopover();
    EXPECT_FALSE(delegate().popover()->isVisible());
    test::spinFor(std::chrono::milliseconds(50));
    EXPECT_EQ(finished.size(), 3u);

    delegate().togglePopover();
    EXPECT_TRUE(delegate().popover()->isVisible());
    ASSERT_TRUE(spinUntil([&] { return rescans.size() == 2; }));
    EXPECT_EQ(finished.size(), 6u);
}

TEST_F(AppDelegateTest, TrayClicksCloserThanTheDebounceToggleOnce) {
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
    delegate().windowWillClose(&other);
    EXPECT_EQ(delegate().settingsWindow(), first.data());

    first->close();
    EXPECT_EQ(delegate().settingsWindow(), nullptr);
    ASSERT_TRUE(spinUntil([&] { return first.isNull(); })) << "a closed window is released";

    delegate().openSettings();
    ASSERT_NE(delegate().settingsWindow(), nullptr);
    EXPECT_TRUE(delegate().settingsWindow()->isVisible());
}

TEST_F(AppDelegateTest, QuittingStopsAPushInFlightAndRemovesItsUploadFile) {
    // The service takes the upload and then says nothing.
    m_fixture.service().script("POST", "/api/v1/sessions", test::FakeReply::slow(std::chrono::minutes(5)));
    m_fixture.writeSession(QStringLiteral("quit-1"), QStringLiteral("/home/u/project"), QStringLiteral("Prompt"),
                           1700000000);
    ASSERT_TRUE(test::scanAndWait(state().sessionDiscovery()));
    ASSERT_EQ(state().sessionDiscovery().sessions().size(), 1);
    state().sync().pushSession(state().sessionDiscovery().sessions().front(), {}, std::nullopt, std::nullopt);
    ASSERT_TRUE(spinUntil([&] { return m_fixture.service().count("POST", "/api/v1/sessions") == 1; }));
    EXPECT_EQ(delegate().activePushCount(), 1);
    const QDir temporary(QDir::tempPath());
    const QStringList uploads{QStringLiteral("qx-push-*")};
    EXPECT_EQ(temporary.entryList(uploads, QDir::Files).size(), 1);

    QElapsedTimer quitting;
    quitting.start();
    m_delegate.reset();
    EXPECT_LT(quitting.elapsed(), 3000) << "the push waited for the stall time-out";
    EXPECT_TRUE(temporary.entryList(uploads, QDir::Files).isEmpty());
}

struct SpinCase {
    const char* name;
    // L: launch spin, +: a push starts, -: a push ends
    const char* steps;
    int count;
    VudororuSpin::Kind kind;
    int continuousStarts;
};

class SpinCounterTable : public AppDelegateTest, public ::testing::WithParamInterface<SpinCase> {};

TEST_P(SpinCounterTable, CountsPushesAndSpinsWhileAnyRuns) {
    const SpinCase& c = GetParam();
    SyncService& sync = state().sync();
    const int startsBefore = delegate().spin().continuousStarts();
    for (const char* step = c.steps; *step; ++step) {
        switch (*step) {
        case 'L':
            delegate().spinVudororuIcon();
            break;
        case '+':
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
    if (c.kind == VudororuSpin::Kind::none) {
        EXPECT_EQ(delegate().spin().angle(), 0.0) << "back at rest at once";
    }
}

using Kind = VudororuSpin::Kind;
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
