// The service timestamp parser against a plain reference: a regular expression for the two forms and the
// calendar of <chrono> for the date arithmetic.
#include <QString>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <regex>
#include <string>

#include "FuzzCheck.h"
#include "records/RemoteTimestamp.h"

using pellix::fuzz::check;

namespace {

std::optional<double> reference(const std::string& text) {
    static const std::regex form(
        R"(([0-9]{4})-([0-9]{2})-([0-9]{2})([ T])([0-9]{2}):([0-9]{2}):([0-9]{2})(\.[0-9]+)?(Z|[+-][0-9]{2}:[0-9]{2})?)");
    std::smatch m;
    if (!std::regex_match(text, m, form)) {
        return std::nullopt;
    }
    const bool sqliteForm = m[4] == " ";
    // The space form is UTC without a zone; the T form always names one.
    if (sqliteForm == m[9].matched) {
        return std::nullopt;
    }
    using namespace std::chrono;
    const year_month_day date{year(std::stoi(m[1])), month(unsigned(std::stoi(m[2]))), day(unsigned(std::stoi(m[3])))};
    const int hour = std::stoi(m[5]), minute = std::stoi(m[6]), second = std::stoi(m[7]);
    if (!date.ok() || hour > 23 || minute > 59 || second > 59) {
        return std::nullopt;
    }
    double seconds = double(sys_days(date).time_since_epoch().count()) * 86400.0 + hour * 3600 + minute * 60 + second;
    if (m[8].matched) {
        seconds += std::stod("0" + m[8].str());
    }
    if (m[9].matched && m[9] != "Z") {
        const std::string zone = m[9];
        const int zoneHours = std::stoi(zone.substr(1, 2)), zoneMinutes = std::stoi(zone.substr(4, 2));
        if (zoneHours > 23 || zoneMinutes > 59) {
            return std::nullopt;
        }
        seconds -= (zone[0] == '+' ? 1 : -1) * (zoneHours * 3600 + zoneMinutes * 60);
    }
    return seconds;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The reference reads UTF-8, the parser UTF-16: both see the same characters once decoded.
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    const std::optional<pellix::TimePoint> parsed = pellix::parseRemoteTimestamp(text);
    const std::optional<double> expected = reference(text.toStdString());
    check(parsed.has_value() == expected.has_value(),
          parsed ? "parsed a text the reference refuses" : "refused a text the reference reads");
    if (parsed) {
        // Fractions are summed digit by digit; a millisecond is far above that rounding.
        check(std::fabs(parsed->secondsSinceEpoch() - *expected) < 1e-3, "parsed another instant than the reference");
    }
    return 0;
}
