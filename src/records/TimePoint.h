#pragma once

#include <QDateTime>
#include <compare>

namespace pellix {

// An instant with sub-second precision: seconds since 1970-01-01 00:00:00 UTC. File times keep their
// nanoseconds, so a local file and a service time are compared at full precision.
class TimePoint {
public:
    constexpr TimePoint() = default;
    constexpr explicit TimePoint(double secondsSinceEpoch) : m_seconds(secondsSinceEpoch) {}

    // 0001-01-01 00:00:00 UTC, for a file without a modification date and a service time that does not parse.
    static constexpr TimePoint distantPast() { return TimePoint(-62135596800.0); }
    static TimePoint now();
    static TimePoint fromDateTime(const QDateTime& dateTime);

    constexpr double secondsSinceEpoch() const { return m_seconds; }
    QDateTime toDateTime() const;

    constexpr auto operator<=>(const TimePoint&) const = default;

private:
    double m_seconds = 0;
};

} // namespace pellix
