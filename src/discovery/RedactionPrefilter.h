#pragma once

#include <QList>
#include <QString>
#include <QStringView>
#include <array>
#include <optional>
#include <vector>

namespace pellix {

// Literal text that every match of a pattern must contain: a match is only possible in a text that holds
// at least one of the needles.
struct RequiredLiterals {
    QStringList needles;
    bool caseInsensitive = false;
};

// Tells, for a batch of patterns, which of them could match a given text at all, in one pass over the text,
// so that the regular expressions run only where they may find something. It only ever rules a pattern out
// when a match is impossible; a pattern it cannot read is always run.
class RedactionPrefilter {
public:
    // What every match of `pattern` (ICU syntax) must contain, or nothing when that cannot be told safely.
    static std::optional<RequiredLiterals> requiredLiterals(const QString& pattern);

    explicit RedactionPrefilter(const QStringList& patterns);

    // One flag per pattern: true when the pattern may match somewhere in `text`.
    std::vector<bool> candidates(QStringView text) const;

private:
    struct Needle {
        QString text; // lower-cased when the rule ignores case
        int rule = 0;
        bool caseInsensitive = false;
    };

    int m_ruleCount = 0;
    std::vector<bool> m_alwaysRun;
    std::vector<bool> m_caseInsensitive;
    bool m_anyCaseInsensitive = false;
    // Needles by their first (ASCII) character.
    std::array<std::vector<Needle>, 128> m_byFirst;
    // Needles that begin outside ASCII, searched for one by one.
    std::vector<Needle> m_others;
};

} // namespace pellix
