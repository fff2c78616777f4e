/*
 * Drives the popover from onboarding to its main column and checks that widgets and `AppState`
 * stay in step. Clicks and setters change the state, the popover replaces or updates its parts in
 * answer, and the tests read both sides. Work that reaches the key file or the fixture's service
 * finishes later and is awaited with `spinUntil`. Tab changes and the error banner take effect
 * within the call and are checked straight away.
 */
#include <QEnterEvent>
#include <QTest>
#include <gtest/gtest.h>

#include "api/AuthService.h"
#include "support/EventLoop.h"
#include "support/gui/AppStateFixture.h"
#include "theme/Palette.h"
#include "views/kit/ElidedLabel.h"
#include "views/popover/ErrorBanner.h"
#include "views/popover/HeaderView.h"
#include "views/popover/MenuBarPopover.h"
#include "views/popover/OnboardingView.h"
#include "views/popover/PopoverMainColumn.h"
#include "views/popover/StorageUsageBar.h"
#include "views/popover/SymbolButton.h"
#include "views/popover/TabBar.h"
#include "views/popover/TabButton.h"

namespace pellix {
namespace {

using test::AppStateFixture;
using test::spinUntil;
using Tab = AppState::Tab;
using Sort = AppState::SortOrder;

// Without a key and a token the popover starts on onboarding; with the default setup it starts on
// the main column. The choice is made when the popover is built, so the fixture has to be set up
// first.
AppStateFixture::Setup withoutIdentity() {
    AppStateFixture::Setup setup;
    setup.withKey = false;
    setup.withToken = false;
    return setup;
}

TEST(MenuBarPopover, OnboardingCreatesTheKeyAndTheMainColumnTakesOver) {
    AppStateFixture fixture(withoutIdentity());
    MenuBarPopover popover(fixture.state(), Catppuccin::frappe());
    popover.show();
    // The two views exclude each other: the one that is not on show does not exist, so its
    // accessor gives null.
    ASSERT_NE(popover.onboarding(), nullptr);
    ASSERT_EQ(popover.mainColumn(), nullptr);

    // The storage bar comes with the account: one that came later would push the strip and the tabs down under
    // the user's next click.
    std::optional<bool> storageWithAccount;
    // Records only the first signal that comes with an account. The optional stays empty until
    // then and is never overwritten, so a storage value arriving with a later signal cannot hide
    // that it was missing at first. Using the popover as context ends the connection with it.
    QObject::connect(&fixture.state(), &AppState::accountChanged, &popover, [&] {
        if (!storageWithAccount && fixture.state().account()) {
            storageWithAccount = fixture.state().storageUsage().has_value();
        }
    });
    QTest::mouseClick(popover.onboarding()->getStartedButton(), Qt::LeftButton);
    // The view is working as soon as the click returns, while the key and the registration still
    // lie ahead in the event loop.
    EXPECT_TRUE(popover.onboarding()->isWorking());
    // The main column arrives first and the account may follow later, so each has its own wait.
    ASSERT_TRUE(spinUntil([&] { return popover.mainColumn() != nullptr; }));
    EXPECT_EQ(popover.onboarding(), nullptr);
    ASSERT_TRUE(spinUntil([&] { return fixture.state().account().has_value(); }));
    // Comparing the optional with `true` fails in both bad cases: when no account was ever
    // signalled, and when it came without storage usage.
    EXPECT_EQ(storageWithAccount, true);
    EXPECT_EQ(popover.mainColumn()->header()->shownAccountText(), HeaderView::accountText(fixture.state().account()));
    ASSERT_NE(popover.mainColumn()->header()->storageBar(), nullptr);
    EXPECT_TRUE(popover.mainColumn()->header()->storageBar()->isVisible());
    EXPECT_EQ(fixture.state().error(), std::nullopt);
}

// Onboarding is over once the key exists, so a failure in the later registration can no longer
// appear there. It has to travel through the state's error to the banner of the main column.
TEST(MenuBarPopover, FailureAfterTheKeyStepReachesTheBanner) {
    AppStateFixture fixture(withoutIdentity());
    fixture.service().script("POST", "/api/v1/account/register", test::FakeReply::error(500, "register broke"));
    // As at the program's start: the start-up has run (with no key, it only scans) before the user onboards,
    // so the main column that the new key brings in starts no login of its own.
    ASSERT_TRUE(fixture.finish(fixture.state().load()));
    MenuBarPopover popover(fixture.state(), Catppuccin::frappe());
    popover.show();

    QTest::mouseClick(popover.onboarding()->getStartedButton(), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return fixture.state().error().has_value(); }));
    // The text joins the status and the message of the scripted reply, which shows that the
    // service's own words reach the user.
    EXPECT_EQ(*fixture.state().error(), QStringLiteral("Server error 500: register broke"));
    // The column and its banner are awaited together, because the error can be set in the state
    // before the widgets that show it exist.
    ASSERT_TRUE(spinUntil([&] { return popover.mainColumn() && popover.mainColumn()->errorBanner(); }));
    EXPECT_EQ(popover.mainColumn()->errorBanner()->messageLabel()->text(), *fixture.state().error());
}

