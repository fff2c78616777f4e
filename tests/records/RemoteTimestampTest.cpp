/*
 * Runs a table of texts through the service timestamp parser and compares each result with seconds
 * since the epoch, or with none where the text must be refused.
 */
#include "records/RemoteTimestamp.h"

#include <gtest/gtest.h>
#include <optional>

using namespace pellix;

namespace {

// An empty `expected` means the parser must refuse the text.
struct TimestampCase {
    const char* text;
    std::optional<double> expected; // seconds since the epoch
};

class RemoteTimestamp : public ::testing::TestWithParam<TimestampCase> {};

// 2024-03-01 12:00:00 UTC
constexpr double kNoon = 1709294400.0;

TEST_P(RemoteTimestamp, Parses) {
    const auto parsed = parseRemoteTimestamp(QString::fromUtf8(GetParam().text));
    if (GetParam().expected) {
        ASSERT_TRUE(parsed) << GetParam().text;
        EXPECT_DOUBLE_EQ(parsed->secondsSinceEpoch(), *GetParam().expected) << GetParam().text;
    } else {
        EXPECT_FALSE(parsed) << GetParam().text;
    }
}

// Two forms are accepted: a space between date and time with no zone, read as UTC, and a "T" with
// "Z" or an offset written with a colon. Mixing them is refused. Offsets are taken off to reach
// UTC: noon at +02:00 is 7200 seconds before kNoon, noon at -05:30 is 19800 after it. Impossible
// dates such as 29 February 2023, and hour 24, are refused and not rolled over.
INSTANTIATE_TEST_SUITE_P(
    Table, RemoteTimestamp,
    ::testing::Values(
        TimestampCase{"2024-03-01 12:00:00", kNoon}, TimestampCase{"2024-03-01T12:00:00Z", kNoon},
        TimestampCase{"2024-03-01T12:00:00+02:00", kNoon - 7200},
        TimestampCase{"2024-03-01T12:00:00-05:30", kNoon + 19800},
        // Fractional seconds keep their instant, so such an item is not stale forever.
        TimestampCase{"2024-03-01T12:00:00.250Z", kNoon + 0.25},
        TimestampCase{"2024-03-01T12:00:00.123456+00:00", kNoon + 0.123456},
        TimestampCase{"2024-03-01 12:00:00.5", kNoon + 0.5}, TimestampCase{"2024-02-29 00:00:00", 1709164800.0},
        TimestampCase{"0001-01-01 00:00:00", -62135596800.0}, TimestampCase{"2024-03-01T12:00:00", std::nullopt},
        TimestampCase{"2024-03-01", std::nullopt}, TimestampCase{"", std::nullopt},
        TimestampCase{"2024-03-01T12:00:00.Z", std::nullopt}, TimestampCase{"2024-03-01 12:00:00Z", std::nullopt},
        TimestampCase{"2024-03-01T12:00:00+0200", std::nullopt}, TimestampCase{"2023-02-29 00:00:00", std::nullopt},
        TimestampCase{"2024-13-01 00:00:00", std::nullopt}, TimestampCase{"2024-03-01 24:00:00", std::nullopt},
        TimestampCase{"2024-03-01 12:00:00 ", std::nullopt}, TimestampCase{"yesterday", std::nullopt}));

} // namespace
