/*
 * Checks how Copilot chat session content is turned into requests, response text, assistant
 * blocks, a model name and a short summary of a file's head. Most tests build their input in
 * memory, with request() and lines() producing one JSON object per line, and compare the result
 * through prompts(); others read sample files from disk. The gap cleaner is tested in two ways:
 * against fixed examples, and against PlainGapCleaner, a slow reference that runs the plain
 * regular expressions with ICU. The reference is fed both exhaustive short texts and random longer
 * ones, so a change in the fast cleaner shows up as a difference between the two.
 */
#include "discovery/CopilotSessionReader.h"
#include "discovery/CopilotPatchLog.h"
#include "support/TempHome.h"

#include <QDir>
#include <QFile>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <random>
#include <string>
#include <unicode/regex.h>
#include <vector>

using namespace pellix;
using nlohmann::json;

namespace {

json request(const std::string& prompt) {
    return {{"message", {{"text", prompt}}}};
}

// dump() without an indent gives compact JSON with line breaks inside strings escaped, so one
// object takes exactly one line. The separator also follows the last object, so results can be
// joined with + and raw bytes can be appended as lines of their own.
QByteArray lines(const std::vector<json>& objects, const char* separator = "\n") {
    QByteArray out;
    for (const json& object : objects) {
        out += QByteArray::fromStdString(object.dump()) + separator;
    }
    return out;
}

std::vector<std::string> prompts(const std::vector<json>& requests) {
    std::vector<std::string> out;
    for (const json& r : requests) {
        out.push_back(r.contains("message") && r["message"].contains("text") ? r["message"]["text"].get<std::string>()
                                                                             : std::string("<none>"));
    }
    return out;
}

// A file that cannot be opened is recorded as a failure but does not stop the test, which then
// goes on with empty content.
QByteArray readSample(const QString& name) {
    QFile file(test::samplesDir() + "/copilot-chat/" + name);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
    return file.readAll();
}

// A text of `count` characters, each an "e" with a combining accent (two UTF-16 units, one character).
std::string accented(int count) {
    // The two escaped bytes are U+0301 in UTF-8, so each character here is three bytes, two UTF-16
    // units and one character as a reader sees it. The three ways of counting therefore give
    // different lengths for the same text.
    std::string out;
    for (int n = 0; n < count; ++n) {
        out += "e\xCC\x81";
    }
    return out;
}

} // namespace

TEST(ParseCopilotRequests, WholeFileFormKeepsEveryRequestAsItIs) {
    const json file = {{"requests", {request("a"), json::object(), request(""), request("a")}}};
    // dump(2) spreads the object over several lines, none of which holds the requests by itself,
    // so a pass shows that the content was read as one document.
    const auto requests = parseCopilotRequests(QByteArray::fromStdString(file.dump(2)));
    // The request without a message, the one with an empty prompt and the second "a" all survive
    // here, while the line form drops such entries.
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(requests[1], json::object());
    EXPECT_EQ(requests[3], request("a"));
}

TEST(ParseCopilotRequests, FallsBackToTheLineFormWhenTheWholeFileDoesNotFit) {
    // An empty list, a list holding a non-object, a top level that is not an object: none is the
    // whole-file form, and as a single line without "kind" none gives requests.
    for (const char* content : {R"({"requests":[]})", R"({"requests":[{"message":{"text":"a"}},1]})",
                                R"([{"message":{"text":"a"}}])", R"({"requests":"x"})", "not json"}) {
        EXPECT_TRUE(parseCopilotRequests(QByteArray(content)).empty()) << content;
    }
}

TEST(ParseCopilotRequests, LineFormAppendsPromptedRequestsOnce) {
    // The prompts ending in "one" and "two" share their first 100 characters, which is enough for
    // the later one to count as a repeat. The repeat of "first" is dropped too, and a "kind" of
    // 2.0 is accepted as 2.
    const std::string prefix(100, 'p');
    const QByteArray content = lines({
        {{"kind", 2}, {"v", {request("first"), json::object(), request("")}}},
        {{"kind", 2}, {"v", {request(prefix + "one"), request("first")}}},
        {{"kind", 2.0}, {"v", {request(prefix + "two"), request("second")}}},
    });
    EXPECT_EQ(prompts(parseCopilotRequests(content)), (std::vector<std::string>{"first", prefix + "one", "second"}));
}

