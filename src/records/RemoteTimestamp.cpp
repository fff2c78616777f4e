/*
 * Turns timestamp text into seconds since 1970 by checking characters at fixed positions. Both
 * forms share readDateTime(), which reads date, time and fraction and leaves `pos` at whatever
 * follows: parseSQLiteForm() accepts nothing there, parseInternetForm() insists on "Z" or a
 * numeric offset. The separator, a space or "T", keeps the two forms apart.
 */
#include "records/RemoteTimestamp.h"

#include <QStringView>

namespace pellix {

namespace {

// Reads exactly `count` ASCII digits at `pos`.
bool digits(QStringView s, qsizetype pos, int count, int& out) {
    if (pos + count > s.size()) {
        return false;
    }
    int value = 0;
    for (int i = 0; i < count; ++i) {
        const QChar c = s[pos + i];
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) {
            return false;
        }
        value = value * 10 + (c.unicode() - '0');
    }
    out = value;
    return true;
}

bool isLeapYear(int y) {
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

// `m` must be 1 to 12, since it indexes the table; readDateTime() tests the month before calling
// this.
int daysInMonth(int y, int m) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && isLeapYear(y) ? 29 : days[m - 1];
}

// Days from 1970-01-01 to the civil date (proleptic Gregorian).
long long daysFromCivil(int y, int m, int d) {
    // January and February count towards the year before, which puts the leap day at the end of
    // the counted year.
    y -= m <= 2;
    // Subtracting 399 rounds negative years down: January 0000 becomes year -1 and lands in era
    // -1, not 0.
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    // Day of the year counted from 1 March, which gives 0; 1 April gives 155 / 5 = 31.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 400 years have 146097 days. For 1970-01-01 the sum before the shift is 4 * 146097 + 135080 =
    // 719468, so the result is 0.
    return era * 146097 + static_cast<long long>(doe) - 719468;
}

// "yyyy-MM-dd" + separator + "HH:mm:ss", with an optional fraction; `pos` ends after what was read.
bool readDateTime(QStringView s, QChar separator, double& seconds, qsizetype& pos) {
    int year, month, day, hour, minute, second;
    // The size test must stay ahead of the first s[...] access; digits() checks its own bounds.
    if (!digits(s, 0, 4, year) || s.size() < 19 || s[4] != QLatin1Char('-') || !digits(s, 5, 2, month) ||
        s[7] != QLatin1Char('-') || !digits(s, 8, 2, day) || s[10] != separator || !digits(s, 11, 2, hour) ||
        s[13] != QLatin1Char(':') || !digits(s, 14, 2, minute) || s[16] != QLatin1Char(':') ||
        !digits(s, 17, 2, second)) {
        return false;
    }
    // A leap second written as 60 is refused, as is hour 24.
    if (month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month) || hour > 23 || minute > 59 ||
        second > 59) {
        return false;
    }
    pos = 19;
    double fraction = 0;
    if (pos < s.size() && s[pos] == QLatin1Char('.')) {
        double scale = 0.1;
        qsizetype start = ++pos;
        while (pos < s.size() && s[pos] >= QLatin1Char('0') && s[pos] <= QLatin1Char('9')) {
            fraction += (s[pos].unicode() - '0') * scale;
            scale /= 10;
            ++pos;
        }
        // A point needs at least one digit after it, so "12:00:00." fails.
        if (pos == start) {
            return false;
        }
    }
    seconds =
        static_cast<double>(daysFromCivil(year, month, day) * 86400LL + hour * 3600 + minute * 60 + second) + fraction;
    return true;
}

std::optional<TimePoint> parseSQLiteForm(QStringView s) {
    double seconds;
    qsizetype pos;
    if (!readDateTime(s, QLatin1Char(' '), seconds, pos) || pos != s.size()) {
        return std::nullopt;
    }
    return TimePoint(seconds);
}

std::optional<TimePoint> parseInternetForm(QStringView s) {
    double seconds;
    qsizetype pos;
    if (!readDateTime(s, QLatin1Char('T'), seconds, pos) || pos >= s.size()) {
        return std::nullopt;
    }
    if (s[pos] == QLatin1Char('Z') && pos + 1 == s.size()) {
        return TimePoint(seconds);
    }
    const QChar sign = s[pos];
    int hours, minutes;
    if ((sign != QLatin1Char('+') && sign != QLatin1Char('-')) || s.size() != pos + 6 ||
        !digits(s, pos + 1, 2, hours) || s[pos + 3] != QLatin1Char(':') || !digits(s, pos + 4, 2, minutes) ||
        hours > 23 || minutes > 59) {
        return std::nullopt;
    }
    // Local time runs ahead of UTC for "+", so the offset is subtracted: 12:00:00+02:00 becomes
    // 10:00:00 UTC.
    const int offset = (hours * 3600 + minutes * 60) * (sign == QLatin1Char('+') ? 1 : -1);
    return TimePoint(seconds - offset);
}

} // namespace

std::optional<TimePoint> parseRemoteTimestamp(const QString& text) {
    if (auto time = parseSQLiteForm(text)) {
        return time;
    }
    return parseInternetForm(text);
}

std::optional<TimePoint> parseInternetTimestamp(const QString& text) {
    return parseInternetForm(text);
}

} // namespace pellix
