/*
 * Checks how a project folder's sessions-index.json becomes a list of sessions and a project
 * label, and which entries or whole files are turned down. Tests first put transcripts into the
 * folder and then pass an index to read() or readRaw(), which writes it and parses it at once.
 * That order matters, because entries are compared with the transcripts on disk. Sessions and
 * label are separate optionals: a readable index can give a label without sessions, while an
 * undecodable one gives neither.
 */
#include "discovery/SessionIndexReader.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/TempHome.h"

using namespace pellix;
using nlohmann::json;
using pellix::test::TempHome;

namespace {

constexpr double kIndexedAt = 1709294400.0; // 2024-03-01 12:00:00 UTC
// Decodes to the label acme, which is what tests expect when the index names no original path.
const QString kFolder = QStringLiteral("-Users-me-projects-acme");

class IndexReader : public ::testing::Test {
protected:
    QString folder() const { return m_home.file(QStringLiteral(".claude/projects/") + kFolder); }

    // A transcript with one titled user line, modified at the indexed time.
    QString transcript(const QString& id,
                       const QByteArray& content = R"({"message":{"role":"user","content":"From the transcript"}})"
                                                   "\n") {
        const QString path = m_home.write(
            QStringLiteral(".claude/projects/") + kFolder + QLatin1Char('/') + id + QStringLiteral(".jsonl"), content);
        test::setModificationTime(path, kIndexedAt);
        return path;
    }

    SessionIndexResult read(const json& index) { return readRaw(QByteArray::fromStdString(index.dump())); }

    // Takes raw bytes so that tests can also supply text that is not valid JSON. Each call
    // overwrites the previous index.
    SessionIndexResult readRaw(const QByteArray& bytes) {
        const QString indexPath =
            m_home.write(QStringLiteral(".claude/projects/") + kFolder + QStringLiteral("/sessions-index.json"), bytes);
        return readSessionIndex(indexPath, folder(), kFolder);
    }

    // Builds an entry that is accepted as long as its transcript exists. Keys in extra replace the
    // defaults one by one; a null there stays in the entry as a JSON null and does not remove the
    // key.
    static json entry(const std::string& id, json extra = json::object()) {
        json e = {{"sessionId", id},
                  {"firstPrompt", "Fix the build"},
                  {"messageCount", 4},
                  {"fileMtime", kIndexedAt * 1000.0},
                  {"gitBranch", "main"}};
        e.update(extra);
        return e;
    }

    // Absent sessions and an empty list look the same here, so tests that care about the
    // difference check the optional itself.
    static QStringList ids(const SessionIndexResult& result) {
        QStringList list;
        for (const auto& s : result.sessions.value_or(QList<LocalSession>{})) {
            list.append(s.id);
        }
        return list;
    }

