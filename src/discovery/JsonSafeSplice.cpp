#include "discovery/JsonSafeSplice.h"

#include <algorithm>
#include <bit>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "discovery/JsonEscape.h"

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

// The first place at or after `at` that holds a quote, a backslash or a control character, or `size`: the
// end of a run of characters that a string holds as they are.
qsizetype plainRunEnd(const char16_t* data, qsizetype at, qsizetype size) {
#ifdef __SSE2__
    const __m128i quote = _mm_set1_epi16(u'"');
    const __m128i backslash = _mm_set1_epi16(u'\\');
    const __m128i lastControl = _mm_set1_epi16(0x1F);
    for (; at + 8 <= size; at += 8) {
        const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at));
        const __m128i control = _mm_cmpeq_epi16(_mm_subs_epu16(units, lastControl), _mm_setzero_si128());
        const __m128i special =
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi16(units, quote), _mm_cmpeq_epi16(units, backslash)), control);
        const unsigned mask = unsigned(_mm_movemask_epi8(special));
        if (mask != 0) {
            return at + std::countr_zero(mask) / 2;
        }
    }
#endif
    while (at < size && data[at] != u'"' && data[at] != u'\\' && data[at] >= 0x20) {
        ++at;
    }
    return at;
}

} // namespace

namespace {

// Reads one JSON text (RFC 8259, as strict as the JSON parser the tests check against) and notes where
// its strings and their escapes lie, in one pass and without building any value. Containers are tracked
// on an explicit stack, so deep nesting cannot exhaust the call stack.
class JsonScanner {
public:
    explicit JsonScanner(QStringView text) : m_text(text), m_size(text.size()) {}

    std::optional<JsonStringMap> scan() {
        // A byte order mark before the text is allowed, as JSON readers skip it.
        if (m_size > 0 && m_text[0] == QChar(0xFEFF)) {
            m_at = 1;
        }
        std::vector<char16_t> open;
        while (true) {
            // At the start of a value.
            skipSpace();
            if (m_at >= m_size) {
                return std::nullopt;
            }
            const char16_t c = m_text[m_at].unicode();
            if (c == u'{' || c == u'[') {
                ++m_at;
                skipSpace();
                if (m_at < m_size && m_text[m_at].unicode() == (c == u'{' ? u'}' : u']')) {
                    ++m_at; // an empty container is a whole value
                } else {
                    open.push_back(c);
                    if (c == u'{' && !member()) {
                        return std::nullopt;
                    }
                    continue;
                }
            } else if (!scalar()) {
                return std::nullopt;
            }
            // After a value: close containers until one wants a further element.
            while (true) {
                skipSpace();
                if (open.empty()) {
                    if (m_at != m_size) {
                        return std::nullopt;
                    }
                    return std::move(m_map);
                }
                if (m_at >= m_size) {
                    return std::nullopt;
                }
                const char16_t next = m_text[m_at].unicode();
                if (next == u',') {
                    ++m_at;
                    if (open.back() == u'{' && !member()) {
                        return std::nullopt;
                    }
                    break;
                }
                if (next != (open.back() == u'{' ? u'}' : u']')) {
                    return std::nullopt;
                }
                ++m_at;
                open.pop_back();
            }
        }
    }

private:
    void skipSpace() {
        while (m_at < m_size) {
            const char16_t c = m_text[m_at].unicode();
            if (c != u' ' && c != u'\t' && c != u'\n' && c != u'\r') {
                break;
            }
            ++m_at;
        }
    }

    // A key and its colon, leaving the position at the member's value.
    bool member() {
        skipSpace();
        if (m_at >= m_size || m_text[m_at] != u'"' || !string(true)) {
            return false;
        }
        skipSpace();
        if (m_at >= m_size || m_text[m_at] != u':') {
            return false;
        }
        ++m_at;
        return true;
    }

    bool scalar() {
        const char16_t c = m_text[m_at].unicode();
        if (c == u'"') {
            return string();
        }
        if (c == u't') {
            return word(u"true");
        }
        if (c == u'f') {
            return word(u"false");
        }
        if (c == u'n') {
            return word(u"null");
        }
        return number();
    }

