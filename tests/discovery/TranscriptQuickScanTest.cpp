/*
 * Checks the quick scan that draws a title and a turn count from a transcript. Up to the line that
 * gives the title, lines are read as JSON; after it, byte markers alone decide. The tests build
 * transcripts from line helpers, scan them as files and compare whole results, in places against
 * TranscriptLineScanner fed one line at a time. The title helpers are tested apart: tag stripping
 * against the shared ICU pattern, and cutting by user-perceived characters.
 */
#include "discovery/TranscriptQuickScan.h"
#include "discovery/TextPrefix.h"

#include <QDir>
#include <gtest/gtest.h>
#include <memory>
#include <random>
#include <unicode/regex.h>

#include "support/TempHome.h"

using namespace pellix;
using pellix::test::TempHome;

namespace {

// contentJson goes in as it is, so a text must bring its own JSON quotes. The line feed matters
// because an unfinished last line is not examined.
QByteArray userLine(const QByteArray& contentJson) {
    return R"({"type":"user","message":{"role":"user","content":)" + contentJson + "}}\n";
}

const QByteArray kAssistantLine = R"({"type":"assistant","message":{"role":"assistant","content":[]}})"
                                  "\n";
const QByteArray kToolResultLine =
    R"({"type":"user","message":{"role":"user","content":[{"type":"tool_result","tool_use_id":"t","content":"ok"}]}})"
    "\n";
const QByteArray kSidechainLine =
    R"({"isSidechain":true,"type":"user","message":{"role":"user","content":"side prompt"}})"
    "\n";

class QuickScan : public ::testing::Test {
protected:
    QuickScanResult scan(const QByteArray& content) {
        return scanSessionFile(m_home.write(QStringLiteral("t.jsonl"), content));
    }
    TempHome m_home;
};

// The command line is all tags, so it gives no title but still counts one turn. The title line
// makes two and the assistant line three; the tool result and the side prompt add none.
TEST_F(QuickScan, TakesTheTitleFromTheFirstUsableUserTextThenCountsByMarkers) {
    const QByteArray content = R"({"type":"summary","summary":"s","leafUuid":"x"})"
                               "\n" +
                               userLine(R"("<command-name>/clear</command-name>")") +
                               userLine(R"([{"type":"text","text":"Fix tests"}])") + kAssistantLine + kToolResultLine +
                               kSidechainLine;
    EXPECT_EQ(scan(content), (QuickScanResult{QStringLiteral("Fix tests"), 3}));
}

// Markers alone would give two turns here, for the tagged user line and the assistant line. The
// third shows that the JSON rules, which hold until a title is found, count differently.
TEST_F(QuickScan, CountsEveryMessageByJsonWhenNoTitleIsEverFound) {
    const QByteArray content = userLine(R"("<a>x</a>")") + kAssistantLine + kToolResultLine + kSidechainLine +
                               "not json\n" + R"({"message":{"role":"system"}})" + "\n";
    EXPECT_EQ(scan(content), (QuickScanResult{std::nullopt, 3}));
}

// The raw string keeps the escape in the file, so the bytes don't spell the key and only decoding
// the JSON reveals it.
TEST_F(QuickScan, ReadsAMessageWhoseKeyIsWrittenWithEscapes) {
    const QByteArray escaped = R"({"m\u0065ssage":{"role":"user","content":"Escaped"}})"
                               "\n";
    EXPECT_EQ(scan(escaped), (QuickScanResult{QStringLiteral("Escaped"), 1}));
}

TEST_F(QuickScan, MarkersNeedCompactJsonAfterTheTitle) {
    const QByteArray spaced = R"({"type": "user", "message": {"role": "assistant"}})"
                              "\n";
    EXPECT_EQ(scan(userLine(R"("hi")") + spaced + kAssistantLine), (QuickScanResult{QStringLiteral("hi"), 2}));
}

// turns is what the line adds once a title is known, on top of the title line's own turn.
struct MarkerCase {
    const char* line;
    qint64 turns;
};

class MarkerRule : public ::testing::TestWithParam<MarkerCase> {
protected:
    TempHome m_home;
};

// After the title every line is judged by plain byte searches for the markers, wherever they stand; the file
// scan, which searches whole chunks at once, judges it alike.
TEST_P(MarkerRule, CountsByPlainByteSearches) {
    const QByteArray title = R"({"message":{"role":"user","content":"Title"}})";
    TranscriptLineScanner scanner;
    scanner.addLine(title.toStdString());
    ASSERT_EQ(scanner.result().turns, 1);
    scanner.addLine(GetParam().line);
    EXPECT_EQ(scanner.result().turns, 1 + GetParam().turns) << GetParam().line;
    const QString path = m_home.write(QStringLiteral("t.jsonl"), title + '\n' + GetParam().line + '\n');
    EXPECT_EQ(scanSessionFile(path), (QuickScanResult{QStringLiteral("Title"), 1 + GetParam().turns}))
        << GetParam().line;
}

// A user marker counts unless "tool_result" stands in the same line, an assistant marker counts
// even beside it, and "isSidechain":true cancels either. Escaped quotes break a marker, so one
// quoted inside a JSON string adds nothing.
INSTANTIATE_TEST_SUITE_P(
    Lines, MarkerRule,
    ::testing::Values(MarkerCase{R"(x"type":"user")", 1}, MarkerCase{R"(""type":"user")", 1},
                      MarkerCase{R"("type":"user" "tool_result")", 0}, MarkerCase{R"("tool_result" "type":"user")", 0},
                      MarkerCase{R"("type":"user"x"role":"assistant""tool_result")", 1},
                      MarkerCase{R"("role":"assistant")", 1}, MarkerCase{R"("tool_result")", 0},
                      MarkerCase{R"("role":"assistant","isSidechain":true)", 0}, MarkerCase{R"("isSidechain":true)", 0},
                      MarkerCase{R"("isSidechain":false,"type":"user")", 1}, MarkerCase{R"("type":"use")", 0},
                      MarkerCase{R"("type":"user)", 0}, MarkerCase{"\"", 0}, MarkerCase{R"(\"type\":\"user\")", 0},
                      MarkerCase{R"("message":"\"type\":\"user\"")", 0}));

TEST_F(QuickScan, EmptyOrUnopenableFilesGiveNothing) {
    EXPECT_EQ(scan(QByteArray()), QuickScanResult{});
    EXPECT_EQ(scanSessionFile(m_home.file(QStringLiteral("missing.jsonl"))), QuickScanResult{});
    EXPECT_EQ(scanSessionFile(m_home.mkdir(QStringLiteral("folder.jsonl"))), QuickScanResult{});
}

TEST_F(QuickScan, NeverExaminesALastLineWithoutLineFeedButReadsCarriageReturnLines) {
    QByteArray last = userLine(R"("first")");
    // Drops just the line feed, so the text that would have given the title is left unread and
    // only the assistant line counts.
    last.chop(1);
    EXPECT_EQ(scan(kAssistantLine + last), (QuickScanResult{std::nullopt, 1}));

    QByteArray crlf = userLine(R"("first")");
    crlf.insert(crlf.size() - 1, '\r');
    QByteArray assistantCrlf = kAssistantLine;
    assistantCrlf.insert(assistantCrlf.size() - 1, '\r');
    EXPECT_EQ(scan(crlf + assistantCrlf), (QuickScanResult{QStringLiteral("first"), 2}));
}

TEST_F(QuickScan, JoinsLinesThatSpanChunks) {
    // A first line far longer than one chunk, a title line that straddles a chunk border, then markers.
    QByteArray content = R"({"type":"summary","summary":")" + QByteArray(200000, 'x') + "\"}\n";
    // The first line is 200032 bytes, 3424 past the third border. 62102 blanks and a line feed
    // bring the size to 262135, so the title line starts 9 bytes before the border at 262144.
    content += QByteArray(65536 - content.size() % 65536 - 10, ' ') + "\n";
    content += userLine(R"("across the border")");
    for (int i = 0; i < 5000; ++i) {
        content += kAssistantLine;
    }
    EXPECT_EQ(scan(content), (QuickScanResult{QStringLiteral("across the border"), 5001}));
}

// What the line rules give, applied one line at a time to the lines that end in a line feed.
QuickScanResult byLineRules(const QByteArray& content) {
    QList<QByteArray> lines = content.split('\n');
    // Removes the piece after the last line feed, which is empty when the text ends with one and
    // an unfinished line otherwise. split gives at least one piece, so this holds for an empty
    // text too.
    lines.removeLast();
    TranscriptLineScanner scanner;
    for (const QByteArray& line : lines) {
        scanner.addLine(std::string_view(line.constData(), size_t(line.size())));
    }
    return scanner.result();
}

// The file scan reads in chunks and searches each in vector-wide steps; a group of lines whose turns depend on
// every marker in them is moved byte by byte across the places where those pieces meet: the first edge of the
// search after the title, and the first and second chunk borders, with the title found before the long line
// that leads there or right before the group. The file ends with the group, its last line mostly without a
// line feed.
TEST_F(QuickScan, CountsLikeTheLineRulesWhereverChunkAndVectorEdgesFall) {
    const QByteArray title = userLine(R"("Title")");
    // Line by line the turns are 1, 0, 1, 0 and 1, the last only if a line feed follows. With the
    // title line that makes 4 or 3.
    const QByteArray group = R"({"type":"user","c":"x"})"
                             "\n"
                             R"({"type":"user","t":[{"type":"tool_result"}]})"
                             "\r\n"
                             R"("role":"assistant")"
                             "\n"
                             R"({"isSidechain":true,"role":"assistant"})"
                             "\r\n"
                             R"(x"type":"user")";
    const qsizetype searchEdge = title.size() + 4096;
    for (const qsizetype edge : {searchEdge, qsizetype(65536), qsizetype(131072)}) {
        for (const bool titleFirst : {true, false}) {
            // The group starts at byte edge + shift in both layouts, as title, filler and the
            // filler's line feed fill exactly that many bytes. It is 144 bytes long, so shift runs
            // from -164, where the group ends 20 bytes before the edge, to 20, where it starts 20
            // bytes after.
            for (qsizetype shift = -group.size() - 20; shift <= 20; ++shift) {
                const QByteArray filler(edge + shift - title.size() - 1, 'x');
                const QByteArray content =
                    (titleFirst ? title + filler + '\n' : filler + '\n' + title) + group + (shift % 3 == 0 ? "\n" : "");
                const QuickScanResult expected = byLineRules(content);
                // Without this, two results that both lack a title could agree and prove little.
                ASSERT_EQ(expected.title, QStringLiteral("Title"));
                ASSERT_EQ(scan(content), expected)
                    << "edge " << edge << ", shift " << shift << ", title first " << titleFirst;
            }
        }
    }
}

TEST_F(QuickScan, ArrayContentJoinsTextElementsAndRejectsNonObjects) {
    EXPECT_EQ(scan(userLine(R"([{"type":"text","text":""},{"type":"image"},{"type":"text","text":"Fix"}])")).title,
              QStringLiteral("Fix"));
    // One element that is no object rejects the whole array, so even "a" gives no title, and an
    // object as content gives none either. Both lines still count as turns.
    EXPECT_EQ(scan(userLine(R"([{"type":"text","text":"a"},"b"])") + userLine(R"({"text":"c"})")),
              (QuickScanResult{std::nullopt, 2}));
}

TEST_F(QuickScan, ReadsEverySampleTranscript) {
    const QDir samples(test::samplesDir() + QStringLiteral("/claude-code-jsonl"));
    const QStringList names = samples.entryList({QStringLiteral("*.jsonl")}, QDir::Files);
    ASSERT_FALSE(names.isEmpty());
    for (const QString& name : names) {
        const QuickScanResult result = scanSessionFile(samples.filePath(name));
        SCOPED_TRACE(name.toStdString());
        if (name.contains(QStringLiteral("subagent"))) {
            // Every line of a subagent file is a sidechain line.
            EXPECT_EQ(result, QuickScanResult{});
        } else {
            EXPECT_TRUE(result.title.has_value());
            EXPECT_GT(result.turns, 0);
            EXPECT_LE(result.title->size(), 200);
        }
    }
}

struct TitleCase {
    const char* prompt;
    std::optional<const char*> title;
};

class PromptTitle : public ::testing::TestWithParam<TitleCase> {};

TEST_P(PromptTitle, StripsTagsAndTrims) {
    const auto title = titleFromPrompt(QString::fromUtf8(GetParam().prompt));
    if (GetParam().title) {
        EXPECT_EQ(title, QString::fromUtf8(*GetParam().title));
    } else {
        EXPECT_EQ(title, std::nullopt);
    }
}

// A match runs from an opening tag to the first closing tag of whatever name, across line breaks:
// <a><b>x</b></a> hello loses everything up to </b> and keeps </a> hello. An unclosed tag stays,
// as does <1>, whose name starts with a digit. Trimming also takes the no-break space and the line
// separator.
INSTANTIATE_TEST_SUITE_P(Prompts, PromptTitle,
                         ::testing::Values(TitleCase{"<note>x</note>  Fix the build", "Fix the build"},
                                           TitleCase{"<a><b>x</b></a> hello", "</a> hello"}, TitleCase{"<a>x", "<a>x"},
                                           TitleCase{"<system-reminder>multi\nline</other_tag>\n\u00a0 ok \u2028",
                                                     "ok"},
                                           TitleCase{"<a>x</a> <b>y</b>\n\t", std::nullopt},
                                           TitleCase{"", std::nullopt}, TitleCase{"<1>x</1> kept", "<1>x</1> kept"}));

// What the shared pattern itself removes: the tag strip must give exactly this, only faster.
QString strippedByPattern(const QString& text) {
    UErrorCode status = U_ZERO_ERROR;
    // Aliases the UTF-16 units of text without copying them; false says no terminator is promised.
    // The matcher in turn refers to input, so both must outlive it.
    const icu::UnicodeString input(false, reinterpret_cast<const UChar*>(text.utf16()),
                                   static_cast<int32_t>(text.size()));
    std::unique_ptr<icu::RegexMatcher> matcher(systemTagRegex().matcher(input, status));
    const icu::UnicodeString replaced = matcher->replaceAll(icu::UnicodeString(), status);
    EXPECT_TRUE(U_SUCCESS(status));
    return QString(reinterpret_cast<const QChar*>(replaced.getBuffer()), replaced.length());
}

TEST(SystemTags, StripRemovesWhatThePatternMatches) {
    const char* const cases[] = {
        "std::vector<int> v;\nstd::map<int, std::vector<int>> m;\n",
        "std::vector<int> v; <note>x</note> after",
        "<a></b>",
        "<a>x</a><b>y</b>z",
        "<a><b>x</b></a> hello",
        "<a>x</ b> <a>y</b>",
        "<<a>>x<</a>>",
        "</a> <a> </a",
        "<a->\n</_x> <A_b-c>\r\n</Z>",
        "<a>x</1> <b>y",
        "text <\xc3\xa9>x</a> <a>\xf0\x9f\x98\x80</b>",
    };
    for (const char* text : cases) {
        const QString input = QString::fromUtf8(text);
        EXPECT_EQ(stripSystemTags(input), strippedByPattern(input)) << text;
    }
    // Short texts over the characters that matter, every shape the hand-picked cases may have missed.
    std::mt19937 random(7);
    // Ten characters and lengths of 0 to 23 make tags, near-tags and nested ones likely, and the
    // fixed seed gives the same texts on each run.
    const QString alphabet = QStringLiteral("<>/ab_-1 \n");
    for (int n = 0; n < 20000; ++n) {
        QString input;
        const int length = int(random() % 24);
        for (int i = 0; i < length; ++i) {
            input += alphabet.at(qsizetype(random() % alphabet.size()));
        }
        ASSERT_EQ(stripSystemTags(input), strippedByPattern(input)) << input.toStdString();
    }
}

TEST(FirstCharacters, CountsUserPerceivedCharacters) {
    const QString family = QString::fromUtf8("\U0001F468\u200D\U0001F469\u200D\U0001F467"); // one character
    const QString accented = QString::fromUtf8("e\u0301");                                  // one character
    QString text;
    for (int i = 0; i < 60; ++i) {
        text += family + accented;
    }
    const QString cut = firstCharacters(text, 100);
    // The text holds 120 characters, so the first 100 are 50 pairs. A pair is 8 + 2 UTF-16 units,
    // which puts the cut at 500 units; counting units instead would stop after 10 pairs.
    EXPECT_EQ(cut, text.left(50 * (family.size() + accented.size())));
    EXPECT_EQ(firstCharacters(QStringLiteral("short"), 100), QStringLiteral("short"));
    EXPECT_EQ(firstCharacters(QString(250, QLatin1Char('a')), 100), QString(100, QLatin1Char('a')));
    EXPECT_EQ(*titleFromPrompt(text), cut);
}

} // namespace
