#include "common/Clock.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <unistd.h>

namespace pellix {

namespace {

// A descriptor closed on every way out.
class Descriptor {
public:
    explicit Descriptor(int fd) : m_fd(fd) {}
    ~Descriptor() {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

class SystemClock final : public Clock {
public:
    QDateTime now() const override { return QDateTime::currentDateTimeUtc(); }

    bool sleepFor(Seconds duration, std::stop_token stop) override {
        const double seconds = duration.count();
        if (!(seconds > 0)) {
            return true;
        }
        if (stop.stop_requested()) {
            return false;
        }
        // CLOCK_BOOTTIME counts the time the computer spends suspended, so a wait that spans a sleep ends
        // when the computer wakes instead of starting over.
        Descriptor timer(::timerfd_create(CLOCK_BOOTTIME, TFD_CLOEXEC));
        Descriptor wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
        if (timer.get() < 0 || wake.get() < 0) {
            return fallbackSleep(seconds, stop);
        }
        // Far beyond any wait the program asks for, and within the range of the kernel's time values.
        const double bounded = std::min(seconds, 1.0e9);
        itimerspec spec{};
        spec.it_value.tv_sec = static_cast<time_t>(bounded);
        spec.it_value.tv_nsec = static_cast<long>((bounded - std::floor(bounded)) * 1e9);
        if (spec.it_value.tv_sec == 0 && spec.it_value.tv_nsec == 0) {
            spec.it_value.tv_nsec = 1; // a zero value would disarm the timer
        }
        if (::timerfd_settime(timer.get(), 0, &spec, nullptr) != 0) {
            return fallbackSleep(seconds, stop);
        }
        const int wakeFd = wake.get();
        std::stop_callback onStop(stop, [wakeFd] {
            const std::uint64_t one = 1;
            [[maybe_unused]] const auto written = ::write(wakeFd, &one, sizeof one);
        });
        pollfd fds[2] = {{timer.get(), POLLIN, 0}, {wakeFd, POLLIN, 0}};
        for (;;) {
            const int ready = ::poll(fds, 2, -1);
            if (ready < 0 && errno == EINTR) {
                continue;
            }
            if (ready < 0) {
                return fallbackSleep(seconds, stop);
            }
            if (fds[1].revents != 0 || stop.stop_requested()) {
                return false;
            }
            if (fds[0].revents != 0) {
                return true;
            }
        }
    }

private:
    // Used only when the kernel refuses the descriptors: short steady-clock waits that still notice a stop.
    static bool fallbackSleep(double seconds, const std::stop_token& stop) {
        const auto deadline =
            std::chrono::steady_clock::now() +
            std::chrono::duration_cast<std::chrono::steady_clock::duration>(Seconds(std::min(seconds, 1.0e9)));
        while (std::chrono::steady_clock::now() < deadline) {
            if (stop.stop_requested()) {
                return false;
            }
            const timespec step{0, 50'000'000};
            ::nanosleep(&step, nullptr);
        }
        return !stop.stop_requested();
    }
};

} // namespace

std::shared_ptr<Clock> Clock::system() {
    static const std::shared_ptr<Clock> clock = std::make_shared<SystemClock>();
    return clock;
}

} // namespace pellix
