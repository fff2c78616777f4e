#include "discovery/JsonSafeSplice.h"

#include <algorithm>
#include <nlohmann/json.hpp>

namespace pellix::JsonSafeSplice {

namespace {

bool isHexDigit(QChar c) {
    const char16_t u = c.unicode();
    return (u >= '0' && u <= '9') || (u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F');
}

// The code unit of a "\uXXXX" escape starting at `at`, or none when there is no such escape.
std::optional<char16_t> unicodeEscapeAt(QStringView text, qsizetype at) {
    if (at + 6 > text.size() || text[at] != u'\\' || text[at + 1] != u'u') {
        return std::nullopt;
    }
    char16_t value = 0;
    for (qsizetype i = at + 2; i < at + 6; ++i) {
        if (!isHexDigit(text[i])) {
            return std::nullopt;
        }
        const char16_t u = text[i].unicode();
        const int digit = u <= '9' ? u - '0' : (u | 0x20) - 'a' + 10;
        value = static_cast<char16_t>(value * 16 + digit);
    }
    return value;
}

// The escape of `escapes` that strictly contains `position` (starts before it and ends after it).
const MatchRange* escapeAround(const std::vector<MatchRange>& escapes, qsizetype position) {
    auto after = std::upper_bound(escapes.begin(), escapes.end(), position,
                                  [](qsizetype p, const MatchRange& e) { return p < e.start; });
    if (after == escapes.begin()) {
        return nullptr;
    }
    const MatchRange& candidate = *std::prev(after);
    return candidate.start < position && position < candidate.end ? &candidate : nullptr;
}

} // namespace

bool isJsonText(QStringView text) {
    return isJsonText(QByteArrayView(text.toUtf8()));
}

bool isJsonText(QByteArrayView utf8) {
    return nlohmann::json::accept(utf8.begin(), utf8.end());
}

DecodedJsonString decodeJsonString(QStringView text, const MatchRange& contents) {
    DecodedJsonString decoded;
    decoded.value.reserve(contents.end - contents.start);
    decoded.offsets.reserve(size_t(contents.end - contents.start) + 1);
    qsizetype i = contents.start;
    const auto put = [&decoded](QChar c, qsizetype at) {
        decoded.value.append(c);
        decoded.offsets.push_back(at);
    };
    while (i < contents.end) {
        const QChar c = text[i];
        if (c != u'\\' || i + 1 >= contents.end) {
            put(c, i);
            ++i;
            continue;
        }
        if (const auto unit = unicodeEscapeAt(text, i)) {
            put(QChar(*unit), i);
            i += 6;
            continue;
        }
        switch (text[i + 1].unicode()) {
        case u'b':
            put(QChar(u'\b'), i);
            break;
        case u'f':
            put(QChar(u'\f'), i);
            break;
        case u'n':
            put(QChar(u'\n'), i);
            break;
        case u'r':
            put(QChar(u'\r'), i);
            break;
        case u't':
            put(QChar(u'\t'), i);
            break;
        default: // '"', '\\', '/'
            put(text[i + 1], i);
        }
        i += 2;
    }
    decoded.offsets.push_back(contents.end);
    return decoded;
}

JsonStringMap scanJsonStrings(QStringView text) {
    JsonStringMap map;
    const qsizetype size = text.size();
    qsizetype i = 0;
    while (i < size) {
        if (text[i] != u'"') {
            ++i;
            continue;
        }
        const qsizetype contentStart = ++i;
        while (i < size && text[i] != u'"') {
            if (text[i] != u'\\') {
                ++i;
                continue;
            }
            qsizetype length = 2;
            if (const auto unit = unicodeEscapeAt(text, i)) {
                length = 6;
                // A surrogate pair written as two escapes is one character: cutting between them would
                // leave a lone surrogate, which is not JSON.
                const auto low = unicodeEscapeAt(text, i + 6);
                if (QChar::isHighSurrogate(*unit) && low && QChar::isLowSurrogate(*low)) {
                    length = 12;
                }
            }
            length = std::min(length, size - i);
            map.escapes.push_back({i, i + length});
            i += length;
        }
        map.strings.push_back({contentStart, std::min(i, size)});
        ++i; // past the closing quote
    }
    return map;
}

QList<MatchRange> confineToStrings(const JsonStringMap& map, const QList<MatchRange>& spans) {
    QList<MatchRange> confined;
    confined.reserve(spans.size());
    for (MatchRange span : spans) {
        auto after = std::upper_bound(map.strings.begin(), map.strings.end(), span.start,
                                      [](qsizetype p, const MatchRange& s) { return p < s.start; });
        if (after == map.strings.begin()) {
            continue;
        }
        const MatchRange& string = *std::prev(after);
        const bool empty = span.end == span.start;
        const bool inside = span.start < string.end || (empty && span.start == string.end);
        if (!inside) {
            continue;
        }
        if (const MatchRange* escape = escapeAround(map.escapes, span.start)) {
            if (empty) {
                continue; // between the characters of one escape: no place in the string's value
            }
            span.start = escape->start;
        }
        span.end = std::min(span.end, string.end);
        if (const MatchRange* escape = escapeAround(map.escapes, span.end)) {
            span.end = escape->end;
        }
        confined.push_back(span);
    }
    return confined;
}

QList<MatchRange> findLiteral(QStringView text, QStringView literal) {
    QList<MatchRange> found;
    if (literal.isEmpty()) {
        return found;
    }
    qsizetype from = 0;
    while (true) {
        const qsizetype at = text.indexOf(literal, from, Qt::CaseSensitive);
        if (at < 0) {
            break;
        }
        found.push_back({at, at + literal.size()});
        from = at + literal.size();
    }
    return found;
}

QString jsonEscaped(QStringView literal) {
    static const char* const hex = "0123456789abcdef";
    QString escaped;
    escaped.reserve(literal.size());
    for (QChar c : literal) {
        switch (c.unicode()) {
        case u'"':
            escaped.append(u"\\\"");
            break;
        case u'\\':
            escaped.append(u"\\\\");
            break;
        case u'\b':
            escaped.append(u"\\b");
            break;
        case u'\f':
            escaped.append(u"\\f");
            break;
        case u'\n':
            escaped.append(u"\\n");
            break;
        case u'\r':
            escaped.append(u"\\r");
            break;
        case u'\t':
            escaped.append(u"\\t");
            break;
        default:
            if (c.unicode() < 0x20) {
                escaped.append(u"\\u00");
                escaped.append(QLatin1Char(hex[c.unicode() >> 4]));
                escaped.append(QLatin1Char(hex[c.unicode() & 0xF]));
            } else {
                escaped.append(c);
            }
        }
    }
    return escaped;
}

Result redactSpans(const QString& text, QList<MatchRange> spans, const JsonStringMap* map) {
    if (map) {
        spans = confineToStrings(*map, spans);
    }
    if (spans.isEmpty()) {
        return {text, 0};
    }
    const QList<MatchRange> merged = RedactionService::mergeRanges(std::move(spans));
    return {RedactionService::replaceRanges(text, merged), static_cast<int>(merged.size())};
}

QString replaceLiterals(QString text, const QStringList& literals, std::optional<bool>& isJson) {
    for (const QString& literal : literals) {
        QList<MatchRange> spans = findLiteral(text, literal);
        const QString escaped = jsonEscaped(literal);
        if (escaped != literal) {
            spans += findLiteral(text, escaped);
        }
        if (spans.isEmpty()) {
            continue;
        }
        if (!isJson) {
            isJson = isJsonText(text);
        }
        if (*isJson) {
            const JsonStringMap map = scanJsonStrings(text);
            text = redactSpans(text, std::move(spans), &map).text;
        } else {
            text = redactSpans(text, std::move(spans), nullptr).text;
        }
    }
    return text;
}

} // namespace pellix::JsonSafeSplice
