#pragma once

#include <QString>
#include <QStringView>

namespace pellix {

// The first `count` user-perceived characters (extended grapheme clusters) of `text`; a character made of
// several code points counts once and is never cut. A shorter text is returned whole.
QString firstCharacters(const QString& text, qsizetype count);

// `text` without Unicode white space and line breaks at either end.
QString trimWhitespaceAndNewlines(const QString& text);

// `text` without spaces and tabs at either end: the Unicode space separators and the character tabulation.
// Line breaks, carriage returns included, stay.
QStringView trimHorizontalSpace(QStringView text);

} // namespace pellix
