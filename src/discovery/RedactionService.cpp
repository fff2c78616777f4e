#include "discovery/RedactionService.h"

#include <algorithm>
#include <unicode/regex.h>
#include <unicode/unistr.h>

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
    // What the matchers point at between searches, so that none keeps a reference to a caller's text.
    const icu::UnicodeString idle;
};

RedactionService::Compiled::Compiled(const QList<RedactRule>& rules, Limits limits)
    : m_state(std::make_unique<State>()) {
    m_state->limits = limits;
    QStringList patterns;
    for (const RedactRule& rule : rules) {
        if (rule.pattern.isEmpty()) {
            continue;
        }
        const icu::UnicodeString source(reinterpret_cast<const UChar*>(rule.pattern.utf16()),
                                        int32_t(rule.pattern.size()));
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
    if (m_state->rules.empty()) {
        return std::nullopt;
    }
    if (text.size() > INT32_MAX) {
        return RedactionError{RedactionError::Kind::Engine, QString()};
    }
    std::vector<bool> candidates;
    if (m_state->prefilterEnabled) {
        candidates = m_state->prefilter->candidates(QStringView(text).sliced(from, to - from));
    } else {
        candidates.assign(m_state->rules.size(), true);
    }

    // Read-only alias of the text: no copy per rule or per line.
    const icu::UnicodeString input(false, reinterpret_cast<const UChar*>(text.utf16()), int32_t(text.size()));
    const Limits& limits = m_state->limits;
    const int64_t units = int64_t(limits.baseTimeUnits) +
                          (limits.charactersPerExtraUnit > 0 ? (to - from) / limits.charactersPerExtraUnit : 0);
    const int32_t timeLimit = int32_t(std::min<int64_t>(units, INT32_MAX));

    for (size_t i = 0; i < m_state->rules.size(); ++i) {
        if (!candidates[i]) {
            continue;
        }
        State::Rule& rule = m_state->rules[i];
        if (!rule.matcher) {
            return RedactionError{RedactionError::Kind::Engine, rule.name};
        }
        icu::RegexMatcher& matcher = *rule.matcher;
        UErrorCode status = U_ZERO_ERROR;
        matcher.reset(input);
        matcher.region(from, to, status);
        matcher.useTransparentBounds(true);
        matcher.useAnchoringBounds(false);
        matcher.setTimeLimit(timeLimit, status);
        while (U_SUCCESS(status) && matcher.find(status)) {
            const int64_t start = matcher.start64(status);
            const int64_t end = matcher.end64(status);
            if (U_SUCCESS(status)) {
                ranges.append({qsizetype(start), qsizetype(end)});
            }
        }
        // The matcher must not keep pointing at a text the caller may free.
        matcher.reset(m_state->idle);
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
