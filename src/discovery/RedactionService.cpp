#include "discovery/RedactionService.h"

#include <algorithm>
#include <unicode/regex.h>
#include <unicode/unistr.h>

#include "common/Utf16.h"
#include "discovery/RedactionPrefilter.h"

namespace pellix {

QString RedactionError::message() const {
    const QString rule =
        ruleName.isEmpty() ? QStringLiteral("A redaction rule") : QStringLiteral("Redaction rule \"%1\"").arg(ruleName);
    switch (kind) {
    case Kind::TimeLimit:
        return rule + QStringLiteral(" took too long on this session, so nothing was uploaded.");
    case Kind::StackLimit:
        return rule +
               QStringLiteral(" needed too much memory on a long line of this session, so nothing was uploaded.");
    case Kind::Engine:
        break;
    }
    return rule + QStringLiteral(" failed on this session, so nothing was uploaded.");
}

struct RedactionService::Compiled::State {
    struct Rule {
        QString name;
        std::unique_ptr<icu::RegexPattern> pattern;
        std::unique_ptr<icu::RegexMatcher> matcher;
    };
    std::vector<Rule> rules;
    Limits limits;
    std::unique_ptr<RedactionPrefilter> prefilter;
    bool prefilterEnabled = true;
    RedactionPrefilter::Scan scan;
    // Time-limit units that the running search has used so far, reported by ICU once per unit.
    int32_t unitsUsed = 0;
    // What the matchers point at between searches, so that none keeps a reference to a caller's text.
    const icu::UnicodeString idle;

