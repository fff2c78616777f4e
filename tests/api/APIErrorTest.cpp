/*
 * Checks two pure pieces of the error type: the text made for each kind of error, and the reading
 * of a Retry-After header into seconds. Both run through tables without any network. They belong
 * together because a delay read from a header may later be printed, so odd values have to survive
 * both.
 */
#include <gtest/gtest.h>
#include <limits>

#include "api/APIError.h"

namespace pellix {
namespace {

TEST(APIError, DescriptionsAreTheTextsUsersSee) {
    struct Case {
        APIError error;
        const char* text;
    };
    // Seconds are cut toward zero, so 2.9 gives 2 and -1.5 gives -1. A value beyond the 64-bit
    // range stops at its limit, because converting such a double directly is undefined in C++. The
    // quota text stands alone, without a prefix.
    const std::vector<Case> cases = {
        {APIError::notConfigured(QStringLiteral("No Ed25519 key found.")), "No Ed25519 key found."},
        {APIError::authFailed(QStringLiteral("Invalid challenge response")), "Auth failed: Invalid challenge response"},
        {APIError::serverError(500, QStringLiteral("boom")), "Server error 500: boom"},
        {APIError::serverError(401, QStringLiteral("Unknown error")), "Server error 401: Unknown error"},
        {APIError::rateLimited(2.9), "Rate limited, retry after 2s"},
        {APIError::rateLimited(-1.5), "Rate limited, retry after -1s"},
        {APIError::rateLimited(120), "Rate limited, retry after 120s"},
        {APIError::rateLimited(1e300), "Rate limited, retry after 9223372036854775807s"},
        {APIError::rateLimited(-1e300), "Rate limited, retry after -9223372036854775808s"},
        {APIError::quotaExceeded(QStringLiteral("Storage limit reached")), "Storage limit reached"},
        {APIError::invalidResponse(), "Invalid response from server"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.error.description(), QString::fromUtf8(c.text));
        // Code that catches a plain std::exception must see the same text as the interface shows.
        EXPECT_STREQ(c.error.what(), c.text);
    }
}

TEST(APIError, RetryAfterIsAWholeFiniteNumberOrSixty) {
    struct Case {
        std::optional<QByteArray> header;
        double seconds;
    };
    // The header must be a number from first to last character, so a space or unit at either end
    // gives 60. Hexadecimal, exponents and signs are read. 1e400 is too large for a double and
    // falls back, while a 1 with 300 zeros still fits.
    const std::vector<Case> cases = {
        {QByteArray("2.9"), 2.9},
        {QByteArray("120"), 120},
        {QByteArray("-1.5"), -1.5},
        {QByteArray("+3"), 3},
        {QByteArray("0x10"), 16},
        {QByteArray("1e3"), 1000},
        {QByteArray("1" + QByteArray(300, '0')), 1e300},
        {std::nullopt, 60},
        {QByteArray(""), 60},
        {QByteArray(" 5"), 60},
        {QByteArray("5 "), 60},
        {QByteArray("5s"), 60},
        {QByteArray("Wed, 21 Oct 2015 07:28:00 GMT"), 60},
        {QByteArray("inf"), 60},
        {QByteArray("nan"), 60},
        {QByteArray("1e400"), 60},
    };
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(APIError::parseRetryAfter(c.header), c.seconds) << c.header.value_or("(none)").constData();
    }
}

} // namespace
} // namespace pellix