TEST(MenuBarPopover, UnreadableKeyFileKeepsOnboardingWithItsError) {
    AppStateFixture fixture(withoutIdentity());
    // The file exists but holds no key, so the key step fails before an account can be registered.
    fixture.home().write(QStringLiteral(".qx/private.key"), "not a key\n");
    MenuBarPopover popover(fixture.state(), Catppuccin::frappe());
    popover.show();
    OnboardingView* onboarding = popover.onboarding();
    ASSERT_NE(onboarding, nullptr);

    QTest::mouseClick(onboarding->getStartedButton(), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return !onboarding->isWorking(); }));
    // The same object must still be there: the view is kept with its error, not replaced by a
    // fresh one that would have lost it.
    EXPECT_EQ(popover.onboarding(), onboarding);
    EXPECT_EQ(onboarding->errorText(), QStringLiteral("No Ed25519 key found."));
    EXPECT_FALSE(onboarding->errorLabel()->isHidden());
    EXPECT_FALSE(onboarding->getStartedButton()->isHidden());
    // The failure is local, so no registration request may have left.
    EXPECT_EQ(fixture.service().count("POST", "/api/v1/account/register"), 0u);

    // A second try clears the old text at once.
    QTest::mouseClick(onboarding->getStartedButton(), Qt::LeftButton);
    EXPECT_EQ(onboarding->errorText(), std::nullopt);
    EXPECT_TRUE(onboarding->getStartedButton()->isHidden());
    // Lets the second try finish before the popover and the fixture go out of scope with work
    // still running.
    ASSERT_TRUE(spinUntil([&] { return !onboarding->isWorking(); }));
}

// The load belongs to showing, not to building: the popover is constructed first with no account
// request, then shown, and exactly one request follows.
TEST(MenuBarPopover, ShowingTheMainColumnStartsTheLoad) {
    AppStateFixture fixture;
    fixture.service().setUsage({{"used_bytes", 10}, {"used", "10 B"}, {"limit_bytes", 100}, {"limit", "100 B"}});
    MenuBarPopover popover(fixture.state(), Catppuccin::frappe());
    ASSERT_NE(popover.mainColumn(), nullptr);
    EXPECT_EQ(fixture.service().count("GET", "/api/v1/account/me"), 0u);
    popover.show();
    // The account can be known while the rest is still loading. Waiting for both makes the request
    // count final and gives the storage bar time to appear.
    ASSERT_TRUE(spinUntil([&] { return fixture.state().account().has_value() && !fixture.state().isLoading(); }));
    EXPECT_EQ(fixture.service().count("GET", "/api/v1/account/me"), 1u);
    EXPECT_NE(popover.mainColumn()->header()->storageBar(), nullptr);
}

