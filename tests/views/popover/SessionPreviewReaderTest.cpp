/*
 * Checks how the first usable prompt and its answer are taken from stored chat sessions, and how
 * they reach the preview shown under a session row. Transcripts go through parseSessionPreview and
 * Copilot sessions through parseCopilotPreview; both give two optional texts, where an absent
 * value means nothing was found. The byte-level readers below them are tested on their own for
 * size limits and for paths that are not regular files. One test drives the whole path with a real
 * row: a click creates the panel, the file is read, and the labels fill in.
 */
#include <QFile>
#include <QTest>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/TempHome.h"
#include "support/gui/AppStateFixture.h"
#include "theme/Palette.h"
#include "views/kit/ElidedLabel.h"
#include "views/kit/HoverStrip.h"
#include "views/kit/ItemStates.h"
#include "views/popover/SessionListView.h"
#include "views/popover/SessionPreviewPanel.h"
#include "views/popover/SessionPreviewReader.h"
#include "views/popover/SessionRow.h"

namespace pellix {
namespace {

// The content goes in as raw JSON, so the caller supplies the quotes or the array brackets. For
// example, role user with content "ask", quotes included, gives
// {"type":"x","message":{"role":"user","content":"ask"}} and a newline, which makes each call one
// complete JSONL record.
QByteArray line(const char* role, const QByteArray& content) {
    return QByteArray(R"({"type":"x","message":{"role":")") + role + R"(","content":)" + content + "}}\n";
}

TEST(SessionPreviewReader, TranscriptCases) {
    const QByteArray longPrompt(600, 'a');
    struct Case {
        const char* name;
        QByteArray content;
        std::optional<QString> prompt;
        std::optional<QString> answer;
    };
    // Tags are removed together with their content before the prompt is trimmed, so "  real
    // <a>b</a> one " becomes "real  one" with both inner spaces kept. A prompt left empty by this
    // gives way to the next user line. Removal runs from the first opening tag to the first
    // closing tag of whatever name: "<a><b>x</b>" goes and "y</a>keep" stays. Text parts of an
    // answer are joined with a newline, and the tool_use part between them adds nothing.
    const std::vector<Case> cases = {
        {"answer before prompt is passed over",
         line("assistant", R"("early")") + line("user", R"("ask")") + line("assistant", R"("reply")"), "ask", "reply"},
        {"tag-only prompt is skipped",
         line("user", R"("<system-reminder>x</system-reminder>")") + line("user", R"("  real <a>b</a> one ")") +
             line("assistant", R"([{"type":"text","text":"one"},{"type":"tool_use"},{"type":"text","text":"two"}])"),
         "real  one", "one\ntwo"},
        {"nested tags leave the outer closing tag", line("user", R"("<a><b>x</b>y</a>keep")"),
         QStringLiteral("y</a>keep"), std::nullopt},
        {"tool results only carry no text",
         line("user", R"([{"type":"tool_result","content":"x"}])") + line("user", R"("second")"), "second",
         std::nullopt},
        {"prompt cut to 500 characters", line("user", "\"" + longPrompt + "\""), QString(500, QLatin1Char('a')),
         std::nullopt},
        {"nothing usable", "not json\n{\"message\":{\"role\":1}}\n", std::nullopt, std::nullopt},
        {"not UTF-8", line("user", "\"\xff\xfe\""), std::nullopt, std::nullopt},
    };
    test::TempHome home;
    for (const Case& c : cases) {
        // The cases share one file name, so each relies on write replacing what the previous case
        // left there.
        const QString path = home.write(QStringLiteral("t.jsonl"), c.content);
        const SessionPreview preview = parseSessionPreview(path);
        EXPECT_EQ(preview.userPrompt, c.prompt) << c.name;
        EXPECT_EQ(preview.assistantResponse, c.answer) << c.name;
    }
}

TEST(SessionPreviewReader, HeadLimitInsideCharacterDropsOnlyThatCharacter) {
    // The first answer ends right at the read limit, with a two-byte character cut in half by it: the
    // exchange before the cut is still shown. The answer line itself is cut and does not parse.
    QByteArray content = line("user", R"("héllo")");
    const QByteArray answerStart = R"({"message":{"role":"assistant","content":")";
    // Sized so that the prompt line, the answer's opening and the filler together fill the limit
    // less one byte. The byte \xc3 is then the last one inside the limit and its partner \xa9 the
    // first one outside.
    QByteArray filler(sessionpreview::transcriptHeadBytes - content.size() - answerStart.size() - 1, 'x');
    content += answerStart + filler + "\xc3\xa9" + "\"}}\n";
    test::TempHome home;
    const QString path = home.write(QStringLiteral("cut.jsonl"), content);
    const SessionPreview preview = parseSessionPreview(path);
    EXPECT_EQ(preview.userPrompt, QStringLiteral("héllo"));
    EXPECT_EQ(preview.assistantResponse, std::nullopt);

    const std::optional<QByteArray> head = sessionpreview::readHead(path, sessionpreview::transcriptHeadBytes);
    ASSERT_TRUE(head.has_value());
    // One byte short of the limit: the lone \xc3 is dropped, while the complete "é" in the prompt
    // line survives.
    EXPECT_EQ(head->size(), sessionpreview::transcriptHeadBytes - 1);
}

TEST(SessionPreviewReader, ReadsOnlyRegularFiles) {
    test::TempHome home;
    // file only builds the path here; mkfifo needs the name to be free and fails if something
    // already exists there.
    const QString fifo = home.file(QStringLiteral("pipe.jsonl"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // A reader that opened the fifo would block here for good.
    EXPECT_EQ(sessionpreview::readHead(fifo, 100), std::nullopt);
    // A refused or missing file gives a default preview with both texts absent, so callers need no
    // separate error path.
    EXPECT_EQ(parseSessionPreview(fifo), SessionPreview{});
    EXPECT_EQ(parseCopilotPreview(home.file(QStringLiteral("missing.json"))), SessionPreview{});
    // A directory can be opened for reading on POSIX systems, so a successful open alone would not
    // be enough to tell it from a file.
    EXPECT_EQ(sessionpreview::readHead(home.path(), 100), std::nullopt);
}

TEST(SessionPreviewReader, SampleFiles) {
    struct Case {
        QString file;
        bool copilot;
        std::optional<QString> promptStart; // none: absent
        std::optional<QString> answerStart;
    };
    // Only the start of each text is listed, because the real answers run on. Copilot sessions
    // come both as .json and as .jsonl. Their response pieces are joined without a separator,
    // which is why "handling." and "The script walks" touch in the expected answer, unlike the
    // newline between text parts in the other transcripts.
    const std::vector<Case> cases = {
        {QStringLiteral("claude-code-jsonl/cchat-complex_session-branches-microcompact.jsonl"), false,
         QStringLiteral("Start"), QStringLiteral("Starting")},
        {QStringLiteral("claude-code-jsonl/claude-code-viewer-v1.0.108-inline-sidechain.jsonl"), false,
         QStringLiteral("Split complex tasks into independent subtasks"),
         QStringLiteral("I'll help you update the CLAUDE.md file")},
        {QStringLiteral("claude-code-jsonl/claudeless-v2.1.29-compact-command.jsonl"), false,
         QStringLiteral("what is 2 + 2?"), QStringLiteral("2 + 2 = 4")},
        {QStringLiteral("claude-code-jsonl/claudeless-v2.1.29-edit-tool.jsonl"), false,
         QStringLiteral("Create a file called test.txt"), QStringLiteral("Done! I've created test.txt")},
        {QStringLiteral("claude-code-jsonl/claudeless-v2.1.29-subagent-agent-aprompt_suggestion.jsonl"), false,
         QStringLiteral("[SUGGESTION MODE:"), std::nullopt},
        {QStringLiteral("claude-code-jsonl/git-ai-claude-code-with-plan.jsonl"), false,
         QStringLiteral("Help me implement user authentication"),
         QStringLiteral("I'll create a plan for implementing")},
        {QStringLiteral("claude-code-jsonl/git-ai-claude-code-with-thinking.jsonl"), false,
         QStringLiteral("add another hello world console log to @index.ts"),
         QStringLiteral("I'll add another hello world")},
        {QStringLiteral("copilot-chat/copilot-chat-exporter-golden-patchlog.jsonl"), true,
         QStringLiteral("Summarize how the exporter script parses tool calls."),
         QStringLiteral("I'll check the export script's terminal handling.The script walks")},
        {QStringLiteral("copilot-chat/git-ai-copilot-chat-transcripts-test-session-abc.jsonl"), true, std::nullopt,
         std::nullopt},
        {QStringLiteral("copilot-chat/git-ai-copilot_session_empty_then_patched.jsonl"), true,
         QStringLiteral("What is the meaning of life?"), QStringLiteral("The meaning of life is 42.")},
        {QStringLiteral("copilot-chat/git-ai-copilot_session_multiline.jsonl"), true,
         QStringLiteral("Add a joke about 7sadfh32u23gdaWF to jokes.csv"),
         QStringLiteral("\n````\n\n````\nI added a joke")},
        {QStringLiteral("copilot-chat/git-ai-copilot_session_simple.json"), true,
         QStringLiteral("What can you help me with?"), QStringLiteral("I'm GitHub Copilot, and I can help you")},
    };
    const QString samples = test::samplesDir() + QLatin1Char('/');
    for (const Case& c : cases) {
        const SessionPreview preview =
            c.copilot ? parseCopilotPreview(samples + c.file) : parseSessionPreview(samples + c.file);
        // Presence has to agree first, so an unexpected text fails just as a missing one does.
        // When both are absent the check passes without dereferencing either; when both are
        // present the text must begin with the expected start.
        const auto starts = [](const std::optional<QString>& text, const std::optional<QString>& start) {
            return text.has_value() == start.has_value() && (!text || text->startsWith(*start));
        };
        EXPECT_TRUE(starts(preview.userPrompt, c.promptStart)) << c.file.toStdString();
        EXPECT_TRUE(starts(preview.assistantResponse, c.answerStart)) << c.file.toStdString();
    }
}

TEST(SessionPreviewReader, CopilotFileIsReadWholeUpToItsLimit) {
    test::TempHome home;
    const QString path = home.write(QStringLiteral("s.json"), "0123456789");
    // The limit is inclusive: ten bytes fit a limit of ten, and a limit of nine gives no value at
    // all. This differs from readHead, which returns the part that fits, because a JSONL
    // transcript is still useful line by line after a cut.
    EXPECT_EQ(sessionpreview::readWhole(path, 10), QByteArray("0123456789"));
    EXPECT_EQ(sessionpreview::readWhole(path, 9), std::nullopt); // a cut object would parse as nothing
    EXPECT_EQ(sessionpreview::readWhole(home.path(), 100), std::nullopt);
}

TEST(SessionPreviewReader, LargeCopilotSessionShowsItsFirstExchange) {
    // One JSON object whose first request carries a large attachment after its prompt and answer, as
    // sessions with attached files do.
    const QByteArray attachment(300 * 1024, 'x');
    // The second request has its own prompt, "later", which must not replace the first one in the
    // preview.
    const QByteArray content =
        R"({"version":3,"requests":[{"message":{"text":"Explain the parser"},"response":[{"value":"It reads )"
        R"(one line at a time."}],"variableData":{"variables":[{"value":")" +
        attachment + R"("}]}},{"message":{"text":"later"},"response":[]}]})";
    test::AppStateFixture fixture;
    AppState& state = fixture.state();
    LocalSession session;
    session.id = QStringLiteral("big");
    session.provider = kCopilotProvider;
    session.path = fixture.home().write(QStringLiteral("chatSessions/big.json"), content);
    session.title = QStringLiteral("Explain the parser");
    session.modified = TimePoint::now();
    // The item has a local session and no remote side, so the preview has to come from the file
    // just written.
    SessionRow row(SessionItem{QStringLiteral("copilot:big"), session, std::nullopt}, state,
                   SessionListView::sessionStates(state), Catppuccin::frappe());
    row.resize(420, 200);
    row.show();

    // The click creates the panel straight away, but the preview arrives later through the event
    // loop, hence the wait before any label is checked.
    QTest::mouseClick(row.line(), Qt::LeftButton);
    ASSERT_NE(row.previewPanel(), nullptr);
    ASSERT_TRUE(test::spinUntil([&] { return row.preview().has_value(); }));
    SessionPreviewPanel* panel = row.previewPanel();
    EXPECT_EQ(panel->note(), QString());
    // The prompt label breaks its text to a width, so the lines are requested for the width it
    // really has. The emptiness check must come first, since front() on an empty list is
    // undefined.
    const int width = panel->promptLabel()->width();
    ASSERT_FALSE(panel->promptLabel()->linesForWidth(width).isEmpty());
    EXPECT_EQ(panel->promptLabel()->linesForWidth(width).front().text, QStringLiteral("Explain the parser"));
    EXPECT_EQ(panel->answerCaption()->text(), QStringLiteral("Copilot:"));
    EXPECT_EQ(panel->answerLabel()->text(), QStringLiteral("It reads one line at a time."));
    // isVisibleTo asks whether the label itself is hidden inside the panel, whatever the state of
    // the windows above it.
    EXPECT_TRUE(panel->answerLabel()->isVisibleTo(panel));
}

// Each word gets a capital first letter and lower-case rest, followed by a colon, so "open CODE"
// turns into "Open Code:". Unlisted providers therefore still get a readable caption.
TEST(SessionPreviewPanel, ProviderLabels) {
    EXPECT_EQ(SessionPreviewPanel::providerLabel(QStringLiteral("claude")), QStringLiteral("Claude:"));
    EXPECT_EQ(SessionPreviewPanel::providerLabel(QStringLiteral("copilot")), QStringLiteral("Copilot:"));
    EXPECT_EQ(SessionPreviewPanel::providerLabel(QStringLiteral("open CODE")), QStringLiteral("Open Code:"));
}

} // namespace
} // namespace pellix
