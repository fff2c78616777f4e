/*
 * Takes session and plan files from a temporary home through complete sync passes and checks what
 * reaches the fake service. The fixture starts the stack with two redaction rules, places the
 * files and counts the engine's stop signals. runPass starts one pass and spins until it is over.
 * The test runs it twice over unchanged files: the first pass must upload everything once,
 * redacted, and the second must only look.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <memory>
#include <set>

#include "support/EventLoop.h"
#include "sync/ServiceStack.h"
#include "sync/SyncService.h"
#include "sync/SyncServiceTestSupport.h"

namespace pellix {
namespace {

// Files older than every time the fake service gives its records, so what it holds counts as current.
constexpr double kFileTime = 1'717'200'000; // 2024-06-01

// Has exactly the sixteen letters or digits after its prefix that the first redaction rule asks
// for. If one changes, the other must follow.
const QByteArray kSecretToken = "tok_Q7f2LmX9pR4sV8wZ";
const QByteArray kHomeFolder = "/Users/svarlamov";

class EndToEndTest : public ::testing::Test, protected test::ServiceStack {
protected:
    EndToEndTest() {
        SyncService::Options options;
        options.notifier = notifier;
        start("\n"
              "[[redact]]\n"
              "name = \"service token\"\n"
              "pattern = \"tok_[A-Za-z0-9]{16}\"\n\n"
              "[[redact]]\n"
              "name = \"home folder\"\n"
              "pattern = \"/Users/[a-z]+\"\n",
              options);
        placeSessionsAndPlans();
        // The engine exists only after start, so the connection is made here. runPass relies on
        // this count.
        QObject::connect(engine.get(), &SyncService::vudororuSpinStop, [this] { ++stops; });
        test::spinFor(std::chrono::milliseconds(1));
    }

    QString place(const QString& relative, const QByteArray& content) {
        const QString path = home.write(relative, content);
        // A fresh file would carry the present time and could look newer than its record on the
        // service.
        test::setModificationTime(path, kFileTime);
        return path;
    }

    QByteArray sample(const QString& relative) {
        QFile file(test::samplesDir() + "/" + relative);
        // EXPECT and not ASSERT, because ASSERT can only be used in functions returning void. A
        // missing sample fails the test and yields empty content.
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << relative.toStdString();
        return file.readAll();
    }

    // Places three Claude Code transcripts, two Copilot chats and two plans. workspace.json is no
    // session itself, so the test expects 3 + 2 = 5 sessions.
    void placeSessionsAndPlans() {
        const QString project = ".claude/projects/-Users-svarlamov-projects-testing-git-2/";
        place(project + "dac34307-159f-4fcd-9c21-35210246ad38.jsonl",
              sample("claude-code-jsonl/git-ai-claude-code-with-thinking.jsonl"));
        place(project + "5c0375b4-57a5-4f26-b12d-d022ee4e51b7.jsonl",
              sample("claude-code-jsonl/claude-code-viewer-v1.0.108-inline-sidechain.jsonl"));
        // The token stands in both the prompt and the answer, so this transcript alone gives two
        // lines to redact.
        place(project + "0f6c3a8e-1111-4222-8333-944445555666.jsonl",
              "{\"type\":\"user\",\"sessionId\":\"0f6c3a8e-1111-4222-8333-944445555666\",\"cwd\":\"/work/app\","
              "\"message\":{\"role\":\"user\",\"content\":\"Deploy with " +
                  kSecretToken +
                  " please\"}}\n"
                  "{\"type\":\"assistant\",\"sessionId\":\"0f6c3a8e-1111-4222-8333-944445555666\","
                  "\"message\":{\"role\":\"assistant\",\"content\":[{\"type\":\"text\",\"text\":\"Using " +
                  kSecretToken + " now.\"}]}}\n");
        const QString workspace = ".config/Code/User/workspaceStorage/4f1c9e/";
        place(workspace + "workspace.json", sample("copilot-chat/git-ai-workspace.json"));
        place(workspace + "chatSessions/simple.json", sample("copilot-chat/git-ai-copilot_session_simple.json"));
        place(workspace + "chatSessions/multiline.jsonl",
              sample("copilot-chat/git-ai-copilot_session_multiline.jsonl"));
        place(".claude/plans/plan-mode.md", sample("claude-code-plans/claudeless-v2.1.12-plan-mode-plan.md"));
        place(".claude/plans/release.md", "# Release\n\nTag and publish.\n");
    }

    bool runPass() {
        QFuture<void> pass = engine->performAutoSync(false);
        // Read after the pass has started, so the stop signal has to come later, from the event
        // loop. With stops at 0 the wait is for 1. The finished future, the signal and the cleared
        // syncing flag must all be there before the next pass may start.
        const int expectedStops = stops + 1;
        return test::spinUntil([&] { return pass.isFinished() && stops == expectedStops && !engine->isSyncing(); },
                               std::chrono::milliseconds(30000));
    }

    std::shared_ptr<test::RecordingNotifier> notifier = std::make_shared<test::RecordingNotifier>();
    int stops = 0;
};

TEST_F(EndToEndTest, OnePassPushesEverySessionRedactedAndASecondPassPushesNothing) {
    ASSERT_TRUE(runPass());

    std::set<std::string> localIDs;
    int copilotSessions = 0;
    for (const SessionItem& item : sessions->sessions()) {
        ASSERT_TRUE(item.local.has_value());
        localIDs.insert(item.local->id.toStdString());
        copilotSessions += item.local->provider == kCopilotProvider ? 1 : 0;
    }
    // The set drops duplicates, so this asks for five different ids.
    ASSERT_EQ(localIDs.size(), 5u);
    EXPECT_EQ(copilotSessions, 2);

    const std::vector<test::ReceivedSessionUpload> uploads = service.sessionUploads();
    std::set<std::string> uploadedIDs;
    int redactedLines = 0;
    for (const test::ReceivedSessionUpload& upload : uploads) {
        uploadedIDs.insert(upload.metadata["session_id"].get<std::string>());
        for (const std::string& line : upload.lines) {
            redactedLines += line.find("[REDACTED]") != std::string::npos ? 1 : 0;
        }
        ASSERT_FALSE(upload.lines.empty());
        for (const std::string& line : upload.lines) {
            // With exceptions turned off, parse returns a discarded value for bad input. This
            // shows that redaction left every line valid JSON.
            EXPECT_FALSE(nlohmann::json::parse(line, nullptr, false).is_discarded()) << line;
            EXPECT_EQ(line.find(kSecretToken.toStdString()), std::string::npos);
            EXPECT_EQ(line.find(kHomeFolder.toStdString()), std::string::npos);
        }
    }
    EXPECT_EQ(uploadedIDs, localIDs);
    // Counts lines, not replacements. Two come from the transcript written in the fixture, and the
    // samples may add more.
    EXPECT_GE(redactedLines, 2);
    // Equal sets would hide a session sent twice; equal counts rule that out.
    EXPECT_EQ(uploads.size(), localIDs.size());

    std::set<std::string> planNames;
    for (const auto& plan : service.plans()) {
        planNames.insert(plan["name"].get<std::string>());
    }
    EXPECT_EQ(planNames, (std::set<std::string>{"plan-mode.md", "release.md"}));

    // Every item is merged with its record on the service, and the user hears of it once.
    for (const SessionItem& item : sessions->sessions()) {
        EXPECT_TRUE(item.remote.has_value()) << item.id.toStdString();
        EXPECT_FALSE(item.needsPush()) << item.id.toStdString();
    }
    ASSERT_EQ(notifier->posted.size(), 1u);
    EXPECT_EQ(notifier->posted[0].body, "Pushed 5 sessions, 2 plans");
    EXPECT_TRUE(engine->lastSyncTime().has_value());

    // Clears the request counts, so the checks below see the second pass alone.
    service.clearLog();
    ASSERT_TRUE(runPass());
    EXPECT_EQ(service.count("POST", "/api/v1/sessions"), 0u);
    EXPECT_EQ(service.count("POST", "/api/v1/plans"), 0u);
    // The one listing shows that the second pass did ask the service and then found nothing to
    // push.
    EXPECT_EQ(service.count("GET", "/api/v1/sessions"), 1u);
    // The received uploads outlast clearLog, so the total must still be that of the first pass.
    EXPECT_EQ(service.sessionUploads().size(), uploads.size());
    EXPECT_EQ(notifier->posted.size(), 1u);
}

} // namespace
} // namespace pellix