    TempHome m_home;
};

TEST_F(IndexReader, ProducesTheSessionsTheIndexVouchesFor) {
    // The 123 line breaks hold neither a title nor a turn, so title and count below must come from
    // the index, while the size must come from the file.
    const QString path = transcript(QStringLiteral("a"), QByteArray(123, '\n'));
    const auto result =
        read({{"version", 1}, {"originalPath", "/Users/me/projects/acme/web"}, {"entries", {entry("a")}}});
    ASSERT_EQ(result.resolvedProject, QStringLiteral("acme/web"));
    ASSERT_TRUE(result.sessions.has_value());
    ASSERT_EQ(result.sessions->size(), 1);
    const LocalSession& s = result.sessions->front();
    EXPECT_EQ(s.id, QStringLiteral("a"));
    EXPECT_EQ(s.provider, QStringLiteral("claude"));
    EXPECT_EQ(s.path, path);
    EXPECT_EQ(s.project, QStringLiteral("acme/web"));
    EXPECT_EQ(s.title, QStringLiteral("Fix the build"));
    EXPECT_EQ(s.turnCount, 4);
    EXPECT_EQ(s.fileSize, 123);
    EXPECT_DOUBLE_EQ(s.modified.secondsSinceEpoch(), kIndexedAt);
    EXPECT_EQ(s.gitBranch, QStringLiteral("main"));
}

// An empty original path counts as none. The label is found even when the index has no entries at
// all, in which case sessions stays absent.
TEST_F(IndexReader, LabelsFromTheFolderNameWithoutAnOriginalPath) {
    transcript(QStringLiteral("a"));
    EXPECT_EQ(read({{"entries", {entry("a")}}}).resolvedProject, QStringLiteral("acme"));
    EXPECT_EQ(read({{"originalPath", ""}, {"entries", {entry("a")}}}).resolvedProject, QStringLiteral("acme"));
    const auto noEntries = read({{"originalPath", "/Users/me/projects/acme"}});
    EXPECT_EQ(noEntries.resolvedProject, QStringLiteral("acme"));
    EXPECT_EQ(noEntries.sessions, std::nullopt);
}

TEST_F(IndexReader, AnyUndecodableIndexGivesNeitherSessionsNorLabel) {
    transcript(QStringLiteral("a"));
    // Decoding is all or nothing: a single entry without a session id, or a field of the wrong
    // type, spoils the whole file. A count of 1.5 is refused just like the text "4".
    for (const QByteArray& bad :
         {QByteArray("{not json"), QByteArray("[]"), QByteArray(R"({"entries":[{"firstPrompt":"x"}]})"),
          QByteArray(R"({"entries":[{"sessionId":"a","messageCount":"4"}]})"),
          QByteArray(R"({"entries":[{"sessionId":"a","messageCount":1.5}]})"),
          QByteArray(R"({"version":"1","entries":[]})"), QByteArray(R"({"entries":[{"sessionId":"a","created":3}]})"),
          QByteArray(R"({"entries":[{"sessionId":null}]})"), QByteArray(R"({"entries":[5]})")}) {
        const auto result = readRaw(bad);
        EXPECT_EQ(result.sessions, std::nullopt) << bad.toStdString();
        EXPECT_EQ(result.resolvedProject, std::nullopt) << bad.toStdString();
    }
    EXPECT_EQ(readSessionIndex(folder() + QStringLiteral("/absent.json"), folder(), kFolder).resolvedProject,
              std::nullopt);
}

// A null message count reads as 0 turns, and the entry is still listed because it has a title.
TEST_F(IndexReader, NullOptionalsCountAsAbsent) {
    transcript(QStringLiteral("a"));
    const auto result = read(
        {{"originalPath", nullptr}, {"entries", {entry("a", {{"gitBranch", nullptr}, {"messageCount", nullptr}})}}});
    ASSERT_EQ(ids(result), QStringList{QStringLiteral("a")});
    EXPECT_EQ(result.sessions->front().gitBranch, std::nullopt);
    EXPECT_EQ(result.sessions->front().turnCount, 0);
}

// The indexed time may differ from the file's by up to 1000 ms either way, limits included; at
// 1001 ms the entry is dropped. An entry without a time has nothing to compare and stays, "gone"
// has no transcript, and the survivors keep the order of the index.
TEST_F(IndexReader, DropsSidechainsMissingTranscriptsAndStaleEntries) {
    for (const char* id : {"side", "notside", "plus1000", "minus1000", "plus1001", "minus1001", "nomtime"}) {
        transcript(QString::fromLatin1(id));
    }
    const double ms = kIndexedAt * 1000.0;
    const auto result =
        read({{"entries",
               {entry("side", {{"isSidechain", true}}), entry("notside", {{"isSidechain", false}}), entry("gone"),
                entry("plus1000", {{"fileMtime", ms + 1000}}), entry("minus1000", {{"fileMtime", ms - 1000}}),
                entry("plus1001", {{"fileMtime", ms + 1001}}), entry("minus1001", {{"fileMtime", ms - 1001}}),
                entry("nomtime", {{"fileMtime", nullptr}})}}});
    EXPECT_EQ(ids(result), (QStringList{QStringLiteral("notside"), QStringLiteral("plus1000"),
                                        QStringLiteral("minus1000"), QStringLiteral("nomtime")}));
}

TEST_F(IndexReader, RefusesSessionIdsThatAreNotPlainFileNames) {
    // A file outside the project folder that a crafted id would otherwise reach.
    const QString outside = m_home.write(QStringLiteral(".claude/projects/secret.jsonl"),
                                         R"({"message":{"role":"user","content":"secret"}})"
                                         "\n");
    // With the indexed time on it, the outside file would pass the staleness check, so its absence
    // from the result is down to the check of the name.
    test::setModificationTime(outside, kIndexedAt);
    transcript(QStringLiteral("ok"));
    const auto result =
        read({{"entries", {entry("../secret"), entry(".."), entry(""), entry("a/../../secret"), entry("ok")}}});
    EXPECT_EQ(ids(result), QStringList{QStringLiteral("ok")});
    // A lone NUL character is not a plain file name either, though it is neither empty nor
    // contains a slash.
    EXPECT_FALSE(isPlainFileName(QString(QChar(u'\0'))));
    EXPECT_TRUE(isPlainFileName(QStringLiteral("c2fc3a3f-66d5-4c87-9f78-1a31dd719471")));
}

TEST_F(IndexReader, TitlesComeFromTheFirstPromptOrElseTheTranscript) {
    transcript(QStringLiteral("tagged"));
    transcript(QStringLiteral("long"));
    transcript(QStringLiteral("fallback"));
    transcript(QStringLiteral("empty"), QByteArray());
    transcript(QStringLiteral("emptycounted"), QByteArray());
    transcript(QStringLiteral("noprompt"));
    // A prompt loses its tagged parts and surrounding blanks, and 150 characters are cut to 100.
    // When nothing is left, the transcript supplies the title. "empty" has neither a title nor a
    // turn and is dropped, whereas "emptycounted" is kept for its two turns.
    const auto result = read({{"entries",
                               {entry("tagged", {{"firstPrompt", "<note>x</note>  Fix the build"}}),
                                entry("long", {{"firstPrompt", std::string(150, 'p')}}),
                                entry("fallback", {{"firstPrompt", "<a>x</a> \n <b></b>"}, {"messageCount", 0}}),
                                entry("empty", {{"firstPrompt", "<a>x</a>"}, {"messageCount", 0}}),
                                entry("emptycounted", {{"firstPrompt", " "}, {"messageCount", 2}}),
                                entry("noprompt", {{"firstPrompt", nullptr}, {"messageCount", nullptr}})}}});
    ASSERT_EQ(ids(result), (QStringList{QStringLiteral("tagged"), QStringLiteral("long"), QStringLiteral("fallback"),
                                        QStringLiteral("emptycounted"), QStringLiteral("noprompt")}));
    const auto& s = *result.sessions;
    EXPECT_EQ(s[0].title, QStringLiteral("Fix the build"));
    EXPECT_EQ(s[1].title, QString(100, QLatin1Char('p')));
    EXPECT_EQ(s[2].title, QStringLiteral("From the transcript"));
    EXPECT_EQ(s[2].turnCount, 0); // the index's count, never the transcript's
    EXPECT_EQ(s[3].title, std::nullopt);
    EXPECT_EQ(s[3].turnCount, 2);
    EXPECT_EQ(s[4].title, QStringLiteral("From the transcript"));
}

// The transcript for "gone" was never written. With no entry left, sessions is absent rather than
// an empty list, but the label from the original path is still delivered.
TEST_F(IndexReader, AllEntriesDroppedLeavesOnlyTheLabel) {
    const auto result = read({{"originalPath", "/Users/me/work/tool"}, {"entries", {entry("gone")}}});
    EXPECT_EQ(result.sessions, std::nullopt);
    EXPECT_EQ(result.resolvedProject, QStringLiteral("work/tool"));
}

TEST_F(IndexReader, ReadsTheSampleIndexFiles) {
    const QString samples = test::samplesDir() + QStringLiteral("/claude-code-sessions-index/");
    auto readSample = [&](const char* name) {
        QFile file(samples + QString::fromLatin1(name));
        // An ASSERT would not compile here, as it returns without a value and this lambda has to
        // return a result.
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return readRaw(file.readAll());
    };
    const auto empty = readSample("claudeless-v2.1.29-empty-entries.sessions-index.json");
    EXPECT_EQ(empty.sessions, std::nullopt);
    EXPECT_EQ(empty.resolvedProject, QStringLiteral("workspace"));
    // The placeholder "<MTIME>" is a string where a number belongs: the whole file is unreadable.
    EXPECT_EQ(readSample("claudeless-v2.1.12-normalized.sessions-index.json").resolvedProject, std::nullopt);

    // These times have to agree with those in the sample index to within a second, or the entries
    // would be dropped as stale.
    test::setModificationTime(transcript(QStringLiteral("sess-simple")), 1736942421.0);
    test::setModificationTime(transcript(QStringLiteral("sess-tool")), 1736946013.5);
    const auto full = readSample("cchat-full-keys.sessions-index.json");
    EXPECT_EQ(full.resolvedProject, QStringLiteral("test"));
    ASSERT_EQ(ids(full), (QStringList{QStringLiteral("sess-simple"), QStringLiteral("sess-tool")}));
    EXPECT_EQ(full.sessions->at(1).title, QStringLiteral("List the files"));
    EXPECT_EQ(full.sessions->at(1).turnCount, 10);
    // An empty branch name in the index is kept as an empty string, unlike a null one, which
    // becomes absent.
    EXPECT_EQ(full.sessions->at(1).gitBranch, QString());
}

} // namespace
