/*
 * Folds the events of one push reply into a single result, ignoring events that are neither "done"
 * nor an error.
 */
#include "sync/PushResult.h"

#include "api/APIError.h"
#include "common/Diagnostics.h"

namespace pellix {

double PushEventReader::retryAfterSeconds(const QString& text) {
    return APIError::parseRetryAfter(text.toUtf8());
}

void PushEventReader::consume(const PushEvent& event) {
    if (event.isDone()) {
        m_result = PushResult::succeeded();
        return;
    }
    if (!event.isError()) {
        return;
    }
    // The two recognised refusals are tried first; what remains is a plain error, with "unknown"
    // as its text when the event has none.
    if (const auto seconds = event.rateLimitDetail()) {
        m_result = PushResult::rateLimited(retryAfterSeconds(*seconds));
    } else if (const auto message = event.quotaMessage()) {
        m_result = PushResult::quotaExceeded(*message);
    } else {
        m_lastError = event.error.value_or(QStringLiteral("unknown"));
        printLine(QStringLiteral("Push error for %1: %2").arg(m_itemID, m_lastError));
    }
}

} // namespace pellix
