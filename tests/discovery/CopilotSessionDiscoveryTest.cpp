/*
 * Checks how Copilot chat sessions are found in VS Code's workspace storage and how their id,
 * project, title and turn count are derived. The fixture's temporary home decides where
 * copilotStorageRoot points, so files written with session and workspaceJson are what
 * discoverCopilotSessions lists. Title and turns come from copilotQuickMeta, which the later tests
 * call on single files: whole JSON files count every request, while line logs are replayed from
 * their head, 32768 bytes or the first line if that is longer.
 */
#include "discovery/CopilotSessionDiscovery.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QThreadPool>
#include <gtest/gtest.h>

#include "support/TempHome.h"

using namespace pellix;
using pellix::test::TempHome;

namespace {

QByteArray sample(const QString& name) {
    QFile file(test::samplesDir() + QStringLiteral("/copilot-chat/") + name);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
    return file.readAll();
}

class CopilotDiscovery : public ::testing::Test {
protected:
    // Asked anew at each call, since the root depends on the home in force, which m_home sets for
    // the life of the test.
    QString root() const { return copilotStorageRoot(); }
    QString session(const QString& workspace, const QString& name, const QByteArray& content) {
        return m_home.write(
            QStringLiteral(".config/Code/User/workspaceStorage/%1/chatSessions/%2").arg(workspace, name), content);
    }
    void workspaceJson(const QString& workspace, const QByteArray& content) {
        m_home.write(QStringLiteral(".config/Code/User/workspaceStorage/%1/workspace.json").arg(workspace), content);
    }
    TempHome m_home;
};

TEST_F(CopilotDiscovery, StorageRootFollowsTheConfigFolder) {
    EXPECT_EQ(root(), m_home.file(QStringLiteral(".config/Code/User/workspaceStorage")));
    EXPECT_TRUE(discoverCopilotSessions(root()).isEmpty()); // no storage root: nothing, no complaint
}

TEST_F(CopilotDiscovery, StableIdsHashTheFullPath) {
    const QString path = QStringLiteral("/home/me/.config/Code/User/workspaceStorage/abc/chatSessions/s.json");
    const QString id = copilotStableID(path);
    // The id is cp- and the first 8 bytes of the path's SHA-256 as hex, so 3 + 16 = 19 characters.
    // The extension is part of the path, so s.json and s.jsonl get different ids.
    EXPECT_EQ(id.size(), 19);
    EXPECT_TRUE(id.startsWith(QStringLiteral("cp-")));
    EXPECT_EQ(id.mid(3),
              QString::fromLatin1(QCryptographicHash::hash(path.toUtf8(), QCryptographicHash::Sha256).left(8).toHex()));
    EXPECT_EQ(copilotStableID(path), id);
    EXPECT_NE(copilotStableID(path + QLatin1Char('l')), id);
    // Computed independently (sha256sum), so that ids stay the same across versions of this program.
    EXPECT_EQ(copilotStableID(QStringLiteral("/a")), QStringLiteral("cp-6a50dc8584134c7d"));
}

struct FolderCase {
    // Null means that no workspace.json is written at all.
    const char* workspaceJson;
    const char* project;
};

class WorkspaceProject : public ::testing::TestWithParam<FolderCase> {};

TEST_P(WorkspaceProject, LabelsTheFolderAddress) {
    TempHome home;
    const QString folder = home.mkdir(QStringLiteral("ws"));
    if (GetParam().workspaceJson) {
        home.write(QStringLiteral("ws/workspace.json"), GetParam().workspaceJson);
    }
    EXPECT_EQ(copilotWorkspaceProject(folder), QString::fromUtf8(GetParam().project));
}

// The label is a short tail of the folder address: what follows projects in the first case, the
// last two parts in the second, only tool in the remote one. Percent signs are not decoded, so
// My%20App stays. An address without a path, a workspace key instead of folder, a value that is no
// string, JSON that is no object or is broken, and an absent file give the empty project.
INSTANTIATE_TEST_SUITE_P(
    Folders, WorkspaceProject,
    ::testing::Values(FolderCase{R"({"folder":"file:///Users/me/projects/acme/web"})", "acme/web"},
                      FolderCase{R"({"folder":"file:///Users/me/My%20App"})", "me/My%20App"},
                      FolderCase{R"({"folder":"vscode-remote://ssh-remote+box/home/me/code/tool"})", "tool"},
                      FolderCase{R"({"folder":"file://"})", ""},
                      FolderCase{R"({"workspace":"file:///a/b.code-workspace"})", ""},
                      FolderCase{R"({"folder":3})", ""}, FolderCase{"[]", ""}, FolderCase{"{", ""},
                      FolderCase{nullptr, ""}));

TEST_F(CopilotDiscovery, ReadsTheSampleWorkspaceJson) {
    workspaceJson(QStringLiteral("w"), sample(QStringLiteral("git-ai-workspace.json")));
    EXPECT_FALSE(copilotWorkspaceProject(root() + QStringLiteral("/w")).isEmpty());
}

TEST_F(CopilotDiscovery, ListsJsonAndJsonlSessionFilesOfEveryWorkspace) {
    workspaceJson(QStringLiteral("w1"), R"({"folder":"file:///Users/me/projects/acme"})");
    const QString json = session(QStringLiteral("w1"), QStringLiteral("s.json"),
                                 sample(QStringLiteral("git-ai-copilot_session_simple.json")));
    const QString jsonl = session(QStringLiteral("w1"), QStringLiteral("s.jsonl"),
                                  sample(QStringLiteral("git-ai-copilot_session_multiline.jsonl")));
    // The suffix is matched with its case, so upper.JSON is passed over like the text file.
    session(QStringLiteral("w1"), QStringLiteral("upper.JSON"), "{}");
    session(QStringLiteral("w1"), QStringLiteral("notes.txt"), "x");
    // A workspace without chatSessions: skipped, and its workspace.json never matters.
    workspaceJson(QStringLiteral("w2"), R"({"folder":"file:///elsewhere/x/y"})");
    // A workspace without workspace.json: the empty project.
    const QString bare = session(QStringLiteral(".hidden"), QStringLiteral("b.json"), "not json");
    // Set after the file is written, as a write would change it. The half second shows that the
    // fraction of the time survives; a double holds .5 exactly.
    test::setModificationTime(json, 1709294400.5);

    const QList<LocalSession> sessions = discoverCopilotSessions(root());
    QStringList paths;
    for (const LocalSession& s : sessions) {
        paths.append(s.path);
        EXPECT_EQ(s.provider, QStringLiteral("copilot"));
        EXPECT_EQ(s.id, copilotStableID(s.path));
        EXPECT_EQ(s.gitBranch, std::nullopt);
        EXPECT_EQ(s.fileSize, QFileInfo(s.path).size());
        EXPECT_EQ(s.project, s.path == bare ? QString() : QStringLiteral("acme"));
        if (s.path == json) {
            EXPECT_DOUBLE_EQ(s.modified.secondsSinceEpoch(), 1709294400.5);
        }
        if (s.path == bare) {
            EXPECT_EQ(s.title, std::nullopt); // listed even though it cannot be read
            EXPECT_EQ(s.turnCount, 0);
        }
    }
    paths.sort();
    QStringList expected{json, jsonl, bare};
    expected.sort();
    EXPECT_EQ(paths, expected);
    EXPECT_NE(copilotStableID(json), copilotStableID(jsonl));
}

TEST_F(CopilotDiscovery, ReadingOnAPoolKeepsTheListingOrderAndTheResults) {
    for (int w = 0; w < 3; ++w) {
        for (int s = 0; s < 6; ++s) {
            // Each prompt carries w * 10 + s, such as 25 for w2/s5.json, which is unique because s
            // stays below 10; a result put in the wrong place would show.
            session(QStringLiteral("w%1").arg(w), QStringLiteral("s%1.json").arg(s),
                    R"({"requests":[{"message":{"text":"Prompt )" + QByteArray::number(w * 10 + s) + R"("}}]})");
        }
    }
    QThreadPool pool;
    pool.setMaxThreadCount(4);
    const QList<LocalSession> sequential = discoverCopilotSessions(root());
    const QList<LocalSession> parallel = discoverCopilotSessions(root(), &pool);
    ASSERT_EQ(sequential.size(), 18);
    ASSERT_EQ(parallel.size(), sequential.size());
    for (qsizetype i = 0; i < sequential.size(); ++i) {
        EXPECT_EQ(parallel[i].path, sequential[i].path);
        EXPECT_EQ(parallel[i].id, sequential[i].id);
        EXPECT_EQ(parallel[i].title, sequential[i].title);
        EXPECT_EQ(parallel[i].turnCount, 1);
        const int workspace = parallel[i].path.section('/', -3, -3).mid(1).toInt();
        const int file = parallel[i].path.section('/', -1).mid(1).chopped(5).toInt();
        EXPECT_EQ(parallel[i].title, QStringLiteral("Prompt %1").arg(workspace * 10 + file));
    }
}

struct SampleCase {
    const char* file;
    // The sample is stored under this name, so its ending here is the one copilotQuickMeta sees.
    const char* sessionName;
    // None means that no title is found, which differs from an empty one.
    std::optional<const char*> title;
    qint64 turns;
};

class CopilotSample : public ::testing::TestWithParam<SampleCase> {};

// Every sample as it is, placed where VS Code keeps sessions. The patch logs are replayed: requests held in
// the first line, requests replaced by a cut ("i") and streamed responses all count as VS Code shows them.
TEST_P(CopilotSample, GivesTheTitleAndTurnsOfTheSession) {
    TempHome home;
    const QString path = home.write(QStringLiteral(".config/Code/User/workspaceStorage/w/chatSessions/") +
                                        QString::fromLatin1(GetParam().sessionName),
                                    sample(QString::fromLatin1(GetParam().file)));
    const CopilotQuickMeta meta = copilotQuickMeta(path);
    if (GetParam().title) {
        EXPECT_EQ(meta.title, QString::fromUtf8(*GetParam().title));
    } else {
        EXPECT_EQ(meta.title, std::nullopt);
    }
    EXPECT_EQ(meta.turns, GetParam().turns);
}

// The golden log has 10 turns here although its conversion gives nine user lines, so the two
// counts are not interchangeable.
INSTANTIATE_TEST_SUITE_P(
    Samples, CopilotSample,
    ::testing::Values(SampleCase{"git-ai-copilot_session_simple.json", "simple.json", "What can you help me with?", 3},
                      SampleCase{"git-ai-copilot_session_multiline.jsonl", "multiline.jsonl",
                                 "Add a joke about 7sadfh32u23gdaWF to jokes.csv", 2},
                      SampleCase{"git-ai-copilot_session_empty_then_patched.jsonl", "patched.jsonl",
                                 "What is the meaning of life?", 1},
                      SampleCase{"copilot-chat-exporter-golden-patchlog.jsonl", "golden.jsonl",
                                 "Summarize how the exporter script parses tool calls.", 10},
                      SampleCase{"git-ai-copilot-chat-transcripts-test-session-abc.jsonl", "events.jsonl", std::nullopt,
                                 0},
                      SampleCase{"git-ai-workspace.json", "workspace-like.json", std::nullopt, 0}));

// One log line that appends a request with an empty answer. The prompt goes in unescaped, so it
// must already be valid inside a JSON string.
QByteArray append(const QByteArray& prompt) {
    return R"({"kind":2,"k":["requests"],"v":[{"message":{"text":")" + prompt + R"("},"response":[]}]})" + "\n";
}

// Two appends of Same count as 2, as repeats are separate turns, while the request with an empty
// text adds none.
TEST_F(CopilotDiscovery, PlainAppendLogsCountEveryPromptInTheHeadRepeatsIncluded) {
    const QByteArray log = R"({"kind":0,"v":{"requests":[]}})"
                           "\n" +
                           append("Same") + append("Same") +
                           R"({"kind":2,"k":["requests"],"v":[{"message":{"text":""}}]})" + "\n";
    EXPECT_EQ(copilotQuickMeta(session(QStringLiteral("w"), QStringLiteral("a.jsonl"), log)),
              (CopilotQuickMeta{QStringLiteral("Same"), 2}));
}

// The empty text in the first line counts for nothing until the kind 1 line sets it by its path:
// requests, 0, message, text. The one request then gives 1 turn.
TEST_F(CopilotDiscovery, ATitlePatchedInLaterCountsOnceItIsSet) {
    const QByteArray log = R"({"kind":0,"v":{"requests":[{"message":{"text":""}}]}})"
                           "\n"
                           R"({"kind":1,"k":["requests",0,"message","text"],"v":"Set later"})"
                           "\n";
    EXPECT_EQ(copilotQuickMeta(session(QStringLiteral("w"), QStringLiteral("a.jsonl"), log)),
              (CopilotQuickMeta{QStringLiteral("Set later"), 1}));
}

TEST_F(CopilotDiscovery, AHeadCutInsideAMultiByteCharacterIsStillRead) {
    // The first line holds the session; a long second line makes the file longer than the head, placed so
    // that byte 32768 falls inside a two-byte character.
    QByteArray log = R"({"kind":0,"v":{"requests":[{"message":{"text":"Grüße aus Köln"}}]}})"
                     "\n";
    log += append("Second");
    const QByteArray filler = R"({"kind":1,"k":["inputState","inputText"],"v":")";
    // The filler brings the log to 32767 bytes, so the first byte of é is the last one in the head
    // and its second byte falls outside.
    log += filler + QByteArray(32767 - log.size() - filler.size(), 'x') + "\xc3\xa9 tail\"}\n";
    ASSERT_EQ(static_cast<unsigned char>(log.at(32767)), 0xc3);
    log += append("Beyond the head");
    // The expected 2 are the request in the first line and Second; the request appended after the
    // long line lies past the head and is not counted.
    EXPECT_EQ(copilotQuickMeta(session(QStringLiteral("w"), QStringLiteral("cut.jsonl"), log)),
              (CopilotQuickMeta{QString::fromUtf8("Grüße aus Köln"), 2}));
}

TEST_F(CopilotDiscovery, AFirstLineLongerThanTheHeadIsReadToItsEnd) {
    // The editor compacts a long log into one kind-0 line; cut at the head it would hold no patch at all.
    const QByteArray answer(40000, 'a');
    QByteArray log = R"({"kind":0,"v":{"requests":[{"message":{"text":"Compacted"},"response":[{"value":")" + answer +
                     R"("}]},{"message":{"text":"Next"}}]}})" + "\n";
    log += append("After the first line");
    ASSERT_GT(log.indexOf('\n'), 32768);
    // Both requests of the first line count, while the one appended after it does not, so the
    // result is 2 and not 3.
    EXPECT_EQ(copilotQuickMeta(session(QStringLiteral("w"), QStringLiteral("long.jsonl"), log)),
              (CopilotQuickMeta{QStringLiteral("Compacted"), 2}));
}