TEST(ParseCopilotRequests, RepeatsAreFoundByCharactersNotCodeUnits) {
    // 60 accented characters are 120 UTF-16 units; prompts that differ at character 80 are different.
    const std::string common = accented(80);
    // The three prompts differ from each other at character 80 or 81, which is past UTF-16 unit
    // 150. A comparison of the first 100 units would stop after 50 characters and find one prompt
    // instead of three.
    const QByteArray content = lines({{{"kind", 2}, {"v", {request(common + "x"), request(common + "y")}}},
                                      {{"kind", 2}, {"v", {request(accented(79) + "z")}}}});
    EXPECT_EQ(parseCopilotRequests(content).size(), 3u);

    // Here the difference comes only at character 101, too late to make the prompts distinct, so
    // the second one is a repeat.
    const std::string long100 = accented(100);
    const QByteArray repeated =
        lines({{{"kind", 2}, {"v", {request(long100 + "x")}}}, {{"kind", 2}, {"v", {request(long100 + "y")}}}});
    EXPECT_EQ(parseCopilotRequests(repeated).size(), 1u);
}

TEST(ParseCopilotRequests, LineFormSkipsLinesThatDoNotFit) {
    // Each unsuitable line is dropped as a whole: the number in the third list also costs the
    // valid request beside it. The good line comes after four bad ones, so the test also shows
    // that a bad line does not end the reading. The raw tail adds broken JSON, an empty line and a
    // top level that is a list.
    const QByteArray content = lines({
                                   {{"kind", "2"}, {"v", {request("kind as text")}}},
                                   {{"kind", 2.5}, {"v", {request("fractional kind")}}},
                                   {{"kind", 2}, {"v", {request("beside a number"), 1}}},
                                   {{"kind", 2}, {"v", request("not a list")}},
                                   {{"kind", 2}, {"v", {request("kept")}}},
                               }) +
                               "{broken\n\n[1,2]\n";
    EXPECT_EQ(prompts(parseCopilotRequests(content)), (std::vector<std::string>{"kept"}));
}

TEST(ParseCopilotRequests, LineFormToleratesCarriageReturns) {
    // After a split at the line feed each line still ends in a carriage return, which JSON counts
    // as whitespace.
    const QByteArray content =
        lines({{{"kind", 2}, {"v", {request("one")}}}, {{"kind", 2}, {"v", {request("two")}}}}, "\r\n");
    EXPECT_EQ(prompts(parseCopilotRequests(content)), (std::vector<std::string>{"one", "two"}));
}

TEST(ParseCopilotRequests, InvalidUtf8AnywhereGivesNothing) {
    const QByteArray good = lines({{{"kind", 2}, {"v", {request("one")}}}});
    // The four cases are a byte that UTF-8 does not use, an overlong form, an encoded surrogate
    // and a three-byte character that lacks its last byte. Good lines stand on both sides, so the
    // test tells rejecting the whole content from skipping one bad line.
    for (const QByteArray& bad : {QByteArray("\xFF\n"), QByteArray("\xC0\xAF\n"), QByteArray("\xED\xA0\x80\n"),
                                  QByteArray("{\"x\":\"\xE2\x82\"}\n")}) {
        EXPECT_TRUE(parseCopilotRequests(good + bad + good).empty()) << bad.toHex().toStdString();
    }
    // The control case: without the bad bytes the same lines are read, and the second copy is
    // dropped as a repeat.
    EXPECT_EQ(parseCopilotRequests(good + good).size(), 1u);
}

