/*
 * Measures text with fractional font metrics and cuts it only when that width, rounded up, exceeds
 * the room given: 40.2 px counts as 41.
 */
#include "views/kit/ElidedText.h"

#include <QFontMetrics>
#include <QFontMetricsF>
#include <cmath>

namespace pellix {

int fullTextWidth(const QFont& font, const QString& text) {
    return int(std::ceil(QFontMetricsF(font).horizontalAdvance(text)));
}

QString elidedToWidth(const QFont& font, const QString& text, int width, Qt::TextElideMode mode) {
    if (fullTextWidth(font, text) <= width) {
        return text;
    }
    return QFontMetrics(font).elidedText(text, mode, width);
}

} // namespace pellix
