/*
 * Checks how a Copilot chat session becomes text with one JSON object per line, and when the
 * conversion gives nothing. Request lists are wrapped by wholeFile and converted at a fixed time;
 * parsedLines checks the line breaks before it parses, and uuids reduces the lines to their order
 * and numbering. Sessions in line form come as raw text or from the samples folder. The last test
 * calls the line encoder alone.
 */
#include "discovery/CopilotConverter.h"
#include "support/TempHome.h"

#include <QFile>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace pellix;
using nlohmann::json;

namespace {

// The half second shows that times are cut to whole seconds and not rounded: 07:08:09.500 must
// come out as 07:08:09.
const QDateTime fixedNow = QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9, 500), Qt::UTC);
const char* const fixedNowText = "2024-05-06T07:08:09Z";

QByteArray wholeFile(const json& requests) {
    return QByteArray::fromStdString(json({{"requests", requests}}).dump());
}

// The lines of a conversion, each parsed; fails the test when the text breaks the line rules.
std::vector<json> parsedLines(const std::optional<QByteArray>& text) {
    std::vector<json> out;
    EXPECT_TRUE(text.has_value());
    // An expectation does not end the function, so without this return a missing text would be
    // dereferenced below.
    if (!text) {
        return out;
    }
    EXPECT_TRUE(text->endsWith('\n'));
    EXPECT_FALSE(text->endsWith("\n\n"));
    // The closing line feed is taken off first, since splitting would otherwise give an empty last
    // piece.
    for (const QByteArray& line : text->chopped(1).split('\n')) {
        EXPECT_FALSE(line.isEmpty());
        out.push_back(json::parse(line.toStdString()));
    }
    return out;
}

std::vector<std::string> uuids(const std::vector<json>& lines) {
    std::vector<std::string> out;
    for (const json& line : lines) {
        out.push_back(line["uuid"]);
    }
    return out;
}

} // namespace

// 1700000001999 ms is cut to second 1700000001, which is 22:13:21. The model name loses its
// copilot/ prefix. Thinking gets a block of its own, while the text pieces are joined: the
// reference between them adds nothing, so they would make "Done ()." and the empty brackets are
// dropped.
TEST(ConvertCopilotSession, OneRequestGivesAUserAndAnAssistantLine) {
    const json requests = json::parse(R"([{
        "message": {"text": "Fix https://example.com/a/b"},
        "timestamp": 1700000001999,
        "modelId": "copilot/claude-sonnet-4",
        "response": [{"kind": "thinking", "value": "Let me see"}, {"value": "Done ("},
                     {"kind": "inlineReference"}, {"value": ")."}]
    }])");
    const auto text = convertCopilotSessionToJSONL(wholeFile(requests), "cp-0011223344556677", fixedNow);
    const auto lines = parsedLines(text);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], json::parse(R"({
        "type": "user", "uuid": "cp-0011223344556677-user-0", "timestamp": "2023-11-14T22:13:21Z",
        "sessionId": "cp-0011223344556677", "provider": "copilot",
        "message": {"role": "user", "id": "cp-0011223344556677-user-0",
                    "content": [{"type": "text", "text": "Fix https://example.com/a/b"}]}})"));
    EXPECT_EQ(lines[1], json::parse(R"({
        "type": "assistant", "uuid": "cp-0011223344556677-assistant-0", "timestamp": "2023-11-14T22:13:21Z",
        "sessionId": "cp-0011223344556677",
        "message": {"role": "assistant", "id": "cp-0011223344556677-assistant-0", "model": "claude-sonnet-4",
                    "content": [{"type": "thinking", "thinking": "Let me see"}, {"type": "text", "text": "Done ."}]}})"));
    // Addresses stay as they are for the redaction rules.
    EXPECT_TRUE(text->contains("https://example.com/a/b"));
}

// A request counts only with a message text that is a string: {} has no message and 5 is a number,
// so both are passed over and no line is left.
TEST(ConvertCopilotSession, NothingToConvertGivesNone) {
    EXPECT_FALSE(convertCopilotSessionToJSONL("", "cp-x", fixedNow).has_value());
    EXPECT_FALSE(convertCopilotSessionToJSONL("{\"requests\":[]}", "cp-x", fixedNow).has_value());
    EXPECT_FALSE(
        convertCopilotSessionToJSONL(wholeFile(json::parse(R"([{}, {"message": {"text": 5}}])")), "cp-x", fixedNow)
            .has_value());
}

// The number in a uuid is the position in the request list, not a count of the lines written.
// Request 0 has no text and is lost with its answer. The empty text of request 1 is still a
// prompt, but neither it nor request 2 has a usable answer.
TEST(ConvertCopilotSession, SkippedRequestsKeepTheirPositions) {
    const json requests = json::parse(R"([
        {"message": {}, "response": [{"value": "lost"}]},
        {"message": {"text": ""}, "response": [{"kind": "codeblockUri", "value": "x"}]},
        {"message": {"text": "third"}, "response": {"value": "not a list"}},
        {"message": {"text": "fourth"}, "response": [{"value": "ok"}]}
    ])");
    const auto lines = parsedLines(convertCopilotSessionToJSONL(wholeFile(requests), "s", fixedNow));
    EXPECT_EQ(uuids(lines), (std::vector<std::string>{"s-user-1", "s-user-2", "s-user-3", "s-assistant-3"}));
    EXPECT_EQ(lines[0]["message"]["content"][0]["text"], "");
    // The provider goes with the user line of request 0, so with that request skipped no line
    // carries it.
    for (const json& line : lines) {
        EXPECT_FALSE(line.contains("provider"));
    }
}

