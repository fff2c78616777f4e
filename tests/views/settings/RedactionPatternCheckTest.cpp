#include <QElapsedTimer>
#include <gtest/gtest.h>

#include "discovery/RedactionService.h"
#include "settings/ConfigService.h"
#include "views/settings/RedactionPatternCheck.h"

namespace pellix {
namespace {

TEST(RedactionPatternCheck, TrimsSpacesAndTabsButNotLineBreaks) {
    const std::pair<QString, QString> cases[] = {
        {QStringLiteral("  a b\t"), QStringLiteral("a b")},
        {QStringLiteral("\u00a0\u2003x\u3000"), QStringLiteral("x")},
        {QStringLiteral("\nx\n"), QStringLiteral("\nx\n")},
        {QStringLiteral(" \t "), QString()},
    };
    for (const auto& [input, expected] : cases) {
        EXPECT_EQ(RedactionPatternCheck::trimmed(input), expected) << input.toStdString();
    }
}

TEST(RedactionPatternCheck, RefusesWhatWouldBreakOrDefeatRedaction) {
    enum class Verdict { accepted, invalid, emptyMatch, tooSlow };
    struct Case {
        QString pattern;
        Verdict verdict;
    };
    const Case cases[] = {
        {QStringLiteral("AKIA[0-9A-Z]{16}"), Verdict::accepted},
        {QStringLiteral("secret\\s*=\\s*\\S+"), Verdict::accepted},
        {QStringLiteral("a\nb"), Verdict::accepted}, // a literal line break is a literal
        {QStringLiteral("(?i)password"), Verdict::accepted},
        {QStringLiteral("("), Verdict::invalid},
        {QStringLiteral("[a-"), Verdict::invalid},
        {QStringLiteral("a{2,1}"), Verdict::invalid},
        {QStringLiteral("a*"), Verdict::emptyMatch},
        {QStringLiteral(".*"), Verdict::emptyMatch},
        {QStringLiteral("x|"), Verdict::emptyMatch},
        {QStringLiteral("$"), Verdict::emptyMatch},
        {QStringLiteral("\\b"), Verdict::emptyMatch},   // never matches empty text, but only ever empty spans
        {QStringLiteral("(?=a)"), Verdict::emptyMatch}, // likewise
        {QStringLiteral("(a+)+$"), Verdict::tooSlow},
        {QStringLiteral("(x+x+)+y"), Verdict::tooSlow},
        {QStringLiteral("(\\w+\\s?)+$"), Verdict::tooSlow},
        {QStringLiteral("(\\d|\\d\\d)+z"), Verdict::tooSlow},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern.toStdString());
        const std::optional<QString> compileError = RedactionPatternCheck::compileError(c.pattern);
        const std::optional<QString> refusal = RedactionPatternCheck::refusal(c.pattern);
        EXPECT_EQ(compileError.has_value(), c.verdict == Verdict::invalid);
        EXPECT_EQ(refusal.has_value(), c.verdict != Verdict::accepted);
        if (!refusal) {
            continue;
        }
        switch (c.verdict) {
        case Verdict::invalid:
            EXPECT_EQ(*refusal, *compileError);
            EXPECT_TRUE(refusal->startsWith(QStringLiteral("Invalid pattern: "))) << refusal->toStdString();
            break;
        case Verdict::emptyMatch:
            EXPECT_TRUE(refusal->contains(QStringLiteral("empty text"))) << refusal->toStdString();
            break;
        case Verdict::tooSlow:
            EXPECT_TRUE(refusal->contains(QStringLiteral("too long"))) << refusal->toStdString();
            break;
        case Verdict::accepted:
            break;
        }
    }
}

// The engine's error names ("U_REGEX_MISMATCHED_PAREN at offset 9") mean nothing to a user: the message says
// what is wrong and where, counting characters from 1.
TEST(RedactionPatternCheck, CompileErrorsAreSaidInWords) {
    const struct {
        QString pattern;
        QString message;
    } cases[] = {
        {QStringLiteral("(unclosed"), QStringLiteral("Invalid pattern: opening parenthesis without a closing one.")},
        {QStringLiteral("abc)"),
         QStringLiteral("Invalid pattern: closing parenthesis without an opening one, at character 4.")},
        {QStringLiteral("\U0001F600b)"),
         QStringLiteral("Invalid pattern: closing parenthesis without an opening one, at character 3.")},
        {QStringLiteral("[z-a]"), QStringLiteral("Invalid pattern: character range out of order or unfinished "
                                                 "(write a-z, not z-a or a-), at character 4.")},
        {QStringLiteral("a{2,1}"), QStringLiteral("Invalid pattern: repeat count whose maximum is below its minimum "
                                                  "(write {2,5}, not {5,2}), at character 6.")},
        {QStringLiteral("**"), QStringLiteral("Invalid pattern: misplaced special character (a repeat with nothing "
                                              "before it, or an unknown (? group), at character 1.")},
        {QStringLiteral("a\nb)"),
         QStringLiteral("Invalid pattern: closing parenthesis without an opening one, on line 2 at character 2.")},
        {QStringLiteral("\\N{NO SUCH NAME}"),
         QStringLiteral("Invalid pattern: not a regular expression the engine can read.")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pattern.toStdString());
        EXPECT_EQ(RedactionPatternCheck::compileError(c.pattern).value_or(QString()).toStdString(),
                  c.message.toStdString());
    }
}

TEST(RedactionPatternCheck, AcceptsEveryBuiltInRule) {
    for (const RedactRule& rule : ConfigService::defaultRules()) {
        EXPECT_EQ(RedactionPatternCheck::refusal(rule.pattern), std::nullopt) << rule.name.toStdString();
    }
}

TEST(RedactionPatternCheck, StressTextTimesOutTheSameRulesRedactionWould) {
    // What the check refuses for time fails a redaction of the stress text too: the check is no stricter
    // than the engine beyond running every rule over the whole text.
    const QString runaway = QStringLiteral("(a+)+$");
    RedactionService::Compiled compiled(QList<RedactRule>{RedactRule(QString(), runaway)});
    compiled.setPrefilterEnabled(false);
    const RedactionResult result = compiled.redact(RedactionPatternCheck::stressText());
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error->kind, RedactionError::Kind::TimeLimit);
}

} // namespace
} // namespace pellix
