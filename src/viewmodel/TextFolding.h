#pragma once

#include <QByteArray>
#include <QString>

namespace pellix::TextFolding {

// The search query of a search text: Unicode space separators and tabs trimmed from both ends (line breaks
// stay), then folded. Empty when nothing but such white space was given.
QString searchQuery(const QString& searchText);
// Unicode default lowercase mapping (no locale rules), then canonical composition (NFC), so canonically
// equivalent texts fold alike.
QString fold(const QString& text);
// The canonically composed form of `text`.
QString composed(const QString& text);
// Whether two texts are canonically equivalent.
bool equivalent(const QString& a, const QString& b);
// Orders texts by the Unicode scalar values of their composed forms (so "Zeta" before "alpha").
bool codePointLess(const QString& a, const QString& b);

// A key that orders titles case-insensitively under the rules of the user's locale: comparing two keys
// byte-wise gives the collator's order of their texts, and texts differing only in case get equal keys.
QByteArray nameSortKey(const QString& text);

} // namespace pellix::TextFolding
