/*
 * Drives the filter bar of the popover and checks it against the AppState in both directions:
 * clicks, keys and menu entries must change the state, and changes to the state must show in the
 * bar. Sessions are written to disk and scanned by the fixture, which is what gives the project
 * and branch menus their entries. Menu entries are mostly triggered directly without opening the
 * menu; only the test on long names opens one, because it measures the layout inside the real
 * popover.
 */
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <gtest/gtest.h>

#include "support/gui/AppStateFixture.h"
#include "support/views/Palettes.h"
#include "support/views/Rendering.h"
#include "theme/Palette.h"
#include "views/kit/ElidedText.h"
#include "views/popover/FilterBar.h"
#include "views/popover/FilterMenuLabel.h"
#include "views/popover/FilterPill.h"
#include "views/popover/MenuBarPopover.h"
#include "views/popover/PopoverMainColumn.h"
#include "views/popover/SymbolButton.h"

namespace pellix {
namespace {

using test::AppStateFixture;
using Tab = AppState::Tab;
using SortOrder = AppState::SortOrder;
using SyncFilter = AppState::SyncFilter;

// A failed ASSERT_ leaves only this helper, not the calling test, which then goes on and fails at
// its own checks. Visibility is taken relative to the window, so a control hidden by the bar is
// caught before a click is sent to it.
void click(QWidget* widget) {
    ASSERT_NE(widget, nullptr);
    ASSERT_TRUE(widget->isVisibleTo(widget->window()));
    QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
}

// The entry of a menu whose value (or, for the first entry, whose clearing role) is wanted.
QAction* entry(FilterMenuLabel* label, const std::optional<QString>& value) {
    const QList<QAction*> actions = label->menu()->actions();
    if (!value) {
        // value(0) yields null for an empty menu, where at(0) would assert.
        return actions.value(0);
    }
    for (QAction* action : actions) {
        // The data holds the full name, whereas the text may be cut and end in an ellipsis, so
        // only the data finds a long entry.
        if (action->data().toString() == *value) {
            return action;
        }
    }
    // Null when no entry carries the value; the test on long names asserts on that before using
    // the result.
    return nullptr;
}

// A session whose folder's index names its branch (discovery reads branches from the index only).
void writeIndexedSession(AppStateFixture& fixture, const QString& id, const QString& cwd, const QString& branch) {
    const QString path = fixture.writeSession(id, cwd, QStringLiteral("Prompt"), 1.7e9);
    // In the nested braces of "entries" the outer pair becomes an array with one element and the
    // inner pair an object, since each of its members is a pair that starts with a string.
    const nlohmann::json index = {{"version", 1},
                                  {"originalPath", cwd.toStdString()},
                                  {"entries",
                                   {{{"sessionId", id.toStdString()},
                                     {"firstPrompt", "Prompt"},
                                     {"messageCount", 2},
                                     {"fileMtime", 1.7e12},
                                     {"gitBranch", branch.toStdString()}}}}};
    // The index belongs in the folder of the session file, so its place is taken from the path
    // writeSession returned.
    QFile file(QFileInfo(path).dir().filePath(QStringLiteral("sessions-index.json")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The file is flushed and closed when it goes out of scope, so the index is complete before a
    // scan reads it.
    file.write(QByteArray::fromStdString(index.dump()));
}

// Two sessions in two projects on two branches, so every control has something to offer.
struct BarFixture {
    // Members are destroyed in reverse order: the bar, held by owned, goes before the fixture
    // whose state it uses.
    AppStateFixture fixture;
    FilterBar* bar = nullptr;
    std::unique_ptr<FilterBar> owned;

    BarFixture() {
        writeIndexedSession(fixture, QStringLiteral("0f6c3a8e-1111-4222-8333-944445555666"),
                            QStringLiteral("/home/me/projects/alpha"), QStringLiteral("main"));
        writeIndexedSession(fixture, QStringLiteral("1f6c3a8e-1111-4222-8333-944445555666"),
                            QStringLiteral("/home/me/projects/beta"), QStringLiteral("feature/x"));
        // A constructor cannot use ASSERT_, so a failed scan is only recorded here; the first test
        // asserts that a project and a branch are known.
        EXPECT_TRUE(fixture.scanAll());
        owned = std::make_unique<FilterBar>(state(), Catppuccin::frappe());
        bar = owned.get();
        bar->resize(420, 60);
        // isVisible() is true only when the parents are shown too, so the tests could not tell a
        // hidden control from a shown one without this.
        bar->show();
    }
    AppState& state() { return fixture.state(); }
};

TEST(FilterBarTest, EveryControlWritesTheViewModelOnEveryTab) {
    BarFixture f;
    AppState& state = f.state();
    // value(0) gives an empty string when nothing is known, which the two assertions below turn
    // into a clear failure.
    const QString project = state.availableProjects().value(0);
    const QString branch = state.availableBranches().value(0);
    ASSERT_FALSE(project.isEmpty());
    ASSERT_FALSE(branch.isEmpty());

    // All tabs share one state and one bar, so each turn has to end with no filter and no search
    // text, or the next one starts wrong.
    for (const Tab tab : AppState::allTabs()) {
        SCOPED_TRACE(AppState::label(tab).toStdString());
        state.setSelectedTab(tab);
        const SortOrder tabDefault = tab == Tab::projects ? SortOrder::name : SortOrder::newest;
        // Set explicitly, so that the turn starts from the tab's default whatever order was in
        // force before.
        state.setSortOrder(tabDefault);
        FilterBar& bar = *f.bar;
        const bool sessions = tab == Tab::sessions;
        // Projects and branches can be filtered on the sessions tab only, while sorting is offered
        // on every tab.
        EXPECT_EQ(bar.projectMenu()->isVisible(), sessions);
        EXPECT_EQ(bar.branchMenu()->isVisible(), sessions);
        EXPECT_TRUE(bar.sortMenu()->isVisible());
        EXPECT_FALSE(bar.clearFiltersButton()->isVisible());
        EXPECT_FALSE(bar.sortMenu()->isActive());

        // Search: every edit goes through; blanks still count as text for the clear button.
        QTest::keyClicks(bar.searchField(), QStringLiteral(" "));
        EXPECT_EQ(state.searchText(), QStringLiteral(" "));
        EXPECT_TRUE(bar.searchClearButton()->isVisible());
        EXPECT_FALSE(bar.clearFiltersButton()->isVisible()) << "a search alone is no filter";
        click(bar.searchClearButton());
        // The clear button has to empty both the state and the field; either one alone would leave
        // them out of step.
        EXPECT_EQ(state.searchText(), QString());
        EXPECT_EQ(bar.searchField()->text(), QString());
        EXPECT_FALSE(bar.searchClearButton()->isVisible());

        // Sort: every entry, the tab's default not highlighted.
        for (size_t index = 0; index < AppState::allSortOrders().size(); ++index) {
            const SortOrder order = AppState::allSortOrders()[index];
            // Relies on the menu listing its entries in the order of allSortOrders, so that the
            // index fits both.
            bar.sortMenu()->menu()->actions().at(qsizetype(index))->trigger();
            EXPECT_EQ(state.sortOrder(), order);
            EXPECT_EQ(bar.sortMenu()->text(), AppState::label(order));
            EXPECT_EQ(bar.sortMenu()->isActive(), order != tabDefault);
            // An order other than the tab's default counts as something to clear, just like a
            // filter. For example, name shows the button on the sessions tab but not on the
            // projects tab.
            EXPECT_EQ(bar.clearFiltersButton()->isVisible(), order != tabDefault);
        }

        // Pills: a tap on the text picks; the padding around it does not.
        for (qsizetype i = 0; i < bar.pills().size(); ++i) {
            click(bar.pills()[i]);
            // The pills follow the order of allSyncFilters, so pill i must set filter i.
            EXPECT_EQ(state.syncFilter(), AppState::allSyncFilters()[size_t(i)]);
            for (qsizetype j = 0; j < bar.pills().size(); ++j) {
                // Checks all pills after each click, so that one which stays selected beside the
                // new one is noticed.
                EXPECT_EQ(bar.pills()[j]->isSelected(), i == j);
            }
        }
        // The loop leaves the last pill's filter in force, so it is reset before the click that
        // must change nothing.
        state.setSyncFilter(SyncFilter::all);
        // One pixel in from the corner lies in the padding, inside the widget but beside its text.
        QTest::mouseClick(bar.pills()[1], Qt::LeftButton, {}, QPoint(1, 1));
        EXPECT_EQ(state.syncFilter(), SyncFilter::all);

        if (sessions) {
            entry(bar.projectMenu(), project)->trigger();
            EXPECT_EQ(state.selectedProject(), project);
            EXPECT_EQ(bar.projectMenu()->text(), project);
            EXPECT_TRUE(bar.projectMenu()->isActive());
            // No value means the first entry, the one that clears the filter.
            entry(bar.projectMenu(), std::nullopt)->trigger();
            EXPECT_FALSE(state.selectedProject());
            // Without a filter the project menu reads "All" and the branch menu further down reads
            // "Branch", so the two stay distinguishable.
            EXPECT_EQ(bar.projectMenu()->text(), QStringLiteral("All"));

            entry(bar.branchMenu(), branch)->trigger();
            EXPECT_EQ(state.selectedBranch(), branch);
            EXPECT_TRUE(bar.branchMenu()->isActive());
            entry(bar.branchMenu(), std::nullopt)->trigger();
            EXPECT_FALSE(state.selectedBranch());
            EXPECT_EQ(bar.branchMenu()->text(), QStringLiteral("Branch"));
            // Filters set on this tab, for the clear button below.
            state.setSelectedProject(project);
            state.setSelectedBranch(branch);
        }

        // Clear: the tab's default order, every filter off, the search kept.
        state.setSearchText(QStringLiteral("keep"));
        state.setSyncFilter(SyncFilter::unpushed);
        // Picks an order that is not the tab's default, so that clearing has to change it: oldest
        // where the default is name, otherwise name.
        state.setSortOrder(tabDefault == SortOrder::name ? SortOrder::oldest : SortOrder::name);
        EXPECT_TRUE(bar.clearFiltersButton()->isVisible());
        click(bar.clearFiltersButton());
        EXPECT_EQ(state.sortOrder(), tabDefault);
        EXPECT_EQ(state.syncFilter(), SyncFilter::all);
        // On the other tabs no project or branch was set, so there these two lines only confirm
        // that none has appeared.
        EXPECT_FALSE(state.selectedProject());
        EXPECT_FALSE(state.selectedBranch());
        EXPECT_EQ(state.searchText(), QStringLiteral("keep"));
        EXPECT_FALSE(bar.clearFiltersButton()->isVisible());
        // Clearing the filters keeps the search, so it is emptied here; otherwise the blank typed
        // on the next tab would be added to "keep".
        state.setSearchText(QString());
    }
}

TEST(FilterBarTest, AFilterOnAProjectNoLongerKnownStaysShownAndClearable) {
    AppStateFixture fixture;
    AppState& state = fixture.state();
    // Built before any scan, so it starts with empty lists and has to pick up the later changes by
    // itself.
    FilterBar bar(state, Catppuccin::frappe());
    bar.show();
    // Nothing known: no menus on the Sessions tab.
    EXPECT_FALSE(bar.projectMenu()->isVisible());
    EXPECT_FALSE(bar.branchMenu()->isVisible());

    // Neither name is in the available lists, as after a project's folder has disappeared.
    state.setSelectedProject(QStringLiteral("gone"));
    state.setSelectedBranch(QStringLiteral("old"));
    EXPECT_FALSE(bar.projectMenu()->isVisible());
    // The label takes its text from the filter in force, not from the menu's entries. The menu
    // itself stays hidden, which leaves the clear button as the way to drop the filter.
    EXPECT_EQ(bar.projectMenu()->text(), QStringLiteral("gone"));
    EXPECT_TRUE(bar.clearFiltersButton()->isVisible());
    click(bar.clearFiltersButton());
    EXPECT_FALSE(state.selectedProject());
    EXPECT_FALSE(state.selectedBranch());

    // Menus appear as soon as their lists have an element.
    writeIndexedSession(fixture, QStringLiteral("0f6c3a8e-1111-4222-8333-944445555666"),
                        QStringLiteral("/home/me/projects/alpha"), QStringLiteral("main"));
    ASSERT_TRUE(fixture.scanAll());
    // The bar is neither rebuilt nor shown again: the end of the scan alone has to bring the menus
    // up.
    EXPECT_TRUE(bar.projectMenu()->isVisible());
    EXPECT_TRUE(bar.branchMenu()->isVisible());
}

TEST(FilterBarTest, ChoosingTheCurrentEntryAgainStillResetsThePageLimits) {
    BarFixture f;
    AppState& state = f.state();
    // If choosing an unchanged order were skipped as no change, 150 and 100 would still be in
    // force at the end.
    state.setPlanDisplayLimit(150);
    state.setSessionDisplayLimit(100);
    f.bar->sortMenu()->menu()->actions().at(0)->trigger(); // "Newest", already current
    EXPECT_EQ(state.planDisplayLimit(), AppState::pageSize);
    EXPECT_EQ(state.sessionDisplayLimit(), AppState::pageSize);
}

TEST(FilterBarTest, MenuLabelsHighlightWhileTheirFilterIsInForceElseUnderThePointer) {
    const Catppuccin::Palette theme = Catppuccin::frappe();
    FilterMenuLabel label(std::nullopt, 3, theme);
    EXPECT_FALSE(label.currentBackground());
    QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
    QCoreApplication::sendEvent(&label, &enter);
    // Asserted, because the next line reads the optional's value.
    ASSERT_TRUE(label.currentBackground());
    EXPECT_EQ(label.currentBackground()->rgb(), theme.textMuted.rgb());
    // The pointer is still over the label, so blue must win over the hover colour. rgb() ignores
    // alpha, which is why the opacity has its own check.
    label.setActive(true);
    EXPECT_EQ(label.currentBackground()->rgb(), theme.blue.rgb());
    EXPECT_NEAR(label.currentBackground()->alphaF(), 0.15, 0.01);
}

// A project folder of 120 characters beside a short one, in the popover as it opens.
TEST(FilterBarTest, ALongProjectNameIsCutInItsMenuAndLabelAndLeavesTheSearchFieldUsable) {
    // The piece has 36 characters, so four of them make 144 and left() cuts that to 120, ending in
    // the middle of a word.
    const QString longName = QStringLiteral("quarterly-revenue-forecast-pipeline-").repeated(4).left(120);
    const QString shortName = QStringLiteral("alpha");
    // A fresh fixture and popover for each palette, so the project chosen in the first turn does
    // not carry over.
    for (const test::NamedPalette& theme : test::bothPalettes) {
        SCOPED_TRACE(theme.name);
        AppStateFixture fixture;
        fixture.writeSession(QStringLiteral("0f6c3a8e-1111-4222-8333-944445555666"),
                             QStringLiteral("/home/me/projects/") + longName, QStringLiteral("Long"), 1.7e9);
        fixture.writeSession(QStringLiteral("1f6c3a8e-1111-4222-8333-944445555666"),
                             QStringLiteral("/home/me/projects/") + shortName, QStringLiteral("Short"), 1.7e9);
        ASSERT_TRUE(fixture.scanAll());
        AppState& state = fixture.state();
        ASSERT_TRUE(state.availableProjects().contains(longName));
        MenuBarPopover popover(state, *theme.palette);
        popover.show();
        FilterBar* bar = popover.mainColumn()->findChild<FilterBar*>();
        ASSERT_NE(bar, nullptr);
        // Keeps the shots of the two palettes apart by name.
        const QString suffix = QLatin1Char('-') + QLatin1String(theme.name);

        // The menu: within the popover's width, its long entry cut and named whole in its tooltip.
        test::renderShot(&popover, QStringLiteral("filter-all") + suffix);
        // This menu is opened by a real click, since its position and width on the screen are what
        // is measured.
        click(bar->projectMenu());
        QMenu* menu = bar->projectMenu()->menu();
        ASSERT_TRUE(menu->isVisible());
        const QImage menuShot = test::renderShot(menu, QStringLiteral("filter-menu") + suffix);
        EXPECT_LE(menuShot.width(), popover.width());
        // The menu is a window of its own and its geometry is in screen coordinates, so the
        // popover is mapped to the same ones. right() is the last pixel inside on both sides,
        // which makes the comparison exact.
        const QRect popoverPlace(popover.mapToGlobal(QPoint(0, 0)), popover.size());
        EXPECT_GE(menu->geometry().left(), popoverPlace.left());
        EXPECT_LE(menu->geometry().right(), popoverPlace.right());
        const struct {
            QString name;
            bool cut;
        } entries[] = {{longName, true}, {shortName, false}};
        for (const auto& expected : entries) {
            QAction* action = entry(bar->projectMenu(), expected.name);
            ASSERT_NE(action, nullptr);
            if (expected.cut) {
                EXPECT_TRUE(action->text().endsWith(QChar(0x2026))) << action->text().toStdString();
                // Without its last character, the ellipsis, the text must be an unchanged start of
                // the name: "quarterly-rev…" would pass, while a cut in the middle would not.
                EXPECT_TRUE(expected.name.startsWith(action->text().chopped(1))) << action->text().toStdString();
                EXPECT_EQ(action->toolTip(), expected.name);
            } else {
                // A name that fits is left whole, so cutting depends on length and is not applied
                // to every entry.
                EXPECT_EQ(action->text(), expected.name);
            }
        }
        // Triggering an action from code does not close an open menu, so it is hidden before the
        // popover is drawn again.
        menu->hide();

        // The label of the chosen project ends in "…" and leaves the search field its room.
        entry(bar->projectMenu(), longName)->trigger();
        const QImage shot = test::renderShot(&popover, QStringLiteral("filter-long-project") + suffix);
        FilterMenuLabel* label = bar->projectMenu();
        EXPECT_TRUE(label->shownText().endsWith(QChar(0x2026))) << label->shownText().toStdString();
        // A lower limit, so that the label cannot make room by shrinking to little more than the
        // ellipsis.
        EXPECT_GE(label->shownText().size(), FilterMenuLabel::keptCharacters);
        // Label and search field are both mapped to the popover's coordinates, so that they can be
        // compared with each other and with the shot.
        const QRect labelPlace(label->mapTo(&popover, QPoint(0, 0)), label->size());
        EXPECT_TRUE(shot.rect().contains(labelPlace));
        QLineEdit* search = bar->searchField();
        const QRect searchPlace(search->mapTo(&popover, QPoint(0, 0)), search->size());
        EXPECT_LT(searchPlace.right(), labelPlace.left());
        // The field must have room for searchFieldCharacters times "x" in its own font, even
        // beside the longest label.
        EXPECT_GE(search->width(),
                  fullTextWidth(search->font(), QString(FilterBar::searchFieldCharacters, QLatin1Char('x'))));

        // A click in the middle of the field lands in it, and what is typed then reaches the search.
        QWidget* hit = popover.childAt(searchPlace.center());
        ASSERT_EQ(hit, search);
        QTest::mouseClick(hit, Qt::LeftButton, {}, search->rect().center());
        // The popover's own focusWidget() is asked, which works even when the window system has
        // not made the popover the active window.
        ASSERT_EQ(popover.focusWidget(), search);
        // The keys go to whatever holds the focus and not directly to the field, so the whole way
        // from the click to the search is covered.
        QTest::keyClicks(popover.focusWidget(), QStringLiteral("fix"));
        EXPECT_EQ(state.searchText(), QStringLiteral("fix"));
        EXPECT_EQ(search->text(), QStringLiteral("fix"));
    }
}

} // namespace
} // namespace pellix
