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
const TextSpan* escapeAround(const std::vector<TextSpan>& escapes, qsizetype position) {
    auto after = std::upper_bound(escapes.begin(), escapes.end(), position,
                                  [](qsizetype p, const TextSpan& e) { return p < e.start; });
    if (after == escapes.begin()) {
        return nullptr;
    }
    const TextSpan& candidate = *std::prev(after);
    return candidate.start < position && position < candidate.end ? &candidate : nullptr;
}

} // namespace

bool isJsonText(QStringView text) {
    const QByteArray utf8 = text.toUtf8();
    return nlohmann::json::accept(utf8.begin(), utf8.end());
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

std::vector<TextSpan> confineToStrings(const JsonStringMap& map, std::vector<TextSpan> spans) {
    std::vector<TextSpan> confined;
    confined.reserve(spans.size());
    for (TextSpan span : spans) {
        auto after = std::upper_bound(map.strings.begin(), map.strings.end(), span.start,
                                      [](qsizetype p, const TextSpan& s) { return p < s.start; });
        if (after == map.strings.begin()) {
            continue;
        }
        const TextSpan& string = *std::prev(after);
        const bool empty = span.end == span.start;
        const bool inside = span.start < string.end || (empty && span.start == string.end);
        if (!inside) {
            continue;
        }
        if (const TextSpan* escape = escapeAround(map.escapes, span.start)) {
            if (empty) {
                continue; // between the characters of one escape: no place in the string's value
            }
            span.start = escape->start;
        }
        span.end = std::min(span.end, string.end);
        if (const TextSpan* escape = escapeAround(map.escapes, span.end)) {
            span.end = escape->end;
        }
        confined.push_back(span);
    }
    return confined;
}

std::vector<TextSpan> mergeSpans(std::vector<TextSpan> spans) {
    std::stable_sort(spans.begin(), spans.end(), [](const TextSpan& a, const TextSpan& b) {
        return a.start != b.start ? a.start < b.start : a.end > b.end;
    });
    std::vector<TextSpan> merged;
    for (const TextSpan& span : spans) {
        if (!merged.empty() && span.start < merged.back().end) {
            merged.back().end = std::max(merged.back().end, span.end);
        } else {
            merged.push_back(span);
        }
    }
    return merged;
}

QString replaceSpans(QStringView text, const std::vector<TextSpan>& merged) {
    QString result;
    qsizetype removed = 0;
    for (const TextSpan& span : merged) {
        removed += span.end - span.start;
    }
    result.reserve(text.size() - removed + kMarker.size() * static_cast<qsizetype>(merged.size()));
    qsizetype cursor = 0;
    for (const TextSpan& span : merged) {
        result.append(text.sliced(cursor, span.start - cursor));
        result.append(kMarker);
        cursor = span.end;
    }
    result.append(text.sliced(cursor));
    return result;
}

std::vector<TextSpan> findLiteral(QStringView text, QStringView literal) {
    std::vector<TextSpan> found;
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

Result redactSpans(QStringView text, std::vector<TextSpan> spans, const JsonStringMap* map) {
    if (map) {
        spans = confineToStrings(*map, std::move(spans));
    }
    if (spans.empty()) {
        return {text.toString(), 0};
    }
    const std::vector<TextSpan> merged = mergeSpans(std::move(spans));
    return {replaceSpans(text, merged), static_cast<int>(merged.size())};
}

QString replaceLiterals(QString text, const QStringList& literals, std::optional<bool>& isJson) {
    for (const QString& literal : literals) {
        std::vector<TextSpan> spans = findLiteral(text, literal);
        const QString escaped = jsonEscaped(literal);
        if (escaped != literal) {
            const std::vector<TextSpan> more = findLiteral(text, escaped);
            spans.insert(spans.end(), more.begin(), more.end());
        }
        if (spans.empty()) {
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
