#include "discovery/CopilotSessionDiscovery.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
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
    session(QStringLiteral("w1"), QStringLiteral("upper.JSON"), "{}");
    session(QStringLiteral("w1"), QStringLiteral("notes.txt"), "x");
    // A workspace without chatSessions: skipped, and its workspace.json never matters.
    workspaceJson(QStringLiteral("w2"), R"({"folder":"file:///elsewhere/x/y"})");
    // A workspace without workspace.json: the empty project.
    const QString bare = session(QStringLiteral(".hidden"), QStringLiteral("b.json"), "not json");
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

} // namespace