TEST(ParseCopilotRequests, ReplaysThePatchLog) {
    json first = request("first prompt");
    first["response"] = json::array({{{"value", "Hello"}}});
    // The first line gives the whole object and the later ones patch it at the path in "k": kind 1
    // sets a value, kind 2 appends to a list, kind 3 deletes. "stale" lands at index 1, then the
    // push with "i" of 1 cuts the list back to one entry before adding "second prompt", which
    // takes index 1. The order matters, as the patches that follow address that new entry. The
    // path step "1" given as text works as an index as well, and the push creates the "response"
    // list that the entry did not have.
    const QByteArray content = lines({
        {{"kind", 0}, {"v", {{"version", 3}, {"requests", {first}}, {"inputState", json::object()}}}},
        {{"kind", 2}, {"k", {"requests", 0, "response"}}, {"v", {{{"value", " world"}}}}},
        {{"kind", 1}, {"k", {"inputState", "inputText"}}, {"v", "draft"}},
        {{"kind", 2}, {"k", {"requests"}}, {"v", {request("stale")}}},
        {{"kind", 2}, {"k", {"requests"}}, {"i", 1}, {"v", {request("second prompt")}}},
        {{"kind", 1}, {"k", {"requests", 1, "modelId"}}, {"v", "copilot/gpt-4o"}},
        {{"kind", 2}, {"k", {"requests", "1", "response"}}, {"v", {{{"kind", "thinking"}, {"value", "hm"}}}}},
        {{"kind", 3}, {"k", {"requests", 0, "response", 0}}},
        // Patches that do not fit the object change nothing.
        {{"kind", 2}, {"k", {"requests", 7, "response"}}, {"v", {{{"value", "lost"}}}}},
        {{"kind", 1}, {"k", {"missing", "deep"}}, {"v", 1}},
        {{"kind", 2}, {"k", {"requests", 0, "response"}}, {"v", {{"0", {{"value", "object push"}}}}}},
    });
    const auto requests = parseCopilotRequests(content);
    ASSERT_EQ(prompts(requests), (std::vector<std::string>{"first prompt", "second prompt"}));
    // Deleting a list entry leaves null in its place instead of moving the rest, so " world" keeps
    // index 1. The text reader has to pass over that null.
    EXPECT_EQ(requests[0]["response"], json::parse(R"([null,{"value":" world"}])"));
    EXPECT_EQ(copilotResponseText(requests[0]["response"]), " world");
    EXPECT_EQ(inferCopilotModel(requests[1]), "gpt-4o");
    EXPECT_EQ(copilotResponseText(requests[1]["response"]), "hm");

    // Replaying directly shows the parts of the object outside "requests". The set at "missing",
    // "deep" must not create the parent it lacks.
    const json session = replayCopilotPatchLog(content);
    EXPECT_EQ(session["inputState"]["inputText"], "draft");
    EXPECT_FALSE(session.contains("missing"));
}

TEST(ParseCopilotRequests, ALaterWholeObjectReplacesTheLog) {
    // The kind 0 line discards what came before it, so "before" is gone, and the push after it
    // extends the new list. Deleting a key that is not there does no harm.
    const QByteArray content = lines({
        {{"kind", 2}, {"v", {request("before")}}},
        {{"kind", 0}, {"v", {{"requests", {request("rewritten")}}}}},
        {{"kind", 2}, {"k", {"requests"}}, {"v", {request("after")}}},
        {{"kind", 3}, {"k", {"customTitle"}}},
    });
    EXPECT_EQ(prompts(parseCopilotRequests(content)), (std::vector<std::string>{"rewritten", "after"}));
}

TEST(ParseCopilotRequests, ReadsEverySampleFile) {
    const QDir folder(test::samplesDir() + "/copilot-chat");
    const QStringList names = folder.entryList(QDir::Files);
    // Without this check an empty or missing folder would give no names, and the loop would pass
    // without testing anything.
    ASSERT_GE(names.size(), 6);
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        const auto requests = parseCopilotRequests(readSample(name));
        // These results are not compared with anything; the calls are there to show that no sample
        // makes the functions throw. A request without a response is passed as an empty list.
        for (const json& r : requests) {
            copilotResponseText(r.value("response", json::array()));
            copilotAssistantBlocks(r.value("response", json::array()));
            inferCopilotModel(r);
        }
        // Files with these words in their names are expected to hold no requests, so a new sample
        // has to be named accordingly.
        if (name.contains("transcripts") || name.contains("workspace")) {
            EXPECT_TRUE(requests.empty());
        } else {
            EXPECT_FALSE(requests.empty());
        }
    }
}

TEST(ParseCopilotRequests, WholeFileSample) {
    const auto requests = parseCopilotRequests(readSample("git-ai-copilot_session_simple.json"));
    ASSERT_EQ(prompts(requests),
              (std::vector<std::string>{"What can you help me with?", "Change Bonjour World to hello world",
                                        "Search for any other mentions of Bonjour"}));
    EXPECT_EQ(inferCopilotModel(requests[0]), "claude-sonnet-4");
    EXPECT_TRUE(copilotResponseText(requests[0]["response"]).startsWith("I'm GitHub Copilot"));
}

