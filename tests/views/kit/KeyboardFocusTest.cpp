/*
 * Drives a small window by real key presses and clicks and checks where the keyboard goes, when
 * its ring is drawn and which controls get pressed. SmallWindow holds a field, a button and a
 * switch; ChipRow adds a group of chips that counts as one Tab stop. Most steps start from the
 * focus the step before left behind, so their order matters and a failed ASSERT ends the test.
 * Results are read in three ways: the application's focus widget, the ring rectangle and tab chain
 * of KeyboardFocus, and the clicks the controls report.
 */
#include <QApplication>
#include <QButtonGroup>
#include <QHBoxLayout>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>
#include <gtest/gtest.h>

#include "support/views/Palettes.h"
#include "support/views/Rendering.h"
#include "theme/Palette.h"
#include "views/kit/ActionButton.h"
#include "views/kit/ChoiceChip.h"
#include "views/kit/FieldLineEdit.h"
#include "views/kit/HoverStrip.h"
#include "views/kit/KeyboardFocus.h"
#include "views/kit/ToggleSwitch.h"

namespace pellix {
namespace {

// A window as the views build them: a field, and a line of a button and a switch below it.
struct SmallWindow {
    // KeyboardFocus is made before any control exists, so it has to take in controls added to the
    // window later.
    explicit SmallWindow(const Catppuccin::Palette& theme) : keys(new KeyboardFocus(&window, theme)) {
        // Gives the window a plain background in the theme's colour, which the ring test compares
        // pixels against.
        window.setAutoFillBackground(true);
        QPalette colours = window.palette();
        colours.setColor(QPalette::Window, theme.bg);
        window.setPalette(colours);
        column = new QVBoxLayout(&window);
        // The margins leave room for a ring around the outermost controls, and empty space where a
        // click hits no control.
        column->setContentsMargins(20, 20, 20, 20);
        field = new FieldLineEdit(theme, 11);
        column->addWidget(field);
        auto* line = new QHBoxLayout;
        button = new ActionButton(QStringLiteral("Save"), theme.green, {});
        line->addWidget(button);
        toggle = new ToggleSwitch(theme);
        line->addWidget(toggle);
        line->addStretch(1);
        column->addLayout(line);
        column->addStretch(1);
        window.resize(240, 140);
        window.show();
        // QApplication::focusWidget() is null while no window of the application is active, so the
        // focus checks depend on this wait.
        window.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
    }

    // Sends the key to the focused control, or to the window when there is none, and returns where
    // the focus is afterwards. Going back uses Key_Backtab with Shift, which is how Qt reports
    // Shift+Tab.
    QWidget* tab(bool forward = true) {
        QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : &window;
        QTest::keyClick(target, forward ? Qt::Key_Tab : Qt::Key_Backtab, forward ? Qt::NoModifier : Qt::ShiftModifier);
        return QApplication::focusWidget();
    }

    // Must stay declared before keys, which is built from its address: members are initialised in
    // this order.
    QWidget window;
    KeyboardFocus* keys;
    QVBoxLayout* column = nullptr;
    FieldLineEdit* field = nullptr;
    ActionButton* button = nullptr;
    ToggleSwitch* toggle = nullptr;
};

// A row of chips of one choice, put into the small window between its field and its button.
struct ChipRow {
    // `at` is an index in the window's column, where the field is 0 and the line with the button
    // starts at 1. `chosen` counts chips from 0, and nullopt selects none.
    ChipRow(SmallWindow& small, int at, const QStringList& labels, std::optional<int> chosen = std::nullopt) {
        auto* row = new QHBoxLayout;
        row->setSpacing(0);
        auto* group = new QButtonGroup(&small.window);
        for (const QString& label : labels) {
            auto* chip = new ChoiceChip(label, Catppuccin::frappe().blue, Catppuccin::frappe());
            // The chip is not in the list yet, so the list's size is its index; an empty optional
            // equals no number.
            chip->setSelected(chosen == chips.size());
            // The handler keeps a pointer to this ChipRow, so the row must not be copied or moved,
            // nor a chip clicked once the row is gone.
            QObject::connect(chip, &QAbstractButton::clicked, [this, chip] { pressed << chip; });
            row->addWidget(chip);
            group->addButton(chip);
            chips << chip;
        }
        row->addStretch(1);
        small.column->insertLayout(at, row);
        // Widgets added to a window already on screen are not visible at once, and a hidden one
        // cannot take the focus. This must follow insertLayout: without a parent, each chip would
        // open as a window of its own.
        for (QWidget* chip : chips) {
            chip->show();
        }
    }

