#pragma once

#include <QString>

namespace pellix {

// "1 session", "0 sessions", "12 plans": the count as a plain number and the noun, plural unless it is one.
inline QString countText(qint64 count, const QString& noun) {
    return QString::number(count) + QLatin1Char(' ') + noun + (count == 1 ? QString() : QStringLiteral("s"));
}

} // namespace pellix
