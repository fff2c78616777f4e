#include "discovery/RedactionPrefilter.h"

#include <algorithm>
#include <bit>
#include <bitset>
#include <cstring>
#include <limits>
#include <unicode/uchar.h>
#include <unicode/uniset.h>
#include <unicode/ustring.h>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define PELLIX_PAIR_SIMD 1
#endif

namespace pellix {

namespace {

// Whether the full case folding of `c` holds an ASCII character.
bool foldingHoldsAscii(UChar32 c) {
    if (u_foldCase(c, U_FOLD_CASE_DEFAULT) < 0x80) {
        return true;
    }
    UChar source[2];
    int32_t length = 0;
    U16_APPEND_UNSAFE(source, length, c);
    UChar folded[8];
    UErrorCode status = U_ZERO_ERROR;
    const int32_t foldedLength = u_strFoldCase(folded, 8, source, length, U_FOLD_CASE_DEFAULT, &status);
    if (U_FAILURE(status)) {
        return true; // cannot tell: search to be safe
    }
    return std::any_of(folded, folded + foldedLength, [](UChar unit) { return unit < 0x80; });
}

// Code points outside ASCII whose case folding holds an ASCII character (the Kelvin sign, the long s, "ß",
// ligatures, letters with a combining mark that fold to a base letter...). A case-insensitive expression
// can match ASCII literals against them, so a text holding one is always searched in full by such rules.
const std::vector<bool>& foldsToAsciiTable() {
    static const std::vector<bool> table = [] {
        std::vector<bool> set(0x110000, false);
        // A character that case folding changes is either changed in its decomposed form too
        // (Changes_When_Casefolded) or has a decomposition: only those need looking at.
        UErrorCode status = U_ZERO_ERROR;
        const icu::UnicodeSet changing(u"[[:Changes_When_Casefolded:][:NFD_Quick_Check=No:]]", status);
        const bool narrowed = U_SUCCESS(status);
        const int32_t ranges = narrowed ? changing.getRangeCount() : 1;
        for (int32_t r = 0; r < ranges; ++r) {
            const UChar32 first = std::max<UChar32>(narrowed ? changing.getRangeStart(r) : 0, 0x80);
            const UChar32 last = narrowed ? changing.getRangeEnd(r) : 0x10FFFF;
            for (UChar32 c = first; c <= last; ++c) {
                if (!U_IS_SURROGATE(c) && foldingHoldsAscii(c)) {
                    set[size_t(c)] = true;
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

constexpr qsizetype kUnbounded = std::numeric_limits<qsizetype>::max() / 4;
constexpr int kMaxExpansions = 32;

// How many UTF-16 code units a part of a pattern can match.
struct Width {
    qsizetype min = 0;
    qsizetype max = 0;
};

Width add(Width a, Width b) {
    return {std::min(a.min + b.min, kUnbounded), std::min(a.max + b.max, kUnbounded)};
}

qsizetype times(qsizetype a, qsizetype n) {
    return (a != 0 && n > kUnbounded / a) ? kUnbounded : std::min(a * n, kUnbounded);
}

// The ASCII characters one character of a pattern matches: those it certainly matches, and those it may.
struct AsciiChars {
    std::bitset<128> certain;
    std::bitset<128> possible;
};

// One element of a pattern's sequence, its quantifier applied.
struct Item {
    std::optional<QStringList> literal; // the texts it matches, when it is plain text
    Width width;
    // Texts one of which every match of it begins with, when it is not plain text as a whole: a group of
    // alternatives that each begin with plain text ("(?:ab[0-9]+|cd_.*)" begins with "ab" or "cd_").
    std::optional<QStringList> prefix = std::nullopt;
    // For a single character, a class or one of them repeated: the characters each repetition matches.
    std::optional<AsciiChars> chars = std::nullopt;
    qsizetype repeatMin = 1;
};

// The ASCII characters that ICU's \s matches for certain (White_Space), and, to be safe, the other control
// characters some engines count as blanks.
AsciiChars blankChars() {
    AsciiChars blanks;
    for (const char c : {'\t', '\n', '\f', '\r', ' '}) {
        blanks.certain.set(size_t(c));
    }
    blanks.possible = blanks.certain;
    for (const char c : {'\v', '\x1C', '\x1D', '\x1E', '\x1F'}) {
        blanks.possible.set(size_t(c));
    }
    return blanks;
}

// What must follow a needle that the item at `next` of `items` starts after: items that may repeat no
// times whose characters are known, then one that must match at least once. None when the pattern does not
// say so plainly, or when a character could be taken either way.
std::optional<FollowCheck> followCheck(const std::vector<Item>& items, size_t next) {
    AsciiChars skipped;
    for (size_t k = next; k < items.size(); ++k) {
        const Item& item = items[k];
        if (!item.chars) {
            return std::nullopt;
        }
        if (item.repeatMin == 0) {
            skipped.certain |= item.chars->certain;
            skipped.possible |= item.chars->possible;
            continue;
        }
        // A character certainly skipped is never looked at as the required one.
        if ((skipped.certain & item.chars->possible).any()) {
            return std::nullopt;
        }
        return FollowCheck{skipped.certain, item.chars->possible | (skipped.possible & ~skipped.certain)};
    }
    return std::nullopt;
}

QStringList cross(const QStringList& heads, const QStringList& tails) {
    QStringList out;
    for (const QString& head : heads) {
        for (const QString& tail : tails) {
            out << head + tail;
        }
    }
    return out;
}

// Reads an ICU pattern into its top-level sequence of items, with the width of each and the text of the
// literal ones, then picks the longest run of literal items. Anything it does not fully understand ends
// the reading with no result, so that the pattern is always run in full.
class PatternReader {
public:
    explicit PatternReader(const QString& pattern) : m_p(pattern) {}

    std::optional<RequiredLiterals> read() {
        RequiredLiterals result;
        // Leading flag groups such as (?i) or (?s); a flag later on would change how the literals after it
        // match, so that ends the reading (see group()).
        while (QStringView(m_p).sliced(m_i).startsWith(u"(?")) {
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
                    m_caseInsensitive = true;
                } else if (f != u's' && f != u'm' && f != u'w') {
                    return std::nullopt;
                }
            }
            m_i = j + 1;
        }

        const std::optional<std::vector<std::vector<Item>>> top = branches(false);
        if (!top || top->size() != 1) {
            return std::nullopt; // an alternative at the top: nothing is required
        }
        const std::vector<Item>& items = top->front();

        // The runs of consecutive literal items, each with the width of everything before it. Runs that end
        // in a group's prefixes are kept apart and taken only when there is no plain run: their needles are
        // often many short alternatives, slower to look for than one plain text.
        struct Pick {
            QStringList needles;
            qsizetype length = 0;
            bool bounded = false;
            Width lead;
            std::optional<FollowCheck> follow;
        };
        Pick plain;
        Pick prefixed;
        QStringList chain;
        bool chainPrefixed = false;
        Width chainLead;
        Width before;
        // `next` is the item after the run.
        const auto endChain = [&](size_t next) {
            if (chain.isEmpty()) {
                return;
            }
            qsizetype shortest = kUnbounded;
            for (const QString& s : chain) {
                shortest = std::min(shortest, s.size());
            }
            const bool bounded = chainLead.max < kUnbounded;
            Pick& pick = chainPrefixed ? prefixed : plain;
            if (shortest > pick.length || (shortest == pick.length && shortest > 0 && bounded && !pick.bounded)) {
                pick =
                    Pick{chain, shortest, bounded, chainLead, chainPrefixed ? std::nullopt : followCheck(items, next)};
            }
            chain.clear();
            chainPrefixed = false;
        };
        for (size_t at = 0; at < items.size(); ++at) {
            const Item& item = items[at];
            // A prefix extends the run like plain text, but what follows it is unknown: the run ends there.
            const std::optional<QStringList>& texts = item.literal ? item.literal : item.prefix;
            if (texts) {
                if (chain.isEmpty()) {
                    chain = *texts;
                    chainLead = before;
                } else {
                    QStringList extended = cross(chain, *texts);
                    if (extended.size() > kMaxExpansions) {
                        endChain(at);
                        chain = *texts;
                        chainLead = before;
                    } else {
                        chain = extended;
                    }
                }
            }
            if (!item.literal) {
                chainPrefixed = item.prefix.has_value();
                endChain(at);
            }
            before = add(before, item.width);
        }
        endChain(items.size());
        const Pick& chosen = plain.length > 0 ? plain : prefixed;
        if (chosen.length == 0) {
            return std::nullopt;
        }
        QStringList best = chosen.needles;

        if (result.caseInsensitive) {
            // Outside ASCII, case folding can change lengths ("ß" and "ss"), which neither the needles nor
            // the lead distances allow for.
            for (QChar c : m_p) {
                if (c.unicode() >= 0x80) {
                    return std::nullopt;
                }
            }
            for (QString& needle : best) {
                for (QChar& c : needle) {
                    c = QChar(asciiLower(c.unicode()));
                }
            }
        }
        best.removeDuplicates();
        result.needles = best;
        result.bounded = chosen.bounded;
        result.leadMin = chosen.bounded ? chosen.lead.min : 0;
        result.leadMax = chosen.bounded ? chosen.lead.max : 0;
        if (chosen.bounded) {
            result.follow = chosen.follow;
        }
        return result;
    }

private:
    // The alternatives up to the closing parenthesis of a group (nested) or to the end of the pattern.
    std::optional<std::vector<std::vector<Item>>> branches(bool nested) {
        if (++m_depth > 64) {
            return std::nullopt;
        }
        std::vector<std::vector<Item>> result(1);
        while (m_i < m_p.size()) {
            const QChar c = m_p.at(m_i);
            if (c == u'|') {
                result.emplace_back();
                ++m_i;
            } else if (c == u')') {
                if (!nested) {
                    return std::nullopt;
                }
                --m_depth;
                return result;
            } else {
                std::optional<Item> next = item();
                if (!next) {
                    return std::nullopt;
                }
                result.back().push_back(std::move(*next));
            }
        }
        if (nested) {
            return std::nullopt; // unclosed group
        }
        --m_depth;
        return result;
    }

    std::optional<Item> item() {
        std::optional<Item> atom = this->atom();
        if (!atom || !quantify(*atom)) {
            return std::nullopt;
        }
        return atom;
    }

    Item literal(QChar c) const {
        Item item{QStringList{QString(c)}, {1, 1}};
        item.chars = charsOf(QStringList{QString(c)});
        return item;
    }

    // The characters of one-character texts, in both cases when case is ignored; none for anything longer
    // or outside ASCII.
    std::optional<AsciiChars> charsOf(const QStringList& texts) const {
        AsciiChars chars;
        for (const QString& text : texts) {
            if (text.size() != 1 || text.at(0).unicode() >= 0x80) {
                return std::nullopt;
            }
            const char16_t c = text.at(0).unicode();
            chars.certain.set(c);
            if (m_caseInsensitive && ((c | 0x20) >= u'a' && (c | 0x20) <= u'z')) {
                chars.certain.set(c ^ 0x20);
            }
        }
        chars.possible = chars.certain;
        return chars;
    }

    std::optional<Item> atom() {
        const QChar c = m_p.at(m_i);
        if (c == u'\\') {
            if (m_i + 1 >= m_p.size()) {
                return std::nullopt;
            }
            const QChar e = m_p.at(m_i + 1);
            m_i += 2;
            if (e.unicode() < 0x80 && !isAsciiAlnum(e)) {
                return literal(e);
            }
            switch (e.unicode()) {
            case u's':
                return Item{std::nullopt, {1, 2}, std::nullopt, blankChars()};
            case u'd':
            case u'D':
            case u'S':
            case u'w':
            case u'W':
            case u'h':
            case u'H':
            case u'v':
            case u'V':
            case u'R':
                return Item{std::nullopt, {1, 2}};
            case u'b':
            case u'B':
            case u'A':
            case u'z':
            case u'Z':
                return Item{std::nullopt, {0, 0}};
            case u'n':
                return literal(u'\n');
            case u't':
                return literal(u'\t');
            case u'r':
                return literal(u'\r');
            case u'f':
                return literal(u'\f');
            case u'e':
                return literal(QChar(0x1B));
            case u'a':
                return literal(QChar(0x07));
            default:
                return std::nullopt; // escapes with arguments, back references, quoting, \G, \X
            }
        }
        if (c == u'[') {
            std::optional<QStringList> members = plainMembers();
            if (!skipClass()) {
                return std::nullopt;
            }
            std::optional<AsciiChars> chars = members ? charsOf(*members) : std::nullopt;
            if (members && membersAreLiterals(*members)) {
                return Item{std::move(members), {1, 1}, std::nullopt, chars};
            }
            return Item{std::nullopt, {1, 2}, std::nullopt, chars};
        }
        if (c == u'.') {
            ++m_i;
            return Item{std::nullopt, {1, 2}};
        }
        if (c == u'^' || c == u'$') {
            ++m_i;
            return Item{std::nullopt, {0, 0}};
        }
        if (c == u'(') {
            return group();
        }
        if (c == u')' || c == u']' || c == u'{' || c == u'}' || c == u'*' || c == u'+' || c == u'?' ||
            c.isSurrogate()) {
            return std::nullopt; // misplaced, or left to the engine
        }
        ++m_i;
        return literal(c);
    }

    std::optional<Item> group() {
        const QStringView rest = QStringView(m_p).sliced(m_i);
        bool zeroWidth = false;
        if (rest.startsWith(u"(?:") || rest.startsWith(u"(?>")) {
            m_i += 3;
        } else if (rest.startsWith(u"(?=") || rest.startsWith(u"(?!")) {
            m_i += 3;
            zeroWidth = true;
        } else if (rest.startsWith(u"(?<=") || rest.startsWith(u"(?<!")) {
            m_i += 4;
            zeroWidth = true;
        } else if (rest.startsWith(u"(?<") && rest.size() > 3 && rest.at(3).isLetter()) {
            const qsizetype close = rest.indexOf(u'>');
            if (close < 0) {
                return std::nullopt;
            }
            m_i += close + 1;
        } else if (rest.startsWith(u"(?#")) {
            const qsizetype close = rest.indexOf(u')');
            if (close < 0) {
                return std::nullopt;
            }
            m_i += close + 1;
            return Item{std::nullopt, {0, 0}};
        } else if (rest.startsWith(u"(?")) {
            return std::nullopt; // flags inside the pattern
        } else {
            m_i += 1;
        }
        const std::optional<std::vector<std::vector<Item>>> inner = branches(true);
        if (!inner) {
            return std::nullopt;
        }
        ++m_i; // the closing parenthesis
        if (zeroWidth) {
            return Item{std::nullopt, {0, 0}};
        }

        Item result{QStringList(), {kUnbounded, 0}, prefixOf(*inner)};
        for (const std::vector<Item>& branch : *inner) {
            Width width;
            QStringList texts = {QString()};
            for (const Item& item : branch) {
                width = add(width, item.width);
                if (result.literal && item.literal) {
                    texts = cross(texts, *item.literal);
                    if (texts.size() > kMaxExpansions) {
                        result.literal.reset();
                    }
                } else {
                    result.literal.reset();
                }
            }
            result.width.min = std::min(result.width.min, width.min);
            result.width.max = std::max(result.width.max, width.max);
            if (result.literal) {
                *result.literal << texts;
                if (result.literal->size() > kMaxExpansions) {
                    result.literal.reset();
                }
            }
        }
        return result;
    }

    // The texts that every match of one of the alternatives begins with, when each begins with plain text.
    static std::optional<QStringList> prefixOf(const std::vector<std::vector<Item>>& alternatives) {
        QStringList all;
        for (const std::vector<Item>& branch : alternatives) {
            QStringList texts = {QString()};
            for (const Item& item : branch) {
                if (!item.literal && !item.prefix && item.width.max == 0) {
                    continue; // a look-around or a boundary consumes nothing: the text after it still begins here
                }
                const std::optional<QStringList>& next = item.literal ? item.literal : item.prefix;
                if (!next) {
                    break;
                }
                texts = cross(texts, *next);
                if (texts.size() > kMaxExpansions) {
                    return std::nullopt;
                }
                if (!item.literal) {
                    break;
                }
            }
            for (const QString& text : std::as_const(texts)) {
                if (text.isEmpty()) {
                    return std::nullopt; // this alternative may begin with anything
                }
            }
            all << texts;
            if (all.size() > kMaxExpansions) {
                return std::nullopt;
            }
        }
        return all;
    }

    // Applies a quantifier after an item; false when it cannot be read.
    bool quantify(Item& item) {
        if (m_i >= m_p.size()) {
            return true;
        }
        const QChar c = m_p.at(m_i);
        qsizetype low = 1;
        qsizetype high = 1;
        if (c == u'*') {
            low = 0;
            high = kUnbounded;
            ++m_i;
        } else if (c == u'+') {
            high = kUnbounded;
            ++m_i;
        } else if (c == u'?') {
            low = 0;
            ++m_i;
        } else if (c == u'{') {
            const qsizetype close = m_p.indexOf(u'}', m_i);
            if (close < 0) {
                return false;
            }
            const QStringView body = QStringView(m_p).sliced(m_i + 1, close - m_i - 1);
            const qsizetype comma = body.indexOf(u',');
            bool ok = true;
            bool okHigh = true;
            low = (comma < 0 ? body : body.left(comma)).toLongLong(&ok);
            if (comma < 0) {
                high = low;
            } else if (comma == body.size() - 1) {
                high = kUnbounded;
            } else {
                high = body.sliced(comma + 1).toLongLong(&okHigh);
            }
            if (!ok || !okHigh || low < 0 || high < low) {
                return false;
            }
            m_i = close + 1;
        } else {
            return true;
        }
        if (m_i < m_p.size() && (m_p.at(m_i) == u'?' || m_p.at(m_i) == u'+')) {
            ++m_i; // lazy or possessive
        }
        if (m_i < m_p.size() &&
            (m_p.at(m_i) == u'*' || m_p.at(m_i) == u'+' || m_p.at(m_i) == u'?' || m_p.at(m_i) == u'{')) {
            return false;
        }
        item.literal.reset();
        item.prefix.reset();
        item.repeatMin = low;
        item.width = {times(item.width.min, low), high >= kUnbounded ? kUnbounded : times(item.width.max, high)};
        return true;
    }

    // The members of a class that lists plain ASCII characters only ("[pousr]", "[:=]"), in order, each once;
    // none for anything that has a meaning of its own inside a class (ranges, negation, escapes, nested sets,
    // strings). Does not move past the class.
    std::optional<QStringList> plainMembers() const {
        static const QString kPlain = QStringLiteral(":=;,.!@#%'\"/+*?()<>|~_`");
        QStringList members;
        for (qsizetype j = m_i + 1; j < m_p.size(); ++j) {
            const QChar c = m_p.at(j);
            if (c == u']') {
                if (members.isEmpty()) {
                    return std::nullopt; // "[]" is no class here: a "]" first is one of its members
                }
                members.removeDuplicates();
                return members;
            }
            if (c.unicode() >= 0x80 || !(isAsciiAlnum(c) || kPlain.contains(c))) {
                return std::nullopt;
            }
            members.append(QString(c));
        }
        return std::nullopt;
    }

    // Whether a class of these members is read as that many plain texts: a few ASCII letters, digits or
    // underscores. A class of anything else counts as unknown text.
    static bool membersAreLiterals(const QStringList& members) {
        constexpr qsizetype kMaxMembers = 8;
        return members.size() <= kMaxMembers && std::all_of(members.begin(), members.end(), [](const QString& m) {
                   return isAsciiAlnum(m.at(0)) || m.at(0) == u'_';
               });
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

    const QString& m_p;
    qsizetype m_i = 0;
    int m_depth = 0;
    bool m_caseInsensitive = false;
};

// The nibbles (bit n: some byte has n in that half) of the characters of one group of pairs.
struct NibbleSets {
    uint16_t firstLow = 0;
    uint16_t firstHigh = 0;
    uint16_t secondLow = 0;
    uint16_t secondHigh = 0;
    uint16_t thirdLow = 0;
    uint16_t thirdHigh = 0;

    NibbleSets operator|(const NibbleSets& o) const {
        return {uint16_t(firstLow | o.firstLow),   uint16_t(firstHigh | o.firstHigh),
                uint16_t(secondLow | o.secondLow), uint16_t(secondHigh | o.secondHigh),
                uint16_t(thirdLow | o.thirdLow),   uint16_t(thirdHigh | o.thirdHigh)};
    }
    // How many triples of bytes the group lets through.
    int64_t breadth() const {
        return int64_t(std::popcount(firstLow)) * std::popcount(firstHigh) * std::popcount(secondLow) *
               std::popcount(secondHigh) * std::popcount(thirdLow) * std::popcount(thirdHigh);
    }
};

#ifdef PELLIX_PAIR_SIMD
bool hasAvx2() {
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}

// Calls `candidate` with every place in [0, end) where `groups` lets the character and the two after it
// through, in order, and `wide` with the start of each run of sixteen characters holding one outside ASCII
// while `watchWide` is set. Reads two characters past the runs; returns where it stopped, for a plain loop to
// go on.
template <typename Candidate, typename Wide>
__attribute__((target("avx2"))) qsizetype scanPairsAvx2(const char16_t* data, qsizetype size,
                                                        const std::array<const uint8_t*, 6>& tables,
                                                        const bool& watchWide, Candidate&& candidate, Wide&& wide) {
    __m256i table[6];
    for (size_t i = 0; i < 6; ++i) {
        table[i] = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(tables[i])));
    }
    const __m256i firstLow = table[0];
    const __m256i firstHigh = table[1];
    const __m256i secondLow = table[2];
    const __m256i secondHigh = table[3];
    const __m256i thirdLow = table[4];
    const __m256i thirdHigh = table[5];
    const __m256i byteMax = _mm256_set1_epi16(0xFF);
    const __m256i wideBits = _mm256_set1_epi16(short(0xFF80));
    const __m256i nibble = _mm256_set1_epi8(0x0F);
    qsizetype p = 0;
    for (; p + 18 <= size; p += 16) {
        const __m256i here = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + p));
        const __m256i next = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + p + 1));
        const __m256i after = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + p + 2));
        if (watchWide && !_mm256_testz_si256(here, wideBits)) {
            wide(p);
        }
        // Per 128-bit lane: eight characters, then the eight after each of them, as bytes (0xFF outside ASCII).
        const __m256i bytes = _mm256_packus_epi16(_mm256_min_epu16(here, byteMax), _mm256_min_epu16(next, byteMax));
        const __m256i low = _mm256_and_si256(bytes, nibble);
        const __m256i high = _mm256_and_si256(_mm256_srli_epi16(bytes, 4), nibble);
        const __m256i first =
            _mm256_and_si256(_mm256_shuffle_epi8(firstLow, low), _mm256_shuffle_epi8(firstHigh, high));
        const __m256i second =
            _mm256_and_si256(_mm256_shuffle_epi8(secondLow, low), _mm256_shuffle_epi8(secondHigh, high));
        // The third characters take the low half of each lane.
        const __m256i thirdBytes = _mm256_packus_epi16(_mm256_min_epu16(after, byteMax), _mm256_setzero_si256());
        const __m256i third = _mm256_and_si256(
            _mm256_shuffle_epi8(thirdLow, _mm256_and_si256(thirdBytes, nibble)),
            _mm256_shuffle_epi8(thirdHigh, _mm256_and_si256(_mm256_srli_epi16(thirdBytes, 4), nibble)));
        const __m256i hits = _mm256_and_si256(_mm256_and_si256(first, _mm256_srli_si256(second, 8)), third);
        uint32_t mask = ~uint32_t(_mm256_movemask_epi8(_mm256_cmpeq_epi8(hits, _mm256_setzero_si256()))) & 0x00FF00FFu;
        while (mask != 0) {
            const int bit = std::countr_zero(mask);
            candidate(p + (bit < 16 ? bit : bit - 8));
            mask &= mask - 1;
        }
    }
    return p;
}
#endif

} // namespace

