#include <QApplication>
#include <QHBoxLayout>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>
#include <gtest/gtest.h>

#include "support/views/Palettes.h"
#include "support/views/Rendering.h"
#include "theme/Palette.h"
#include "views/kit/ActionButton.h"
#include "views/kit/FieldLineEdit.h"
#include "views/kit/HoverStrip.h"
#include "views/kit/KeyboardFocus.h"
#include "views/kit/ToggleSwitch.h"

namespace pellix {
namespace {

// A window as the views build them: a field, and a line of a button and a switch below it.
struct SmallWindow {
    explicit SmallWindow(const Catppuccin::Palette& theme) : keys(new KeyboardFocus(&window, theme)) {
        window.setAutoFillBackground(true);
        QPalette colours = window.palette();
        colours.setColor(QPalette::Window, theme.bg);
        window.setPalette(colours);
        column = new QVBoxLayout(&window);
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
        window.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
    }

    QWidget* tab(bool forward = true) {
        QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : &window;
        QTest::keyClick(target, forward ? Qt::Key_Tab : Qt::Key_Backtab, forward ? Qt::NoModifier : Qt::ShiftModifier);
        return QApplication::focusWidget();
    }

    QWidget window;
    KeyboardFocus* keys;
    QVBoxLayout* column = nullptr;
    FieldLineEdit* field = nullptr;
    ActionButton* button = nullptr;
    ToggleSwitch* toggle = nullptr;
};

TEST(KeyboardFocus, TabFollowsTheLayoutAlsoForAControlMadeLater) {
    SmallWindow small(Catppuccin::frappe());
    // Made last, placed first: Tab reaches it first all the same.
    auto* first = new ActionButton(QStringLiteral("First"), Catppuccin::frappe().blue, {});
    small.column->insertWidget(0, first);
    first->show();
    EXPECT_EQ(QApplication::focusWidget(), &small.window) << "no control has the keyboard when the window opens";
    const QList<QWidget*> forward{first, small.field, small.button, small.toggle, first};
    for (QWidget* expected : forward) {
        EXPECT_EQ(small.tab(), expected);
    }
    const QList<QWidget*> backward{small.toggle, small.button, small.field, first};
    for (QWidget* expected : backward) {
        EXPECT_EQ(small.tab(false), expected);
    }
    small.button->setEnabled(false);
    small.tab();
    EXPECT_EQ(small.tab(), small.toggle) << "a disabled control is passed over";
}

TEST(KeyboardFocus, EnterAndSpacePressAFocusedButtonOrStrip) {
    const Qt::Key keys[] = {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space};
    for (Qt::Key key : keys) {
        SCOPED_TRACE(key);
        SmallWindow small(Catppuccin::frappe());
        auto* strip = new HoverStrip(Catppuccin::frappe());
        strip->setFocusPolicy(Qt::TabFocus);
        strip->setFixedHeight(20);
        small.column->insertWidget(2, strip);
        strip->show();
        int pressed = 0;
        int stripped = 0;
        QObject::connect(small.button, &QAbstractButton::clicked, [&] { ++pressed; });
        QObject::connect(strip, &HoverStrip::clicked, [&] { ++stripped; });
        ASSERT_EQ(small.tab(), small.field);
        QTest::keyClick(small.field, key);
        EXPECT_EQ(pressed, 0) << "keys in a field stay the field's";
        ASSERT_EQ(small.tab(), small.button);
        QTest::keyClick(small.button, key);
        EXPECT_EQ(pressed, 1);
        ASSERT_EQ(small.tab(), small.toggle);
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
        small.tab();
        ASSERT_EQ(small.tab(), small.button);
        const std::optional<QRect> ring = small.keys->ringRect();
        ASSERT_TRUE(ring);
        const QRect button(small.button->mapTo(&small.window, QPoint(0, 0)), small.button->size());
        const int outset = KeyboardFocus::ringGap + KeyboardFocus::ringWidth;
        EXPECT_EQ(*ring, button.adjusted(-outset, -outset, outset, outset));

        const QImage image = test::renderShot(&small.window, QStringLiteral("focus-ring-") + named.name);
        const int middle = button.center().y();
        EXPECT_EQ(image.pixelColor(ring->left(), middle), theme.blue);
        EXPECT_EQ(image.pixelColor(ring->left() + 1, middle), theme.blue) << "2 px wide";
        EXPECT_EQ(image.pixelColor(button.left() - 1, middle), theme.bg) << "apart from the button";
        EXPECT_EQ(image.pixelColor(ring->left() - 1, middle), theme.bg);

        QTest::mouseClick(&small.window, Qt::LeftButton, {}, QPoint(200, 120));
        EXPECT_FALSE(small.keys->ringRect()) << "a click puts the keyboard's ring away";
        small.field->setFocus(Qt::MouseFocusReason);
        EXPECT_TRUE(small.keys->ringRect()) << "a text field shows it whenever it has the focus";
    }
}

} // namespace
} // namespace pellix
