#include "discovery/RedactionPrefilter.h"

#include <algorithm>
#include <mutex>
#include <unicode/uchar.h>
#include <unicode/ustring.h>

namespace pellix {

namespace {

// Code points outside ASCII whose full case folding holds an ASCII character (the Kelvin sign, the long s,
// "ß", ligatures, letters with a combining mark that fold to a base letter...). A case-insensitive
// expression can match ASCII literals against them, so a text holding one must always be searched.
const std::vector<bool>& foldsToAscii() {
    static const std::vector<bool> table = [] {
        std::vector<bool> set(0x110000, false);
        for (UChar32 c = 0x80; c < 0x110000; ++c) {
            if (U_IS_SURROGATE(c)) {
                continue;
            }
            if (u_foldCase(c, U_FOLD_CASE_DEFAULT) < 0x80) {
                set[size_t(c)] = true;
                continue;
            }
            UChar source[2];
            int32_t length = 0;
            U16_APPEND_UNSAFE(source, length, c);
            UChar folded[8];
            UErrorCode status = U_ZERO_ERROR;
            const int32_t foldedLength = u_strFoldCase(folded, 8, source, length, U_FOLD_CASE_DEFAULT, &status);
            if (U_FAILURE(status)) {
                set[size_t(c)] = true; // cannot tell: search to be safe
                continue;
            }
            for (int32_t i = 0; i < foldedLength; ++i) {
                if (folded[i] < 0x80) {
                    set[size_t(c)] = true;
                    break;
                }
            }
        }
        return set;
    }();
    return table;
}

bool isAsciiAlnum(QChar c) {
    const char16_t u = c.unicode();
    return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9');
}

char16_t asciiLower(char16_t c) {
    return (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c;
}

// Reads a pattern's top-level sequence and finds runs of consecutive literal text (plain characters,
// escaped punctuation and groups that are a plain alternation of such text). Anything it does not fully
// understand ends the analysis with no result, so that the pattern is always run.
class PatternReader {
public:
    explicit PatternReader(const QString& pattern) : m_p(pattern) {}

    std::optional<RequiredLiterals> read() {
        RequiredLiterals result;
        // Leading flag groups such as (?i) or (?s); a flag inside the pattern would change how later
        // literals match, so it ends the analysis.
        while (m_p.mid(m_i).startsWith(QLatin1String("(?"))) {
            qsizetype j = m_i + 2;
            QString flags;
            while (j < m_p.size() && m_p.at(j).isLetter()) {
                flags += m_p.at(j);
                ++j;
            }
            if (flags.isEmpty() || j >= m_p.size() || m_p.at(j) != u')') {
                break;
            }
            for (QChar f : flags) {
                if (f == u'i') {
                    result.caseInsensitive = true;
                } else if (f != u's' && f != u'm' && f != u'w') {
                    return std::nullopt;
                }
            }
            m_i = j + 1;
        }

        QStringList chain = {QString()};
        QStringList best;
        qsizetype bestLength = 0;
        const auto endChain = [&] {
            qsizetype shortest = std::numeric_limits<qsizetype>::max();
            for (const QString& s : chain) {
                shortest = std::min(shortest, s.size());
            }
            if (shortest > bestLength) {
                bestLength = shortest;
                best = chain;
            }
            chain = {QString()};
        };

        while (m_i < m_p.size()) {
            const QChar c = m_p.at(m_i);
            std::optional<QStringList> literal; // what the item matches, when it is literal text
            if (c == u'|') {
                return std::nullopt; // an alternative at the top: nothing is required
            } else if (c == u'\\') {
                if (m_i + 1 >= m_p.size()) {
                    return std::nullopt;
                }
                const QChar e = m_p.at(m_i + 1);
                if (!isAsciiAlnum(e) && e.unicode() < 0x80) {
                    literal = QStringList{QString(e)};
                } else if (!QStringLiteral("aAbBdDefGhHnrRsStvVwWXzZ").contains(e)) {
                    return std::nullopt; // escapes with arguments, back references, quoting
                }
                m_i += 2;
            } else if (c == u'[') {
                if (!skipClass()) {
                    return std::nullopt;
                }
            } else if (c == u'(') {
                const std::optional<qsizetype> close = groupEnd(m_i);
                if (!close) {
                    return std::nullopt;
                }
                const QStringView inner = QStringView(m_p).sliced(m_i + 1, *close - m_i - 1);
                if (inner.startsWith(u'?') && !inner.startsWith(u"?:")) {
                    if (inner.size() > 1 && (inner.at(1).isLetter() || inner.at(1) == u'-')) {
                        return std::nullopt; // flags inside the pattern
                    }
                } else {
                    literal = alternation(inner.startsWith(u"?:") ? inner.sliced(2) : inner);
                }
                m_i = *close + 1;
            } else if (c == u')' || c == u']' || c == u'{' || c == u'}' || c == u'*' || c == u'+' || c == u'?') {
                return std::nullopt; // stray or misplaced: leave it to the engine
            } else if (c == u'.' || c == u'^' || c == u'$') {
                ++m_i;
            } else {
                if (c.isSurrogate()) {
                    return std::nullopt;
                }
                literal = QStringList{QString(c)};
                ++m_i;
            }

            const std::optional<bool> quantified = readQuantifier();
            if (!quantified) {
                return std::nullopt;
            }
            if (!literal || *quantified) {
                endChain();
                continue;
            }
            QStringList extended;
            for (const QString& head : chain) {
                for (const QString& tail : *literal) {
                    extended << head + tail;
                }
            }
            if (extended.size() > 32) {
                endChain();
                extended = *literal;
            }
            chain = extended;
        }
        endChain();
        if (bestLength == 0) {
            return std::nullopt;
        }
        if (result.caseInsensitive) {
            for (QString& needle : best) {
                for (QChar ch : needle) {
                    if (ch.unicode() >= 0x80) {
                        return std::nullopt;
                    }
                }
                for (QChar& ch : needle) {
                    ch = QChar(asciiLower(ch.unicode()));
                }
            }
        }
        best.removeDuplicates();
        result.needles = best;
        return result;
    }

private:
    // A quantifier after an item: nothing (false), a valid one (true), or one it cannot read (none).
    std::optional<bool> readQuantifier() {
        if (m_i >= m_p.size()) {
            return false;
        }
        const QChar c = m_p.at(m_i);
        bool found = false;
        if (c == u'*' || c == u'+' || c == u'?') {
            ++m_i;
            found = true;
        } else if (c == u'{') {
            qsizetype j = m_i + 1;
            bool digits = false;
            while (j < m_p.size() && (m_p.at(j).isDigit() || m_p.at(j) == u',')) {
                digits = digits || m_p.at(j).isDigit();
                ++j;
            }
            if (!digits || j >= m_p.size() || m_p.at(j) != u'}') {
                return std::nullopt;
            }
            m_i = j + 1;
            found = true;
        }
        if (found && m_i < m_p.size() && (m_p.at(m_i) == u'?' || m_p.at(m_i) == u'+')) {
            ++m_i; // lazy or possessive
        }
        if (found && m_i < m_p.size() &&
            (m_p.at(m_i) == u'*' || m_p.at(m_i) == u'+' || m_p.at(m_i) == u'?' || m_p.at(m_i) == u'{')) {
            return std::nullopt;
        }
        return found;
    }

    // Moves past a character class, nested sets and escapes included.
    bool skipClass() {
        qsizetype j = m_i + 1;
        if (j < m_p.size() && m_p.at(j) == u'^') {
            ++j;
        }
        int depth = 1;
        while (j < m_p.size()) {
            const QChar c = m_p.at(j);
            if (c == u'\\') {
                j += 2;
                continue;
            }
            if (c == u'[') {
                ++depth;
            } else if (c == u']' && --depth == 0) {
                m_i = j + 1;
                return true;
            }
            ++j;
        }
        return false;
    }

    std::optional<qsizetype> groupEnd(qsizetype open) const {
        int depth = 0;
        for (qsizetype j = open; j < m_p.size(); ++j) {
            const QChar c = m_p.at(j);
            if (c == u'\\') {
                ++j;
            } else if (c == u'[') {
                // Classes may hold parentheses; find the class's end the same way.
                int classDepth = 1;
                ++j;
                while (j < m_p.size() && classDepth > 0) {
                    if (m_p.at(j) == u'\\') {
                        ++j;
                    } else if (m_p.at(j) == u'[') {
                        ++classDepth;
                    } else if (m_p.at(j) == u']') {
                        --classDepth;
                    }
                    ++j;
                }
                --j;
            } else if (c == u'(') {
                ++depth;
            } else if (c == u')' && --depth == 0) {
                return j;
            }
        }
        return std::nullopt;
    }

    // The alternatives of a group when each is plain literal text.
    static std::optional<QStringList> alternation(QStringView inner) {
        QStringList alternatives = {QString()};
        for (qsizetype j = 0; j < inner.size(); ++j) {
            const QChar c = inner.at(j);
            if (c == u'|') {
                alternatives << QString();
            } else if (c == u'\\' && j + 1 < inner.size() && !isAsciiAlnum(inner.at(j + 1)) &&
                       inner.at(j + 1).unicode() < 0x80) {
                alternatives.last() += inner.at(++j);
            } else if (QStringLiteral("\\[](){}*+?.^$").contains(c) || c.isSurrogate()) {
                return std::nullopt;
            } else {
                alternatives.last() += c;
            }
        }
        return alternatives;
    }

    const QString& m_p;
    qsizetype m_i = 0;
};

} // namespace

std::optional<RequiredLiterals> RedactionPrefilter::requiredLiterals(const QString& pattern) {
    return PatternReader(pattern).read();
}

RedactionPrefilter::RedactionPrefilter(const QStringList& patterns)
    : m_ruleCount(int(patterns.size())), m_alwaysRun(patterns.size(), true), m_caseInsensitive(patterns.size(), false) {
    for (int rule = 0; rule < m_ruleCount; ++rule) {
        const std::optional<RequiredLiterals> literals = requiredLiterals(patterns.at(rule));
        if (!literals) {
            continue;
        }
        m_alwaysRun[size_t(rule)] = false;
        m_caseInsensitive[size_t(rule)] = literals->caseInsensitive;
        m_anyCaseInsensitive = m_anyCaseInsensitive || literals->caseInsensitive;
        for (const QString& text : literals->needles) {
            Needle needle{text, rule, literals->caseInsensitive};
            const char16_t first = text.at(0).unicode();
            if (first >= 0x80) {
                m_others.push_back(needle);
            } else if (literals->caseInsensitive && first >= u'a' && first <= u'z') {
                m_byFirst[first].push_back(needle);
                m_byFirst[first - 32].push_back(needle);
            } else {
                m_byFirst[first].push_back(needle);
            }
        }
    }
    if (m_anyCaseInsensitive) {
        (void)foldsToAscii(); // built once, up front, not inside the first search
    }
}

std::vector<bool> RedactionPrefilter::candidates(QStringView text) const {
    std::vector<bool> result = m_alwaysRun;
    const char16_t* data = text.utf16();
    const qsizetype size = text.size();
    bool foldedChars = false;

    for (qsizetype p = 0; p < size; ++p) {
        const char16_t c = data[p];
        if (c >= 0x80) {
            if (m_anyCaseInsensitive && !foldedChars) {
                char32_t code = c;
                if (QChar::isHighSurrogate(c) && p + 1 < size && QChar::isLowSurrogate(data[p + 1])) {
                    code = QChar::surrogateToUcs4(c, data[p + 1]);
                }
                foldedChars = foldsToAscii()[code];
            }
            continue;
        }
        for (const Needle& needle : m_byFirst[c]) {
            if (result[size_t(needle.rule)] || needle.text.size() > size - p) {
                continue;
            }
            const auto* n = reinterpret_cast<const char16_t*>(needle.text.utf16());
            qsizetype k = 1;
            if (needle.caseInsensitive) {
                while (k < needle.text.size() && asciiLower(data[p + k]) == n[k]) {
                    ++k;
                }
            } else {
                while (k < needle.text.size() && data[p + k] == n[k]) {
                    ++k;
                }
            }
            if (k == needle.text.size()) {
                result[size_t(needle.rule)] = true;
            }
        }
    }
    for (const Needle& needle : m_others) {
        if (!result[size_t(needle.rule)] && text.contains(needle.text)) {
            result[size_t(needle.rule)] = true;
        }
    }
    if (foldedChars) {
        for (int rule = 0; rule < m_ruleCount; ++rule) {
            if (m_caseInsensitive[size_t(rule)]) {
                result[size_t(rule)] = true;
            }
        }
    }
    return result;
}

} // namespace pellix
