#pragma once

#include <QFont>
#include <QString>

namespace pellix {

// One measure for the one-line labels of both windows, so a label given the width it asked for never cuts its
// own text: glyph advances are fractional, and a width rounded to the nearest pixel can fall short of them.

// The width `text` takes in `font`, rounded up to whole pixels.
int fullTextWidth(const QFont& font, const QString& text);

// `text` as it shows on one line of `width` px: whole when it fits, else cut with "…" (at the end by default).
QString elidedToWidth(const QFont& font, const QString& text, int width, Qt::TextElideMode mode = Qt::ElideRight);

} // namespace pellix
