/*
 * Exercises the small widgets the popover's lists share: push buttons, the sync dot, loading and
 * empty faces, and the row that loads more items. The push tests centre on a loop of state: a
 * button reports its flag to ItemStates, whose change signal sets the button again, while
 * KeyedRowList keeps or drops rows by id. Promises held by the test decide when a push ends, so
 * each stage can be checked in between. Because pushes and loads are reported through the event
 * loop, the tests spin it before they look.
 */
#include <QPromise>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include "../../support/EventLoop.h"
#include "theme/Palette.h"
#include "views/kit/ItemStates.h"
#include "views/kit/KeyedRowList.h"
#include "views/popover/SharedComponents.h"

namespace pellix {
namespace {

const Catppuccin::Palette& theme = Catppuccin::frappe();

// A list whose rows each hold a push button bound to the list's per-item states, as the item lists do.
struct PushList {
    // Members are destroyed in reverse order, so the list goes before the states it reads from.
    // Moving this below the list would turn that round.
    ItemStates states;
    KeyedRowList list{theme};
    // The unfinished promise of each clicked id. A push stays running until the test calls finish
    // on its entry.
    std::map<QString, std::shared_ptr<QPromise<void>>> pushes;
    // Counts how many rows were made, which tells a reused row from one rebuilt under the same id.
    int created = 0;

    // The cast holds because refresh makes nothing but PushButtons. For an id without a row the
    // result is null, and callers have to allow for that.
    PushButton* button(const QString& id) { return static_cast<PushButton*>(list.row(id)); }

    // States of departed ids are forgotten before the rows are set, so a row made or updated in
    // the same refresh reads flags that are already pruned. Kept ids go through the update
    // callback and new ones through the make callback; both copy the current flag into the button.
    void refresh(const QStringList& ids) {
        states.forgetAllBut(QSet<QString>(ids.cbegin(), ids.cend()));
        list.setRows(
            ids,
            [this](const QString& id) {
                ++created;
                // The button's callback can run when a push ends, which may be after the states
                // are gone. The QPointer turns null in that case and the report is dropped.
                QPointer<ItemStates> guard(&states);
                auto* push = new PushButton(
                    false, [guard, id](bool on) { guard ? guard->setPushing(id, on) : void(); },
                    [this, id] {
                        auto promise = std::make_shared<QPromise<void>>();
                        promise->start();
                        pushes[id] = promise;
                        return promise->future();
                    },
                    theme);
                // A button can be made while its id is already pushing, so it takes the stored
                // flag instead of starting idle.
                push->setPushing(states.isPushing(id));
                return push;
            },
            [this](QWidget* row, const QString& id) {
                static_cast<PushButton*>(row)->setPushing(states.isPushing(id));
            });
    }