    bool word(QStringView expected) {
        if (m_text.sliced(m_at).startsWith(expected)) {
            m_at += expected.size();
            return true;
        }
        return false;
    }

    bool digits() {
        const qsizetype start = m_at;
        while (m_at < m_size && m_text[m_at] >= u'0' && m_text[m_at] <= u'9') {
            ++m_at;
        }
        return m_at > start;
    }

    bool number() {
        if (m_at < m_size && m_text[m_at] == u'-') {
            ++m_at;
        }
        if (m_at < m_size && m_text[m_at] == u'0') {
            ++m_at;
        } else if (!digits()) {
            return false;
        }
        if (m_at < m_size && m_text[m_at] == u'.') {
            ++m_at;
            if (!digits()) {
                return false;
            }
        }
        if (m_at < m_size && (m_text[m_at] == u'e' || m_text[m_at] == u'E')) {
            ++m_at;
            if (m_at < m_size && (m_text[m_at] == u'+' || m_text[m_at] == u'-')) {
                ++m_at;
            }
            if (!digits()) {
                return false;
            }
        }
        return true;
    }

    // At the opening quote; records the contents and every escape.
    bool string(bool key = false) {
        const qsizetype start = ++m_at;
        while (true) {
            m_at = plainRunEnd(m_text.utf16(), m_at, m_size);
            if (m_at >= m_size) {
                break;
            }
            const char16_t c = m_text[m_at].unicode();
            if (c == u'"') {
                m_map.strings.push_back({start, m_at});
                m_map.keys.push_back(key);
                ++m_at;
                return true;
            }
            if (c < 0x20) {
                return false;
            }
            const qsizetype length = escapeLength();
            if (length == 0) {
                return false;
            }
            m_map.escapes.push_back({m_at, m_at + length});
            m_at += length;
        }
        return false;
    }

    // The length of the escape at the position, or 0 when it is not a valid one. A surrogate pair written
    // as two escapes is one character (cutting between them would leave a lone surrogate, which is not
    // JSON), and a lone surrogate is refused.
    qsizetype escapeLength() const {
        if (m_at + 1 >= m_size) {
            return 0;
        }
        switch (m_text[m_at + 1].unicode()) {
        case u'"':
        case u'\\':
        case u'/':
        case u'b':
        case u'f':
        case u'n':
        case u'r':
        case u't':
            return 2;
        case u'u':
            break;
        default:
            return 0;
        }
        const std::optional<char16_t> unit = unicodeEscapeAt(m_text, m_at);
        if (!unit || QChar::isLowSurrogate(*unit)) {
            return 0;
        }
        if (!QChar::isHighSurrogate(*unit)) {
            return 6;
        }
        const std::optional<char16_t> low = unicodeEscapeAt(m_text, m_at + 6);
        return low && QChar::isLowSurrogate(*low) ? 12 : 0;
    }

    QStringView m_text;
    qsizetype m_size;
    qsizetype m_at = 0;
    JsonStringMap m_map;
};

} // namespace

std::optional<JsonStringMap> mapJsonText(QStringView text) {
    return JsonScanner(text).scan();
}

bool isJsonText(QStringView text) {
    return mapJsonText(text).has_value();
}

JsonStringMap mapStringsLeniently(QStringView text) {
    JsonStringMap map;
    const qsizetype size = text.size();
    qsizetype at = 0;
    while (true) {
        while (at < size && text[at] != u'"') {
            ++at;
        }
        if (at >= size) {
            return map;
        }
        const qsizetype start = ++at;
        while (at < size && text[at] != u'"') {
            if (text[at] == u'\\') {
                const qsizetype length = std::min<qsizetype>(2, size - at);
                map.escapes.push_back({at, at + length});
                at += length;
            } else {
                ++at;
            }
        }
        map.strings.push_back({start, std::min(at, size)});
        map.keys.push_back(false);
        ++at; // past the closing quote
    }
}

