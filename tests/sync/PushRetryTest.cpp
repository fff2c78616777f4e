/*
 * Tests three stages of pushing an item: reducing a push's events to one PushResult, repeating the
 * push after rate limits, and running many pushes with a limit on how many are in flight. The
 * retry tests run PushRetry on a second thread against a ManualClock, so a test waits until the
 * retry is asleep and then advances the clock instead of spending real time. The group tests block
 * each push on a condition variable or limit the group to one, which makes the start and finish
 * order predictable.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <future>
#include <mutex>
#include <set>
#include <thread>

#include "common/ManualClock.h"
#include "sync/PushGroup.h"
#include "sync/PushResult.h"
#include "sync/PushRetry.h"

using namespace std::chrono_literals;

namespace pellix {
namespace {

PushEvent event(const QString& step, std::optional<QString> error = std::nullopt) {
    PushEvent e;
    e.step = step;
    e.error = std::move(error);
    return e;
}

// Uses a fresh reader for each list, so no result carries over from one case to the next.
PushResult read(const std::vector<PushEvent>& events) {
    PushEventReader reader(QStringLiteral("s1"));
    for (const PushEvent& e : events) {
        reader.consume(e);
    }
    return reader.result();
}

TEST(PushEventReaderTest, LastDecidingEventWins) {
    struct Case {
        std::vector<PushEvent> events;
        PushResult result;
    };
    // The cases fix these rules: without a deciding event the result is failed; a later "done" or
    // rate limit replaces what came before; a plain error does not undo an earlier "done"; the
    // prefixes must match exactly from the first character; and error text on a step other than
    // "error" is ignored.
    const std::vector<Case> cases = {
        {{}, PushResult::failed()},
        {{event("progress"), event("done")}, PushResult::succeeded()},
        {{event("done"), event("error", "rate_limited:5")}, PushResult::rateLimited(5)},
        {{event("error", "rate_limited:5"), event("done")}, PushResult::succeeded()},
        {{event("done"), event("error", "boom")}, PushResult::succeeded()},
        {{event("error", "quota_exceeded:Storage is full.")}, PushResult::quotaExceeded("Storage is full.")},
        {{event("error", "quota_exceeded:")}, PushResult::quotaExceeded("")},
        {{event("error", "Quota_exceeded:x")}, PushResult::failed()},
        {{event("error", " rate_limited:5")}, PushResult::failed()},
        {{event("error")}, PushResult::failed()},
        {{event("progress", "rate_limited:5")}, PushResult::failed()},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(read(cases[i].events), cases[i].result) << "case " << i;
    }
}

TEST(PushEventReaderTest, RateLimitSecondsFollowTheNumberSyntaxOrFallBackToSixty) {
    // The whole text must be a finite number. Hex and exponents count, while spaces, units,
    // infinity, NaN and overflow such as "1e999" give 60. A negative number passes through here,
    // and the retry deals with it.
    const std::vector<std::pair<QString, double>> cases = {
        {"30", 30},  {"2.5", 2.5}, {"-1", -1},  {"0x10", 16}, {"1e2", 100},     {"", 60},    {"abc", 60},
        {" 30", 60}, {"30 ", 60},  {"30s", 60}, {"inf", 60},  {"infinity", 60}, {"nan", 60}, {"1e999", 60},
    };
    for (const auto& [text, seconds] : cases) {
        EXPECT_EQ(PushEventReader::retryAfterSeconds(text), seconds) << text.toStdString();
    }
}

TEST(PushEventReaderTest, PlainErrorsArePrintedWithTheItemID) {
    // Capturing has to start before the events are read, because the reader prints while it
    // consumes them. An error event without text is printed as "unknown".
    testing::internal::CaptureStdout();
    read({event("error", "Server error 500: boom"), event("error")});
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Push error for s1: Server error 500: boom\nPush error for s1: unknown\n");
}

// Records what the retry tells the engine, in order.
struct RetryRecorder {
    // The hooks may run on the retry's thread. The tests read the lists without this lock, but
    // only after the future's get() has returned.
    std::mutex mutex;
    std::vector<std::optional<QDateTime>> rateLimitedUntil;
    std::vector<std::optional<QString>> quota;

    // The hooks capture this recorder, so it must outlive the PushRetry that holds them. An empty
    // optional means that the warning is withdrawn.
    PushRetry::Hooks hooks() {
        return {[this](std::optional<QDateTime> until) {
                    std::lock_guard lock(mutex);
                    rateLimitedUntil.push_back(until);
                },
                [this](std::optional<QString> message) {
                    std::lock_guard lock(mutex);
                    quota.push_back(message);
                }};
    }
};

class PushRetryTest : public ::testing::Test {
protected:
    // Runs the retry on its own thread over the scripted results; the attempt count is returned with it.
    std::future<bool> start(std::vector<PushResult> results, std::stop_token stop = {}) {
        // Set before the thread starts, as the attempts read it from there. m_attempts is not
        // reset, so a test that calls start twice sets it to 0 in between; otherwise at() would
        // begin past the first result.
        m_results = std::move(results);
        return std::async(std::launch::async,
                          [this, stop] { return m_retry.run([this] { return m_results.at(m_attempts++); }, stop); });
    }

    std::shared_ptr<ManualClock> m_clock = std::make_shared<ManualClock>();
    RetryRecorder m_recorder;
    // Declared after the clock and the recorder because it is built from both, and destroyed
    // before them.
    PushRetry m_retry{m_clock, m_recorder.hooks()};
    std::vector<PushResult> m_results;
    std::atomic<int> m_attempts = 0;
};

TEST_F(PushRetryTest, ThreeRateLimitsMeanThreeAttemptsAndThreeWaits) {
    auto done = start({PushResult::rateLimited(30), PushResult::rateLimited(2.5), PushResult::rateLimited(30)});
    size_t calls = 0;
    for (double wait : {30.0, 2.5, 30.0}) {
        // Waits for the next sleep request before moving the clock, so each advance answers
        // exactly one wait. The check that follows shows that the retry is still blocked until
        // then.
        ASSERT_TRUE(m_clock->waitForSleepCalls(++calls));
        EXPECT_EQ(done.wait_for(0ms), std::future_status::timeout);
        m_clock->advance(Clock::Seconds(wait));
    }
    ASSERT_EQ(done.wait_for(2s), std::future_status::ready);
    EXPECT_FALSE(done.get());
    EXPECT_EQ(m_attempts, 3);
    EXPECT_EQ(m_clock->requestedSleeps(), (std::vector<double>{30, 2.5, 30}));
    // Each of the three waits reports twice, first the time it ends and then an empty value. The
    // third rate limit is waited out as well, although no fourth attempt follows.
    ASSERT_EQ(m_recorder.rateLimitedUntil.size(), 6u);
    // The second deadline counts from the advanced clock: 30 s for the first wait plus 2.5 s gives
    // 32500 ms after the start.
    const QDateTime start = QDateTime(QDate(2025, 1, 1), QTime(12, 0), Qt::UTC);
    EXPECT_EQ(m_recorder.rateLimitedUntil[0], start.addSecs(30));
    EXPECT_EQ(m_recorder.rateLimitedUntil[1], std::nullopt);
    EXPECT_EQ(m_recorder.rateLimitedUntil[2], start.addMSecs(32500));
    EXPECT_EQ(m_recorder.rateLimitedUntil[5], std::nullopt);
    EXPECT_TRUE(m_recorder.quota.empty());
}

TEST_F(PushRetryTest, RateLimitThenSuccessClearsTheQuotaWarning) {
    auto done = start({PushResult::rateLimited(5), PushResult::succeeded()});
    ASSERT_TRUE(m_clock->waitForSleepers(1));
    m_clock->advance(Clock::Seconds(5));
    EXPECT_TRUE(done.get());
    EXPECT_EQ(m_attempts, 2);
    // Only the success reports to the quota hook, with an empty value; the rate limit before it
    // adds no entry.
    EXPECT_EQ(m_recorder.quota, (std::vector<std::optional<QString>>{std::nullopt}));
}

TEST_F(PushRetryTest, QuotaAndFailureEndAfterOneAttempt) {
    EXPECT_FALSE(start({PushResult::quotaExceeded("Storage is full.")}).get());
    EXPECT_EQ(m_recorder.quota, (std::vector<std::optional<QString>>{QString("Storage is full.")}));
    m_attempts = 0;
    EXPECT_FALSE(start({PushResult::failed()}).get());
    EXPECT_EQ(m_attempts, 1);
    // Still the one entry from the first run: a plain failure neither sets nor clears the quota
    // warning.
    EXPECT_EQ(m_recorder.quota.size(), 1u);
    EXPECT_TRUE(m_recorder.rateLimitedUntil.empty());
}

TEST_F(PushRetryTest, NegativeWaitRetriesAtOnceAndHugeWaitIsClamped) {
    EXPECT_TRUE(start({PushResult::rateLimited(-1), PushResult::succeeded()}).get());
    // A wait of -1 s puts the reported end one second before the current time. Nobody advances the
    // clock, so the run could finish only because the retry did not wait for it.
    EXPECT_LT(*m_recorder.rateLimitedUntil.front(), m_clock->now());

    m_attempts = 0;
    auto done = start({PushResult::rateLimited(9.2e18), PushResult::succeeded()});
    ASSERT_TRUE(m_clock->waitForSleepers(1));
    // Advancing by the maximum alone is enough to wake the retry, which shows that the 9.2e18
    // seconds were cut down before the sleep.
    m_clock->advance(Clock::Seconds(PushRetry::maxWaitSeconds));
    EXPECT_TRUE(done.get());
    EXPECT_EQ(m_clock->requestedSleeps().back(), PushRetry::maxWaitSeconds);
}

TEST_F(PushRetryTest, StopDuringAWaitEndsItAndStartsNoFurtherAttempt) {
    std::stop_source stop;
    auto done = start({PushResult::rateLimited(60), PushResult::succeeded()}, stop.get_token());
    ASSERT_TRUE(m_clock->waitForSleepers(1));
    // The clock stays where it is, so only the stop request can end the 60 s wait. The scripted
    // success is left unused, and the rate limit warning is still withdrawn.
    stop.request_stop();
    ASSERT_EQ(done.wait_for(2s), std::future_status::ready);
    EXPECT_FALSE(done.get());
    EXPECT_EQ(m_attempts, 1);
    EXPECT_EQ(m_recorder.rateLimitedUntil.back(), std::nullopt);
}

TEST(PushGroupTest, AtMostFourInFlightAndOutcomesInFinishingOrder) {
    constexpr int count = 9;
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<int> started;
    std::set<int> released;
    std::set<int> returned;
    int running = 0;
    int mostRunning = 0;
    std::vector<std::function<PushOutcome()>> pushes;
    for (int i = 0; i < count; ++i) {
        // The index is captured by value because the loop variable changes; the shared state is
        // captured by reference and lives until done.get() has returned.
        pushes.push_back([&, i] {
            std::unique_lock lock(mutex);
            started.push_back(i);
            mostRunning = std::max(mostRunning, ++running);
            changed.notify_all();
            changed.wait(lock, [&] { return released.count(i) > 0; });
            --running;
            returned.insert(i);
            changed.notify_all();
            return PushOutcome{QString::number(i), {}, true, true};
        });
    }
    auto done = std::async(std::launch::async, [&] { return runPushGroup(std::move(pushes), 4, {}); });
    // Evaluates the condition with the mutex held and gives up after 2 s, so a push that does not
    // start fails the test instead of hanging it.
    auto waitFor = [&](const std::function<bool()>& condition) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, 2s, condition);
    };
    ASSERT_TRUE(waitFor([&] { return started.size() == 4; }));
    // Gives a fifth push time to start wrongly; it would then show up as an extra number in the
    // set below.
    std::this_thread::sleep_for(20ms);
    {
        std::lock_guard lock(mutex);
        EXPECT_EQ(std::set<int>(started.begin(), started.end()), (std::set<int>{0, 1, 2, 3}));
    }
    // Held replies are let go one at a time; each lets exactly one waiting push start.
    const std::vector<int> order = {2, 0, 4, 1, 3, 5, 8, 6, 7};
    for (size_t k = 0; k < order.size(); ++k) {
        {
            std::lock_guard lock(mutex);
            released.insert(order[k]);
            changed.notify_all();
        }
        // Four pushes run at first and each release admits one more: 5 started after the first, 9
        // after the fifth, and no more from then on. The release order names only pushes that have
        // started by their turn, such as 4 in third place.
        const size_t expectedStarted = std::min<size_t>(5 + k, count);
        ASSERT_TRUE(waitFor([&] { return returned.count(order[k]) > 0 && started.size() == expectedStarted; }));
        std::this_thread::sleep_for(5ms); // lets the finished push hand in its outcome before the next one
    }
    const std::vector<PushOutcome> outcomes = done.get();
    std::vector<int> finished;
    for (const PushOutcome& outcome : outcomes) {
        finished.push_back(outcome.name.toInt());
    }
    EXPECT_EQ(finished, order);
    EXPECT_EQ(mostRunning, 4);
    // The first four start together in any order and were compared as a set. From the fifth on
    // only one place opens at a time, so the starts must follow the list order.
    EXPECT_EQ(std::vector<int>(started.begin() + 4, started.end()), (std::vector<int>{4, 5, 6, 7, 8}));
}

TEST(PushGroupTest, NothingStartsAfterStopAndUnstartedPushesHaveNoOutcome) {
    std::stop_source stop;
    std::atomic<int> ran = 0;
    std::vector<std::function<PushOutcome()>> pushes;
    for (int i = 0; i < 6; ++i) {
        pushes.push_back([&, i] {
            ++ran;
            if (i == 0) {
                stop.request_stop();
            }
            return PushOutcome{QString::number(i), {}, true, false};
        });
    }
    // With a limit of 1, push 0 runs alone and asks for the stop before it returns. Its own
    // outcome is still delivered, while pushes 1 to 5 do not run and leave no placeholder in the
    // result.
    const auto outcomes = runPushGroup(std::move(pushes), 1, stop.get_token());
    EXPECT_EQ(ran, 1);
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(outcomes[0].name, "0");
}

} // namespace
} // namespace pellix