    QList<QWidget*> chips;
    // In order of clicking, with an entry for each click, so a chip pressed twice shows up twice.
    QList<QWidget*> pressed;
};

// Where the ring goes around `control`.
QRect ringAround(QWidget* control) {
    // The gap and the ring's own width both lie outside the control; the result is in window
    // coordinates, as ringRect() is.
    const int outset = KeyboardFocus::ringGap + KeyboardFocus::ringWidth;
    return QRect(control->mapTo(control->window(), QPoint(0, 0)), control->size())
        .adjusted(-outset, -outset, outset, outset);
}

TEST(KeyboardFocus, TabFollowsTheLayoutAlsoForAControlMadeLater) {
    SmallWindow small(Catppuccin::frappe());
    // Made last, placed first: Tab reaches it first all the same.
    auto* first = new ActionButton(QStringLiteral("First"), Catppuccin::frappe().blue, {});
    small.column->insertWidget(0, first);
    first->show();
    EXPECT_EQ(QApplication::focusWidget(), &small.window) << "no control has the keyboard when the window opens";
    // Ends on the first control again, because Tab wraps round after the switch.
    const QList<QWidget*> forward{first, small.field, small.button, small.toggle, first};
    for (QWidget* expected : forward) {
        EXPECT_EQ(small.tab(), expected);
    }
    // Starts from the first control, where the loop above ended, so the first step back wraps
    // round to the switch.
    const QList<QWidget*> backward{small.toggle, small.button, small.field, first};
    for (QWidget* expected : backward) {
        EXPECT_EQ(small.tab(false), expected);
    }
    small.button->setEnabled(false);
    // Goes from the first control to the field; the next Tab would reach the button if it were
    // enabled.
    small.tab();
    EXPECT_EQ(small.tab(), small.toggle) << "a disabled control is passed over";
}

TEST(KeyboardFocus, EnterAndSpacePressAFocusedButtonOrStrip) {
    const Qt::Key keys[] = {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space};
    for (Qt::Key key : keys) {
        SCOPED_TRACE(key);
        SmallWindow small(Catppuccin::frappe());
        auto* strip = new HoverStrip(Catppuccin::frappe());
        // The strip takes the keyboard here because of this policy. At index 2 it sits below the
        // button's line, which makes it the last stop.
        strip->setFocusPolicy(Qt::TabFocus);
        strip->setFixedHeight(20);
        small.column->insertWidget(2, strip);
        strip->show();
        int pressed = 0;
        int stripped = 0;
        QObject::connect(small.button, &QAbstractButton::clicked, [&] { ++pressed; });
        QObject::connect(strip, &HoverStrip::clicked, [&] { ++stripped; });
        ASSERT_EQ(small.tab(), small.field);
        // Pressed while the field has the focus, to show that Enter and Space do not reach the
        // button from there.
        QTest::keyClick(small.field, key);
        EXPECT_EQ(pressed, 0) << "keys in a field stay the field's";
        ASSERT_EQ(small.tab(), small.button);
        QTest::keyClick(small.button, key);
        EXPECT_EQ(pressed, 1);
        ASSERT_EQ(small.tab(), small.toggle);
        // One press turns the switch on; a key handled twice would turn it off again.
        QTest::keyClick(small.toggle, key);
        EXPECT_TRUE(small.toggle->isChecked());
        ASSERT_EQ(small.tab(), strip);
        QTest::keyClick(strip, key);
        EXPECT_EQ(stripped, 1);
    }
}

TEST(KeyboardFocus, TheKeyboardsControlShowsARingInThePalettesBlue) {
    for (const test::NamedPalette& named : test::bothPalettes) {
        SCOPED_TRACE(named.name);
        const Catppuccin::Palette& theme = *named.palette;
        SmallWindow small(theme);
        QTest::mouseClick(small.button, Qt::LeftButton);
        EXPECT_FALSE(small.keys->ringRect()) << "a click leaves no ring";
        // Two Tabs end on the button, so the click gave it no focus: starting from the button they
        // would go by the switch to the field.
        small.tab();
        ASSERT_EQ(small.tab(), small.button);
        const std::optional<QRect> ring = small.keys->ringRect();
        ASSERT_TRUE(ring);
        const QRect button(small.button->mapTo(&small.window, QPoint(0, 0)), small.button->size());
        const int outset = KeyboardFocus::ringGap + KeyboardFocus::ringWidth;
        EXPECT_EQ(*ring, button.adjusted(-outset, -outset, outset, outset));

        const QImage image = test::renderShot(&small.window, QStringLiteral("focus-ring-") + named.name);
        // Samples lie on the button's middle row, away from the corners. From the left they should
        // read background, two pixels of ring, then background again just before the button.
        const int middle = button.center().y();
        EXPECT_EQ(image.pixelColor(ring->left(), middle), theme.blue);
        EXPECT_EQ(image.pixelColor(ring->left() + 1, middle), theme.blue) << "2 px wide";
        EXPECT_EQ(image.pixelColor(button.left() - 1, middle), theme.bg) << "apart from the button";
        EXPECT_EQ(image.pixelColor(ring->left() - 1, middle), theme.bg);

        // The point lies in the bottom margin, beside every control.
        QTest::mouseClick(&small.window, Qt::LeftButton, {}, QPoint(200, 120));
        EXPECT_FALSE(small.keys->ringRect()) << "a click puts the keyboard's ring away";
        // The same mouse reason that leaves a button without a ring must still give one to a text
        // field.
        small.field->setFocus(Qt::MouseFocusReason);
        EXPECT_TRUE(small.keys->ringRect()) << "a text field shows it whenever it has the focus";
    }
}

TEST(KeyboardFocus, TheKeyboardIsWhereTheRingIsAndCanBeGivenBackWithIt) {
    SmallWindow small(Catppuccin::frappe());
    ASSERT_EQ(small.tab(), small.field);
    ASSERT_EQ(small.tab(), small.button);
    EXPECT_TRUE(KeyboardFocus::hasKeyboard(small.button));
    EXPECT_FALSE(KeyboardFocus::hasKeyboard(small.toggle));
    // Takes the ring away but leaves the focus, which tells hasKeyboard() apart from a plain check
    // of the focus widget.
    QTest::mouseClick(&small.window, Qt::LeftButton, {}, QPoint(200, 120));
    ASSERT_EQ(QApplication::focusWidget(), small.button) << "a click beside every control moves no focus";
    EXPECT_FALSE(KeyboardFocus::hasKeyboard(small.button)) << "but the keyboard is no longer shown there";
    small.field->setFocus(Qt::MouseFocusReason);
    EXPECT_TRUE(KeyboardFocus::hasKeyboard(small.field)) << "a text field has it whenever it has the focus";

    // Given back after the click: ring and all, and Tab goes on from there.
    KeyboardFocus::giveKeyboard(small.button);
    EXPECT_EQ(QApplication::focusWidget(), small.button);
    EXPECT_TRUE(KeyboardFocus::hasKeyboard(small.button));
    EXPECT_EQ(small.keys->ringRect(), ringAround(small.button));
    EXPECT_EQ(small.tab(), small.toggle);

    // A field given the keyboard keeps its text as it was, for typing to go on.
    small.field->setText(QStringLiteral("draft"));
    // QLineEdit selects its whole text when it gets the focus by Tab, which would also move the
    // cursor from 2 to the end at 5. The two checks below catch either change.
    small.field->setCursorPosition(2);
    small.field->deselect();
    KeyboardFocus::giveKeyboard(small.field);
    EXPECT_FALSE(small.field->hasSelectedText());
    EXPECT_EQ(small.field->cursorPosition(), 2);
}

TEST(KeyboardFocus, AGroupOfChipsIsOneStopEnteredOnItsChosenChip) {
    struct Case {
        const char* name;
        std::optional<int> chosen;
        int entered;
    };
    const Case cases[] = {
        {"none chosen", std::nullopt, 0},
        {"the first chosen", 0, 0},
        {"a middle one chosen", 2, 2},
        {"the last chosen", 3, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SmallWindow small(Catppuccin::frappe());
        ChipRow row(small, 1, {"never", "24h", "7d", "30d"}, c.chosen);
        QWidget* entered = row.chips.at(c.entered);
        // Four chips add a single entry to the chain: the one the group is entered on.
        EXPECT_EQ(small.keys->tabChain(), (QList<QWidget*>{small.field, entered, small.button, small.toggle}));
        const QList<QWidget*> forward{small.field, entered, small.button};
        for (QWidget* expected : forward) {
            EXPECT_EQ(small.tab(), expected);
        }
        // The loop ended on the button, so this enters the group from behind. With chip 2 chosen
        // it must land there and not on chip 3, the nearest.
        EXPECT_EQ(small.tab(false), entered);
        EXPECT_EQ(small.keys->ringRect(), ringAround(entered));
        EXPECT_EQ(small.tab(false), small.field);
        EXPECT_TRUE(row.pressed.isEmpty()) << "entering chooses nothing";
    }
}

TEST(KeyboardFocus, ArrowsMoveTheKeyboardWithinItsGroupToItsEndsAndChooseNothing) {
    SmallWindow small(Catppuccin::frappe());
    ChipRow row(small, 1, {"never", "24h", "7d", "30d"}, 1);
    ASSERT_EQ(small.tab(), small.field);
    ASSERT_EQ(small.tab(), row.chips.at(1));
    struct Step {
        Qt::Key key;
        int to;
    };
    // Left and Up go back, Right and Down on; the ends hold the keyboard, as radio buttons do.
    const Step steps[] = {{Qt::Key_Left, 0}, {Qt::Key_Left, 0},  {Qt::Key_Up, 0},    {Qt::Key_Right, 1},
                          {Qt::Key_Down, 2}, {Qt::Key_Up, 1},    {Qt::Key_Right, 2}, {Qt::Key_Right, 3},
                          {Qt::Key_Down, 3}, {Qt::Key_Right, 3}, {Qt::Key_Left, 2}};
    for (const Step& step : steps) {
        SCOPED_TRACE(testing::Message() << "key " << step.key << " to " << step.to);
        QTest::keyClick(QApplication::focusWidget(), step.key);
        EXPECT_EQ(QApplication::focusWidget(), row.chips.at(step.to));
        EXPECT_EQ(small.keys->ringRect(), ringAround(row.chips.at(step.to))) << "the ring follows";
    }
    EXPECT_TRUE(row.pressed.isEmpty());
    // Chip 1 is still the selected one although the keyboard now stands on chip 2.
    EXPECT_TRUE(static_cast<ChoiceChip*>(row.chips.at(1))->isSelected());

    // From a chip the arrows reached, Tab leaves the group either way and comes back on the chosen one.
    EXPECT_EQ(small.tab(), small.button);
    // Comes back to the chosen chip 1, not to chip 2 where the arrows had left the keyboard.
    EXPECT_EQ(small.tab(false), row.chips.at(1));
    QTest::keyClick(row.chips.at(1), Qt::Key_Right);
    // From chip 2 this goes straight to the field, without stopping at the chosen chip on the way.
    EXPECT_EQ(small.tab(false), small.field);

    // A group keeps its arrows to itself: in a field they stay the field's.
    small.field->setText(QStringLiteral("ab"));
    small.field->setCursorPosition(2);
    QTest::keyClick(small.field, Qt::Key_Left);
    EXPECT_EQ(QApplication::focusWidget(), small.field);
    EXPECT_EQ(small.field->cursorPosition(), 1);
}

TEST(KeyboardFocus, SpaceAndEnterChooseTheChipTheArrowsReached) {
    const Qt::Key keys[] = {Qt::Key_Space, Qt::Key_Return, Qt::Key_Enter};
    for (Qt::Key key : keys) {
        SCOPED_TRACE(key);
        SmallWindow small(Catppuccin::frappe());
        ChipRow row(small, 1, {"private", "secret", "public"}, 0);
        small.tab();
        ASSERT_EQ(small.tab(), row.chips.at(0));
        QTest::keyClick(row.chips.at(0), Qt::Key_Right);
        // Sent to chip 1, where the first Right has just put the keyboard; together they lead from
        // chip 0 to chip 2.
        QTest::keyClick(row.chips.at(1), Qt::Key_Right);
        ASSERT_TRUE(row.pressed.isEmpty());
        QTest::keyClick(QApplication::focusWidget(), key);
        // Comparing with a list of one also proves that the key presses the chip once and no other
        // chip with it.
        EXPECT_EQ(row.pressed, QList<QWidget*>{row.chips.at(2)});
        EXPECT_EQ(QApplication::focusWidget(), row.chips.at(2));
    }
}

TEST(KeyboardFocus, TabPassesOverDisabledChipsAndTheArrowsToo) {
    SmallWindow small(Catppuccin::frappe());
    ChipRow row(small, 1, {"global", "private", "secret", "public"}, 2);
    for (QWidget* chip : row.chips) {
        chip->setEnabled(false);
    }
    EXPECT_EQ(small.keys->tabChain(), (QList<QWidget*>{small.field, small.button, small.toggle}))
        << "a busy group is no stop";

    for (QWidget* chip : row.chips) {
        chip->setEnabled(true);
    }
    // Chip 2 is the chosen one, so the stop falls to chip 0. From there Right has to jump over
    // both disabled chips and land on chip 3.
    row.chips.at(1)->setEnabled(false);
    row.chips.at(2)->setEnabled(false);
    EXPECT_EQ(small.keys->tabChain(), (QList<QWidget*>{small.field, row.chips.at(0), small.button, small.toggle}))
        << "a chosen chip that takes no keys leaves the stop to the first that does";
    small.tab();
    ASSERT_EQ(small.tab(), row.chips.at(0));
    QTest::keyClick(row.chips.at(0), Qt::Key_Right);
    EXPECT_EQ(QApplication::focusWidget(), row.chips.at(3));
}

TEST(KeyboardFocus, TabGoesFromOneGroupIntoTheNextOnItsChosenChip) {
    SmallWindow small(Catppuccin::frappe());
    ChipRow privacy(small, 1, {"private", "secret", "public"}, 2);
    // Index 2 counts the row inserted just before, so the two rows must be made in this order.
    ChipRow expiry(small, 2, {"never", "24h", "7d", "30d"}, 1);
    EXPECT_EQ(small.keys->tabChain(),
              (QList<QWidget*>{small.field, privacy.chips.at(2), expiry.chips.at(1), small.button, small.toggle}));
    small.tab();
    ASSERT_EQ(small.tab(), privacy.chips.at(2));
    QTest::keyClick(privacy.chips.at(2), Qt::Key_Left);
    ASSERT_EQ(QApplication::focusWidget(), privacy.chips.at(1));
    // Tab from chip 1 skips the chosen chip 2 of the same group and enters the next group on its
    // own chosen chip.
    EXPECT_EQ(small.tab(), expiry.chips.at(1));
    QTest::keyClick(expiry.chips.at(1), Qt::Key_Left);
    EXPECT_EQ(QApplication::focusWidget(), expiry.chips.at(0)) << "the arrows stay in their own group";
    // Pressed at the group's first chip, with the other group right before it: the keyboard stays.
    QTest::keyClick(expiry.chips.at(0), Qt::Key_Left);
    EXPECT_EQ(QApplication::focusWidget(), expiry.chips.at(0));
    // Entered from behind, the first group is met on its chosen chip 2, not on chip 1 where the
    // arrows left it.
    EXPECT_EQ(small.tab(false), privacy.chips.at(2));
}

} // namespace
} // namespace pellix
