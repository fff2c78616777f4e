#pragma once

#include <QList>
#include <QString>
#include <QStringView>
#include <array>
#include <bitset>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pellix {

// What a pattern requires right after its needle: any number of characters of `skip`, then one of `next`.
// Only ASCII characters are told apart; every other character lets a place through.
struct FollowCheck {
    std::bitset<128> skip; // characters the items between needle and required item certainly match
    std::bitset<128> next; // characters the required item may match, and those the skipped items may match
    // Whether a match may go on after a needle that ends at `at`.
    bool passes(QStringView text, qsizetype at) const;
};

// Literal text that every match of a pattern must contain: a match is only possible in a text that holds at
// least one of the needles.
struct RequiredLiterals {
    QStringList needles;
    bool caseInsensitive = false;
    // When the pattern before the needle has a bounded length, a match can only begin between `leadMax` and
    // `leadMin` code units before a place where a needle occurs.
    bool bounded = false;
    qsizetype leadMin = 0;
    qsizetype leadMax = 0;
    // For a bounded needle that the pattern follows with plainly known characters ("secret\s*[:=]"): a
    // needle not followed that way cannot be part of a match, so no attempt is made there.
    std::optional<FollowCheck> follow;
};

// Tells, for a list of patterns, which of them can match a given text at all and, for most, the only places
// where a match can begin, in one pass over the text. The regular expressions then run only where they may
// find something. It only ever rules out what cannot match; a pattern it cannot read is always run in full.
class RedactionPrefilter {
public:
    // What every match of `pattern` (ICU syntax) must contain, or nothing when that cannot be told safely.
    static std::optional<RequiredLiterals> requiredLiterals(const QString& pattern);

    explicit RedactionPrefilter(const QStringList& patterns);

    // Whether the case folding of the code point `c`, outside ASCII, holds an ASCII character: a
    // case-insensitive pattern may match ASCII literals against it.
    static bool foldsToAscii(char32_t c);

    struct Scan {
        // Per pattern: whether it may match the text at all.
        std::vector<bool> run;
        // Per pattern: whether its matches can only begin at `starts`, so it need not search the whole text.
        std::vector<bool> anchored;
        // Per pattern: the possible beginnings of a match, ascending offsets into the scanned text.
        std::vector<std::vector<qsizetype>> starts;
    };
    // Fills `scan` for `text`; reusing one Scan across texts saves allocations.
    void scan(QStringView text, Scan& scan) const;

private:
    struct Needle {
        std::u16string text; // lower-case when the pattern ignores case
        int rule = 0;
        bool caseInsensitive = false;
        bool everyOccurrence = false; // the rule needs each place, not just one
        // The first (up to) four code units, compared at once: a place matches when its four units, with
        // `fold` set in them, equal `head` wherever `mask` is set. `fold` lowers the letters of a needle
        // that ignores case.
        uint64_t head = 0;
        uint64_t mask = 0;
        uint64_t fold = 0;
    };

    int m_ruleCount = 0;
    std::vector<bool> m_alwaysRun;
    std::vector<std::optional<RequiredLiterals>> m_literals;
    bool m_anyCaseInsensitive = false;
    // Needles by their first (ASCII) character.
    std::array<std::vector<Needle>, 128> m_byFirst;
    // One bit per pair of ASCII characters that may begin a needle occurrence, the second character folded
    // to 127 when it lies outside ASCII or past the end of the text. Most characters of a text begin no
    // such pair, so most are passed over without looking at the needles at all.
    std::array<uint64_t, 128 * 128 / 64> m_pairs{};
    // The same pairs sorted into eight groups, each described by the low and high halves of the bytes its
    // first and second characters, and the third characters of its needles, may have: bit g of `firstLow[n]`
    // says that some pair of group g begins with a character whose low four bits are n. Sixteen characters
    // are looked up at once this way; a place that passes is then checked against `m_pairs`.
    struct PairGroups {
        std::array<uint8_t, 16> firstLow{};
        std::array<uint8_t, 16> firstHigh{};
        std::array<uint8_t, 16> secondLow{};
        std::array<uint8_t, 16> secondHigh{};
        std::array<uint8_t, 16> thirdLow{};
        std::array<uint8_t, 16> thirdHigh{};
    };
    PairGroups m_groups;

    void groupPairs();
    // Needles that begin outside ASCII, searched for one by one.
    std::vector<Needle> m_others;
};

} // namespace pellix