// A usable timestamp is a positive whole number of milliseconds, also when written as 1.7e12.
// Zero, negative, fractional, textual, absent and out-of-range values fall back to the conversion
// time, while 999 is usable and cuts to second 0.
TEST(ConvertCopilotSession, TimesWithoutAUsableTimestampShareTheConversionTime) {
    const json requests = json::parse(R"([
        {"message": {"text": "a"}, "timestamp": 0},
        {"message": {"text": "b"}, "timestamp": -5},
        {"message": {"text": "c"}, "timestamp": 1700000000000.5},
        {"message": {"text": "d"}, "timestamp": "1700000000000"},
        {"message": {"text": "e"}},
        {"message": {"text": "f"}, "timestamp": 1.7e12},
        {"message": {"text": "g"}, "timestamp": 999},
        {"message": {"text": "h"}, "timestamp": 1e300}
    ])");
    const auto lines = parsedLines(convertCopilotSessionToJSONL(wholeFile(requests), "s", fixedNow));
    ASSERT_EQ(lines.size(), 8u);
    for (int n = 0; n < 5; ++n) {
        EXPECT_EQ(lines[n]["timestamp"], fixedNowText) << n;
    }
    EXPECT_EQ(lines[5]["timestamp"], "2023-11-14T22:13:20Z");
    EXPECT_EQ(lines[6]["timestamp"], "1970-01-01T00:00:00Z");
    EXPECT_EQ(lines[7]["timestamp"], fixedNowText);
}

TEST(ConvertCopilotSession, PromptsWithLineFeedsStayOnOneLine) {
    const json requests = json::array({{{"message", {{"text", "one\ntwo \"quoted\" \\ é"}}}}});
    const auto text = convertCopilotSessionToJSONL(wholeFile(requests), "s", fixedNow);
    const auto lines = parsedLines(text);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0]["message"]["content"][0]["text"], "one\ntwo \"quoted\" \\ é");
    // The line feed must be written as an escape, since a raw one would split the object over two
    // lines; é stays as it is.
    EXPECT_TRUE(text->contains("one\\ntwo"));
    EXPECT_TRUE(text->contains("é"));
}

// The same prompt appended by two lines is taken as one request here, whereas copilotQuickMeta
// counts such repeats as turns.
TEST(ConvertCopilotSession, LineFormKeepsARepeatedPromptOnce) {
    const QByteArray content = "{\"kind\":2,\"v\":[{\"message\":{\"text\":\"same\"}}]}\n"
                               "{\"kind\":2,\"v\":[{\"message\":{\"text\":\"same\"}}]}\n";
    const auto lines = parsedLines(convertCopilotSessionToJSONL(content, "s", fixedNow));
    EXPECT_EQ(uuids(lines), (std::vector<std::string>{"s-user-0"}));
}

TEST(ConvertCopilotSession, ConvertsTheSampleSessions) {
    struct Case {
        const char* file;
        std::vector<std::string> uuids;
    } cases[] = {
        {"git-ai-copilot_session_simple.json",
         {"s-user-0", "s-assistant-0", "s-user-1", "s-assistant-1", "s-user-2", "s-assistant-2"}},
        {"git-ai-copilot_session_multiline.jsonl", {"s-user-0", "s-assistant-0", "s-user-1", "s-assistant-1"}},
        {"git-ai-copilot_session_empty_then_patched.jsonl", {"s-user-0", "s-assistant-0"}},
        {"copilot-chat-exporter-golden-patchlog.jsonl",
         {"s-user-0", "s-assistant-0", "s-user-1", "s-assistant-1", "s-user-2", "s-assistant-2", "s-user-3",
          "s-assistant-3", "s-user-4", "s-user-5", "s-assistant-5", "s-user-6", "s-assistant-6", "s-user-7",
          "s-assistant-7", "s-user-8", "s-assistant-8"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        QFile file(test::samplesDir() + "/copilot-chat/" + c.file);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const auto lines = parsedLines(convertCopilotSessionToJSONL(file.readAll(), "s", fixedNow));
        EXPECT_EQ(uuids(lines), c.uuids);
        EXPECT_EQ(lines.front()["provider"], "copilot");
    }
}

TEST(EncodeJSONObjectLine, WritesOneCompactLine) {
    // The null provider at the top is left out, while the one nested in n stays.
    const auto line = encodeJSONObjectLine({{"provider", nullptr}, {"url", "a/b"}, {"n", {{"provider", nullptr}}}});
    ASSERT_TRUE(line.has_value());
    EXPECT_EQ(*line, R"({"n":{"provider":null},"url":"a/b"})");
    // No line comes from a value that is not an object, nor from text that is not UTF-8, such as
    // the lone byte FF.
    EXPECT_FALSE(encodeJSONObjectLine(json::array()).has_value());
    EXPECT_FALSE(encodeJSONObjectLine({{"text", std::string("\xFF")}}).has_value());
}
