#pragma once

#include <QDateTime>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "common/Clock.h"

namespace pellix {

// A clock that moves only when told to. Sleepers block until `advance` carries the time past their end,
// so a test runs a two-minute loop or a one-minute rate-limit wait in microseconds and decides exactly
// what has happened at each instant.
class ManualClock final : public Clock {
public:
    explicit ManualClock(QDateTime start = QDateTime(QDate(2025, 1, 1), QTime(12, 0), Qt::UTC));

    QDateTime now() const override;
    bool sleepFor(Seconds duration, std::stop_token stop) override;

    // Moves the time forward and wakes every sleeper whose end has come.
    void advance(Seconds duration);
    // Number of threads sleeping right now.
    int sleeperCount() const;
    // Waits (in real time, at most `timeout`) until at least `count` threads sleep; false on time-out.
    bool waitForSleepers(int count, std::chrono::milliseconds timeout = std::chrono::milliseconds(5000)) const;
    // Waits (in real time) until `sleepFor` has been called at least `count` times since the clock was made.
    bool waitForSleepCalls(size_t count, std::chrono::milliseconds timeout = std::chrono::milliseconds(5000)) const;
    // Every duration that was asked of `sleepFor`, in the order of the calls.
    std::vector<double> requestedSleeps() const;

private:
    mutable std::mutex m_mutex;
    mutable std::condition_variable_any m_changed;
    QDateTime m_start;
    double m_elapsed = 0;
    int m_sleepers = 0;
    std::vector<double> m_requested;
};

} // namespace pellix