    PushList() {
        list.resize(420, 300); // room for every row
        list.show();
        // Passing the list as context ends the connection when the list is destroyed. A change may
        // also name an id that has no row, hence the null check.
        QObject::connect(&states, &ItemStates::changed, &list, [this](const QString& id) {
            if (PushButton* push = button(id)) {
                push->setPushing(states.isPushing(id));
            }
        });
    }
};

TEST(SharedComponentsTest, RowKeepsItsPushingFlagWhileItsIdStays) {
    PushList list;
    list.refresh({"a", "b"});
    PushButton* a = list.button("a");
    QTest::mouseClick(a, Qt::LeftButton);
    ASSERT_TRUE(test::spinUntil([&] { return list.states.isPushing("a"); }));
    EXPECT_TRUE(a->isPushing());
    EXPECT_FALSE(a->isEnabled());

    // A refresh that keeps "a" (moved, with a new neighbour) keeps the very row and its spinner.
    list.refresh({"c", "b", "a"});
    EXPECT_EQ(list.button("a"), a);
    EXPECT_EQ(list.list.rowIds(), QStringList({"c", "b", "a"}));
    // Two rows from the first refresh plus one for "c"; five would mean that "a" and "b" had been
    // rebuilt.
    EXPECT_EQ(list.created, 3);
    EXPECT_TRUE(list.button("a")->isPushing());
    EXPECT_FALSE(list.button("c")->isPushing());

    // The push ends: the flag clears on the list's state and the button follows.
    list.pushes["a"]->finish();
    ASSERT_TRUE(test::spinUntil([&] { return !list.states.isPushing("a"); }));
    EXPECT_FALSE(a->isPushing());
    EXPECT_TRUE(a->isEnabled());
}

TEST(SharedComponentsTest, PushingFlagGoesWithItsId) {
    PushList list;
    list.refresh({"a", "b"});
    QTest::mouseClick(list.button("a"), Qt::LeftButton);
    ASSERT_TRUE(test::spinUntil([&] { return list.states.isPushing("a"); }));

    // Leaving "a" out removes both its row and its flag while its promise is still unfinished.
    list.refresh({"b"});
    EXPECT_EQ(list.list.row("a"), nullptr);
    EXPECT_FALSE(list.states.isPushing("a"));

    // The push outlives its row; ending it afterwards neither crashes nor brings the flag back.
    list.pushes["a"]->finish();
    // There is no event to wait for when nothing should happen, so the loop gets a short fixed
    // time in which a late report could arrive.
    test::spinFor(std::chrono::milliseconds(20));
    EXPECT_FALSE(list.states.isPushing("a"));
    list.refresh({"b", "a"});
    EXPECT_FALSE(list.button("a")->isPushing());
}

TEST(SharedComponentsTest, PushButtonFaceTooltipAndDisabledTap) {
    int runs = 0;
    bool flag = false;
    PushButton push(
        true, [&](bool on) { flag = on; },
        [&] {
            ++runs;
            // A default QFuture counts as already finished, so the pushing flag does not stay on
            // after the action returns.
            return QFuture<void>(); // opens a confirmation and returns at once
        },
        theme);
    EXPECT_EQ(push.toolTip(), QStringLiteral("Update on corvane.pellix"));
    push.setUpdate(false);
    EXPECT_EQ(push.toolTip(), QStringLiteral("Push to corvane.pellix"));

    QTest::mouseClick(&push, Qt::LeftButton);
    ASSERT_TRUE(test::spinUntil([&] { return runs == 1; }));
    EXPECT_FALSE(flag);

    // A pushing button is disabled, so the second click must not reach the action and the count
    // stays at one.
    push.setPushing(true);
    QTest::mouseClick(&push, Qt::LeftButton);
    test::spinFor(std::chrono::milliseconds(20));
    EXPECT_EQ(runs, 1);
}

TEST(SharedComponentsTest, SyncDotColoursByFirstMatchingState) {
    using W = std::optional<CleanupWarning>;
    struct Case {
        bool synced, stale;
        W warning;
        bool syncing;
        std::optional<QColor> fill;
        qreal ringWidth, opacity;
    };
    // The order of precedence, row by row: synced and stale is yellow, and synced alone is green
    // even with an urgent warning. Unsynced items take their colour from the warning, and without
    // one they get no fill but a ring of width 1. Syncing changes no colour; it only halves the
    // opacity.
    const Case cases[] = {
        {true, true, std::nullopt, false, theme.yellow, 0, 1.0},
        {true, false, CleanupWarning::urgent, false, theme.green, 0, 1.0},
        {false, false, CleanupWarning::approaching, false, theme.yellow, 0, 1.0},
        {false, false, CleanupWarning::urgent, false, theme.red, 0, 1.0},
        {false, false, std::nullopt, false, std::nullopt, 1, 1.0},
        {true, false, std::nullopt, true, theme.green, 0, 0.5},
        {false, false, std::nullopt, true, std::nullopt, 1, 0.5},
    };
    for (const Case& c : cases) {
        const SyncDot::Look look = SyncDot::look(c.synced, c.stale, c.warning, c.syncing, theme);
        EXPECT_EQ(look.fill, c.fill);
        // The ring takes the fill's colour where there is one and the muted text colour otherwise.
        EXPECT_EQ(look.ring, c.fill.value_or(theme.textMuted));
        EXPECT_EQ(look.ringWidth, c.ringWidth);
        EXPECT_EQ(look.opacity, c.opacity);
    }
}

TEST(SharedComponentsTest, LoadingAndEmptyFaces) {
    LoadingStatusView loading(std::nullopt, theme);
    EXPECT_EQ(loading.text(), QStringLiteral("Loading..."));
    // The status is shown literally, so markup in it must come back unchanged.
    loading.setStatus(QStringLiteral("Scanning <b>sessions</b>"));
    EXPECT_EQ(loading.text(), QStringLiteral("Scanning <b>sessions</b>"));
    EXPECT_FALSE(loading.isPulsing());
    // The pulse follows visibility: it starts on show and stops on hide, so a hidden view runs no
    // animation.
    loading.show();
    EXPECT_TRUE(loading.isPulsing());
    loading.hide();
    EXPECT_FALSE(loading.isPulsing());

    EmptyStateView empty(QStringLiteral("No sessions found"), theme);
    EXPECT_EQ(empty.message(), QStringLiteral("No sessions found"));
}

TEST(SharedComponentsTest, LoadMoreRunsEachTimeItComesOnScreenAndIgnoresTaps) {
    int loads = 0;
    KeyedRowList list(theme);
    list.resize(200, 100);
    // Three rows of 80 make 240 pixels in a list 100 high, so the footer starts well below the
    // visible part and must not load yet.
    list.setRows({"a", "b", "c"}, [](const QString&) {
        auto* row = new QWidget;
        row->setFixedHeight(80);
        return row;
    });
    auto* more = new LoadMoreRow(
        1, QStringLiteral("sessions"), [&] { ++loads; }, theme);
    EXPECT_EQ(more->text(), QStringLiteral("1 more sessions"));
    list.setFooter(more);
    list.show();
    test::spinFor(std::chrono::milliseconds(20));
    EXPECT_EQ(loads, 0);

    list.verticalScrollBar()->setValue(list.verticalScrollBar()->maximum());
    ASSERT_TRUE(test::spinUntil([&] { return loads == 1; }));
    QTest::mouseClick(more, Qt::LeftButton);
    test::spinFor(std::chrono::milliseconds(20));
    EXPECT_EQ(loads, 1);

    list.verticalScrollBar()->setValue(0);
    // Nothing spins the event loop between the two scrolls, so the row has to notice that it left
    // the screen during the scroll itself; otherwise the second load would not come.
    list.verticalScrollBar()->setValue(list.verticalScrollBar()->maximum());
    ASSERT_TRUE(test::spinUntil([&] { return loads == 2; }));
}

TEST(SharedComponentsTest, FaceStandsInForTheRows) {
    KeyedRowList list(theme);
    list.setRows({"a"}, [](const QString&) { return new QWidget; });
    list.show();
    list.setFace(new EmptyStateView(QStringLiteral("No plans found"), theme));
    EXPECT_FALSE(list.row("a")->isVisible());
    list.setRows({"a", "b"}, [](const QString&) { return new QWidget; });
    EXPECT_TRUE(!list.row("b") || !list.row("b")->isVisible()); // not even made while nobody can see it
    // Removing the face is enough to bring up the rows from the latest setRows; no further call is
    // needed.
    list.setFace(nullptr);
    EXPECT_TRUE(list.row("a")->isVisible());
    EXPECT_TRUE(list.row("b")->isVisible());
}

} // namespace
} // namespace pellix
