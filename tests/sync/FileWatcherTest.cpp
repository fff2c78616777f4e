/*
 * Checks on real temporary folders which changes a FileWatcher reports and how its debounce merges
 * them. The fixture builds two folders, and the watcher's callback appends each reported path to
 * m_reports. A test calls watch, changes the disk, then lets settle or quiet run the waiting time
 * before it compares the reports. Tests that check several steps clear m_reports in between, since
 * the list otherwise keeps growing.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include "support/EventLoop.h"
#include "sync/FileWatcher.h"

using namespace std::chrono_literals;

namespace pellix {
namespace {

// The waiting times below are multiples of this: settle allows 360 ms for surplus reports, and
// quiet waits 480 ms.
constexpr auto kDebounce = 120ms;

class FileWatcherTest : public ::testing::Test {
protected:
    // The entries are made before any test calls watch, so later writes to them are content
    // changes and not new entries.
    void SetUp() override {
        ASSERT_TRUE(m_root.isValid());
        m_a = m_root.path() + "/a";
        m_b = m_root.path() + "/b";
        QDir().mkpath(m_a + "/sub");
        QDir().mkpath(m_b);
        touch(m_a + "/existing.jsonl");
        touch(m_a + "/sub/inner.jsonl");
    }

    // Append mode creates a missing file but only adds content to one that exists; the tests rely
    // on both.
    static void touch(const QString& path, const QByteArray& content = "x\n") {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Append));
        file.write(content);
    }

    // Waits for `count` reports, then a while longer for any that should not come, and returns them all.
    QStringList settle(int count = 1) {
        // The result is not checked: if too few reports come, the caller's comparison fails on the
        // list returned.
        test::spinUntil([&] { return m_reports.size() >= count; });
        test::spinFor(kDebounce * 3);
        return m_reports;
    }

    // For checks that nothing is reported: several debounce intervals pass.
    QStringList quiet() {
        test::spinFor(kDebounce * 4);
        return m_reports;
    }

    QTemporaryDir m_root;
    QString m_a;
    QString m_b;
    QStringList m_reports;
    // Declared last and so destroyed first, while the report list its callback writes to and the
    // temporary folder still exist.
    FileWatcher m_watcher{kDebounce, [this](const QString& directory) { m_reports.append(directory); }};
};

TEST_F(FileWatcherTest, CreateRenameAndDeleteOfEntriesEachReportTheFolderOnce) {
    m_watcher.watch({m_a});
    // The order matters: the rename needs the file made before it, and the removal needs the
    // renamed one.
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
    QElapsedTimer sinceChange;
    // Started before the change, so the measured time cannot come out shorter than the interval
    // the watcher waited.
    sinceChange.start();
    touch(m_a + "/new.jsonl");
    ASSERT_TRUE(test::spinUntil([&] { return !m_reports.isEmpty(); }));
    EXPECT_GE(sinceChange.elapsed(), kDebounce.count());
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
    EXPECT_TRUE(quiet().isEmpty());
}

TEST_F(FileWatcherTest, EachFolderIsDebouncedOnItsOwn) {
    m_watcher.watch({m_a, m_b});
    touch(m_a + "/one");
    touch(m_b + "/two");
    touch(m_a + "/three");
    QStringList reports = settle(2);
    // Sorted because the order between folders is not part of the check; the second change in the
    // first folder may delay its report.
    reports.sort();
    EXPECT_EQ(reports, (QStringList{m_a, m_b}));
}

TEST_F(FileWatcherTest, MissingFoldersAreSkippedAndTheOthersWatched) {
    const QString missing = m_root.path() + "/missing";
    m_watcher.watch({missing, m_b});
    EXPECT_EQ(m_watcher.watchedDirectories(), QStringList{m_b});
    // Creating the folder afterwards does not bring it under watch, as the list is settled when
    // watch is called.
    QDir().mkpath(missing);
    touch(missing + "/late");
    EXPECT_TRUE(quiet().isEmpty());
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
    EXPECT_TRUE(quiet().isEmpty());
}

TEST_F(FileWatcherTest, StopDropsPendingReportsAndWatchReplacesEarlierFolders) {
    // A long quiet interval, so the event has surely been read and its report is pending when stop() runs.
    QStringList slowReports;
    FileWatcher slow(400ms, [&](const QString& directory) { slowReports.append(directory); });
    slow.watch({m_a});
    touch(m_a + "/pending");
    test::spinFor(50ms);
    slow.stop();
    // Twice the 400 ms interval, so a report that outlived stop() would show up here.
    test::spinFor(800ms);
    EXPECT_TRUE(slowReports.isEmpty());
    EXPECT_TRUE(slow.watchedDirectories().isEmpty());

    m_watcher.watch({m_a});
    // The second call takes the first folder off the list, so only the change in the second one is
    // reported.
    m_watcher.watch({m_b});
    touch(m_a + "/ignored");
    touch(m_b + "/seen");
    EXPECT_EQ(settle(), QStringList{m_b});
}

} // namespace
} // namespace pellix
