/*
 * Checks that text can be cut out of a JSON line and leave it JSON. spanAt turns a search text
 * into a half-open range of UTF-16 offsets, redactLine maps the line's strings and escapes with
 * mapJsonText, and redactSpans uses that map to fit the ranges before it splices in [REDACTED].
 * The later tests take the parts singly: the map, the recognition of JSON, the escaping and
 * replacing of literals, and the way back from decoded values to the text.
 */
#include "discovery/JsonSafeSplice.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/TempHome.h"

using namespace pellix;
using namespace pellix::JsonSafeSplice;

namespace {

// A span that starts at the first occurrence of `from` (plus `skip` units) and runs `length` code units,
// or to the end of the line when `length` is negative.
MatchRange spanAt(const QString& line, const char* from, qsizetype length, qsizetype skip = 0) {
    const qsizetype start = line.indexOf(QString::fromUtf8(from)) + skip;
    EXPECT_GE(start, skip) << from;
    return {start, length < 0 ? line.size() : start + length};
}

// The null pointer tells redactSpans that the line is not JSON: it then splices the ranges as they
// stand, while with a map it confines them to strings.
Result redactLine(const QString& line, QList<MatchRange> spans) {
    const std::optional<JsonStringMap> map = mapJsonText(line);
    return redactSpans(line, std::move(spans), map ? &*map : nullptr);
}

// count is the number of markers put in, not of ranges passed: ranges that overlap once fitted
// give one marker, and dropped ones give none.
struct SpliceCase {
    const char* name;
    QString line;
    QList<MatchRange> spans;
    QString expected;
    int count;
};

} // namespace

TEST(JsonSafeSplice, SpansAreConfinedToTheStringWhereTheyStart) {
    // Cut at the closing quote, the range from postgres takes " now" along but leaves the quote
    // and n. In the other case {0, 3} starts outside the strings and reaches only into the key
    // text, and such a range leaves keys alone.
    const QString url = R"({"text":"use postgres://u:pw@db/x now","n":1})";
    const QString secret = R"({"cmd":"export PASSWORD=hunter2hunter2","ok":true})";
    // pw=abcdefgh is 11 units, so a range of 12 ends between the backslash and its quote. A cut
    // there would leave a bare quote that ends the string early, so the end moves on to 13.
    const QString quoted = R"({"t":"say \"pw=abcdefgh\" and go"})";
    // The range of 4 covers nsec, whose n belongs to the escape \n. A backslash left behind would
    // stand before the marker's bracket, and \[ is no JSON escape.
    const QString newline = R"({"t":"a\nsecret"})";
    const QString pair = R"({"e":"x\ud83d\ude00y","f":"z"})";
    // The range from key1 is cut to key1 and then holds the ey range, so one marker results; ke
    // and y1 only touch and give two. The closing quote's offset is the end of the string, so a
    // non-empty range starting there covers none of it.
    const QString twoStrings = R"({"a":"key1","b":"key2"})";
    const QString emptyString = R"({"a":""})";
    const QString plain = R"(not json: "postgres://u:pw@db/x" trailing)";
    // CR is JSON whitespace, so the line still gets a map. As plain text, the quote, the brace and
    // the CR would be cut away too.
    const QString crlf = QString(R"({"a":"tok123"})") + u'\r';
    // Twenty units from offset 1 run through the value's closing quote at offset 20. The range
    // starts at the key's opening quote, outside the string, so only the value is replaced.
    const QString member = R"({"cwd":"/home/me/app","n":1})";
    const QString list = R"({"env":["A=1","B=\"2\""],"k":"v"})";

    const std::vector<SpliceCase> cases = {
        {"a match running past the closing quote is cut there",
         url,
         {spanAt(url, "postgres", -1)},
         R"({"text":"use [REDACTED]","n":1})",
         1},
        {"a match starting outside every string is dropped", url, {{0, 3}, spanAt(url, ",\"n\"", 2)}, url, 0},
        {"a secret assignment keeps the rest of the line",
         secret,
         {spanAt(secret, "PASSWORD", -1)},
         R"({"cmd":"export [REDACTED]","ok":true})",
         1},
        {"a cut that would split an escaped quote takes the whole escape",
         quoted,
         {spanAt(quoted, "pw=", 12)},
         R"({"t":"say \"[REDACTED] and go"})",
         1},
        {"a match starting inside an escape starts at the backslash",
         newline,
         {spanAt(newline, "nsecret", 4)},
         R"({"t":"a[REDACTED]ret"})",
         1},
        {"an escaped surrogate pair is never split", pair, {spanAt(pair, "x", 8)}, R"({"e":"[REDACTED]y","f":"z"})", 1},
        {"keys are strings too", twoStrings, {spanAt(twoStrings, "a\"", 1)}, R"({"[REDACTED]":"key1","b":"key2"})", 1},
        {"matches cut short may meet and join",
         twoStrings,
         {spanAt(twoStrings, "key1", -1), spanAt(twoStrings, "ey1", 2)},
         R"({"a":"[REDACTED]","b":"key2"})",
         1},
        {"touching spans give two markers",
         twoStrings,
         {spanAt(twoStrings, "key1", 2), spanAt(twoStrings, "y1", 2)},
         R"({"a":"[REDACTED][REDACTED]","b":"key2"})",
         2},
        {"a non-empty match starting at a closing quote is dropped",
         twoStrings,
         {spanAt(twoStrings, "\",\"b", 3)},
         twoStrings,
         0},
        {"an empty match in an empty string is kept",
         emptyString,
         {spanAt(emptyString, "\"}", 0)},
         R"({"a":"[REDACTED]"})",
         1},
        {"a line that is not JSON is spliced as plain text",
         plain,
         {spanAt(plain, "postgres", -1)},
         R"(not json: "[REDACTED])",
         1},
        {"a match over a whole member replaces the value and keeps the key",
         member,
         {spanAt(member, "\"cwd", 20)},
         R"({"cwd":"[REDACTED]","n":1})",
         1},
        {"a match from between the strings covers each value it reaches, escapes whole",
         list,
         {spanAt(list, ":[", 12)},
         R"({"env":["[REDACTED]","[REDACTED]2\""],"k":"v"})",
         2},
        {"a line ending in CR is still JSON",
         crlf,
         {spanAt(crlf, "tok", -1)},
         QString(R"({"a":"[REDACTED]"})") + u'\r',
         1},
    };
    for (const SpliceCase& c : cases) {
        const Result result = redactLine(c.line, c.spans);
        EXPECT_EQ(result.text.toStdString(), c.expected.toStdString()) << c.name;
        EXPECT_EQ(result.count, c.count) << c.name;
        if (isJsonText(c.line)) {
            EXPECT_TRUE(isJsonText(result.text)) << c.name;
        }
    }
}

