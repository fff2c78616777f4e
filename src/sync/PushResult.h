#pragma once

#include <QString>
#include <optional>

#include "records/PushEvent.h"

namespace pellix {

// What one push attempt came to, judged by the last deciding event of its reply.
struct PushResult {
    enum class Kind { succeeded, failed, rateLimited, quotaExceeded };

    Kind kind = Kind::failed;
    double retryAfterSeconds = 0; // rateLimited
    QString message;              // quotaExceeded; failed: why, when known

    static PushResult succeeded() { return {Kind::succeeded, 0, {}}; }
    static PushResult failed() { return {Kind::failed, 0, {}}; }
    static PushResult rateLimited(double seconds) { return {Kind::rateLimited, seconds, {}}; }
    static PushResult quotaExceeded(QString message) { return {Kind::quotaExceeded, 0, std::move(message)}; }

    friend bool operator==(const PushResult&, const PushResult&) = default;
};

// Reads the events of one push in order. A "done" event makes the result a success, an "error" event
// with "rate_limited:" or "quota_exceeded:" makes it one of those two; the last such event wins. Any other
// error is printed as "Push error for <id>: <error>" and leaves the result as it was.
class PushEventReader {
public:
    explicit PushEventReader(QString itemID) : m_itemID(std::move(itemID)) {}

    void consume(const PushEvent& event);
    const PushResult& result() const { return m_result; }
    // The text of the last error event that was neither a rate limit nor a quota refusal; empty when none.
    const QString& lastError() const { return m_lastError; }

    // The wait named after "rate_limited:": a finite number written as the C library reads one (such as
    // 30, 2.5 or -1), with nothing before or after it; 60 seconds for anything else.
    static double retryAfterSeconds(const QString& text);

private:
    QString m_itemID;
    PushResult m_result = PushResult::failed();
    QString m_lastError;
};

} // namespace pellix