// One change of tab with the sort order before and after it. `resets` tells whether the list is
// rebuilt and the narrowing choices are dropped, and `name` becomes the ending of the test's name.
struct TabChange {
    const char* name;
    Tab from;
    Tab to;
    Sort chosen; // what the user picked before the change
    bool resets;
    Sort after;
};

class TabReset : public ::testing::TestWithParam<TabChange> {};

TEST_P(TabReset, FollowsTheRules) {
    const TabChange& change = GetParam();
    AppStateFixture fixture;
    AppState& state = fixture.state();
    // The starting tab is chosen before the popover is built, so `listBefore` is the list of that
    // tab and not the result of an earlier change.
    state.setSelectedTab(change.from);
    MenuBarPopover popover(state, Catppuccin::frappe());
    PopoverMainColumn* column = popover.mainColumn();
    ASSERT_NE(column, nullptr);
    QWidget* listBefore = column->list();

    // Everything a reset could clear is set after the popover exists, so a value that is gone
    // afterwards was cleared by the click.
    state.setSearchText(QStringLiteral("query"));
    state.setSyncFilter(AppState::SyncFilter::unpushed);
    state.setSelectedProject(QStringLiteral("proj"));
    state.setSelectedBranch(QStringLiteral("main"));
    state.setSortOrder(change.chosen);
    state.setExpandedItemID(QStringLiteral("claude:one"));
    state.setSessionDisplayLimit(150);
    state.setPlanDisplayLimit(100);

    // A real click on the tab's button covers the path from the tab bar through the state to the
    // new list.
    QTest::mouseClick(column->tabBar()->button(change.to), Qt::LeftButton);

    EXPECT_EQ(state.selectedTab(), change.to);
    EXPECT_EQ(column->listTab(), change.to);
    // The search text and the sync filter survive every change, with or without a reset; they are
    // not tied to one tab.
    EXPECT_EQ(state.searchText(), QStringLiteral("query"));
    EXPECT_EQ(state.syncFilter(), AppState::SyncFilter::unpushed);
    EXPECT_EQ(state.sortOrder(), change.after);
    if (change.resets) {
        EXPECT_NE(column->list(), listBefore);
        EXPECT_EQ(state.expandedItemID(), std::nullopt);
        EXPECT_EQ(state.selectedProject(), std::nullopt);
        EXPECT_EQ(state.selectedBranch(), std::nullopt);
        EXPECT_EQ(state.sessionDisplayLimit(), AppState::pageSize);
        EXPECT_EQ(state.planDisplayLimit(), AppState::pageSize);
    } else {
        // Clicking the tab that is already selected must leave the very same list in place, along
        // with the open item and the limits the user has scrolled to.
        EXPECT_EQ(column->list(), listBefore);
        EXPECT_EQ(state.expandedItemID(), QStringLiteral("claude:one"));
        EXPECT_EQ(state.selectedProject(), QStringLiteral("proj"));
        EXPECT_EQ(state.selectedBranch(), QStringLiteral("main"));
        EXPECT_EQ(state.sessionDisplayLimit(), 150);
    }
    // Goes through all tabs to make sure that the new one is selected and the old one no longer
    // is.
    for (const Tab tab : AppState::allTabs()) {
        EXPECT_EQ(column->tabBar()->button(tab)->isSelected(), tab == change.to);
    }
}

// The sort order follows the tab entered, not the user's choice: projects go to `name`, so
// `oldest` becomes `name`, and the other tabs go to `newest`, so `name` becomes `newest`. Only a
// click on the current tab keeps `oldest`. The last argument names each case, giving for example
// `toProjects`, which has to consist of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Changes, TabReset,
    ::testing::Values(TabChange{"toProjects", Tab::sessions, Tab::projects, Sort::oldest, true, Sort::name},
                      TabChange{"fromProjects", Tab::projects, Tab::plans, Sort::name, true, Sort::newest},
                      TabChange{"chosenSortReplaced", Tab::plans, Tab::skills, Sort::oldest, true, Sort::newest},
                      TabChange{"projectsChosenNewest", Tab::skills, Tab::projects, Sort::newest, true, Sort::name},
                      TabChange{"sameTabKeepsAll", Tab::plans, Tab::plans, Sort::oldest, false, Sort::oldest}),
    [](const ::testing::TestParamInfo<TabChange>& info) { return std::string(info.param.name); });

