#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <optional>
#include <vector>

#include "discovery/RedactionService.h"

namespace pellix {

// Where the strings of one valid JSON text keep their characters.
struct JsonStringMap {
    // The contents of every string (keys included) between its quotes, in text order.
    std::vector<MatchRange> strings;
    // Per string: whether it is the name of an object member.
    std::vector<bool> keys;
    // Every escape sequence inside those strings, in text order; an escaped surrogate pair is one.
    std::vector<MatchRange> escapes;
};

// Puts "[REDACTED]" over spans of a transcript line without breaking the line's JSON. Redaction rules
// know nothing of JSON: the database-URL rule runs on across a string's closing quote, and a rule that
// matches the empty text matches between the tokens. For a line that is JSON, every span is therefore
// confined to the string in which it starts before the splice, so the result is still JSON and every
// character outside the replaced spans stays as it was. A line that is not JSON is redacted as plain text.
namespace JsonSafeSplice {

// The string layout of `text` when it is one complete JSON value (white space around it and a leading
// byte order mark allowed), none otherwise.
std::optional<JsonStringMap> mapJsonText(QStringView text);

// Whether `text` is one complete JSON value.
bool isJsonText(QStringView text);

// The strings of a text that is not complete JSON (a line cut short), read as a JSON reader would until the
// text stops making sense: each runs from a double quote to the next one that no backslash escapes, or to
// the end of the text. Every backslash and the character after it count as one escape; none are keys.
JsonStringMap mapStringsLeniently(QStringView text);

// The value of one string of a JSON text, as a reader of the JSON sees it, with the way back to the text.
struct DecodedJsonString {
    QString value;
    // Each escape sequence stands for exactly one code unit of `value`; between them the text is copied as
    // it is. Kept per escape rather than per unit: long values with few escapes are the common case.
    struct Escape {
        qsizetype unit = 0;  // the code unit of `value` it stands for
        qsizetype start = 0; // its bounds in the text
        qsizetype end = 0;
    };
    std::vector<Escape> escapes;
    MatchRange contents;

    // Where code unit `unit` of the value (or the end of the value) begins in the text.
    qsizetype toText(qsizetype unit) const;
    // The span of the text that holds `span` of the value.
    MatchRange toText(const MatchRange& span) const { return {toText(span.start), toText(span.end)}; }
};

// Decodes the string whose contents are `contents` (one of JsonStringMap::strings) of `text`.
DecodedJsonString decodeJsonString(QStringView text, const MatchRange& contents);
// The same into `decoded`, whose room is kept for the next string.
void decodeJsonString(QStringView text, const MatchRange& contents, DecodedJsonString& decoded);

// Cuts every span that starts inside a string's contents (a non-empty span may not start at the closing
// quote) at the end of that string. A span that starts outside every string (a rule written against the
// line's JSON, such as one for a whole "key": "value" member) becomes the parts of the value strings it
// covers; keys, quotes and everything between the strings stay. All are widened to whole escape sequences.
// An empty span inside an escape is dropped: it lies between no two characters of the string's value.
// The result is in no particular order.
QList<MatchRange> confineToStrings(const JsonStringMap& map, const QList<MatchRange>& spans);

// Every occurrence of `literal` in `text`, left to right, not overlapping. An empty literal has none.
QList<MatchRange> findLiteral(QStringView text, QStringView literal);

// `literal` as it appears inside a JSON string written by a standard writer: quote, backslash and control
// characters escaped, everything else (the solidus included) as it is.
QString jsonEscaped(QStringView literal);

struct Result {
    QString text;
    // The number of markers put in.
    int count = 0;
};

// Replaces the spans by the marker: confined to the strings first when `map` is given (a JSON line),
// as they are otherwise; then joined and spliced as the redaction service does.
Result redactSpans(const QString& text, QList<MatchRange> spans, const JsonStringMap* map);

// Replaces every occurrence of each non-empty literal, in list order and each on the result of the one
// before, in its plain and in its JSON-escaped form. Whether `text` is JSON is decided on first need (no
// literal occurs in most lines) and kept in `isJson`; for a JSON text the occurrences are confined to the
// strings like rule matches. Nothing is counted.
QString replaceLiterals(QString text, const QStringList& literals, std::optional<bool>& isJson);

} // namespace JsonSafeSplice
} // namespace pellix
