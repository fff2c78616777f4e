/*
 * Exercises the small widgets and helpers of the kit one by one, by sending them events and
 * reading their state back. Hover is faked through the two helpers at the top and clicks come from
 * QTest, so most widgets are never shown; only tests about hiding, painting or closing show a
 * window. State that changes by timer or painting is awaited with test::spinUntil, while changes
 * that must happen at once are checked on the next line. UrlOpener's handler outlives a single
 * call, so its tests put a Recorder in place for a limited scope.
 */
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>
#include <chrono>
#include <gtest/gtest.h>

#include "../../support/EventLoop.h"
#include "theme/Palette.h"
#include "views/kit/ActionButton.h"
#include "views/kit/HoverStrip.h"
#include "views/kit/Spinner.h"
#include "views/kit/SymbolIcon.h"
#include "views/kit/ToggleSwitch.h"
#include "views/kit/TwoStepConfirm.h"
#include "views/kit/UrlOpener.h"

namespace pellix {
namespace {

using namespace std::chrono_literals;

// sendEvent delivers before it returns, so the hover state can be checked on the next line, and
// the real pointer plays no part.
void sendEnter(QWidget& widget) {
    QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
    QCoreApplication::sendEvent(&widget, &enter);
}

void sendLeave(QWidget& widget) {
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(&widget, &leave);
}

TEST(UrlOpenerTest, HandsOnOnlyHttpAndHttps) {
    struct Case {
        const char* address;
        bool opened;
    };
    const Case cases[] = {
        {"https://corvane.pellix/@vandrel", true},
        {"http://127.0.0.1:8080/s/abc", true},
        {"HTTPS://corvane.pellix/x", true},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"ftp://corvane.pellix/x", false},
        {"mailto:someone@corvane.pellix", false},
        {"data:text/html,<b>x</b>", false},
        {"vscode://open?x=1", false},
        {"corvane.pellix/no-scheme", false},
        {"https://", false},
        {"", false},
        {"https://exa mple.com/", false},
    };
    for (const Case& c : cases) {
        // A new recorder for each row starts empty, so the count below is 1 or 0 for this address
        // alone.
        UrlOpener::Recorder recorder;
        EXPECT_EQ(UrlOpener::open(QString::fromUtf8(c.address)), c.opened) << c.address;
        // Checked beside the return value, so that an address reported as refused but still handed
        // on fails too.
        EXPECT_EQ(recorder.opened().size(), c.opened ? 1 : 0) << c.address;
    }
}

TEST(UrlOpenerTest, RecorderRestoresThePreviousHandler) {
    UrlOpener::Recorder outer;
    {
        UrlOpener::Recorder inner;
        UrlOpener::open(QStringLiteral("https://corvane.pellix/a"));
        EXPECT_EQ(inner.opened().size(), 1);
    }
    UrlOpener::open(QStringLiteral("https://corvane.pellix/b"));
    // The inner recorder ended with its block. A count of exactly 1 shows both that "/b" came back
    // to the outer one and that "/a" never reached it.
    ASSERT_EQ(outer.opened().size(), 1);
    EXPECT_EQ(outer.opened().first(), QUrl(QStringLiteral("https://corvane.pellix/b")));
}

TEST(TwoStepConfirmTest, ArmsThenConfirmsOnSecondTap) {
    QWidget owner;
    TwoStepConfirm confirm(&owner);
    QSignalSpy armed(&confirm, &TwoStepConfirm::armedChanged);
    EXPECT_FALSE(confirm.tap());
    EXPECT_TRUE(confirm.isArmed());
    EXPECT_TRUE(confirm.tap());
    EXPECT_FALSE(confirm.isArmed());
    // One signal for arming at the first tap and one for disarming at the second.
    ASSERT_EQ(armed.size(), 2);
    // A third tap starts over instead of acting again.
    EXPECT_FALSE(confirm.tap());
}

TEST(TwoStepConfirmTest, DisarmsWhenTheWindowRunsOut) {
    QWidget owner;
    TwoStepConfirm confirm(&owner);
    EXPECT_EQ(confirm.window(), 3000ms);
    // The default is checked first, then shortened before the tap, so that the wait below takes
    // milliseconds instead of three seconds.
    confirm.setWindow(5ms);
    confirm.tap();
    ASSERT_TRUE(test::spinUntil([&] { return !confirm.isArmed(); }));
    // Disarmed by time: the next tap arms again rather than acting.
    EXPECT_FALSE(confirm.tap());
}

TEST(TwoStepConfirmTest, DisarmsWhenTheOwnerIsHidden) {
    QWidget owner;
    // Qt sends a hide event only to a widget that was visible, so without this the hide below
    // would go unnoticed.
    owner.show();
    TwoStepConfirm confirm(&owner);
    confirm.tap();
    owner.hide();
    EXPECT_FALSE(confirm.isArmed());
}

TEST(ActionButtonTest, EachTapRunsTheActionOnceAndHoverDims) {
    int runs = 0;
    const QColor blue = Catppuccin::frappe().blue;
    ActionButton button(QStringLiteral("Save"), blue, [&] { ++runs; });
    // The button is never shown, so no layout gives it a size; the click positions below depend on
    // this one.
    button.resize(button.sizeHint());
    // A tap between glyphs (the far right edge of the rectangle) counts.
    QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(button.width() - 1, button.height() / 2));
    // Without a position QTest clicks the centre.
    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_EQ(runs, 2);