TEST(ParseCopilotRequests, RequestsInTheFirstLineAndStreamedResponses) {
    const auto multiline = parseCopilotRequests(readSample("git-ai-copilot_session_multiline.jsonl"));
    ASSERT_EQ(prompts(multiline),
              (std::vector<std::string>{"Add a joke about 7sadfh32u23gdaWF to jokes.csv", "follow up message"}));
    EXPECT_TRUE(copilotResponseText(multiline[0]["response"]).contains("I added a joke about"));
    EXPECT_EQ(inferCopilotModel(multiline[1]), "gpt-4o");

    const auto patched = parseCopilotRequests(readSample("git-ai-copilot_session_empty_then_patched.jsonl"));
    ASSERT_EQ(prompts(patched), (std::vector<std::string>{"What is the meaning of life?"}));
    EXPECT_EQ(copilotResponseText(patched[0]["response"]), "The meaning of life is 42.");

    const auto golden = parseCopilotRequests(readSample("copilot-chat-exporter-golden-patchlog.jsonl"));
    // The stale request is cut away by the push with "i"; the second "/compact" repeats the first.
    ASSERT_EQ(prompts(golden), (std::vector<std::string>{
                                   "Summarize how the exporter script parses tool calls.",
                                   "Explain your reasoning and reference the config file.",
                                   "Use a subagent to research the tool dedupe logic.",
                                   "/compact",
                                   "List two docs you referenced.",
                                   "Stop working on this, it's been canceled.",
                                   "Check repeated invocations and their order.",
                                   "Confirm the repeated call from the next turn.",
                                   "Rename one file, delete another, create a third.",
                               }));
    // The two response parts are joined with nothing between them, which is why "handling." runs
    // straight into "The".
    EXPECT_EQ(copilotResponseText(golden[0]["response"]),
              "I'll check the export script's terminal handling.The script walks each tool call and dedupes by "
              "toolCallId.");
    // The push whose "v" is an object is skipped.
    EXPECT_TRUE(copilotResponseText(golden[4].value("response", json::array())).isEmpty());
    const json blocks = copilotAssistantBlocks(golden[6]["response"]);
    // This stops the test when the count is wrong, since the lines below index into the list.
    ASSERT_EQ(blocks.size(), 4u);
    EXPECT_EQ(blocks[0], json({{"type", "thinking"}, {"thinking", "First I will inspect the first invocation."}}));
    EXPECT_EQ(blocks[1], json({{"type", "text"}, {"text", "The first invocation completed."}}));
}

TEST(CopilotResponseText, TakesPlainAndThinkingParts) {
    // A part counts when its value is text and its kind is missing, empty, "none", "thinking" or
    // not text at all, as with 7. "C" is dropped for its kind, 3 because it is not text and 5
    // because it is not an object.
    const json parts = json::parse(R"([
        {"value":"A"}, {"kind":"thinking","value":"B"}, {"kind":"inlineReference","value":"C"},
        {"kind":"none","value":"D"}, {"kind":"","value":"E"}, {"kind":7,"value":"F"}, {"value":3}, 5])");
    EXPECT_EQ(copilotResponseText(parts), "ABDEF");
    // A response that is not a list gives empty text, not an error.
    EXPECT_EQ(copilotResponseText(json::object()), "");
}

