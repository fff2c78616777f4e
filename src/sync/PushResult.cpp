#include "sync/PushResult.h"

#include <QByteArray>
#include <cctype>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <locale.h>

namespace pellix {

namespace {

// The C locale's number syntax whatever locale the process runs in, so "2.5" never reads as 2.
locale_t cNumericLocale() {
    static const locale_t locale = ::newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(nullptr));
    return locale;
}

} // namespace

double PushEventReader::retryAfterSeconds(const QString& text) {
    constexpr double fallback = 60;
    const QByteArray bytes = text.toUtf8();
    if (bytes.isEmpty() || std::isspace(static_cast<unsigned char>(bytes.front()))) {
        return fallback;
    }
    char* end = nullptr;
    const double value = ::strtod_l(bytes.constData(), &end, cNumericLocale());
    if (end != bytes.constData() + bytes.size() || !std::isfinite(value)) {
        return fallback;
    }
    return value;
}

void PushEventReader::consume(const PushEvent& event) {
    if (event.isDone()) {
        m_result = PushResult::succeeded();
        return;
    }
    if (!event.isError()) {
        return;
    }
    if (const auto seconds = event.rateLimitDetail()) {
        m_result = PushResult::rateLimited(retryAfterSeconds(*seconds));
    } else if (const auto message = event.quotaMessage()) {
        m_result = PushResult::quotaExceeded(*message);
    } else {
        const QString line =
            QStringLiteral("Push error for %1: %2\n").arg(m_itemID, event.error.value_or(QStringLiteral("unknown")));
        std::fputs(line.toUtf8().constData(), stdout);
        std::fflush(stdout);
    }
}

} // namespace pellix