TEST(JsonSafeSplice, EmptyMatchesEverywhereOnlyLandInsideStrings) {
    const QString line = R"({"ab":[1,"c\"d"]})";
    QList<MatchRange> everywhere;
    // An empty range may also sit after the last unit, hence the inclusive bound: 18 ranges for 17
    // units. The one at offset 12, between the backslash and its quote, adds no marker of its own.
    for (qsizetype p = 0; p <= line.size(); ++p) {
        everywhere.push_back({p, p});
    }
    const Result result = redactLine(line, everywhere);
    // Inside "ab": before a, before b, at the end; inside "c\"d": before c, before the escape, before d, end.
    EXPECT_EQ(result.text.toStdString(),
              R"({"[REDACTED]a[REDACTED]b[REDACTED]":[1,"[REDACTED]c[REDACTED]\"[REDACTED]d[REDACTED]"]})");
    EXPECT_EQ(result.count, 7);
    EXPECT_TRUE(isJsonText(result.text));
}

TEST(JsonSafeSplice, ScanFindsStringsAndEscapes) {
    const QString line = R"({"k":"a\\b\u00e9\ud83d\ude00","n":[null,"x"]})";
    ASSERT_TRUE(isJsonText(line));
    const JsonStringMap map = *mapJsonText(line);
    std::vector<QString> strings;
    for (const MatchRange& s : map.strings) {
        strings.push_back(line.sliced(s.start, s.end - s.start));
    }
    EXPECT_EQ(strings, (std::vector<QString>{"k", R"(a\\b\u00e9\ud83d\ude00)", "n", "x"}));
    std::vector<QString> escapes;
    for (const MatchRange& e : map.escapes) {
        escapes.push_back(line.sliced(e.start, e.end - e.start));
    }
    // A surrogate pair is one range of 12 units, not two of 6, so a cut that respects the ranges
    // cannot part its halves.
    EXPECT_EQ(escapes, (std::vector<QString>{R"(\\)", R"(\u00e9)", R"(\ud83d\ude00)"}));
}

