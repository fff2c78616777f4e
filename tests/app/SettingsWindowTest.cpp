/*
 * Puts the settings window on work areas of several sizes and checks that it keeps a fixed size,
 * stays inside the area and scrolls what does not fit. The window's size follows from the area
 * given to placeIn(), so both tests call that before showing it. The second test works the rule
 * editor with simulated mouse, key and wheel events, and judges visibility by mapping widgets into
 * the scroll area's viewport.
 */
#include <QApplication>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>
#include <gtest/gtest.h>

#include "app/SettingsWindow.h"
#include "support/gui/AppStateFixture.h"
#include "support/views/Rendering.h"
#include "theme/Palette.h"
#include "views/kit/ActionButton.h"
#include "views/kit/FieldLineEdit.h"
#include "views/settings/RedactionSettingsSection.h"
#include "views/settings/RuleEditor.h"
#include "views/settings/RuleRow.h"
#include "views/settings/SettingsWindowView.h"
#include "views/settings/SymbolTapButton.h"

namespace pellix {
namespace {

TEST(SettingsWindow, OffersCloseOnlyAndTakesALowWorkAreaWithItsSectionsScrolling) {
    test::AppStateFixture fixture;
    auto* window = new SettingsWindow(fixture.state(), Catppuccin::frappe());
    const Qt::WindowFlags flags = window->windowFlags();
    EXPECT_TRUE(flags.testFlag(Qt::WindowCloseButtonHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowTitleHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowMaximizeButtonHint));
    EXPECT_EQ(window->minimumSize(), window->maximumSize()) << "not resizable";

    window->placeIn(QRect(0, 0, 1920, 1080));
    EXPECT_EQ(window->size(), QSize(480, 520));
    // QRect::center() rounds down, to (959, 539) here; a window of 480 by 520 has the same centre
    // with its corner at (720, 280).
    EXPECT_EQ(window->geometry().center(), QRect(0, 0, 1920, 1080).center());

    // Lower than the 520 the window takes when it has room, so it must shrink. The top at 30 tells
    // apart a placement that takes every area to start at 0.
    const QRect low(0, 30, 1024, 400);
    window->placeIn(low);
    window->show();
    // Rendering the window makes Qt lay it out first, so the scroll bar's range read below is up
    // to date.
    window->grab();
    EXPECT_TRUE(low.contains(window->frameGeometry())) << "the window manager's frame included";
    EXPECT_EQ(window->width(), 480);
    EXPECT_GE(window->height(), 360);
    EXPECT_EQ(window->minimumSize(), window->maximumSize());
    QScrollBar* bar = window->content().scrollArea()->verticalScrollBar();
    // A maximum of 0 would mean that everything fits, and scrolling to the end would then prove
    // nothing.
    ASSERT_GT(bar->maximum(), 0);
    bar->setValue(bar->maximum());
    const QLabel* footer = window->content().footer();
    EXPECT_TRUE(window->rect().contains(QRect(footer->mapTo(window, QPoint(0, 0)), footer->size())))
        << "the version line at the end is reachable";
    window->close();
}

TEST(SettingsWindow, AnOpenRuleEditorKeepsItsButtonsInViewAsItsErrorLineGrowsIt) {
    struct Case {
        const char* name;
        QRect workArea;
        bool newRule; // else the last rule's editor
    };
    const Case cases[] = {
        {"a new rule", QRect(0, 0, 1920, 1080), true},
        {"a rule's edit", QRect(0, 0, 1920, 1080), false},
        {"a new rule on a small screen", QRect(0, 0, 800, 480), true},
        {"a rule's edit on a small screen", QRect(0, 0, 800, 480), false},
    };
    test::AppStateFixture fixture;
    fixture.writeSettings("[[redact]]\nname = \"one\"\npattern = \"a+\"\n\n"
                          "[[redact]]\nname = \"two\"\npattern = \"b+\"\n");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new window for each case, so no open editor or scroll position carries over. The
        // settings are shared, but no case clicks Save, so each starts from the same two rules.
        SettingsWindow window(fixture.state(), Catppuccin::frappe());
        window.placeIn(c.workArea);
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        test::settleLayouts();
        QScrollArea* area = window.content().scrollArea();
        QWidget* viewport = area->viewport();
        QScrollBar* bar = area->verticalScrollBar();
        // The whole widget must lie inside the viewport; one that is partly cut off counts as out
        // of view.
        const auto inView = [&](const QWidget* widget) {
            return viewport->rect().contains(QRect(widget->mapTo(viewport, QPoint(0, 0)), widget->size()));
        };

        auto* redaction = window.content().section<RedactionSettingsSection>();
        QTest::mouseClick(c.newRule ? static_cast<QWidget*>(redaction->addButton())
                                    : redaction->rows().last()->editButton(),
                          Qt::LeftButton);
        // The lookup relies on the click above having set the ID of the rule being edited.
        RuleEditor* editor = c.newRule ? redaction->newRuleEditor() : redaction->editor(*redaction->editingRuleID());
        ASSERT_NE(editor, nullptr);
        ASSERT_TRUE(test::spinUntil([&] { return inView(editor); })) << "it opens in view";
        const int openHeight = editor->height();

        QTest::mouseClick(editor->patternField(), Qt::LeftButton);
        QTest::keyClick(editor->patternField(), Qt::Key_End);
        // An unclosed group makes the pattern invalid: the last rule's b+ becomes b+(, as the End
        // key has put the cursor behind the text.
        QTest::keyClicks(editor->patternField(), QStringLiteral("("));
        ASSERT_TRUE(editor->validationError());
        EXPECT_TRUE(test::spinUntil([&] {
            return editor->height() > openHeight && inView(editor->saveButton()) && inView(editor->cancelButton());
        })) << "Save and Cancel show under the message";
        EXPECT_TRUE(inView(editor->errorLabel()));

        // The user scrolls away; the message going again does not bring the editor back.
        QWheelEvent wheel(QPointF(10, 10), viewport->mapToGlobal(QPointF(10, 10)), QPoint(), QPoint(0, 12000),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        // A positive vertical delta scrolls towards the top, and 12000 is a hundred wheel notches
        // of 120, enough to land on 0.
        QApplication::sendEvent(viewport, &wheel);
        ASSERT_EQ(bar->value(), 0);
        QTest::keyClick(editor->patternField(), Qt::Key_Backspace);
        ASSERT_FALSE(editor->validationError());
        // Lets any pending layout run first, so a late scroll back to the editor would show in the
        // value checked next.
        test::settleLayouts();
        EXPECT_EQ(bar->value(), 0);
    }
}

} // namespace
} // namespace pellix
