#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <chrono>
#include <gtest/gtest.h>

#include "discovery/SessionDiscovery.h"
#include "support/EventLoop.h"
#include "support/gui/AppStateFixture.h"
#include "theme/Palette.h"
#include "views/kit/KeyedRowList.h"
#include "views/popover/FilterBar.h"
#include "views/popover/MenuBarPopover.h"
#include "views/popover/PopoverMainColumn.h"
#include "views/popover/SessionListView.h"
#include "views/popover/SharedComponents.h"

namespace pellix {
namespace {

using namespace std::chrono_literals;
using test::AppStateFixture;

void collect(QObject* object, QSet<QObject*>& into) {
    if (!object || into.contains(object)) {
        return;
    }
    into.insert(object);
    for (QObject* child : object->children()) {
        collect(child, into);
    }
}

// How often the timers of the popover and of the view model (with everything they own) would wake the program
// during `span`, as their registered intervals say; the names of the objects whose timers run.
std::pair<qint64, QStringList> wakeUpsIn(std::chrono::milliseconds span, QWidget* popover, QObject* model) {
    QSet<QObject*> objects;
    collect(popover, objects);
    collect(model, objects);
    qint64 wakeUps = 0;
    QStringList owners;
    for (QObject* object : std::as_const(objects)) {
        for (const QAbstractEventDispatcher::TimerInfo& timer :
             QAbstractEventDispatcher::instance()->registeredTimers(object)) {
            wakeUps += span.count() / std::max(1, timer.interval);
            QString owner;
            for (QObject* up = object; up; up = up->parent()) {
                owner += QString::fromLatin1(up->metaObject()->className()) + QLatin1Char('/');
            }
            owners.append(owner);
        }
    }
    return {wakeUps, owners};
}

TEST(IdleWakeUps, NoTimerWakesTheProgramWhileNothingMovesOpenOrClosed) {
    AppStateFixture fixture;
    // More sessions than one page, so the list ends in a load-more row below the visible part.
    for (int i = 0; i < 60; ++i) {
        fixture.writeSession(QStringLiteral("s%1").arg(i), QStringLiteral("/work/app"),
                             QStringLiteral("Prompt %1").arg(i), 1700000000 + i);
    }
    AppState& state = fixture.state();
    MenuBarPopover popover(state, Catppuccin::frappe());
    popover.setWindowFlags(Qt::Popup | Qt::FramelessWindowHint);
    popover.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&popover));
    auto* sessionList = qobject_cast<SessionListView*>(popover.mainColumn()->list());
    ASSERT_NE(sessionList, nullptr);
    // Opening loads (scans the disk, asks the service); the header's spinner turns while it does.
    ASSERT_TRUE(test::spinUntil(
        [&] { return !state.isLoading() && qobject_cast<LoadMoreRow*>(sessionList->list()->footer()) != nullptr; }));
    QCoreApplication::processEvents();

    const auto [openIdle, openOwners] = wakeUpsIn(60s, &popover, &state);
    EXPECT_EQ(openIdle, 0) << openOwners.join(QLatin1Char(' ')).toStdString();

    QLineEdit* search = popover.findChild<FilterBar*>()->searchField();
    search->setFocus();
    QTest::keyClicks(search, QStringLiteral("prompt"));
    popover.hide();
    QCoreApplication::processEvents();
    const auto [closed, closedOwners] = wakeUpsIn(60s, &popover, &state);
    EXPECT_EQ(closed, 0) << closedOwners.join(QLatin1Char(' ')).toStdString();

    // The search field has the keyboard again at the next opening.
    popover.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&popover));
    EXPECT_TRUE(test::spinUntil([&] { return search->hasFocus(); }));
}

} // namespace
} // namespace pellix