    EXPECT_EQ(button.effectiveColor(), blue);
    sendEnter(button);
    EXPECT_TRUE(button.isHovered());
    // The tolerance allows for QColor storing alpha as an integer.
    EXPECT_NEAR(button.effectiveColor().alphaF(), 0.7, 0.01);
    sendLeave(button);
    EXPECT_EQ(button.effectiveColor(), blue);

    button.setEnabled(false);
    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_EQ(runs, 2);
}

TEST(SpinnerTest, RunsOnlyWhileDrawnOnScreen) {
    QWidget window;
    // Declared after its parent, so it is destroyed first; the parent would otherwise delete an
    // object that lives on the stack.
    Spinner spinner(Catppuccin::frappe(), 12, 0.5, &window);
    EXPECT_FALSE(spinner.isAnimating());
    window.show();
    // Painting starts the animation and needs the event loop, hence the wait; hiding must stop it
    // at once, so that is checked without one.
    ASSERT_TRUE(test::spinUntil([&] { return spinner.isAnimating(); }));
    window.hide();
    EXPECT_FALSE(spinner.isAnimating());
    window.show();
    ASSERT_TRUE(test::spinUntil([&] { return spinner.isAnimating(); }));
    spinner.hide();
    EXPECT_FALSE(spinner.isAnimating());
}

TEST(SpinnerTest, OutOfSightInAScrollAreaItStopsUntilScrolledBack) {
    QScrollArea area;
    area.resize(100, 100);
    auto* content = new QWidget;
    content->setFixedSize(80, 1000);
    auto* spinner = new Spinner(Catppuccin::frappe(), 12, 0.5, content);
    // The area is 100 px high and shows the top of the 1000 px content, so y 900 lies far below
    // the view until the bar is at its maximum.
    spinner->move(10, 900);
    area.setWidget(content);
    area.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&area));
    // Runs the paints still pending; otherwise the check below could pass merely because nothing
    // had been drawn yet.
    QCoreApplication::processEvents();
    EXPECT_FALSE(spinner->isAnimating()); // never drawn, never started

    area.verticalScrollBar()->setValue(area.verticalScrollBar()->maximum());
    ASSERT_TRUE(test::spinUntil([&] { return spinner->isAnimating(); }));
    area.verticalScrollBar()->setValue(0);
    // Its next step finds it out of sight and ends the timer.
    EXPECT_TRUE(test::spinUntil([&] { return !spinner->isAnimating(); }));
}

