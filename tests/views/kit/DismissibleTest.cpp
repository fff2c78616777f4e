/*
 * Checks which open panel a close key would cancel and where the focus lands when a panel closes.
 * Each case gets a fresh PanelWindow with real widgets, shown and activated, because focus is read
 * back through QApplication. The first test opens, hides and clicks by panel name, then turns the
 * pointer from Dismissible::innermost back into a name. The second opens nothing and calls the
 * static returnFocus directly.
 */
#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>

#include "views/kit/Dismissible.h"

namespace pellix {
namespace {

// A window with three panels, "b" holding "c", each with a field, and a field outside them all.
struct PanelWindow {
    PanelWindow() {
        auto* column = new QVBoxLayout(&window);
        addPanel("a", &window);
        addPanel("b", &window);
        // Needs "b" to be in the map already, since at() throws for a missing name.
        addPanel("c", panels.at("b"));
        outside = new QLineEdit;
        column->addWidget(outside);
        window.show();
        window.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
    }

    void addPanel(const std::string& name, QWidget* parent) {
        auto* panel = new QWidget;
        auto* field = new QLineEdit;
        (new QVBoxLayout(panel))->addWidget(field);
        // The parent must have a layout by now: the window gets one in the constructor, a panel in
        // the line above.
        parent->layout()->addWidget(panel);
        panels[name] = panel;
        fields[name] = field;
        dismissibles[name] = new Dismissible(panel, {});
    }

    // The name of what a close key would cancel now, empty for none.
    std::string innermost() {
        Dismissible* found = Dismissible::innermost(&window);
        // Matched by pointer, so a null result equals no entry and falls through to the empty
        // name.
        for (const auto& [name, dismissible] : dismissibles) {
            if (dismissible == found) {
                return name;
            }
        }
        return {};
    }

    QWidget window;
    std::map<std::string, QWidget*> panels;
    std::map<std::string, QLineEdit*> fields;
    std::map<std::string, Dismissible*> dismissibles;
    QLineEdit* outside = nullptr;
};

TEST(Dismissible, TheOneHoldingTheKeyboardGoesFirstElseTheLastOpened) {
    struct Case {
        const char* name;
        std::vector<std::string> opened; // in this order; a name again closes and reopens it
        std::string hidden;              // a panel hidden while open
        std::string focus;               // the field with the keyboard; empty: the one outside
        std::string expected;
    };
    const Case cases[] = {
        {"the keyboard in an earlier one", {"a", "b"}, {}, "a", "a"},
        {"the keyboard outside", {"a", "b"}, {}, {}, "b"},
        {"the keyboard in one not open", {"c", "a"}, {}, "b", "a"},
        {"the keyboard in a closed one inside an open one", {"b", "a"}, {}, "c", "b"},
        {"nested, the keyboard in the inner", {"c", "b"}, {}, "c", "c"},
        {"nested, the keyboard in the outer", {"b", "c"}, {}, "b", "b"},
        {"reopened counts as opened last", {"a", "b", "a"}, {}, {}, "a"},
        {"a hidden one does not count", {"a", "b"}, "b", {}, "a"},
        {"nothing open", {}, {}, "a", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PanelWindow shown;
        for (const std::string& name : c.opened) {
            // Closing first makes a repeated name a real reopening: with a, b, a the last round
            // closes "a" and opens it after "b".
            shown.dismissibles.at(name)->setOpen(false);
            shown.dismissibles.at(name)->setOpen(true);
        }
        if (!c.hidden.empty()) {
            shown.panels.at(c.hidden)->hide();
        }
        QLineEdit* focus = c.focus.empty() ? shown.outside : shown.fields.at(c.focus);
        QTest::mouseClick(focus, Qt::LeftButton);
        // Guards the case itself: had the click not moved the focus, the result below would say
        // nothing about the keyboard's place.
        ASSERT_EQ(QApplication::focusWidget(), focus);
        EXPECT_EQ(shown.innermost(), c.expected);
    }
}

TEST(Dismissible, FocusGoesBackToTheOpenerOnlyFromInsideWhatCloses) {
    PanelWindow shown;
    QTest::mouseClick(shown.fields.at("c"), Qt::LeftButton);
    Dismissible::returnFocus(shown.panels.at("b"), shown.outside);
    EXPECT_EQ(QApplication::focusWidget(), shown.outside) << "from a field inside a panel inside it";
    // Relies on the call before: the focus is now on the outside field, not in "a", so nothing may
    // move.
    Dismissible::returnFocus(shown.panels.at("a"), shown.fields.at("a"));
    EXPECT_EQ(QApplication::focusWidget(), shown.outside) << "the keyboard elsewhere stays there";
}

} // namespace
} // namespace pellix