bool FollowCheck::passes(QStringView text, qsizetype at) const {
    for (; at < text.size(); ++at) {
        const char16_t c = text.at(at).unicode();
        if (c >= 0x80) {
            return true;
        }
        if (!skip.test(c)) {
            return next.test(c);
        }
    }
    return true; // the text ends: let the engine decide
}

bool RedactionPrefilter::foldsToAscii(char32_t c) {
    return c >= 0x80 && c < 0x110000 && foldsToAsciiTable()[c];
}

std::optional<RequiredLiterals> RedactionPrefilter::requiredLiterals(const QString& pattern) {
    return PatternReader(pattern).read();
}

RedactionPrefilter::RedactionPrefilter(const QStringList& patterns)
    : m_ruleCount(int(patterns.size())), m_alwaysRun(patterns.size(), true), m_literals(patterns.size()) {
    for (int rule = 0; rule < m_ruleCount; ++rule) {
        std::optional<RequiredLiterals> literals = requiredLiterals(patterns.at(rule));
        if (!literals) {
            continue;
        }
        m_alwaysRun[size_t(rule)] = false;
        m_anyCaseInsensitive = m_anyCaseInsensitive || literals->caseInsensitive;
        for (const QString& text : literals->needles) {
            Needle needle{text.toStdU16String(), rule, literals->caseInsensitive, literals->bounded};
            // Laid out as the text is, so that one load of four units compares with them.
            char16_t head[4] = {};
            char16_t mask[4] = {};
            char16_t fold[4] = {};
            for (size_t i = 0; i < std::min<size_t>(4, needle.text.size()); ++i) {
                head[i] = needle.text[i];
                mask[i] = 0xFFFF;
                fold[i] = needle.caseInsensitive && head[i] >= u'a' && head[i] <= u'z' ? 0x20 : 0;
            }
            std::memcpy(&needle.head, head, sizeof needle.head);
            std::memcpy(&needle.mask, mask, sizeof needle.mask);
            std::memcpy(&needle.fold, fold, sizeof needle.fold);
            const char16_t first = needle.text.front();
            if (first >= 0x80) {
                m_others.push_back(needle);
            } else if (literals->caseInsensitive && first >= u'a' && first <= u'z') {
                m_byFirst[first].push_back(needle);
                m_byFirst[first - 32].push_back(needle);
            } else {
                m_byFirst[first].push_back(needle);
            }
        }
        m_literals[size_t(rule)] = std::move(literals);
    }
    const auto mark = [this](char16_t first, char16_t second) {
        const size_t at = size_t(first) << 7 | second;
        m_pairs[at / 64] |= uint64_t(1) << (at % 64);
    };
    for (char16_t first = 0; first < 128; ++first) {
        for (const Needle& needle : m_byFirst[first]) {
            const char16_t second = needle.text.size() > 1 ? needle.text[1] : char16_t(0xFFFF);
            if (second >= 127) {
                for (char16_t any = 0; any < 128; ++any) {
                    mark(first, any);
                }
            } else {
                mark(first, second);
                if (needle.caseInsensitive && second >= u'a' && second <= u'z') {
                    mark(first, char16_t(second - 32));
                }
            }
        }
    }
    groupPairs();
    if (m_anyCaseInsensitive) {
        (void)foldsToAsciiTable(); // built once, up front, not inside the first search
    }
}

