/*
 * Keeps time as seconds added to a fixed start, all guarded by one mutex. One condition variable
 * serves both directions: advance wakes sleepers, and sleepFor wakes the threads that wait for
 * sleepers or calls to appear.
 */
#include "common/ManualClock.h"

#include <cmath>

namespace pellix {

ManualClock::ManualClock(QDateTime start) : m_start(std::move(start)) {}

QDateTime ManualClock::now() const {
    std::lock_guard lock(m_mutex);
    return m_start.addMSecs(std::llround(m_elapsed * 1000.0));
}

bool ManualClock::sleepFor(Seconds duration, std::stop_token stop) {
    std::unique_lock lock(m_mutex);
    // Recorded before the early return, so zero and negative requests count as calls too.
    m_requested.push_back(duration.count());
    if (!(duration.count() > 0)) {
        return true;
    }
    // The end is fixed on entry: a 60-second sleep begun at 30 ends at 90, however many advances
    // lead there.
    const double end = m_elapsed + duration.count();
    ++m_sleepers;
    m_changed.notify_all();
    // Gives the predicate's value, so a stop that comes after the end was reached still returns
    // true.
    const bool finished = m_changed.wait(lock, stop, [&] { return m_elapsed >= end; });
    --m_sleepers;
    m_changed.notify_all();
    return finished;
}

void ManualClock::advance(Seconds duration) {
    std::lock_guard lock(m_mutex);
    m_elapsed += duration.count();
    m_changed.notify_all();
}

int ManualClock::sleeperCount() const {
    std::lock_guard lock(m_mutex);
    return m_sleepers;
}

bool ManualClock::waitForSleepers(int count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, timeout, [&] { return m_sleepers >= count; });
}

bool ManualClock::waitForSleepCalls(size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, timeout, [&] { return m_requested.size() >= count; });
}

std::vector<double> ManualClock::requestedSleeps() const {
    std::lock_guard lock(m_mutex);
    return m_requested;
}

} // namespace pellix