TEST(CopilotAssistantBlocks, JoinsRunsOfOneKind) {
    // Dropped and empty parts do not break a run, so "A" and "B" become one block. Gaps are
    // cleaned after the joining: "see (", ", " and ")" look harmless apart and only together form
    // "(, )", which is removed. A block whose text becomes empty through the cleaning stays, while
    // a run with no text at all gives no block. The raw strings with the j delimiter are needed
    // because their JSON contains a parenthesis followed by a quote, which would end a plain raw
    // string.
    struct Case {
        const char* parts;
        const char* blocks;
    } cases[] = {
        {R"([{"value":"A"},{"kind":"thinking","value":""},{"value":"B"}])", R"([{"type":"text","text":"AB"}])"},
        {R"([{"kind":"thinking","value":"T"},{"value":"A"},{"kind":"thinking","value":"U"}])",
         R"([{"type":"thinking","thinking":"T"},{"type":"text","text":"A"},{"type":"thinking","thinking":"U"}])"},
        {R"([{"value":"x "},{"kind":"inlineReference"},{"kind":"codeblockUri","value":"u"},{"kind":1,"value":"y"}])",
         R"([{"type":"text","text":"x y"}])"},
        {R"j([{"value":"()"}])j", R"([{"type":"text","text":""}])"},
        {R"j([{"value":"see ("},{"kind":"inlineReference"},{"value":", "},{"value":")"}])j",
         R"([{"type":"text","text":"see "}])"},
        {R"([{"kind":"toolInvocationSerialized","value":"x"},{"value":""}])", R"([])"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(copilotAssistantBlocks(json::parse(c.parts)), json::parse(c.blocks)) << c.parts;
    }
}

TEST(CleanInlineRefGaps, RemovesWhatDroppedReferencesLeave) {
    // Parentheses go when they hold only commas and at most one "and" at the end, so "( )" and
    // "(and ,)" are kept. The spaces around a removed pair both stay, which gives "see  here" with
    // two spaces. A line with nothing but a list marker goes together with its line break, and a
    // run of commas shrinks to its first comma.
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"see () here", "see  here"},
        {"see ( , and ) here", "see  here"},
        {"(,,) (and) (,and)", "  "},
        {"keep ( ) and (and ,)", "keep ( ) and (and ,)"},
        {"list:\n- \nnext", "list:\nnext"},
        {"- item\n* \n", "- item\n"},
        {"a ,  , , b", "a , b"},
        {"a,,b", "a,b"},
        {"plain text", "plain text"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(cleanInlineRefGaps(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
    }
}

namespace {

// cleanInlineRefGaps done the straightforward way: the three patterns as written, run by ICU.
class PlainGapCleaner {
public:
    PlainGapCleaner() {
        const char* patterns[] = {R"re(\((?:\s*,\s*)*(?:\s*and\s*)?\))re", R"re((?m)^(\s*[-*]\s*)\n)re",
                                  R"re(,(\s*,)+)re"};
        for (const char* pattern : patterns) {
            UErrorCode status = U_ZERO_ERROR;
            UParseError parseError{};
            // compile() hands over a new object, which the list owns from here on. The patterns
            // must stay in this order, because clean() pairs them with its replacements by index
            // and each step works on the result of the one before.
            m_steps.emplace_back(
                icu::RegexPattern::compile(icu::UnicodeString::fromUTF8(pattern), 0, parseError, status));
            // EXPECT is used because the fatal ASSERT macros return from the function and so
            // cannot be used in a constructor.
            EXPECT_TRUE(U_SUCCESS(status)) << pattern;
        }
    }

    std::u16string clean(const std::u16string& text) const {
        icu::UnicodeString current(text.data(), static_cast<int32_t>(text.size()));
        const char16_t* replacements[] = {u"", u"", u","};
        for (int n = 0; n < 3; ++n) {
            UErrorCode status = U_ZERO_ERROR;
            // The matcher keeps a reference to the text in `current` and does not copy it.
            std::unique_ptr<icu::RegexMatcher> matcher(m_steps[n]->matcher(current, status));
            icu::UnicodeString replaced = matcher->replaceAll(icu::UnicodeString(replacements[n]), status);
            // The matcher has to go before its input changes, so it is released before `current`
            // is assigned.
            matcher.reset();
            current = replaced;
        }
        return std::u16string(current.getBuffer(), static_cast<std::size_t>(current.length()));
    }

private:
    std::vector<std::unique_ptr<icu::RegexPattern>> m_steps;
};

// Both texts are compared as JSON strings, which is as strict as comparing them directly but
// prints control characters such as a vertical tab as escapes. ASSERT_EQ leaves only this helper,
// so the calling loop goes on to the next text.
void expectSameAsPlainPatterns(const PlainGapCleaner& plain, const std::u16string& text) {
    const QString input = QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
    const std::u16string expected = plain.clean(text);
    const QString expectedText = QString::fromUtf16(expected.data(), static_cast<qsizetype>(expected.size()));
    const auto shown = [](const QString& value) { return json(value.toStdString()).dump(); };
    ASSERT_EQ(shown(cleanInlineRefGaps(input)), shown(expectedText)) << "for " << shown(input);
}

// Visits the texts made of one up to maxTokens tokens, shortest first; the empty text is not
// visited. Each round adds every token to every text of the round before, so seven tokens and a
// limit of five give 7 + 49 + 343 + 2401 + 16807 = 19607 calls. One more token or a higher limit
// makes the test much slower.
void everyTextOfTokens(const std::vector<std::u16string>& tokens, int maxTokens,
                       const std::function<void(const std::u16string&)>& visit) {
    std::vector<std::u16string> texts{u""};
    for (int length = 0; length < maxTokens; ++length) {
        std::vector<std::u16string> longer;
        for (const std::u16string& text : texts) {
            for (const std::u16string& token : tokens) {
                longer.push_back(text + token);
                // The reference is good only during the call, since the next push_back may move
                // the strings.
                visit(longer.back());
            }
        }
        texts = std::move(longer);
    }
}

} // namespace

TEST(CleanInlineRefGaps, AgreesWithThePlainPatternsOnEveryShortText) {
    // The parentheses step is written to avoid exponential backtracking and the marker-line step is done
    // without regular expressions; over these texts both must give exactly what the plain patterns give.
    const PlainGapCleaner plain;
    const auto check = [&](const std::u16string& text) { expectSameAsPlainPatterns(plain, text); };
    everyTextOfTokens({u"(", u")", u" ", u",", u"and", u"-", u"\n"}, 5, check);
    // ICU lets ^ match after a carriage return, a vertical tab, U+0085 and U+2028 as well as after
    // a line feed, while the pattern ends in a line feed alone. These tokens cover that
    // difference.
    everyTextOfTokens({u"-", u"\n", u" ", u"\r", u"\v", u"\u0085", u"\u2028", u"x"}, 5, check);
    // U+00A0 and U+3000 are whitespace in Unicode and U+200B is not. "\r\n" is one token because
    // ICU treats the pair as a single line end.
    everyTextOfTokens({u"*", u"\r\n", u"\u00A0", u"\u3000", u"\u200B", u"\f", u"\t", u","}, 4, check);
}

TEST(CleanInlineRefGaps, AgreesWithThePlainPatternsOnLongerTexts) {
    const PlainGapCleaner plain;
    const std::u16string tokens[] = {u"(",  u")",  u" ",  u",",      u"and",    u"-", u"*", u"\n",
                                     u"\r", u"\t", u"\v", u"\u0085", u"\u2028", u"x", u"é"};
    // The seed is fixed and the numbers are reduced with %, not with a library distribution, so
    // the same texts are made on every run and a failure can be repeated.
    std::mt19937 random(7);
    for (int n = 0; n < 20000; ++n) {
        std::u16string text;
        // Between 0 and 39 tokens, so the empty text, which the exhaustive test leaves out, can
        // occur here.
        const int count = static_cast<int>(random() % 40);
        for (int k = 0; k < count; ++k) {
            text += tokens[random() % std::size(tokens)];
        }
        expectSameAsPlainPatterns(plain, text);
    }
}

TEST(CleanInlineRefGaps, PathologicalTextsStayFast) {
    // Each of these takes the plain patterns seconds to minutes.
    std::string commas = "(";
    for (int n = 0; n < 5000; ++n) {
        commas += "  ,  ";
    }
    commas += "x)";
    // The "x" keeps the parentheses from matching, but the comma step still applies: everything
    // from the first comma to the last becomes one comma, leaving two spaces on each side.
    EXPECT_EQ(cleanInlineRefGaps(QString::fromStdString(commas)), QStringLiteral("(  ,  x)"));

    // The marker is followed by "y", so no line is a bare marker and the text must come back
    // unchanged, even though there are hundreds of thousands of places where a match could begin.
    const QString blankLines = QString(200000, u'\n') + "x" + QString(100000, u' ') + QString(100000, u'\n') + "-y";
    EXPECT_EQ(cleanInlineRefGaps(blankLines), blankLines);
}

TEST(InferCopilotModel, ReadsTheModelOrTheAgent) {
    // The model is what follows the last slash, even when that is nothing, as with "vendor/". An
    // empty or non-text modelId falls back to the agent, whose id has to match as a whole:
    // "github.copilot.editsAgent" starts like the known ones and still gives "copilot".
    struct Case {
        const char* request;
        const char* model;
    } cases[] = {
        {R"({"modelId":"copilot/claude-sonnet-4"})", "claude-sonnet-4"},
        {R"({"modelId":"a/b/c"})", "c"},
        {R"({"modelId":"vendor/"})", ""},
        {R"({"modelId":"gpt-5"})", "gpt-5"},
        {R"({"modelId":"","agent":{"id":"github.copilot"}})", "gpt-4o"},
        {R"({"modelId":3,"agent":{"id":"github.copilot.agent"}})", "gpt-4o"},
        {R"({"agent":{"id":"github.copilot.editsAgent"}})", "copilot"},
        {R"({"agent":{"id":5}})", "copilot"},
        {R"({})", "copilot"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(inferCopilotModel(json::parse(c.request)), QString::fromUtf8(c.model)) << c.request;
    }
}

TEST(CopilotHeadMeta, CountsPromptsInTheHeadWithoutRemovingRepeats) {
    const QByteArray content = lines({
        {{"kind", 0}, {"v", {{"requests", {request(""), request("first")}}}}},
        {{"kind", 2}, {"k", {"requests"}}, {"v", {request("first"), json::object()}}},
        {{"kind", 2}, {"v", {request("third")}}},
    });
    // The empty prompt and the request without a message do not count; "first", its repeat and
    // "third" do, which makes three. The title skips the empty prompt as well.
    const CopilotHeadMeta meta = copilotHeadMeta(content);
    EXPECT_EQ(meta.title, QStringLiteral("first"));
    EXPECT_EQ(meta.turns, 3);

    // The line cut by the byte limit adds nothing.
    const CopilotHeadMeta cut = copilotHeadMeta(content.first(content.size() - 5));
    EXPECT_EQ(cut.turns, 2);
}

TEST(CopilotHeadMeta, AHeadCutInsideACharacterIsStillRead) {
    const QByteArray content = lines({{{"kind", 2}, {"v", {request("Grüße 👋")}}}}) +
                               QByteArray::fromStdString(json({{"kind", 2}, {"v", {request("€€€")}}}).dump());
    const qsizetype euro = content.lastIndexOf("\xE2\x82\xAC");
    // The first two cuts fall inside the last euro sign and the third right after it, where the
    // bytes are valid UTF-8 but the JSON line is still unfinished. In each case the complete first
    // line has to be read.
    for (qsizetype cut : {euro + 1, euro + 2, euro + 3}) {
        const CopilotHeadMeta meta = copilotHeadMeta(content.first(cut));
        EXPECT_EQ(meta.title, QStringLiteral("Grüße 👋")) << cut;
        EXPECT_EQ(meta.turns, 1) << cut;
    }
    // Bytes that are not UTF-8 elsewhere still give nothing.
    const CopilotHeadMeta bad = copilotHeadMeta("\xFF\n" + content);
    EXPECT_FALSE(bad.title.has_value());
    EXPECT_EQ(bad.turns, 0);
}

TEST(CopilotHeadMeta, TitleIsTheFirst200Characters) {
    // The prompt has 500 UTF-16 units and the expected title 400. Cutting at 200 units would leave
    // only 100 characters.
    const std::string prompt = accented(250);
    const CopilotHeadMeta meta = copilotHeadMeta(lines({{{"kind", 2}, {"v", {request(prompt)}}}}));
    ASSERT_TRUE(meta.title.has_value());
    EXPECT_EQ(*meta.title, QString::fromStdString(accented(200)));

    const CopilotHeadMeta none = copilotHeadMeta(lines({{{"kind", 1}, {"k", {"x"}}, {"v", 1}}}));
    EXPECT_FALSE(none.title.has_value());
    EXPECT_EQ(none.turns, 0);
}

TEST(CopilotHeadMeta, SampleHeads) {
    const QByteArray multiline = readSample("git-ai-copilot_session_multiline.jsonl");
    const CopilotHeadMeta whole = copilotHeadMeta(multiline);
    EXPECT_EQ(whole.title, QStringLiteral("Add a joke about 7sadfh32u23gdaWF to jokes.csv"));
    EXPECT_EQ(whole.turns, 2);
    const CopilotHeadMeta golden = copilotHeadMeta(readSample("copilot-chat-exporter-golden-patchlog.jsonl"));
    EXPECT_EQ(golden.title, QStringLiteral("Summarize how the exporter script parses tool calls."));
    // One more than the nine prompts that parseCopilotRequests() gives for the same file, because
    // the repeated "/compact" counts here.
    EXPECT_EQ(golden.turns, 10);
}