void RedactionPrefilter::groupPairs() {
    // The case variants of a pair differ in one bit of the high halves only, so pairs that begin with the
    // same letter in either case share a group at little cost.
    std::array<NibbleSets, 128> byFirst{};
    for (char16_t first = 0; first < 128; ++first) {
        const char16_t key = (first | 0x20) >= u'a' && (first | 0x20) <= u'z' ? char16_t(first | 0x20) : first;
        NibbleSets& sets = byFirst[key];
        bool everySecond = true;
        for (char16_t second = 0; second < 128; ++second) {
            const size_t at = size_t(first) << 7 | second;
            if (((m_pairs[at / 64] >> (at % 64)) & 1) == 0) {
                everySecond = false;
                continue;
            }
            sets = sets | NibbleSets{uint16_t(1u << (first & 15)), uint16_t(1u << (first >> 4)),
                                     uint16_t(1u << (second & 15)), uint16_t(1u << (second >> 4))};
        }
        if (everySecond) {
            sets.secondHigh = 0xFFFF; // a character outside ASCII after it passes too
        }
        // The third characters of its needles; any at all after a needle of two, or one whose third
        // character lies outside ASCII.
        for (const Needle& needle : m_byFirst[first]) {
            const char16_t third = needle.text.size() > 2 ? needle.text[2] : char16_t(0xFFFF);
            if (third >= 0x80) {
                sets.thirdLow = 0xFFFF;
                sets.thirdHigh = 0xFFFF;
                continue;
            }
            for (const char16_t c : {third, needle.caseInsensitive && (third | 0x20) >= u'a' && (third | 0x20) <= u'z'
                                                ? char16_t(third ^ 0x20)
                                                : third}) {
                sets.thirdLow |= uint16_t(1u << (c & 15));
                sets.thirdHigh |= uint16_t(1u << (c >> 4));
            }
        }
    }
    std::vector<NibbleSets> pending;
    for (const NibbleSets& sets : byFirst) {
        if (sets.firstLow != 0) {
            pending.push_back(sets);
        }
    }
    std::sort(pending.begin(), pending.end(),
              [](const NibbleSets& a, const NibbleSets& b) { return a.breadth() > b.breadth(); });
    // Each group of first letters joins the group it widens least.
    std::array<NibbleSets, 8> groups{};
    for (const NibbleSets& sets : pending) {
        const auto growth = [&sets](const NibbleSets& group) { return (group | sets).breadth() - group.breadth(); };
        NibbleSets& best =
            *std::min_element(groups.begin(), groups.end(),
                              [&](const NibbleSets& a, const NibbleSets& b) { return growth(a) < growth(b); });
        best = best | sets;
    }
    for (size_t g = 0; g < groups.size(); ++g) {
        const uint8_t bit = uint8_t(1u << g);
        for (int n = 0; n < 16; ++n) {
            const auto add = [&](uint16_t nibbles, std::array<uint8_t, 16>& table) {
                if ((nibbles >> n) & 1) {
                    table[size_t(n)] |= bit;
                }
            };
            add(groups[g].firstLow, m_groups.firstLow);
            add(groups[g].firstHigh, m_groups.firstHigh);
            add(groups[g].secondLow, m_groups.secondLow);
            add(groups[g].secondHigh, m_groups.secondHigh);
            add(groups[g].thirdLow, m_groups.thirdLow);
            add(groups[g].thirdHigh, m_groups.thirdHigh);
        }
    }
}

