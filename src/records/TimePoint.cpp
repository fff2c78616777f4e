/*
 * Converts instants from the system clock and to and from QDateTime, which carries milliseconds
 * only.
 */
#include "records/TimePoint.h"

#include <chrono>
#include <cmath>

namespace pellix {

TimePoint TimePoint::now() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    return TimePoint(std::chrono::duration<double>(since).count());
}

TimePoint TimePoint::fromDateTime(const QDateTime& dateTime) {
    return TimePoint(static_cast<double>(dateTime.toMSecsSinceEpoch()) / 1000.0);
}

QDateTime TimePoint::toDateTime() const {
    // Floor rounds to the past before 1970 too: -0.0005 s becomes -1 ms.
    return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(std::floor(m_seconds * 1000.0)), Qt::UTC);
}

} // namespace pellix
