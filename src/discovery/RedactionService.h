#pragma once

#include <QList>
#include <QString>
#include <memory>
#include <optional>
#include <vector>

#include "settings/RedactRule.h"

namespace pellix {

// A span of a text in UTF-16 code units, `end` exclusive.
struct MatchRange {
    qsizetype start = 0;
    qsizetype end = 0;
    friend bool operator==(const MatchRange&, const MatchRange&) = default;
};

// A rule that could not finish searching a text. The text must then not leave the machine: what the rule
// would have found is unknown.
struct RedactionError {
    enum class Kind { TimeLimit, StackLimit, Engine };
    Kind kind = Kind::Engine;
    QString ruleName;
    // A sentence for the user; it names the rule, never the text.
    QString message() const;
};

struct RedactionResult {
    // The redacted text; empty when the redaction failed.
    QString result;
    // The number of markers put in.
    int count = 0;
    std::optional<RedactionError> error;

    bool ok() const { return !error.has_value(); }
};

// How much work one rule may spend on one text before the redaction gives up on it.
struct RedactionLimits {
    // ICU time-limit units (each about ten thousand steps of the match engine, a fraction of a millisecond)
    // for one rule over one text: a base, plus one unit per `charactersPerExtraUnit` characters, so that
    // long tool outputs are searched in full (the built-in rules need under one unit per thousand
    // characters) while runaway backtracking still stops.
    int baseTimeUnits = 500;
    int charactersPerExtraUnit = 100;
    // Bytes of backtracking stack for one search. A greedy run costs about 40 bytes per character, so
    // this lets a rule such as the generic secret one run over a value of some 800,000 characters.
    int stackBytes = 32 * 1024 * 1024;
    // The most units one rule may spend on one text, however long: without it a runaway pattern over a
    // line of tens of megabytes would hold the upload for minutes before it is refused. About three
    // seconds; the built-in rules need far less over the longest line an upload accepts.
    int maxTimeUnits = 15000;
};

// Removes what the redaction rules match from a text: every match of every rule, overlapping matches
// joined, each joined span replaced by "[REDACTED]". Empty patterns and patterns that do not compile are
// skipped. Every search runs under a time and a stack limit; a rule that hits one fails the whole redaction.
class RedactionService {
public:
    using Limits = RedactionLimits;

    // The rules compiled once, for redacting many texts (the lines of one upload) with identical results to
    // compiling them for each text. Holds matcher state: use one instance from one thread at a time.
    class Compiled {
    public:
        explicit Compiled(const QList<RedactRule>& rules, Limits limits = Limits());
        ~Compiled();
        Compiled(Compiled&&) noexcept;
        Compiled& operator=(Compiled&&) noexcept;
        Compiled(const Compiled&) = delete;
        Compiled& operator=(const Compiled&) = delete;

        RedactionResult redact(const QString& text);
        // The spans that the rules match inside [from, to) of `text`, appended to `ranges` in rule order and
        // unjoined; a match never reaches outside those bounds, though look-arounds may see past them.
        std::optional<RedactionError> collect(const QString& text, qsizetype from, qsizetype to,
                                              QList<MatchRange>& ranges);
        // How many rules compiled; the others are skipped.
        int ruleCount() const;

        // Runs every rule over every text, without first ruling out the rules that cannot match. Gives the
        // same results; for measuring what the shortcut saves.
        void setPrefilterEnabled(bool enabled);

    private:
        struct State;
        std::unique_ptr<State> m_state;
    };

    // Compiles the rules and redacts one text.
    static RedactionResult redact(const QString& text, const QList<RedactRule>& rules);

    // Sorts spans by start (longer first on a tie) and joins those that overlap; spans that only touch stay
    // apart.
    static QList<MatchRange> mergeRanges(QList<MatchRange> ranges);
    // Puts the marker in place of each span of a sorted, joined list.
    static QString replaceRanges(const QString& text, const QList<MatchRange>& ranges);

    static QString marker() { return QStringLiteral("[REDACTED]"); }
};

} // namespace pellix
