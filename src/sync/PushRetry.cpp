/*
 * Repeats a push attempt as long as it ends in a rate limit, publishing the end of each wait
 * before sleeping on the given clock.
 */
#include "sync/PushRetry.h"

#include <algorithm>
#include <cmath>

namespace pellix {

bool PushRetry::run(const std::function<PushResult()>& attempt, std::stop_token stop) const {
    for (int number = 1; number <= maxAttempts; ++number) {
        const PushResult result = attempt();
        switch (result.kind) {
        case PushResult::Kind::succeeded:
            // Only a success clears an older quota message; a plain failure leaves it standing.
            m_hooks.setQuotaExceededMessage(std::nullopt);
            return true;
        case PushResult::Kind::quotaExceeded:
            m_hooks.setQuotaExceededMessage(result.message);
            return false;
        case PushResult::Kind::failed:
            return false;
        case PushResult::Kind::rateLimited:
            break;
        }
        // A wait of 2.5 seconds is published as now plus 2500 ms; one above maxWaitSeconds is cut
        // to that.
        const double seconds = std::min(result.retryAfterSeconds, maxWaitSeconds);
        m_hooks.setRateLimitedUntil(m_clock->now().addMSecs(std::llround(seconds * 1000.0)));
        m_clock->sleepFor(Clock::Seconds(seconds), stop);
        m_hooks.setRateLimitedUntil(std::nullopt);
        if (stop.stop_requested()) {
            return false; // switched off while waiting: no further attempt goes out
        }
    }
    return false;
}

} // namespace pellix