qsizetype DecodedJsonString::toText(qsizetype unit) const {
    auto after =
        std::upper_bound(escapes.begin(), escapes.end(), unit, [](qsizetype u, const Escape& e) { return u < e.unit; });
    if (after == escapes.begin()) {
        return contents.start + unit;
    }
    const Escape& escape = *std::prev(after);
    return escape.unit == unit ? escape.start : escape.end + (unit - escape.unit - 1);
}

void decodeJsonString(QStringView text, const MatchRange& contents, DecodedJsonString& decoded) {
    decoded.contents = contents;
    decoded.escapes.clear();
    // A value is never longer than its text: it is written in place, then cut to the length it came to.
    decoded.value.resize(contents.end - contents.start);
    char16_t* const out = reinterpret_cast<char16_t*>(decoded.value.data());
    const char16_t* const in = text.utf16();
    qsizetype written = 0;
    qsizetype i = contents.start;
    while (i < contents.end) {
        // The run up to the next escape is copied as it is.
        const qsizetype runEnd = plainRunEnd(in, i, contents.end);
        std::copy(in + i, in + runEnd, out + written);
        written += runEnd - i;
        i = runEnd;
        if (i >= contents.end) {
            break;
        }
        if (in[i] != u'\\') {
            out[written++] = in[i++]; // a control character of a string cut short: kept as it is
            continue;
        }
        const qsizetype start = i;
        if (const auto code = unicodeEscapeAt(text, i)) {
            out[written] = *code;
            i += 6;
        } else {
            const char16_t escaped = i + 1 < contents.end ? in[i + 1] : u'\\';
            out[written] = shortEscapeValue(escaped).value_or(escaped);
            i += 2;
        }
        // A lone backslash closing a string cut short ends with the contents.
        decoded.escapes.push_back({written, start, std::min(i, contents.end)});
        ++written;
    }
    decoded.value.resize(written);
}

DecodedJsonString decodeJsonString(QStringView text, const MatchRange& contents) {
    DecodedJsonString decoded;
    decodeJsonString(text, contents, decoded);
    return decoded;
}

namespace {

// The parts of the value strings that a span starting between the strings covers, whole escapes included.
void coverValueStrings(const JsonStringMap& map, const MatchRange& span, QList<MatchRange>& out) {
    auto string = std::upper_bound(map.strings.begin(), map.strings.end(), span.start,
                                   [](qsizetype p, const MatchRange& s) { return p < s.end; });
    for (; string != map.strings.end() && string->start < span.end; ++string) {
        if (map.keys[size_t(string - map.strings.begin())]) {
            continue;
        }
        MatchRange part{std::max(span.start, string->start), std::min(span.end, string->end)};
        if (part.start >= part.end) {
            continue;
        }
        if (const MatchRange* escape = escapeAround(map.escapes, part.start)) {
            part.start = escape->start;
        }
        if (const MatchRange* escape = escapeAround(map.escapes, part.end)) {
            part.end = escape->end;
        }
        out.push_back(part);
    }
}

} // namespace

QList<MatchRange> confineToStrings(const JsonStringMap& map, const QList<MatchRange>& spans) {
    QList<MatchRange> confined;
    confined.reserve(spans.size());
    for (MatchRange span : spans) {
        auto after = std::upper_bound(map.strings.begin(), map.strings.end(), span.start,
                                      [](qsizetype p, const MatchRange& s) { return p < s.start; });
        const bool empty = span.end == span.start;
        const bool inside = after != map.strings.begin() &&
                            (span.start < std::prev(after)->end || (empty && span.start == std::prev(after)->end));
        if (!inside) {
            coverValueStrings(map, span, confined);
            continue;
        }
        const MatchRange& string = *std::prev(after);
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
        std::optional<JsonStringMap> map;
        if (isJson.value_or(true)) {
            map = mapJsonText(text);
            isJson = map.has_value();
        }
        text = redactSpans(text, std::move(spans), map ? &*map : nullptr).text;
    }
    return text;
}

} // namespace pellix::JsonSafeSplice