// The expected answers are not written down but come from nlohmann::json::accept, so a text can be
// added without first deciding whether it is valid.
TEST(JsonSafeSplice, JsonTextRecognitionAgreesWithTheJsonParser) {
    const std::vector<std::string> texts = {
        R"({"a":1})",
        "[1,2]",
        R"("just a string")",
        "42",
        " {} ",
        "null",
        "true",
        "false",
        "[]",
        " [ ] ",
        "{\"a\":[{\"b\":null},\"c\",-1.5e+3]}\r",
        "\xEF\xBB\xBF{\"bom\":1}",
        R"("\u00e9\ud83d\ude00\/")",
        R"({"a":1)",
        R"({"a":1} {"b":2})",
        "plain words",
        R"({"a":"\ud800"})",
        R"({"a":"\udc00"})",
        "{'a':1}",
        "",
        "  ",
        "01",
        "1.",
        "-",
        "1e",
        "+1",
        ".5",
        "1e+",
        "-0",
        "0.0e-0",
        "[1,]",
        "{,}",
        R"({"a" 1})",
        R"({"a":})",
        R"({"a":1,})",
        R"([1 2])",
        R"(["\x"])",
        R"(["\u12"])",
        "[\"tab\there\"]",
        "[\"\x01\"]",
        "tru",
        "nulls",
        "[[[[[[[[[[]]]]]]]]]]",
        "[[[[[[[[[[]]]]]]]]]",
        R"({"a":{"b":{"c":[1,{"d":"e"}]}}})",
        R"(["a\"])",
        R"(["\\"])",
        "\"unterminated",
        "[\"é😀\"]",
        "1 2",
        "[1]]",
        "{\"a\":1}}",
        // Strings long enough to be read several characters at a time, with the character that matters at
        // either end of such a run.
        "[\"0123456\x1f\"]",
        "[\"0123456789abcdef\x01\"]",
        "[\"0123456\x7f"
        "89abcdef \"]",
        R"(["01234567\"89abcdef"])",
        R"(["0123456\u00e9 89abcdef\"])",
        "[\"漢字漢字漢字漢字漢字\"]",
        "[\"0123456789abcdefghij",
    };
    for (const std::string& text : texts) {
        EXPECT_EQ(isJsonText(QString::fromStdString(text)), nlohmann::json::accept(text)) << text;
    }
    // Nesting far deeper than any call stack would take.
    const QString deep = QString(200000, u'[') + QString(200000, u']');
    EXPECT_TRUE(isJsonText(deep));
}

TEST(JsonSafeSplice, SampleTranscriptLinesAreRecognisedAsTheParserDoes) {
    QDirIterator samples(test::samplesDir(), {QStringLiteral("*.jsonl")}, QDir::Files, QDirIterator::Subdirectories);
    int lines = 0;
    while (samples.hasNext()) {
        QFile file(samples.next());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        for (const QByteArray& line : file.readAll().split('\n')) {
            if (line.isEmpty()) {
                continue;
            }
            ++lines;
            EXPECT_EQ(isJsonText(QString::fromUtf8(line)), nlohmann::json::accept(line.toStdString()));
        }
    }
    // Without a lower bound the test would also pass with no sample found, having compared
    // nothing.
    EXPECT_GT(lines, 50);
}

TEST(JsonSafeSplice, JsonEscapedFormsMatchAStandardWriter) {
    EXPECT_EQ(jsonEscaped(u"plain/path é"), QStringLiteral("plain/path é"));
    EXPECT_EQ(jsonEscaped(u"a\"b\\c\nd\te\r\b\f"), QString(R"(a\"b\\c\nd\te\r\b\f)"));
    EXPECT_EQ(jsonEscaped(QString(QChar(0x1b))), QString(R"(\u001b)"));
}