TEST_F(CopilotDiscovery, WholeFileSessionsCountEveryRequestAndTitleTheFirst) {
    auto meta = [&](const QByteArray& requests) {
        return copilotQuickMeta(
            session(QStringLiteral("w"), QStringLiteral("s.json"), R"({"version":3,"requests":[)" + requests + "]}"));
    };
    // The title comes from the first request alone: Second is not used when the first has no
    // message, yet both requests count.
    EXPECT_EQ(meta(R"({"response":[]},{"message":{"text":"Second"}})"), (CopilotQuickMeta{std::nullopt, 2}));
    // An empty first prompt gives an empty title rather than none, and unlike in a line log its
    // request counts.
    EXPECT_EQ(meta(R"({"message":{"text":""}},{"message":{"text":"x"}})"), (CopilotQuickMeta{QString(), 2}));
    EXPECT_EQ(meta(R"({"message":{"text":"A"}},{"message":{"text":"A"}})"), (CopilotQuickMeta{QStringLiteral("A"), 2}));

    // 210 user-perceived characters of two code points each: the title keeps 200 of them whole.
    QByteArray prompt;
    for (int i = 0; i < 210; ++i) {
        prompt += "e\xcc\x81";
    }
    const CopilotQuickMeta accented = meta(R"({"message":{"text":")" + prompt + R"("}})");
    ASSERT_TRUE(accented.title.has_value());
    // These are 200 characters of two UTF-16 units each; a cut at 200 units would keep only 100 of
    // them.
    EXPECT_EQ(accented.title->size(), 400);
    // Content that does not parse and a file that is absent both give no title and 0 turns rather
    // than an error.
    EXPECT_EQ(copilotQuickMeta(session(QStringLiteral("w"), QStringLiteral("broken.json"), "{")),
              (CopilotQuickMeta{std::nullopt, 0}));
    EXPECT_EQ(copilotQuickMeta(m_home.file(QStringLiteral("missing.jsonl"))), (CopilotQuickMeta{std::nullopt, 0}));
}

} // namespace