    static UBool U_CALLCONV countUnit(const void* context, int32_t steps) {
        *static_cast<int32_t*>(const_cast<void*>(context)) = steps;
        return true;
    }
};

RedactionService::Compiled::Compiled(const QList<RedactRule>& rules, Limits limits)
    : m_state(std::make_unique<State>()) {
    m_state->limits = limits;
    QStringList patterns;
    for (const RedactRule& rule : rules) {
        if (rule.pattern.isEmpty()) {
            continue;
        }
        const icu::UnicodeString source(utf16Units(rule.pattern), int32_t(rule.pattern.size()));
        UParseError parseError{};
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::RegexPattern> pattern(icu::RegexPattern::compile(source, 0, parseError, status));
        if (U_FAILURE(status) || !pattern) {
            continue; // a pattern that does not compile redacts nothing
        }
        // A rule that compiled but cannot be searched with (no memory) must fail every redaction, not
        // drop out silently.
        std::unique_ptr<icu::RegexMatcher> matcher(pattern->matcher(status));
        if (U_SUCCESS(status) && matcher) {
            // Set once here: setting it resets the matcher, region included.
            matcher->setStackLimit(limits.stackBytes, status);
            matcher->setMatchCallback(&State::countUnit, &m_state->unitsUsed, status);
        }
        const bool usable = U_SUCCESS(status) && matcher;
        m_state->rules.push_back({rule.name, std::move(pattern), usable ? std::move(matcher) : nullptr});
        patterns << rule.pattern;
    }
    m_state->prefilter = std::make_unique<RedactionPrefilter>(patterns);
}

RedactionService::Compiled::~Compiled() = default;
RedactionService::Compiled::Compiled(Compiled&&) noexcept = default;
RedactionService::Compiled& RedactionService::Compiled::operator=(Compiled&&) noexcept = default;

int RedactionService::Compiled::ruleCount() const {
    return int(m_state->rules.size());
}

void RedactionService::Compiled::setPrefilterEnabled(bool enabled) {
    m_state->prefilterEnabled = enabled;
}

std::optional<RedactionError> RedactionService::Compiled::collect(const QString& text, qsizetype from, qsizetype to,
                                                                  QList<MatchRange>& ranges) {
    from = std::clamp<qsizetype>(from, 0, text.size());
    to = std::clamp<qsizetype>(to, from, text.size());
    // A bound between the halves of a surrogate pair makes the engine step back over it, outside the bounds
    // (spans ending before they start, or worse): keep both bounds on whole characters, inside the given ones.
    const auto splitsPair = [&text](qsizetype at) {
        return at > 0 && at < text.size() && text.at(at).isLowSurrogate() && text.at(at - 1).isHighSurrogate();
    };
    if (splitsPair(from)) {
        if (to == from) {
            return std::nullopt; // no character lies between the bounds
        }
        ++from;
    }
    if (to > from && splitsPair(to)) {
        --to;
    }
    if (m_state->rules.empty()) {
        return std::nullopt;
    }
    if (text.size() > INT32_MAX) {
        return RedactionError{RedactionError::Kind::Engine, QString()};
    }
    State& state = *m_state;
    const size_t ruleCount = state.rules.size();
    if (state.prefilterEnabled) {
        state.prefilter->scan(QStringView(text).sliced(from, to - from), state.scan);
    } else {
        state.scan.run.assign(ruleCount, true);
        state.scan.anchored.assign(ruleCount, false);
    }

    // Read-only alias of the text: no copy per rule or per line.
    const icu::UnicodeString input(false, utf16Units(text), int32_t(text.size()));
    const Limits& limits = state.limits;
    const int64_t lengthBudget = int64_t(limits.baseTimeUnits) +
                                 (limits.charactersPerExtraUnit > 0 ? (to - from) / limits.charactersPerExtraUnit : 0);
    const int64_t budget = std::min<int64_t>(lengthBudget, std::max(limits.maxTimeUnits, limits.baseTimeUnits));

    for (size_t i = 0; i < ruleCount; ++i) {
        if (!state.scan.run[i]) {
            continue;
        }
        State::Rule& rule = state.rules[i];
        if (!rule.matcher) {
            return RedactionError{RedactionError::Kind::Engine, rule.name};
        }
        icu::RegexMatcher& matcher = *rule.matcher;
        UErrorCode status = U_ZERO_ERROR;
        matcher.reset(input);
        // Look-arounds and word boundaries see the text around the bounds; "^" and "$" do not match at them.
        matcher.useTransparentBounds(true);
        matcher.useAnchoringBounds(false);
        if (state.scan.anchored[i]) {
            // Matches can only begin at the places the prefilter found. Trying each of them, in order and
            // past the end of the previous match, finds exactly what a search through the text finds.
            // Every attempt starts the engine's clock anew, so the budget is kept here: the units each
            // attempt used, and one unit per sixteen attempts for the steps that stay below a whole unit.
            // The attempts grow in number with the line, so their share is held to the budget for its
            // length; the units that single attempts run up are held to the capped one.
            int64_t remaining = budget;
            int64_t attemptsRemaining = lengthBudget;
            qsizetype searchFrom = from;
            int attempts = 0;
            for (const qsizetype offset : state.scan.starts[i]) {
                const qsizetype begin = from + offset;
                if (begin < searchFrom) {
                    continue;
                }
                matcher.region(begin, to, status);
                matcher.setTimeLimit(int32_t(std::clamp<int64_t>(remaining, 1, INT32_MAX)), status);
                state.unitsUsed = 0;
                const bool found = U_SUCCESS(status) && matcher.lookingAt(status);
                if (U_FAILURE(status)) {
                    break;
                }
                if (found) {
                    const qsizetype end = qsizetype(matcher.end64(status));
                    ranges.append({begin, end});
                    searchFrom = std::max(end, begin + 1);
                }
                remaining -= state.unitsUsed;
                attemptsRemaining -= state.unitsUsed + (++attempts % 16 == 0 ? 1 : 0);
                if (remaining <= 0 || attemptsRemaining <= 0) {
                    status = U_REGEX_TIME_OUT;
                    break;
                }
            }
        } else {
            matcher.region(from, to, status);
            matcher.setTimeLimit(int32_t(std::min<int64_t>(budget, INT32_MAX)), status);
            while (U_SUCCESS(status) && matcher.find(status)) {
                const int64_t start = matcher.start64(status);
                const int64_t end = matcher.end64(status);
                if (U_SUCCESS(status)) {
                    ranges.append({qsizetype(start), qsizetype(end)});
                }
            }
        }
        // The matcher must not keep pointing at a text the caller may free.
        matcher.reset(state.idle);
        if (U_FAILURE(status)) {
            const RedactionError::Kind kind = status == U_REGEX_TIME_OUT         ? RedactionError::Kind::TimeLimit
                                              : status == U_REGEX_STACK_OVERFLOW ? RedactionError::Kind::StackLimit
                                                                                 : RedactionError::Kind::Engine;
            return RedactionError{kind, rule.name};
        }
    }
    return std::nullopt;
}

RedactionResult RedactionService::Compiled::redact(const QString& text) {
    QList<MatchRange> ranges;
    if (std::optional<RedactionError> error = collect(text, 0, text.size(), ranges)) {
        return RedactionResult{QString(), 0, std::move(error)};
    }
    const QList<MatchRange> joined = mergeRanges(std::move(ranges));
    if (joined.isEmpty()) {
        return RedactionResult{text, 0, std::nullopt};
    }
    return RedactionResult{replaceRanges(text, joined), int(joined.size()), std::nullopt};
}

RedactionResult RedactionService::redact(const QString& text, const QList<RedactRule>& rules) {
    return Compiled(rules).redact(text);
}

QList<MatchRange> RedactionService::mergeRanges(QList<MatchRange> ranges) {
    if (ranges.isEmpty()) {
        return ranges;
    }
    std::stable_sort(ranges.begin(), ranges.end(), [](const MatchRange& a, const MatchRange& b) {
        return a.start != b.start ? a.start < b.start : a.end > b.end;
    });
    QList<MatchRange> joined;
    joined.reserve(ranges.size());
    joined.append(ranges.first());
    for (qsizetype i = 1; i < ranges.size(); ++i) {
        MatchRange& last = joined.last();
        const MatchRange& next = ranges.at(i);
        if (next.start < last.end) {
            last.end = std::max(last.end, next.end);
        } else {
            joined.append(next);
        }
    }
    return joined;
}

QString RedactionService::replaceRanges(const QString& text, const QList<MatchRange>& ranges) {
    const QString mark = marker();
    QString out;
    out.reserve(text.size() + ranges.size() * mark.size());
    qsizetype cursor = 0;
    for (const MatchRange& range : ranges) {
        out += QStringView(text).sliced(cursor, range.start - cursor);
        out += mark;
        cursor = range.end;
    }
    out += QStringView(text).sliced(cursor);
    return out;
}

} // namespace pellix
