#pragma once

#include <QDateTime>
#include <chrono>
#include <memory>
#include <stop_token>

namespace pellix {

// The one source of time for every wait of the program (rate-limit waits, the automatic loop) and for the
// times it records. Waits run on worker threads and end early when their stop token is triggered, so
// switching a feature off or shutting down never hangs on a sleeping thread. Tests hand in a clock that
// they advance by hand, so minutes of waiting take milliseconds.
class Clock {
public:
    using Seconds = std::chrono::duration<double>;

    virtual ~Clock() = default;

    // The current wall-clock time, for times that are shown or compared with file and service times.
    virtual QDateTime now() const = 0;

    // Blocks the calling thread for `duration` on a clock that keeps counting while the computer sleeps.
    // Returns true when the whole duration has passed, false when `stop` ended the wait first. A duration
    // that is zero or negative returns true at once.
    virtual bool sleepFor(Seconds duration, std::stop_token stop) = 0;

    // The real clock, shared by the whole process.
    static std::shared_ptr<Clock> system();
};

} // namespace pellix
