#include "common/TaskGroup.h"

#include <QCoreApplication>
#include <QThread>
#include <atomic>
#include <condition_variable>
#include <future>
#include <gtest/gtest.h>
#include <memory>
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

TEST(TaskGroup, ReleasesATasksCapturesBeforeItCountsAsFinished) {
    // Tells, when the task lets go of it, whether the group already counted the task finished: a waiter that
    // went on by then could have freed what the capture still refers to.
    struct Capture {
        Capture(TaskGroup& group, std::promise<bool>& countedFinished)
            : group(group), countedFinished(countedFinished) {}
        ~Capture() { countedFinished.set_value(group.waitFor(0ms)); }
        TaskGroup& group;
        std::promise<bool>& countedFinished;
    };
    TaskGroup group;
    std::promise<bool> countedFinished;
    std::future<bool> atRelease = countedFinished.get_future();
    group.start([capture = std::make_shared<Capture>(group, countedFinished)](std::stop_token) {});
    group.wait();
    const bool releasedBeforeTheWaiterWentOn = atRelease.wait_for(0s) == std::future_status::ready;
    EXPECT_FALSE(atRelease.get()); // waits for the release however it came
    EXPECT_TRUE(releasedBeforeTheWaiterWentOn);
}

} // namespace
} // namespace pellix
