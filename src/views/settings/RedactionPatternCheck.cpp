/*
 * Tests a redaction pattern in two depths. compileError() only compiles it and turns ICU's status
 * and error position into a sentence. refusal() starts with that same step, then runs the pattern
 * through RedactionService's compiled form, first over an empty text and then over the stress
 * text, and turns down patterns that fail or produce empty matches. The stress text is built once
 * and shared by later calls.
 */
#include "views/settings/RedactionPatternCheck.h"

#include <QList>
#include <unicode/regex.h>
#include <unicode/utypes.h>

#include "common/Utf16.h"
#include "discovery/RedactionService.h"

namespace pellix {

namespace {

// Separator_Space holds the ordinary space and others such as the no-break space U+00A0. A tab is
// a control character outside that category, so it is named separately, and line breaks match
// neither test.
bool isTrimmed(QChar c) {
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

// Long enough that backtracking over one run takes far longer than the time limit allows.
constexpr int runLength = 30;

// Builds one line per unit: the unit repeated up to runLength, a breaker and a line end. "ab" goes
// in 15 times and "0123456789" 3 times, both giving 30 characters. A unit must not be empty, or
// the loop would never end; one whose length does not divide 30 would overshoot a little.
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
    // From the space (0x20) to the tilde (0x7e); 0x7f is the DEL control character and stays out.
    for (char16_t c = 0x20; c < 0x7f; ++c) {
        addRun(QString(QChar(c)));
    }
    // A repeat that needs two kinds of characters in turn, such as ([a-z][0-9])+, finds nothing to
    // repeat in the single-character runs above; a run like "a1a1a1" gives it something to work
    // on.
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

// The engine reports the line (from 1) and the position on it (from 1) of the character it stopped at; at
// the end of the pattern that is the last character.
struct ErrorPlace {
    bool known = false;
    bool multiLine = false;
    int line = 1;
    qsizetype character = 0;
    char32_t found = 0;
};

// Turns the engine's position into a line, a character number and the character itself. With
// offset 2 on the line "a)", characters.at(1) is the parenthesis. An offset of zero or below, or a
// place outside the pattern, leaves `known` false and `found` 0, and the message then names no
// position.
ErrorPlace placeOf(const QString& pattern, const UParseError& error) {
    ErrorPlace place;
    const QStringList lines = pattern.split(u'\n');
    const int line = error.line > 0 ? error.line : 1;
    if (error.offset <= 0 || line > lines.size()) {
        return place;
    }
    // Converted to code points so that a character stored as a surrogate pair counts once and
    // `found` never holds half of one.
    const QList<uint> characters = lines.at(line - 1).toUcs4();
    if (error.offset > characters.size()) {
        return place;
    }
    place.known = true;
    place.multiLine = lines.size() > 1;
    place.line = line;
    place.character = error.offset;
    place.found = characters.at(error.offset - 1);
    return place;
}

// What is wrong, in words; the engine's own names of its errors mean little to the user.
QString whatIsWrong(UErrorCode status, const ErrorPlace& place) {
    switch (status) {
    case U_REGEX_MISMATCHED_PAREN:
        // ICU has one status for both mistakes, so the character at the error decides: a ")"
        // there, as in "a)", was never opened, and anything else, an unknown place included, is
        // taken as a parenthesis left open, as in "(a".
        return place.found == U')' ? QStringLiteral("closing parenthesis without an opening one")
                                   : QStringLiteral("opening parenthesis without a closing one");
    case U_REGEX_MISSING_CLOSE_BRACKET:
        return QStringLiteral("opening bracket [ without a closing one");
    case U_REGEX_INVALID_RANGE:
        return QStringLiteral("character range out of order or unfinished (write a-z, not z-a or a-)");
    case U_REGEX_MAX_LT_MIN:
        return QStringLiteral("repeat count whose maximum is below its minimum (write {2,5}, not {5,2})");
    case U_REGEX_BAD_INTERVAL:
        return QStringLiteral("malformed repeat count (write {n}, {n,} or {n,m})");
    case U_REGEX_NUMBER_TOO_BIG:
        return QStringLiteral("number too large");
    case U_REGEX_INVALID_BACK_REF:
        return QStringLiteral("back-reference to a group that does not exist");
    case U_REGEX_INVALID_CAPTURE_GROUP_NAME:
        return QStringLiteral("missing or malformed group name");
    case U_REGEX_PROPERTY_SYNTAX:
        return QStringLiteral("unknown or malformed character property (such as \\p{L} or [[:alpha:]])");
    case U_REGEX_BAD_ESCAPE_SEQUENCE:
        return QStringLiteral("unknown escape after a backslash");
    case U_REGEX_LOOK_BEHIND_LIMIT:
        return QStringLiteral("look-behind without a bounded length (no * or + inside (?<= ) or (?<! ))");
    case U_REGEX_INVALID_FLAG:
        return QStringLiteral("unknown flag in (?...)");
    case U_REGEX_SET_CONTAINS_STRING:
        return QStringLiteral("character class holding a string");
    case U_REGEX_OCTAL_TOO_BIG:
        return QStringLiteral("octal escape above \\377");
    case U_REGEX_RULE_SYNTAX:
        return QStringLiteral("misplaced special character (a repeat with nothing before it, or an unknown (? group)");
    case U_REGEX_UNIMPLEMENTED:
        return QStringLiteral("a feature the regular expression engine does not support");
    case U_REGEX_PATTERN_TOO_BIG:
        return QStringLiteral("pattern too large");
    default:
        return QStringLiteral("not a regular expression the engine can read");
    }
}

QString whereItIs(UErrorCode status, const ErrorPlace& place) {
    // A parenthesis left open is only noticed at the end, which says nothing about where it was opened.
    if (!place.known || (status == U_REGEX_MISMATCHED_PAREN && place.found != U')')) {
        return QString();
    }
    return place.multiLine ? QStringLiteral(", on line %1 at character %2").arg(place.line).arg(place.character)
                           : QStringLiteral(", at character %1").arg(place.character);
}

// For "a)" with the error at offset 2 this yields "closing parenthesis without an opening one, at
// character 2", which compileError() wraps into its sentence.
QString describeCompileError(const QString& pattern, UErrorCode status, const UParseError& error) {
    const ErrorPlace place = placeOf(pattern, error);
    return whatIsWrong(status, place) + whereItIs(status, place);
}

} // namespace

// Moves two indexes towards each other. In a text of nothing but blanks the first loop takes
// `begin` up to `end`, the second does not run, and the result is empty.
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
    const icu::UnicodeString source(utf16Units(pattern), int32_t(pattern.size()));
    UParseError parseError{};
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexPattern> compiled(icu::RegexPattern::compile(source, 0, parseError, status));
    // U_SUCCESS also accepts ICU's warnings, which do not stop a pattern from working; the pointer
    // is tested besides the status.
    if (U_SUCCESS(status) && compiled) {
        return std::nullopt;
    }
    return QStringLiteral("Invalid pattern: %1.").arg(describeCompileError(pattern, status, parseError));
}

std::optional<QString> RedactionPatternCheck::refusal(const QString& pattern) {
    // Comes first because only this step can say what is wrong with the syntax and where; the
    // searches below know just broad kinds of failure.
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
    // In a text of length 0 a match can only be empty, so one range is enough to refuse. A pattern
    // such as a* is caught here, before the longer search.
    if (compiled.collect(empty, 0, 0, ranges) || !ranges.isEmpty()) {
        return emptyMatch;
    }
    const QString& stress = stressText();
    // `ranges` is still empty at this point, since the check above returns otherwise, so what it
    // holds afterwards comes from the stress text alone.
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
    // A pattern can fail on empty text and still match nothing inside a longer one: (?=a) needs an
    // "a" to look at, so it passes the first search, but here it gives a range with equal start
    // and end before each "a".
    for (const MatchRange& range : ranges) {
        if (range.end == range.start) {
            return emptyMatch;
        }
    }
    return std::nullopt;
}

const QString& RedactionPatternCheck::stressText() {
    // Built on the first call. C++ makes the initialisation of a local static thread-safe, which
    // matters because refusal() is meant to run off the main thread.
    static const QString text = buildStressText();
    return text;
}

} // namespace pellix
