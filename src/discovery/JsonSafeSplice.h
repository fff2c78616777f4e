#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>
#include <optional>
#include <vector>

namespace pellix {

// A span of a text in UTF-16 code units, `end` exclusive. An empty span marks an insertion point.
struct TextSpan {
    qsizetype start = 0;
    qsizetype end = 0;

    friend bool operator==(const TextSpan&, const TextSpan&) = default;
};

// Where the strings of one valid JSON text keep their characters.
struct JsonStringMap {
    // The contents of every string (keys included) between its quotes, in text order.
    std::vector<TextSpan> strings;
    // Every escape sequence inside those strings, in text order; an escaped surrogate pair is one.
    std::vector<TextSpan> escapes;
};

// Puts "[REDACTED]" over spans of a transcript line without breaking the line's JSON. Redaction rules
// know nothing of JSON: the database-URL rule runs on across a string's closing quote, and a rule that
// matches the empty text matches between the tokens. For a line that is JSON, every span is therefore
// confined to the string in which it starts before the splice, so the result is still JSON and every
// character outside the replaced spans stays as it was. A line that is not JSON is redacted as plain text.
namespace JsonSafeSplice {

inline const QString kMarker = QStringLiteral("[REDACTED]");

// Whether `text` is one complete JSON value, white space around it allowed.
bool isJsonText(QStringView text);

// The string layout of `text`, which must be a JSON text (isJsonText).
JsonStringMap scanJsonStrings(QStringView text);

// Drops every span that does not start inside a string's contents (a non-empty span may not start at the
// closing quote), cuts the others at the end of that string and widens them to whole escape sequences.
// An empty span inside an escape is dropped: it lies between no two characters of the string's value.
// The result is in no particular order.
std::vector<TextSpan> confineToStrings(const JsonStringMap& map, std::vector<TextSpan> spans);

// Sorts the spans by start (longer first on equal starts) and joins those that overlap. Spans that merely
// touch stay apart and give two markers.
std::vector<TextSpan> mergeSpans(std::vector<TextSpan> spans);

// `text` with each span of `merged` (sorted and joined) replaced by the marker.
QString replaceSpans(QStringView text, const std::vector<TextSpan>& merged);

// Every occurrence of `literal` in `text`, left to right, not overlapping. An empty literal has none.
std::vector<TextSpan> findLiteral(QStringView text, QStringView literal);

// `literal` as it appears inside a JSON string written by a standard writer: quote, backslash and control
// characters escaped, everything else (the solidus included) as it is.
QString jsonEscaped(QStringView literal);

struct Result {
    QString text;
    // The number of markers put in.
    int count = 0;
};

// Replaces the spans by the marker: confined to the strings first when `map` is given (a JSON line),
// as they are otherwise; then joined and spliced.
Result redactSpans(QStringView text, std::vector<TextSpan> spans, const JsonStringMap* map);

// Replaces every occurrence of each non-empty literal, in list order and each on the result of the one
// before, in its plain and in its JSON-escaped form. Whether `text` is JSON is decided on first need (no
// literal occurs in most lines) and kept in `isJson`; for a JSON text the occurrences are confined to the
// strings like rule matches. Nothing is counted.
QString replaceLiterals(QString text, const QStringList& literals, std::optional<bool>& isJson);

} // namespace JsonSafeSplice
} // namespace pellix
