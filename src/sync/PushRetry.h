#pragma once

#include <QDateTime>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

#include "api/APIClient.h"
#include "common/Clock.h"
#include "sync/PushResult.h"

namespace pellix {

// Runs a push attempt again while the service answers with a rate limit: at most three attempts, each
// rate limit followed by its wait (the third one too), and keeps the engine's rate-limit end and quota
// message current through `Hooks`, which hand the values to the main thread.
class PushRetry {
public:
    struct Hooks {
        std::function<void(std::optional<QDateTime>)> setRateLimitedUntil;
        std::function<void(std::optional<QString>)> setQuotaExceededMessage;
    };

    static constexpr int maxAttempts = 3;
    // A service that names an absurd wait in its own reply would otherwise hold its pass, and with it every
    // later pass, for good; waits are bounded as the client bounds the ones it reports itself.
    static constexpr double maxWaitSeconds = APIClient::maxRateLimitWaitSeconds;

    PushRetry(std::shared_ptr<Clock> clock, Hooks hooks) : m_clock(std::move(clock)), m_hooks(std::move(hooks)) {}

    // True when the item was pushed. Once `stop` is triggered a running wait ends at once and no further
    // attempt starts.
    bool run(const std::function<PushResult()>& attempt, std::stop_token stop) const;

private:
    std::shared_ptr<Clock> m_clock;
    Hooks m_hooks;
};

} // namespace pellix
