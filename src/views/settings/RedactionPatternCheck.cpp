#include "views/settings/RedactionPatternCheck.h"

#include <QList>
#include <unicode/regex.h>
#include <unicode/utypes.h>

#include "discovery/RedactionService.h"

namespace pellix {

namespace {

bool isTrimmed(QChar c) {
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

// Long enough that backtracking over one run takes far longer than the time limit allows.
constexpr int runLength = 30;

QString buildStressText() {
    QString text;
    const auto addRun = [&text](const QString& unit) {
        QString run;
        while (run.size() < runLength) {
            run += unit;
        }
        // A breaker unlike the run, then a line end: "$" fails at the breaker and the run is tried again.
        const QChar breaker = unit.contains(u'!') ? u'#' : u'!';
        text += run + breaker + u'\n';
    };
    addRun(QStringLiteral("\t"));
    for (char16_t c = 0x20; c < 0x7f; ++c) {
        addRun(QString(QChar(c)));
    }
    const QStringList mixtures = {
        QStringLiteral("ab"),     QStringLiteral("aA"),         QStringLiteral("a1"),      QStringLiteral("a "),
        QStringLiteral("a-"),     QStringLiteral("a."),         QStringLiteral("a_"),      QStringLiteral("a/"),
        QStringLiteral("ab "),    QStringLiteral("\\\""),       QStringLiteral("\\n"),     QStringLiteral("0123456789"),
        QStringLiteral("\u00e9"), QStringLiteral("\u4e2d"),     QStringLiteral("\u00e9a"), QStringLiteral("\r\n"),
        QStringLiteral("\n"),     QStringLiteral("key=value "),
    };
    for (const QString& unit : mixtures) {
        addRun(unit);
    }
    return text;
}

} // namespace

QString RedactionPatternCheck::trimmed(const QString& text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isTrimmed(text.at(begin))) {
        ++begin;
    }
    while (end > begin && isTrimmed(text.at(end - 1))) {
        --end;
    }
    return text.mid(begin, end - begin);
}

std::optional<QString> RedactionPatternCheck::compileError(const QString& pattern) {
    // The same call and options (none) as the redaction's compile.
    const icu::UnicodeString source(reinterpret_cast<const UChar*>(pattern.utf16()), int32_t(pattern.size()));
    UParseError parseError{};
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexPattern> compiled(icu::RegexPattern::compile(source, 0, parseError, status));
    if (U_SUCCESS(status) && compiled) {
        return std::nullopt;
    }
    QString message = QStringLiteral("Invalid pattern: %1").arg(QString::fromLatin1(u_errorName(status)));
    if (parseError.offset >= 0) {
        message += QStringLiteral(" at offset %1").arg(parseError.offset);
    }
    return message;
}

std::optional<QString> RedactionPatternCheck::refusal(const QString& pattern) {
    if (std::optional<QString> error = compileError(pattern)) {
        return error;
    }
    RedactionService::Compiled compiled(QList<RedactRule>{RedactRule(QString(), pattern)});
    // Redaction skips a rule where its prefilter finds none of the rule's literals; a session can hold any
    // text, so here the pattern runs over the whole of both texts.
    compiled.setPrefilterEnabled(false);

    const QString emptyMatch = QStringLiteral(
        "This pattern matches empty text, so it would put markers between characters and hide nothing. Make it "
        "match at least one character.");
    QList<MatchRange> ranges;
    const QString empty;
    if (compiled.collect(empty, 0, 0, ranges) || !ranges.isEmpty()) {
        return emptyMatch;
    }
    const QString& stress = stressText();
    if (const std::optional<RedactionError> error = compiled.collect(stress, 0, stress.size(), ranges)) {
        switch (error->kind) {
        case RedactionError::Kind::TimeLimit:
            return QStringLiteral("This pattern takes too long on a test text (nested repeats such as (a+)+ "
                                  "backtrack without end), so every push would fail. Simplify it.");
        case RedactionError::Kind::StackLimit:
            return QStringLiteral(
                "This pattern needs too much memory on a test text, so pushes would fail. Simplify it.");
        case RedactionError::Kind::Engine:
            break;
        }
        return QStringLiteral("The redaction engine cannot run this pattern.");
    }
    for (const MatchRange& range : ranges) {
        if (range.end == range.start) {
            return emptyMatch;
        }
    }
    return std::nullopt;
}

const QString& RedactionPatternCheck::stressText() {
    static const QString text = buildStressText();
    return text;
}

} // namespace pellix
