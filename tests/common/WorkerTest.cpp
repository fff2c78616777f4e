/*
 * Checks runInBackground against a real event loop: the result of the work must reach the callback
 * on the main thread, and must be dropped once the context object is gone.
 */
#include "common/Worker.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThreadPool>
#include <atomic>
#include <gtest/gtest.h>

#include "support/EventLoop.h"
#include <memory>

using namespace pellix;

TEST(Worker, ResultArrivesOnTheMainThread) {
    QObject context;
    std::optional<int> result;
    bool onMainThread = false;
    runInBackground(
        &context, [] { return 42; },
        [&](int value) {
            result = value;
            onMainThread = QThread::currentThread() == QCoreApplication::instance()->thread();
        });
    test::spinUntil([&] { return result.has_value(); });
    EXPECT_EQ(result, 42);
    EXPECT_TRUE(onMainThread);
}

TEST(Worker, ResultForADestroyedContextIsDropped) {
    std::atomic<int> delivered{0};
    // Many objects destroyed while their results are on the way: none may be reached after it is gone.
    for (int i = 0; i < 200; ++i) {
        auto context = std::make_unique<QObject>();
        runInBackground(
            context.get(), [] { return 1; }, [&](int) { ++delivered; });
        context.reset();
    }
    QThreadPool::globalInstance()->waitForDone();
    // The pool's jobs must have ended before the events are processed, so that a result wrongly
    // queued for a gone context would be delivered here and counted below.
    QCoreApplication::processEvents();
    EXPECT_EQ(delivered.load(), 0);
}
