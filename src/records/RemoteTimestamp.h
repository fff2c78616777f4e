#pragma once

#include <QString>
#include <optional>

#include "records/TimePoint.h"

namespace pellix {

// Reads a service timestamp: "yyyy-MM-dd HH:mm:ss" taken as UTC, else an ISO 8601 internet date-time
// ("2024-03-01T12:00:00Z", "...+02:00"). Fractional seconds are kept in both forms. Anything else is none.
std::optional<TimePoint> parseRemoteTimestamp(const QString& text);

// The ISO 8601 internet date-time form alone, with or without fractional seconds.
std::optional<TimePoint> parseInternetTimestamp(const QString& text);

} // namespace pellix