// A literal is given unescaped, while JSON may hold it escaped: C:\Users\bob stands in the line as
// C:\\Users\\bob. In "alpha beta" the first literal leaves "[REDACTED] beta", where the second,
// "[REDACTED] b", matches across the marker.
TEST(JsonSafeSplice, LiteralsAreReplacedInPlainAndEscapedForm) {
    struct Case {
        const char* name;
        QString line;
        QStringList literals;
        QString expected;
    };
    const std::vector<Case> cases = {
        {"a literal with a quote appears escaped in JSON",
         R"({"t":"say \"open sesame\" twice"})",
         {R"("open sesame")"},
         R"({"t":"say [REDACTED] twice"})"},
        {"a literal with backslashes", R"({"p":"C:\\Users\\bob\\x"})", {R"(C:\Users\bob)"}, R"({"p":"[REDACTED]\\x"})"},
        {"a literal with a line break",
         R"({"t":"line one\nline two"})",
         {"one\nline"},
         R"({"t":"line [REDACTED] two"})"},
        {"a literal that would swallow JSON syntax is confined",
         R"({"a":"x","b":"y"})",
         {R"(x","b":"y)"},
         R"({"a":"[REDACTED]","b":"y"})"},
        {"a literal found only outside strings changes nothing",
         R"({"abc":1,"d":[1,2]})",
         {"1,2"},
         R"({"abc":1,"d":[1,2]})"},
        {"every occurrence, not overlapping", R"({"t":"aaaaa"})", {"aa"}, R"({"t":"[REDACTED][REDACTED]a"})"},
        {"empty literals are ignored", R"({"t":"x"})", {"", "x"}, R"({"t":"[REDACTED]"})"},
        {"each literal works on the result of the one before",
         "alpha beta",
         {"alpha", "[REDACTED] b"},
         "[REDACTED]eta"},
        {"plain text gets both forms", R"(log: a"b and a\"b)", {R"(a"b)"}, "log: [REDACTED] and [REDACTED]"},
    };
    for (const Case& c : cases) {
        // replaceLiterals can leave its answer about the line in here, and an answer kept from
        // another case could be wrong for this line, so each case starts with an empty one.
        std::optional<bool> isJson;
        const QString result = replaceLiterals(c.line, c.literals, isJson);
        EXPECT_EQ(result.toStdString(), c.expected.toStdString()) << c.name;
        if (isJsonText(c.line)) {
            EXPECT_TRUE(isJsonText(result)) << c.name;
        }
    }
}

// The line is JSON, so a check would have had an answer to store. An optional still empty after
// the call shows that none was made.
TEST(JsonSafeSplice, JsonCheckIsSkippedWhenNoLiteralOccurs) {
    std::optional<bool> isJson;
    EXPECT_EQ(replaceLiterals(R"({"t":"x"})", {"absent"}, isJson), QString(R"({"t":"x"})"));
    EXPECT_FALSE(isJson.has_value());
}

TEST(JsonSafeSplice, DecodedStringsMapBackToTheirEscapes) {
    const QString line = R"({"k":"a\"b\n\u00e9\ud83d\ude00\/c"})";
    ASSERT_TRUE(isJsonText(line));
    const JsonStringMap map = *mapJsonText(line);
    ASSERT_EQ(map.strings.size(), 2u);
    const DecodedJsonString decoded = decodeJsonString(line, map.strings[1]);
    // The value has 9 units: a, quote, b, line feed, é, two for the emoji, slash and c. The ranges
    // passed to toText below count in these units, not in characters of the line.
    EXPECT_EQ(decoded.value, QString::fromUtf16(u"a\"b\né\U0001F600/c"));
    // `"b` in the value is `\"b` in the text; the emoji is the whole pair of escapes.
    const MatchRange quoteB = decoded.toText({1, 3});
    EXPECT_EQ(line.sliced(quoteB.start, quoteB.end - quoteB.start), QString(R"(\"b)"));
    const MatchRange emoji = decoded.toText({5, 7});
    EXPECT_EQ(line.sliced(emoji.start, emoji.end - emoji.start), QString(R"(\ud83d\ude00)"));
    const MatchRange all = decoded.toText({0, decoded.value.size()});
    EXPECT_EQ(all, map.strings[1]);
}

TEST(JsonSafeSplice, EveryDecodedUnitMapsBackToTheTextThatStandsForIt) {
    struct Case {
        const char* name;
        QString line;
    };
    const Case cases[] = {
        {"mixed escapes", R"({"k":"a\"b\n\u00e9\ud83d\ude00\/c"})"},
        {"escapes only", R"({"k":"\\\n\t"})"},
        {"no escape", R"({"k":"plain"})"},
        {"escape first and last", R"({"k":"\"mid\""})"},
        {"cut after a backslash", R"({"k":"ab\)"},
        {"cut inside a unicode escape", R"({"k":"x\u00)"},
    };
    for (const Case& c : cases) {
        const std::optional<JsonStringMap> strict = mapJsonText(c.line);
        // The two cut lines are not JSON and have no strict map, so the lenient scan supplies
        // their strings.
        const JsonStringMap map = strict ? *strict : mapStringsLeniently(c.line);
        for (const MatchRange& string : map.strings) {
            const DecodedJsonString decoded = decodeJsonString(c.line, string);
            EXPECT_EQ(decoded.toText({0, decoded.value.size()}), string) << c.name;
            for (qsizetype unit = 0; unit < decoded.value.size(); ++unit) {
                const MatchRange piece = decoded.toText({unit, unit + 1});
                ASSERT_LT(piece.start, piece.end) << c.name << " unit " << unit;
                EXPECT_EQ(decodeJsonString(c.line, piece).value, QString(decoded.value.at(unit)))
                    << c.name << " unit " << unit;
            }
        }
    }
}