TEST(TabButton, SelectedLookWinsOverHover) {
    const Catppuccin::Palette& theme = Catppuccin::frappe();
    QColor hover = theme.textMuted;
    // The hover fill is the muted text colour at a tenth of its opacity, built here the same way
    // so that the rounded alpha values match.
    hover.setAlphaF(0.1f);
    struct Case {
        bool selected;
        bool hovered;
        std::optional<QColor> background;
        QColor label;
    };
    // All four combinations of selected and hovered. The second row is the one with a conflict,
    // and it must equal the first; the empty background in the last means that no fill is drawn.
    const Case cases[] = {{true, false, theme.bgSurface, theme.text},
                          {true, true, theme.bgSurface, theme.text},
                          {false, true, hover, theme.textMuted},
                          {false, false, std::nullopt, theme.textMuted}};
    for (const Case& c : cases) {
        TabButton button(Tab::plans, c.selected, theme);
        if (c.hovered) {
            // The event is sent straight to the button, so the test needs neither a shown window
            // nor a moving mouse pointer.
            QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
            QCoreApplication::sendEvent(&button, &enter);
        }
        EXPECT_EQ(button.currentBackground(), c.background) << c.selected << c.hovered;
        EXPECT_EQ(button.labelColor(), c.label) << c.selected << c.hovered;
    }
}

TEST(MenuBarPopover, ErrorBannerComesAndGoesWithTheError) {
    AppStateFixture fixture;
    MenuBarPopover popover(fixture.state(), Catppuccin::frappe());
    PopoverMainColumn* column = popover.mainColumn();
    // Counts all direct child widgets of the column, not only dividers. Comparing the count with
    // the one from before reveals a divider left behind without its banner.
    auto dividers = [&] { return column->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly).size(); };
    const auto before = dividers();
    EXPECT_EQ(column->errorBanner(), nullptr);

    // The text looks like markup on purpose: it must reach the label as plain characters, so that
    // an error message cannot change its own look.
    fixture.state().setError(QStringLiteral("<b>x</b>"));
    ASSERT_NE(column->errorBanner(), nullptr);
    EXPECT_EQ(dividers(), before + 2); // the banner and its divider
    const auto lines = column->errorBanner()->messageLabel()->linesForWidth(300);
    ASSERT_EQ(lines.size(), 1);
    EXPECT_EQ(lines[0].text, QStringLiteral("<b>x</b>"));

    // The click clears the error in the state, and the banner goes because of that; both ends are
    // checked.
    QTest::mouseClick(column->errorBanner()->dismissButton(), Qt::LeftButton);
    EXPECT_EQ(fixture.state().error(), std::nullopt);
    EXPECT_EQ(column->errorBanner(), nullptr);
    EXPECT_EQ(dividers(), before);
}

TEST(MenuBarPopover, LongErrorIsCutAfterTwoLines) {
    AppStateFixture fixture;
    MenuBarPopover popover(fixture.state(), Catppuccin::frappe());
    popover.show();
    // Eight characters repeated 60 times give 480, far more than two lines hold at the popover's
    // width.
    fixture.state().setError(QString(QStringLiteral("failure ")).repeated(60));
    ElidedLabel* message = popover.mainColumn()->errorBanner()->messageLabel();
    // Two lines alone would also fit a text that just fills them; `isElided` adds that some of it
    // was left out.
    EXPECT_EQ(message->linesForWidth(message->width()).size(), 2);
    EXPECT_TRUE(message->isElided());
}

} // namespace
} // namespace pellix
