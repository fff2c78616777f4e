#include "common/TaskGroup.h"

#include <QCoreApplication>
#include <QThread>
#include <atomic>
#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>
#include <optional>

#include "support/EventLoop.h"

namespace pellix {
namespace {

using namespace std::chrono_literals;

// Blocks until the group's stop, as a task does that waits on a silent service.
void waitForStop(std::stop_token stop) {
    std::mutex mutex;
    std::condition_variable_any never;
    std::unique_lock lock(mutex);
    never.wait(lock, stop, [] { return false; });
}

TEST(TaskGroup, CancelStopsItsTasksAndStartsNoMore) {
    TaskGroup group;
    group.start(waitForStop);
    group.start(waitForStop);
    EXPECT_FALSE(group.waitFor(20ms));
    group.cancel();
    EXPECT_TRUE(group.isCancelled());
    EXPECT_TRUE(group.waitFor(5s));

    std::atomic<bool> ran{false};
    group.start([&](std::stop_token) { ran = true; });
    group.wait();
    EXPECT_FALSE(ran);
}

TEST(TaskGroup, ResultsReachTheMainThreadOnlyWhileContextAndGroupLast) {
    TaskGroup group;
    QObject context;
    std::optional<int> result;
    bool onMainThread = false;
    group.start(
        &context, [] { return 7; },
        [&](int value) {
            result = value;
            onMainThread = QThread::currentThread() == QCoreApplication::instance()->thread();
        });
    ASSERT_TRUE(test::spinUntil([&] { return result.has_value(); }));
    EXPECT_EQ(result, 7);
    EXPECT_TRUE(onMainThread);

    int late = 0;
    auto* gone = new QObject;
    group.start(
        gone, [] { return 1; }, [&](int) { ++late; });
    group.wait();
    delete gone;
    {
        TaskGroup cancelled;
        cancelled.start(
            &context, [] {}, [&] { ++late; });
        cancelled.wait();
        cancelled.cancel();
    }
    test::spinFor(20ms);
    EXPECT_EQ(late, 0);
}

TEST(TaskGroup, DestructionWaitsForTheTasks) {
    std::atomic<bool> ended{false};
    {
        TaskGroup group;
        group.start([&](std::stop_token stop) {
            waitForStop(stop);
            ended = true;
        });
    }
    EXPECT_TRUE(ended);
}

} // namespace
} // namespace pellix
