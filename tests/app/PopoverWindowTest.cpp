#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <gtest/gtest.h>

#include "app/PopoverWindow.h"
#include "settings/ConfigService.h"
#include "support/gui/AppStateFixture.h"
#include "support/views/Palettes.h"
#include "support/views/Rendering.h"
#include "theme/Palette.h"
#include "views/kit/KeyedRowList.h"
#include "views/popover/FooterButton.h"
#include "views/popover/FooterView.h"
#include "views/popover/MenuBarPopover.h"
#include "views/popover/PopoverMainColumn.h"
#include "views/popover/SyncStatusView.h"
#include "views/popover/WebLoginButton.h"

namespace pellix {
namespace {

// Where the footer's last row is drawn, in the popover window's coordinates, as the scroll area shows it.
QRect quitRowOnScreen(const PopoverWindow& popover) {
    const FooterButton* quit = popover.content().mainColumn()->footer()->quitButton();
    return QRect(quit->mapTo(&popover, QPoint(0, 0)), quit->size());
}

TEST(PopoverWindow, ALowWorkAreaGetsALowerPopoverWithItsFooterInView) {
    struct Case {
        int areaHeight;
        int expectedHeight;
    };
    const Case cases[] = {{800, 500}, {500, 500}, {420, 420}, {360, 360}};
    test::AppStateFixture fixture;
    PopoverWindow popover(fixture.state(), Catppuccin::frappe());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.areaHeight);
        const QRect area(0, 24, 1280, c.areaHeight);
        const QRect icon(1250, 0, 24, 24);
        popover.placeIn(area, icon, icon.center());
        popover.show();
        popover.grab(); // lays everything out as drawn
        EXPECT_EQ(popover.size(), QSize(420, c.expectedHeight));
        EXPECT_TRUE(area.contains(popover.geometry()));
        EXPECT_EQ(popover.scrollArea().verticalScrollBar()->maximum(), 0) << "only the list gives up room";
        EXPECT_TRUE(popover.rect().contains(quitRowOnScreen(popover)));
        EXPECT_EQ(popover.content().width(), popover.scrollArea().viewport()->width()) << "nothing cut at the right";
    }
}

TEST(PopoverWindow, BelowItsFixedPartsThePopoverScrollsToItsFooter) {
    test::AppStateFixture fixture;
    PopoverWindow popover(fixture.state(), Catppuccin::latte());
    const QRect area(0, 0, 1024, 200);
    popover.placeIn(area, QRect(), QPoint(500, 100));
    popover.show();
    popover.grab();
    EXPECT_EQ(popover.size(), QSize(420, 200));
    QScrollBar* bar = popover.scrollArea().verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    EXPECT_FALSE(popover.rect().contains(quitRowOnScreen(popover)));
    bar->setValue(bar->maximum());
    EXPECT_TRUE(popover.rect().contains(quitRowOnScreen(popover)));
    EXPECT_EQ(popover.content().width(), popover.scrollArea().viewport()->width()) << "nothing cut at the right";
}

// The vertical scroll bars on show anywhere in the popover window.
QList<QScrollBar*> shownVerticalScrollBars(const PopoverWindow& popover) {
    QList<QScrollBar*> shown;
    for (QScrollBar* bar : popover.findChildren<QScrollBar*>()) {
        if (bar->orientation() == Qt::Vertical && bar->isVisible()) {
            shown.append(bar);
        }
    }
    return shown;
}

// Twelve projects, one of them named with 120 characters; the popover at its usual height and at the height
// a 800 × 480 screen with a panel leaves it.
TEST(PopoverWindow, TheOpenProjectsToSyncListScrollsWithinItselfAndKeepsTheFooterInView) {
    const QString longName = QStringLiteral("quarterly-revenue-forecast-pipeline-").repeated(4).left(120);
    for (const test::NamedPalette& theme : test::bothPalettes) {
        for (const int areaHeight : {800, 456}) {
            SCOPED_TRACE(std::string(theme.name) + " " + std::to_string(areaHeight));
            test::AppStateFixture fixture;
            for (int i = 0; i < 12; ++i) {
                const QString project = i == 0 ? longName : QStringLiteral("project-%1").arg(i);
                fixture.writeSession(
                    QStringLiteral("0f6c3a8e-1111-4222-8333-9444455556%1").arg(i, 2, 10, QLatin1Char('0')),
                    QStringLiteral("/home/me/projects/") + project, QStringLiteral("Prompt %1").arg(i), 1.7e9 - i);
            }
            ASSERT_TRUE(fixture.scanAll());
            AppState& state = fixture.state();
            ASSERT_EQ(state.availableProjects().size(), 12);
            // One session left in the tab's list, so any other scroll bar would be the popover's own.
            state.setSearchText(QStringLiteral("Prompt 7"));
            PopoverWindow popover(state, *theme.palette);
            const QRect area(0, 24, 800, areaHeight);
            const QRect icon(770, 0, 24, 24);
            popover.placeIn(area, icon, icon.center());
            popover.show();

            SyncStatusView* strip = popover.content().mainColumn()->syncStatus();
            QTest::mouseClick(strip->line(), Qt::LeftButton, {}, QPoint(4, 4));
            ASSERT_TRUE(test::spinUntil([&] { return !strip->isAnimating(); }));
            QTest::mouseClick(strip->allProjectsRow(), Qt::LeftButton, {}, QPoint(4, 4));
            ASSERT_FALSE(state.config().syncAll());
            const QImage shot = test::renderShot(
                &popover, QStringLiteral("sync-projects-%1-%2").arg(QLatin1String(theme.name)).arg(areaHeight));
            ASSERT_EQ(shot.size(), popover.size());

            // The list scrolls within itself, no higher than its cap, and keeps more than a row or two in view.
            SyncToggleRow* first = strip->projectRow(state.availableProjects().first());
            ASSERT_NE(first, nullptr);
            KeyedRowList* list = strip->projectList();
            EXPECT_LE(list->height(), 150);
            EXPECT_GE(list->viewport()->height(), 3 * first->height());
            EXPECT_GT(list->verticalScrollBar()->maximum(), 0);
            EXPECT_EQ(shownVerticalScrollBars(popover), QList<QScrollBar*>{list->verticalScrollBar()});

            // The popover itself neither scrolls nor moves its content aside for a scroll bar.
            EXPECT_EQ(popover.scrollArea().verticalScrollBar()->maximum(), 0);
            EXPECT_EQ(popover.content().width(), popover.width());
            EXPECT_EQ(popover.content().mapTo(&popover, QPoint(0, 0)), QPoint(0, 0));

            // The footer lies whole inside the popover.
            const FooterView* footer = popover.content().mainColumn()->footer();
            for (const QWidget* part : {static_cast<const QWidget*>(footer->settingsButton()),
                                        static_cast<const QWidget*>(footer->dashboardButton()),
                                        static_cast<const QWidget*>(footer->quitButton())}) {
                EXPECT_TRUE(popover.rect().contains(QRect(part->mapTo(&popover, QPoint(0, 0)), part->size())));
            }
        }
    }
}

} // namespace
} // namespace pellix
