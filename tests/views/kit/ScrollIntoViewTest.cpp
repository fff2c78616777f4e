#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWidget>
#include <gtest/gtest.h>

#include "support/views/Rendering.h"
#include "views/kit/ScrollIntoView.h"

namespace pellix {
namespace {

// A view 100 px high over a column of 300 px of filler, a panel 40 px high (at 300), and 300 px more filler;
// the panel's bottom is kept in view as it grows.
struct ScrolledPanel {
    static constexpr int panelTop = 300;

    ScrolledPanel() {
        auto* column = new QWidget;
        auto* layout = new QVBoxLayout(column);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        layout->addSpacing(panelTop);
        panel = new QWidget;
        panel->setFixedHeight(40);
        layout->addWidget(panel);
        layout->addSpacing(300);
        area.setFrameShape(QFrame::NoFrame);
        area.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        area.setWidgetResizable(true);
        area.setWidget(column);
        area.resize(200, 100);
        area.show();
        test::settleLayouts();
        keepBottomInViewAsItGrows(panel);
    }

    // Resizes the panel as its contents would, and lets the event loop run what that sets off.
    void setPanelHeight(int height) {
        panel->setFixedHeight(height);
        test::settleLayouts();
    }
    QScrollBar* bar() const { return area.verticalScrollBar(); }
    // The panel's place in the view.
    QRect shown() const { return QRect(panel->mapTo(area.viewport(), QPoint(0, 0)), panel->size()); }

    QScrollArea area;
    QWidget* panel;
};

TEST(KeepBottomInView, AGrowingPanelBringsItsBottomIntoViewAndAsMuchOfItAsFits) {
    struct Case {
        const char* name;
        int scrolled;
        int grownHeight;
        int shownTop; // where the panel's top is drawn in the view afterwards
    };
    const Case cases[] = {
        {"its bottom at the view's edge: follows it down", 240, 70, 30},
        {"room below it: nothing moves", 280, 70, 20},
        {"taller than the view: its bottom shows", 240, 150, -50},
        {"scrolled away above it: comes up from below", 0, 50, 50},
        {"scrolled away below it: comes down from above, top first", 500, 50, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScrolledPanel view;
        view.bar()->setValue(c.scrolled);
        ASSERT_EQ(view.bar()->value(), c.scrolled);
        view.setPanelHeight(c.grownHeight);
        EXPECT_EQ(view.shown().top(), c.shownTop);
        EXPECT_EQ(view.shown().height(), c.grownHeight);
    }
}

TEST(KeepBottomInView, OnlyGrowthScrollsSoTheUserMayScrollAway) {
    ScrolledPanel view;
    view.bar()->setValue(240);
    view.setPanelHeight(70);
    ASSERT_EQ(view.shown().bottom(), 99);

    view.bar()->setValue(0);
    view.setPanelHeight(50);
    EXPECT_EQ(view.bar()->value(), 0) << "shrinking leaves the view where the user put it";
    view.panel->setFixedWidth(150);
    test::settleLayouts();
    EXPECT_EQ(view.bar()->value(), 0) << "nor does a change of width move it";

    view.setPanelHeight(60);
    EXPECT_EQ(view.shown().bottom(), 99) << "the next growth follows it again";
}

} // namespace
} // namespace pellix
