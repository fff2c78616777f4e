/*
 * Creates the service client's errors through one factory per kind and gives each its user-visible
 * text. A factory fills the payload its kind uses and leaves the rest empty or zero; the
 * constructor then renders the text once, so what() can hand out a pointer without building
 * anything. For rate limits, parseRetryAfter turns the header into seconds and wholeSeconds makes
 * them printable without overflow.
 */
#include "api/APIError.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <locale.h>

namespace pellix {

APIError::APIError(Kind kind, const QString& message, int status, double retryAfter)
    : m_kind(kind), m_message(message), m_status(status), m_retryAfter(retryAfter) {
    m_what = description().toStdString();
}

APIError APIError::notConfigured(const QString& message) {
    return APIError(Kind::notConfigured, message, 0, 0);
}

APIError APIError::authFailed(const QString& message) {
    return APIError(Kind::authFailed, message, 0, 0);
}

APIError APIError::serverError(int status, const QString& message) {
    return APIError(Kind::serverError, message, status, 0);
}

APIError APIError::rateLimited(double retryAfter) {
    return APIError(Kind::rateLimited, QString(), 0, retryAfter);
}

APIError APIError::quotaExceeded(const QString& message) {
    return APIError(Kind::quotaExceeded, message, 0, 0);
}

APIError APIError::invalidResponse() {
    return APIError(Kind::invalidResponse, QString(), 0, 0);
}

QString APIError::description() const {
    switch (m_kind) {
    case Kind::notConfigured:
    case Kind::quotaExceeded:
        return m_message;
    case Kind::authFailed:
        return QStringLiteral("Auth failed: ") + m_message;
    case Kind::serverError:
        // The message goes in last, so a "%1" inside it is left as it is.
        return QStringLiteral("Server error %1: %2").arg(m_status).arg(m_message);
    case Kind::rateLimited:
        return QStringLiteral("Rate limited, retry after %1s").arg(wholeSeconds(m_retryAfter));
    case Kind::invalidResponse:
        return QStringLiteral("Invalid response from server");
    }
    return QString();
}

qint64 APIError::wholeSeconds(double seconds) {
    if (std::isnan(seconds)) {
        return 0;
    }
    // 2^63 is exactly representable; anything at or beyond it is out of range.
    constexpr double limit = 9223372036854775808.0;
    if (seconds >= limit) {
        return std::numeric_limits<qint64>::max();
    }
    // Unlike the upper bound, -2^63 itself fits into qint64, so equality passes.
    if (seconds < -limit) {
        return std::numeric_limits<qint64>::min();
    }
    return static_cast<qint64>(std::trunc(seconds));
}

// "120" gives 120, "1e2" gives 100 and "-5" gives -5, while "120s" or an HTTP date gives 60.
double APIError::parseRetryAfter(const std::optional<QByteArray>& header) {
    constexpr double fallback = 60;
    if (!header || header->isEmpty()) {
        return fallback;
    }
    const QByteArray text = *header; // a NUL-terminated copy for strtod
    const unsigned char first = static_cast<unsigned char>(text.front());
    // strtod skips leading white space, which the rule does not allow.
    if (first == ' ' || (first >= '\t' && first <= '\r')) {
        return fallback;
    }
    // Fixes the decimal point as "." whatever the user's locale is; created once and kept.
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
    char* end = nullptr;
    const double value = strtod_l(text.constData(), &end, cLocale);
    // Parsing must end exactly at the last byte, which also rejects text with a NUL inside.
    if (end == text.constData() || end != text.constData() + text.size() || !std::isfinite(value)) {
        return fallback;
    }
    return value;
}

} // namespace pellix
