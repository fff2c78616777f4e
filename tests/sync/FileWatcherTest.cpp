#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "sync/EventLoop.h"
#include "sync/FileWatcher.h"

using namespace std::chrono_literals;

namespace pellix {
namespace {

constexpr auto kDebounce = 80ms;

class FileWatcherTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_root.isValid());
        m_a = m_root.path() + "/a";
        m_b = m_root.path() + "/b";
        QDir().mkpath(m_a + "/sub");
        QDir().mkpath(m_b);
        touch(m_a + "/existing.jsonl");
        touch(m_a + "/sub/inner.jsonl");
    }

    static void touch(const QString& path, const QByteArray& content = "x\n") {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Append));
        file.write(content);
    }

    // Lets every event arrive and every debounce run out, then returns the reports.
    QStringList settle() {
        test::spinFor(kDebounce * 4);
        return m_reports;
    }

    QTemporaryDir m_root;
    QString m_a;
    QString m_b;
    QStringList m_reports;
    FileWatcher m_watcher{kDebounce, [this](const QString& directory) { m_reports.append(directory); }};
};

TEST_F(FileWatcherTest, CreateRenameAndDeleteOfEntriesEachReportTheFolderOnce) {
    m_watcher.watch({m_a});
    const std::vector<std::function<void()>> changes = {
        [&] { touch(m_a + "/new.jsonl"); },
        [&] { QFile::rename(m_a + "/new.jsonl", m_a + "/renamed.jsonl"); },
        [&] { QFile::remove(m_a + "/renamed.jsonl"); },
        [&] { QDir(m_a).mkdir("project"); },
    };
    for (const auto& change : changes) {
        m_reports.clear();
        change();
        EXPECT_EQ(settle(), QStringList{m_a});
    }
}

TEST_F(FileWatcherTest, ReportComesOnlyAfterTheQuietInterval) {
    m_watcher.watch({m_a});
    touch(m_a + "/new.jsonl");
    test::spinFor(kDebounce / 4);
    EXPECT_TRUE(m_reports.isEmpty());
    ASSERT_TRUE(test::spinUntil([&] { return !m_reports.isEmpty(); }));
    EXPECT_EQ(m_reports, QStringList{m_a});
}

TEST_F(FileWatcherTest, BurstOfEventsGivesOneReport) {
    m_watcher.watch({m_a});
    for (int i = 0; i < 10; ++i) {
        touch(m_a + QStringLiteral("/burst-%1.jsonl").arg(i));
    }
    EXPECT_EQ(settle(), QStringList{m_a});
}

TEST_F(FileWatcherTest, SubFoldersAndContentOfExistingFilesAreNotWatched) {
    m_watcher.watch({m_a});
    touch(m_a + "/sub/inner.jsonl", "more\n");
    touch(m_a + "/sub/another.jsonl");
    QDir(m_a + "/sub").mkdir("deeper");
    touch(m_a + "/existing.jsonl", "appended\n");
    EXPECT_TRUE(settle().isEmpty());
}

TEST_F(FileWatcherTest, EachFolderIsDebouncedOnItsOwn) {
    m_watcher.watch({m_a, m_b});
    touch(m_a + "/one");
    touch(m_b + "/two");
    touch(m_a + "/three");
    QStringList reports = settle();
    reports.sort();
    EXPECT_EQ(reports, (QStringList{m_a, m_b}));
}

TEST_F(FileWatcherTest, MissingFoldersAreSkippedAndTheOthersWatched) {
    const QString missing = m_root.path() + "/missing";
    m_watcher.watch({missing, m_b});
    EXPECT_EQ(m_watcher.watchedDirectories(), QStringList{m_b});
    QDir().mkpath(missing);
    touch(missing + "/late");
    EXPECT_TRUE(settle().isEmpty());
    touch(m_b + "/entry");
    EXPECT_EQ(settle(), QStringList{m_b});
}

TEST_F(FileWatcherTest, DeletedFolderReportsOnceAndIsNotWatchedWhenCreatedAgain) {
    m_watcher.watch({m_a});
    ASSERT_TRUE(QDir(m_a).removeRecursively());
    EXPECT_EQ(settle(), QStringList{m_a});
    EXPECT_TRUE(m_watcher.watchedDirectories().isEmpty());
    m_reports.clear();
    QDir().mkpath(m_a);
    touch(m_a + "/again");
    EXPECT_TRUE(settle().isEmpty());
}

TEST_F(FileWatcherTest, StopDropsPendingReportsAndWatchReplacesEarlierFolders) {
    m_watcher.watch({m_a});
    touch(m_a + "/pending");
    test::spinFor(kDebounce / 4);
    m_watcher.stop();
    EXPECT_TRUE(settle().isEmpty());
    EXPECT_TRUE(m_watcher.watchedDirectories().isEmpty());

    m_watcher.watch({m_a});
    m_watcher.watch({m_b});
    touch(m_a + "/ignored");
    touch(m_b + "/seen");
    EXPECT_EQ(settle(), QStringList{m_b});
}

} // namespace
} // namespace pellix