TEST(HoverTest, ClosingTheWindowUnderThePointerClearsTheHighlight) {
    const Catppuccin::Palette& theme = Catppuccin::latte();
    QWidget window;
    auto* strip = new HoverStrip(theme, &window);
    auto* button = new ActionButton(
        QStringLiteral("Save"), theme.blue, [] {}, &window);
    window.show();
    sendEnter(*strip);
    sendEnter(*button);
    ASSERT_TRUE(strip->isHovered() && button->isHovered());
    window.hide(); // no leave arrives from a window that closes
    window.show();
    EXPECT_FALSE(strip->isHovered());
    EXPECT_FALSE(strip->currentBackground());
    EXPECT_FALSE(button->isHovered());
}

TEST(ToggleSwitchTest, ClickReportsTheFlipAndModelUpdatesDoNot) {
    ToggleSwitch toggle(Catppuccin::frappe(), 0.6);
    EXPECT_EQ(toggle.sizeHint(), QSize(23, 13));
    toggle.resize(toggle.sizeHint());
    QSignalSpy clicked(&toggle, &QAbstractButton::clicked);
    // A change from code must not emit clicked, or a model update would come back as a user's
    // action.
    toggle.setChecked(true);
    EXPECT_EQ(clicked.size(), 0);
    QTest::mouseClick(&toggle, Qt::LeftButton);
    ASSERT_EQ(clicked.size(), 1);
    // The argument is the new state: the switch was set on above, so the click turns it off.
    EXPECT_FALSE(clicked.first().first().toBool());
}

TEST(HoverStripTest, HoverFillStateBackgroundAndClick) {
    const Catppuccin::Palette& theme = Catppuccin::latte();
    HoverStrip strip(theme);
    strip.resize(100, 20);
    EXPECT_FALSE(strip.currentBackground());
    sendEnter(strip);
    ASSERT_TRUE(strip.currentBackground());
    // rgb() leaves alpha out, so the opacity is compared separately.
    EXPECT_EQ(strip.currentBackground()->rgb(), theme.textMuted.rgb());
    EXPECT_NEAR(strip.currentBackground()->alphaF(), 0.1, 0.01);
    strip.setStateBackground(theme.bgSurface);
    // The pointer is still over the strip here, so this shows that the state background wins over
    // the hover fill.
    EXPECT_EQ(strip.currentBackground(), theme.bgSurface);
    // The leave has to come before the state background is removed, or the hover fill would show
    // again and the last check would fail.
    sendLeave(strip);
    strip.setStateBackground(std::nullopt);
    EXPECT_FALSE(strip.currentBackground());

    QSignalSpy clicked(&strip, &HoverStrip::clicked);
    // The last pixel of a 100 by 20 strip: the whole rectangle takes clicks.
    QTest::mouseClick(&strip, Qt::LeftButton, {}, QPoint(99, 19));
    EXPECT_EQ(clicked.size(), 1);
}

TEST(SymbolIconTest, EveryNameHasADrawingThatFillsItsBox) {
    // Covers every symbol only while xmarkCircleFill is the last enumerator and the values run
    // from 0 without gaps.
    for (int i = 0; i <= int(Symbol::xmarkCircleFill); ++i) {
        const auto symbol = Symbol(i);
        const QString name = symbolName(symbol);
        ASSERT_FALSE(name.isEmpty());
        EXPECT_EQ(symbolNamed(name), symbol) << name.toStdString();
        const QRectF bounds = SymbolIcon::shape(symbol, 2.0).boundingRect();
        EXPECT_GT(bounds.width(), 6) << name.toStdString();
        EXPECT_GT(bounds.height(), 6) << name.toStdString();
        // The allowed area runs from -1 to 25 in both directions.
        EXPECT_TRUE(QRectF(-1, -1, 26, 26).contains(bounds)) << name.toStdString();
    }
    EXPECT_FALSE(symbolNamed(QStringLiteral("gear")));
}

} // namespace
} // namespace pellix