void RedactionPrefilter::scan(QStringView text, Scan& out) const {
    const size_t rules = size_t(m_ruleCount);
    out.run = m_alwaysRun;
    out.anchored.assign(rules, false);
    out.starts.resize(rules);
    for (std::vector<qsizetype>& starts : out.starts) {
        starts.clear();
    }

    const char16_t* data = text.utf16();
    const qsizetype size = text.size();
    bool foldedChars = false;
    const bool checkFolds = m_anyCaseInsensitive;
    // Every occurrence of a needle, for rules that need each place (in `starts`); for the others, whether
    // there is one at all.
    const auto tryNeedles = [&](qsizetype p) {
        for (const Needle& needle : m_byFirst[data[p]]) {
            const qsizetype length = qsizetype(needle.text.size());
            if ((!needle.everyOccurrence && out.run[size_t(needle.rule)]) || length > size - p) {
                continue;
            }
            const char16_t* n = needle.text.data();
            qsizetype k = 1;
            if (size - p >= 4) {
                uint64_t units;
                std::memcpy(&units, data + p, sizeof units);
                if (((units | needle.fold) & needle.mask) != needle.head) {
                    continue;
                }
                k = std::min<qsizetype>(4, length);
            }
            if (needle.caseInsensitive) {
                while (k < length && asciiLower(data[p + k]) == n[k]) {
                    ++k;
                }
            } else {
                while (k < length && data[p + k] == n[k]) {
                    ++k;
                }
            }
            if (k == length) {
                if (needle.everyOccurrence) {
                    const std::optional<FollowCheck>& follow = m_literals[size_t(needle.rule)]->follow;
                    if (follow && !follow->passes(text, p + length)) {
                        continue; // no match can take the needle here
                    }
                    out.starts[size_t(needle.rule)].push_back(p);
                }
                out.run[size_t(needle.rule)] = true;
            }
        }
    };
    const auto pairAt = [this](char16_t first, char16_t second) {
        const size_t at = size_t(first) << 7 | std::min<char16_t>(second, 127);
        return (m_pairs[at / 64] >> (at % 64)) & 1;
    };
    // Whether a character outside ASCII may fold to ASCII; only the first such one matters.
    bool watchWide = checkFolds;
    const auto noteWide = [&](qsizetype p) {
        const char16_t c = data[p];
        char32_t code = c;
        if (QChar::isHighSurrogate(c) && p + 1 < size && QChar::isLowSurrogate(data[p + 1])) {
            code = QChar::surrogateToUcs4(c, data[p + 1]);
        }
        if (foldsToAscii(code)) {
            foldedChars = true;
            watchWide = false;
        }
    };
    qsizetype p = 0;
#ifdef PELLIX_PAIR_SIMD
    if (hasAvx2()) {
        p = scanPairsAvx2(
            data, size,
            {m_groups.firstLow.data(), m_groups.firstHigh.data(), m_groups.secondLow.data(), m_groups.secondHigh.data(),
             m_groups.thirdLow.data(), m_groups.thirdHigh.data()},
            watchWide,
            [&](qsizetype at) {
                if (pairAt(data[at], data[at + 1])) {
                    tryNeedles(at);
                }
            },
            [&](qsizetype from) {
                for (qsizetype at = from; at < from + 16 && watchWide; ++at) {
                    if (data[at] >= 0x80) {
                        noteWide(at);
                    }
                }
            });
    }
#endif
    for (; p < size; ++p) {
        const char16_t c = data[p];
        if (c < 0x80) {
            if (pairAt(c, p + 1 < size ? data[p + 1] : char16_t(127))) {
                tryNeedles(p);
            }
        } else if (watchWide) {
            noteWide(p);
        }
    }
    for (const Needle& needle : m_others) {
        for (qsizetype from = 0;;) {
            const qsizetype at = text.indexOf(QStringView(needle.text), from);
            if (at < 0) {
                break;
            }
            from = at + 1;
            if (!needle.everyOccurrence) {
                out.run[size_t(needle.rule)] = true;
                break;
            }
            const std::optional<FollowCheck>& follow = m_literals[size_t(needle.rule)]->follow;
            if (follow && !follow->passes(text, at + qsizetype(needle.text.size()))) {
                continue;
            }
            out.run[size_t(needle.rule)] = true;
            out.starts[size_t(needle.rule)].push_back(at);
        }
    }

    for (size_t rule = 0; rule < rules; ++rule) {
        const std::optional<RequiredLiterals>& literals = m_literals[rule];
        if (!literals) {
            continue;
        }
        std::vector<qsizetype>& starts = out.starts[rule];
        if (literals->caseInsensitive && foldedChars) {
            out.run[rule] = true; // the needles may hide behind other spellings: search in full
            starts.clear();
            continue;
        }
        if (!out.run[rule] || !literals->bounded) {
            continue;
        }
        // Where the places lie closer than one in eight characters, one search through the text is cheaper
        // than an attempt at each (and the attempts would eat up the time budget).
        const qsizetype spread = literals->leadMax - literals->leadMin + 1;
        if (qsizetype(starts.size()) * spread > size / 8) {
            starts.clear();
            continue;
        }
        std::vector<qsizetype> begins;
        begins.reserve(starts.size() * size_t(spread));
        for (const qsizetype occurrence : starts) {
            for (qsizetype lead = literals->leadMax; lead >= literals->leadMin; --lead) {
                const qsizetype begin = occurrence - lead;
                // A search never begins inside a surrogate pair.
                if (begin >= 0 &&
                    !(begin > 0 && QChar::isLowSurrogate(data[begin]) && QChar::isHighSurrogate(data[begin - 1]))) {
                    begins.push_back(begin);
                }
            }
        }
        std::sort(begins.begin(), begins.end());
        begins.erase(std::unique(begins.begin(), begins.end()), begins.end());
        starts = std::move(begins);
        out.anchored[rule] = true;
    }
}

} // namespace pellix
