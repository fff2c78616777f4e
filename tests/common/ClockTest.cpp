/*
 * Checks sleepFor() on the system clock and on the manual one: true means the wait ran its length,
 * false that a stop request ended it. Waits that have to block run on a thread of their own while
 * the test stops them or moves the manual time.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "common/Clock.h"
#include "common/ManualClock.h"

using namespace std::chrono_literals;

namespace pellix {
namespace {

TEST(SystemClockTest, ShortWaitRunsToItsEnd) {
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(Clock::system()->sleepFor(Clock::Seconds(0.02), {}));
    EXPECT_GE(std::chrono::steady_clock::now() - start, 20ms);
}

TEST(SystemClockTest, ZeroNegativeAndNotANumberDoNotWait) {
    EXPECT_TRUE(Clock::system()->sleepFor(Clock::Seconds(0), {}));
    EXPECT_TRUE(Clock::system()->sleepFor(Clock::Seconds(-3), {}));
    // Every ordered comparison with NaN is false, so a test for `<= 0` alone would let it through
    // to the wait.
    EXPECT_TRUE(Clock::system()->sleepFor(Clock::Seconds(std::nan("")), {}));
}

TEST(SystemClockTest, StopEndsAnHourLongWaitAtOnce) {
    std::stop_source source;
    auto waiting = std::async(std::launch::async,
                              [&] { return Clock::system()->sleepFor(Clock::Seconds(3600), source.get_token()); });
    // Gives the thread time to enter the wait, so the stop interrupts one under way; the second
    // half covers a stop requested beforehand.
    std::this_thread::sleep_for(20ms);
    source.request_stop();
    ASSERT_EQ(waiting.wait_for(2s), std::future_status::ready);
    EXPECT_FALSE(waiting.get());
    std::stop_source already;
    already.request_stop();
    EXPECT_FALSE(Clock::system()->sleepFor(Clock::Seconds(3600), already.get_token()));
}

TEST(ManualClockTest, SleeperWakesOnlyWhenTimeReachesItsEnd) {
    ManualClock clock;
    const QDateTime start = clock.now();
    auto waiting = std::async(std::launch::async, [&] { return clock.sleepFor(Clock::Seconds(120), {}); });
    // The sleeper must be registered before time moves, or its 120 seconds would count from the
    // advanced time and it would not wake below.
    ASSERT_TRUE(clock.waitForSleepers(1));
    clock.advance(Clock::Seconds(119.5));
    EXPECT_EQ(waiting.wait_for(20ms), std::future_status::timeout);
    clock.advance(Clock::Seconds(0.5));
    ASSERT_EQ(waiting.wait_for(2s), std::future_status::ready);
    EXPECT_TRUE(waiting.get());
    EXPECT_EQ(start.secsTo(clock.now()), 120);
    EXPECT_EQ(clock.requestedSleeps(), std::vector<double>{120.0});
}

TEST(ManualClockTest, StopEndsTheWaitWithoutTimePassing) {
    ManualClock clock;
    std::stop_source source;
    auto waiting =
        std::async(std::launch::async, [&] { return clock.sleepFor(Clock::Seconds(60), source.get_token()); });
    ASSERT_TRUE(clock.waitForSleepers(1));
    source.request_stop();
    ASSERT_EQ(waiting.wait_for(2s), std::future_status::ready);
    EXPECT_FALSE(waiting.get());
    EXPECT_EQ(clock.sleeperCount(), 0);
}

} // namespace
} // namespace pellix
