/*
 * Clicks and types into the push confirmation dialog as a user would, then checks what its
 * callbacks receive. A helper builds the dialog with a push callback that appends its three
 * arguments to a vector owned by the test, so a push is judged by that vector and not by the
 * widget. Chips are found by their label and read back through their selected flag, which lets a
 * test compare what the dialog shows with what it passes on.
 */
#include <QTest>
#include <gtest/gtest.h>

#include "theme/Palette.h"
#include "views/kit/ActionButton.h"
#include "views/kit/FieldLineEdit.h"
#include "views/popover/OptionChip.h"
#include "views/popover/PushConfirmationView.h"

namespace pellix {
namespace {

struct Pushed {
    QString privacy;
    QString expires;
    QStringList literals;
};

// A dialog whose pushes land in `pushed`.
std::unique_ptr<PushConfirmationView> dialog(std::vector<Pushed>& pushed, const QString& privacy,
                                             const QString& expires, int* cancels = nullptr) {
    // The push callback keeps a reference to `pushed`, so the caller's vector has to outlive the
    // view. `cancels` may stay null; a cancel is then simply not counted.
    return std::make_unique<PushConfirmationView>(
        QStringLiteral("Title"), privacy, expires, false,
        [&pushed](const QString& p, const QString& e, const QStringList& l) {
            pushed.push_back({p, e, l});
        },
        [cancels] {
            if (cancels) {
                ++*cancels;
            }
        },
        Catppuccin::frappe());
}

// Labels come in chip order, and an empty list means that no chip is selected.
QStringList selected(const QList<OptionChip*>& chips) {
    QStringList labels;
    for (const OptionChip* chip : chips) {
        if (chip->isSelected()) {
            labels.append(chip->text());
        }
    }
    return labels;
}

// Labels are compared exactly, case included; null when none matches.
OptionChip* chip(const QList<OptionChip*>& chips, const QString& label) {
    for (OptionChip* c : chips) {
        if (c->text() == label) {
            return c;
        }
    }
    return nullptr;
}

TEST(PushConfirmationView, StartsFromTheDefaultsAndPassesThemUnchanged) {
    struct Case {
        QString privacy;
        QString expires;
        QStringList shownPrivacy;
        QStringList shownExpiry;
        // The "never" chip hands on an empty string, so this differs from `expires` where the
        // default is a timestamp.
        QString passedExpiry;
    };
    const std::vector<Case> cases = {
        {"secret", "", {"secret"}, {"never"}, ""},
        {"public", "7d", {"public"}, {"7d"}, "7d"},
        // An expiry timestamp of the service is none of the choices.
        {"private", "2030-01-01T00:00:00Z", {"private"}, {"never"}, ""},
        // A privacy that is none of the choices is kept as it came.
        {"", "30d", {}, {"30d"}, "30d"},
    };
    for (const Case& c : cases) {
        std::vector<Pushed> pushed;
        auto view = dialog(pushed, c.privacy, c.expires);
        EXPECT_EQ(selected(view->privacyChips()), c.shownPrivacy) << c.expires.toStdString();
        EXPECT_EQ(selected(view->expiryChips()), c.shownExpiry) << c.expires.toStdString();
        QTest::mouseClick(view->pushButton(), Qt::LeftButton);
        // An assertion, because the lines below index the first push.
        ASSERT_EQ(pushed.size(), 1u);
        EXPECT_EQ(pushed[0].privacy, c.privacy);
        EXPECT_EQ(pushed[0].expires, c.passedExpiry);
        EXPECT_TRUE(pushed[0].literals.isEmpty());
    }
}

TEST(PushConfirmationView, ChoicesAndLiteralsReachThePush) {
    std::vector<Pushed> pushed;
    int cancels = 0;
    auto view = dialog(pushed, "private", "7d", &cancels);
    QTest::mouseClick(chip(view->privacyChips(), "public"), Qt::LeftButton);
    QTest::mouseClick(chip(view->expiryChips(), "never"), Qt::LeftButton);
    // One label in the list: the click on "public" also cleared the "private" that the dialog
    // started with.
    EXPECT_EQ(selected(view->privacyChips()), QStringList{"public"});

    const auto add = [&](const QString& typed, bool byReturn) {
        view->literalField()->setText(typed);
        if (byReturn) {
            QTest::keyClick(view->literalField(), Qt::Key_Return);
        } else {
            QTest::mouseClick(view->addButton(), Qt::LeftButton);
        }
    };
    add("  \t ", false); // blank: nothing added, the field keeps it
    EXPECT_TRUE(view->redactions().isEmpty());
    EXPECT_EQ(view->literalField()->text(), QStringLiteral("  \t "));
    add("  abc  ", false);
    add("abc", true);
    add("sk-1", true);
    // The first entry was trimmed from "  abc  ", and the second "abc" stays as an entry of its
    // own: duplicates are not merged.
    EXPECT_EQ(view->redactions(), (QStringList{"abc", "abc", "sk-1"}));
    EXPECT_TRUE(view->literalField()->text().isEmpty());
    ASSERT_EQ(view->removeButtons().size(), 3);
    // Index 1 is the second "abc", so one duplicate goes and the other stays.
    QTest::mouseClick(view->removeButtons().at(1), Qt::LeftButton);
    EXPECT_EQ(view->redactions(), (QStringList{"abc", "sk-1"}));
    EXPECT_TRUE(pushed.empty()); // Return adds; it never pushes

    // Typed but not added: still redacted.
    view->literalField()->setText(" hunter2 ");
    QTest::mouseClick(view->pushButton(), Qt::LeftButton);
    ASSERT_EQ(pushed.size(), 1u);
    EXPECT_EQ(pushed[0].privacy, QStringLiteral("public"));
    // "never" replaced the default "7d". A null QString equals an empty one, so either would pass
    // here.
    EXPECT_EQ(pushed[0].expires, QString());
    EXPECT_EQ(pushed[0].literals, (QStringList{"abc", "sk-1", "hunter2"}));

    // The view still answers after a push. Cancelling counts once and adds no second push.
    QTest::mouseClick(view->cancelButton(), Qt::LeftButton);
    EXPECT_EQ(cancels, 1);
    EXPECT_EQ(pushed.size(), 1u);
}

TEST(PushConfirmationView, UpdateOnlyRelabelsThePushButton) {
    const auto label = [](bool isUpdate) {
        // Both callbacks are left empty, as nothing is clicked here.
        PushConfirmationView view(QStringLiteral("t"), "private", "", isUpdate, {}, {}, Catppuccin::latte());
        return view.pushButton()->text();
    };
    EXPECT_EQ(label(false), QStringLiteral("Push"));
    EXPECT_EQ(label(true), QStringLiteral("Update"));
}

} // namespace
} // namespace pellix
