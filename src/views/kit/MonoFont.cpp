/*
 * Builds a separate QFont per call, which callers may alter.
 */
#include "views/kit/MonoFont.h"

namespace pellix {

QFont monoFont(int pixelSize, QFont::Weight weight) {
    QFont font(QString::fromLatin1(monoFontFamily));
    // Steers Qt's substitute when the family is not installed.
    font.setStyleHint(QFont::Monospace);
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

} // namespace pellix
