/*
 * Runs complete scans over a temporary home folder and checks which sessions are listed, in what
 * order, what reaches the cache file and when signals fire. Tests write transcripts with fixed
 * modification times, plus index, cache or settings files where needed, then create the discovery,
 * scan, and look sessions up in the resulting list. The settings have to be on disk before the
 * ConfigService that reads them is built. Cache writes are queued and can outlast the scan, so
 * tests wait for them before they look at the file.
 */
#include "discovery/SessionDiscovery.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QThreadPool>
#include <QTimer>
#include <cstdio>
#include <functional>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>

#include "discovery/SessionMetaCache.h"
#include "settings/ConfigService.h"
#include "support/EventLoop.h"
#include "support/TempHome.h"

using namespace pellix;
using nlohmann::json;
using pellix::test::TempHome;

namespace {

// A whole number of seconds, so that kTime * 1000 is exact in milliseconds and tests can step away
// from it by a known amount.
constexpr double kTime = 1709294400.0; // 2024-03-01 12:00:00 UTC

// The text goes into the JSON unescaped, so it must not contain quotes, backslashes or control
// characters. One such line gives a transcript its title and one turn.
QByteArray userLine(const QByteArray& text) {
    return R"({"type":"user","message":{"role":"user","content":")" + text + "\"}}\n";
}

// Adds one turn but no title, because its content is empty.
const QByteArray kAssistantLine = R"({"type":"assistant","message":{"role":"assistant","content":[]}})"
                                  "\n";

class Discovery : public ::testing::Test {
protected:
    // A scan's worker may still hold the discovery's state, cache writer and all, for a moment after the scan
    // has finished and the discovery has gone; that state waits for its queued cache writes when it goes, and
    // the home is handed back only after that.
    void TearDown() override { EXPECT_TRUE(QThreadPool::globalInstance()->waitForDone(10000)); }

    QString projects() const { return m_home.file(QStringLiteral(".claude/projects")); }

    // The time is set after the write, which would otherwise leave the current time on the file.
    // Calling this again with the same id rewrites the transcript, and with an unchanged time the
    // rewrite can be seen in the content alone.
    QString transcript(const QString& folder, const QString& id, const QByteArray& content, double time = kTime) {
        const QString path = m_home.write(QStringLiteral(".claude/projects/%1/%2.jsonl").arg(folder, id), content);
        test::setModificationTime(path, time);
        return path;
    }

    // The index keeps the time of its writing; a test that depends on that time sets it
    // afterwards.
    void index(const QString& folder, const json& index) {
        m_home.write(QStringLiteral(".claude/projects/%1/sessions-index.json").arg(folder),
                     QByteArray::fromStdString(index.dump()));
    }

    // Writes both switches at once, replacing earlier settings. Tests call it before they build
    // the ConfigService that is to see them.
    void providers(bool claude, bool copilot) {
        m_home.write(QStringLiteral(".qx/config.toml"), QStringLiteral("[providers]\nclaude = %1\ncopilot = %2\n")
                                                            .arg(claude ? "true" : "false", copilot ? "true" : "false")
                                                            .toUtf8());
    }

    // Runs one scan and waits for its completion in milliseconds.
    static void scanAndWait(SessionDiscovery& discovery) { ASSERT_TRUE(test::scanAndWait(discovery)); }

    static QStringList ids(const QList<SessionItem>& items) {
        QStringList result;
        for (const SessionItem& item : items) {
            result.append(item.id);
        }
        return result;
    }

    // Looks up by the bare transcript id, without the "claude:" prefix that list items carry. The
    // reference points into the given list and lasts no longer than it does. An unknown id throws,
    // which fails the test without dereferencing an empty optional.
    static const LocalSession& local(const QList<SessionItem>& items, const QString& id) {
        for (const SessionItem& item : items) {
            if (item.local && item.local->id == id) {
                return *item.local;
            }
        }
        throw std::runtime_error("no local session " + id.toStdString());
    }

    TempHome m_home;
};

// One folder mixes the ways a session can be found: "a" agrees with its index entry, "b" has no
// entry, "stale" has an entry with another time, and "upper" has an extension in capitals that
// keeps it off the list.
TEST_F(Discovery, TakesIndexedSessionsFromTheIndexAndReadsOnlyTheOthers) {
    const QString folder = QStringLiteral("-Users-me-projects-acme");
    // This text would show up as the title if the scan opened the file in spite of its valid index
    // entry.
    transcript(folder, QStringLiteral("a"), userLine("never read") + kAssistantLine);
    const QString b = transcript(folder, QStringLiteral("b"), userLine("Second session") + kAssistantLine);
    transcript(folder, QStringLiteral("stale"), userLine("Changed since indexing"));
    transcript(folder, QStringLiteral("upper"), userLine("x")); // renamed below
    QFile::rename(projects() + QStringLiteral("/%1/upper.jsonl").arg(folder),
                  projects() + QStringLiteral("/%1/upper.JSONL").arg(folder));
    // A braced list of pairs that start with a string becomes a JSON object and other lists become
    // arrays, so the extra brace level around the entries is what makes them an array. The entry
    // for "stale" lies 5000 ms before the file's time, too far off to be believed.
    index(folder, {{"originalPath", "/Users/me/projects/acme/web"},
                   {"entries",
                    {{{"sessionId", "a"},
                      {"firstPrompt", "From the index"},
                      {"messageCount", 9},
                      {"fileMtime", kTime * 1000},
                      {"gitBranch", "main"}},
                     {{"sessionId", "stale"}, {"firstPrompt", "Indexed"}, {"fileMtime", kTime * 1000 - 5000}}}}});
    const QString other = QStringLiteral("-opt-tool");
    // The extra line holding just a carriage return counts as no turn: one user line and two
    // assistant lines make three.
    transcript(other, QStringLiteral("c"), userLine("Third") + "\r\n" + kAssistantLine + kAssistantLine);
    // A plain file among the project folders must not disturb the scan.
    m_home.write(QStringLiteral(".claude/projects/stray-file"), "not a folder");

    ConfigService config;
    SessionDiscovery discovery(config);
    int changed = 0;
    QObject::connect(&discovery, &SessionDiscovery::sessionsChanged, [&] { ++changed; });
    scanAndWait(discovery);
    EXPECT_EQ(changed, 1);

    const auto& items = discovery.sessions();
    QStringList got = ids(items);
    // Folders come in listing order; within the first folder the index comes first.
    const qsizetype aPos = got.indexOf(QStringLiteral("claude:a"));
    EXPECT_LT(aPos, got.indexOf(QStringLiteral("claude:b")));
    EXPECT_LT(aPos, got.indexOf(QStringLiteral("claude:stale")));
    // Sorted because the order of folders, and of the transcripts read within one, depends on the
    // file system; the order that is promised was checked above.
    got.sort();
    EXPECT_EQ(got, (QStringList{"claude:a", "claude:b", "claude:c", "claude:stale"}));

    const LocalSession& a = local(items, QStringLiteral("a"));
    EXPECT_EQ(a.title, QStringLiteral("From the index"));
    EXPECT_EQ(a.turnCount, 9);
    EXPECT_EQ(a.project, QStringLiteral("acme/web"));
    EXPECT_EQ(a.gitBranch, QStringLiteral("main"));
    const LocalSession& sb = local(items, QStringLiteral("b"));
    EXPECT_EQ(sb.title, QStringLiteral("Second session"));
    EXPECT_EQ(sb.turnCount, 2);
    EXPECT_EQ(sb.project, QStringLiteral("acme/web")); // the index's label serves every transcript of the folder
    EXPECT_EQ(sb.path, b);
    EXPECT_EQ(sb.gitBranch, std::nullopt);
    EXPECT_EQ(sb.fileSize, QFileInfo(b).size());
    EXPECT_DOUBLE_EQ(sb.modified.secondsSinceEpoch(), kTime);
    EXPECT_EQ(local(items, QStringLiteral("stale")).title, QStringLiteral("Changed since indexing"));
    const LocalSession& c = local(items, QStringLiteral("c"));
    EXPECT_EQ(c.project, QStringLiteral("opt-tool")); // no index, no probe result: decoded name
    EXPECT_EQ(c.title, QStringLiteral("Third"));
    EXPECT_EQ(c.turnCount, 3);

    // Only transcripts outside the index enter the cache.
    ASSERT_TRUE(discovery.waitForCacheWrites(5000));
    const ScanCache cache = SessionMetaCache::loadDiskCache();
    QStringList cached = cache.keys();
    cached.sort();
    EXPECT_EQ(cached,
              (QStringList{b, projects() + "/" + folder + "/stale.jsonl", projects() + "/" + other + "/c.jsonl"}));
    // The cached time is in whole milliseconds, and the turn count of 2 comes from one user and
    // one assistant line.
    EXPECT_EQ(cache.value(b),
              (CachedScanResult{static_cast<qint64>(kTime * 1000), QStringLiteral("Second session"), 2}));
}

TEST_F(Discovery, UsesTheCacheWhileTheModificationTimeStaysToTheMillisecond) {
    const QString folder = QStringLiteral("-opt-tool");
    const QString path = transcript(folder, QStringLiteral("s"), userLine("Original"));
    // The time lies 0.4 ms after kTime, which is still the same whole millisecond as in the cache
    // entry below. The differing texts "On disk" and "Cached" tell which source answered.
    const QString seeded = transcript(folder, QStringLiteral("seeded"), userLine("On disk"), kTime + 0.0004);
    // A cache file from an earlier run answers for "seeded" (same millisecond) without a read.
    SessionMetaCache::saveDiskCache({{seeded, {static_cast<qint64>(kTime * 1000), QStringLiteral("Cached"), 5}}});

    ConfigService config;
    SessionDiscovery discovery(config);
    scanAndWait(discovery);
    EXPECT_EQ(local(discovery.sessions(), QStringLiteral("seeded")).title, QStringLiteral("Cached"));
    EXPECT_EQ(local(discovery.sessions(), QStringLiteral("seeded")).turnCount, 5);
    EXPECT_EQ(local(discovery.sessions(), QStringLiteral("s")).title, QStringLiteral("Original"));

    // Rewritten with its old modification time: still a hit, the old title stays.
    transcript(folder, QStringLiteral("s"), userLine("Rewritten"), kTime);
    scanAndWait(discovery);
    EXPECT_EQ(local(discovery.sessions(), QStringLiteral("s")).title, QStringLiteral("Original"));

    // One millisecond later: a miss; read again and the entry replaced.
    test::setModificationTime(path, kTime + 0.001);
    scanAndWait(discovery);
    EXPECT_EQ(local(discovery.sessions(), QStringLiteral("s")).title, QStringLiteral("Rewritten"));
    ASSERT_TRUE(discovery.waitForCacheWrites(5000));
    EXPECT_EQ(SessionMetaCache::loadDiskCache().value(path).title, QStringLiteral("Rewritten"));
    // The entry has to carry the new time, 1709294400001 ms, or the next scan would miss again and
    // reread the file.
    EXPECT_EQ(SessionMetaCache::loadDiskCache().value(path).mtimeMs, static_cast<qint64>(kTime * 1000) + 1);
}

// Every transcript has its own title, so a result that parallel reading attached to the wrong file
// would show up in the comparison by id.
TEST_F(Discovery, ReadsLargeFoldersInParallelAndHidesEmptyTranscriptsButCachesThem) {
    const QString folder = QStringLiteral("-opt-big");
    QStringList expected;
    for (int i = 0; i < 23; ++i) {
        const QString id = QStringLiteral("s%1").arg(i);
        transcript(folder, id, userLine("Session " + QByteArray::number(i)) + kAssistantLine);
        expected.append(QStringLiteral("claude:") + id);
    }
    // A summary line gives neither a title nor a turn, so there is nothing to list.
    const QString empty = transcript(folder, QStringLiteral("empty"), "{\"type\":\"summary\"}\n");

    ConfigService config;
    SessionDiscovery discovery(config);
    scanAndWait(discovery);
    QStringList got = ids(discovery.sessions());
    got.sort();
    expected.sort();
    EXPECT_EQ(got, expected);
    for (int i = 0; i < 23; ++i) {
        EXPECT_EQ(local(discovery.sessions(), QStringLiteral("s%1").arg(i)).title, QStringLiteral("Session %1").arg(i));
    }
    ASSERT_TRUE(discovery.waitForCacheWrites(5000));
    const ScanCache cache = SessionMetaCache::loadDiskCache();
    // The 23 listed sessions plus the hidden one. Caching the empty result spares later scans from
    // reading that file again.
    EXPECT_EQ(cache.size(), 24);
    EXPECT_EQ(cache.value(empty), (CachedScanResult{static_cast<qint64>(kTime * 1000), std::nullopt, 0}));
}

TEST_F(Discovery, ManySmallFoldersAreReadTogetherAndKeepTheirOrder) {
    // Folders of one to three unanswered transcripts, each below the size that a folder alone would read in
    // parallel, and one indexed session per folder.
    ConfigService config;
    QStringList folders;
    for (int f = 0; f < 12; ++f) {
        const QString folder = QStringLiteral("-opt-p%1").arg(f);
        folders.append(folder);
        transcript(folder, QStringLiteral("i%1").arg(f), userLine("x"));
        index(folder, {{"entries",
                        {{{"sessionId", QStringLiteral("i%1").arg(f).toStdString()},
                          {"firstPrompt", "Indexed"},
                          {"fileMtime", kTime * 1000}}}}});
        // f % 3 runs through 0, 1 and 2, which gives the folders one, two or three transcripts
        // besides the indexed one.
        for (int t = 0; t <= f % 3; ++t) {
            transcript(folder, QStringLiteral("p%1-%2").arg(f).arg(t), userLine("Read " + QByteArray::number(f)));
        }
    }
    SessionDiscovery discovery(config);
    scanAndWait(discovery);

    // Folder by folder, in listing order; within each, the indexed session first.
    const QStringList listed = QDir(projects()).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Unsorted);
    QString previousFolder;
    qsizetype folderIndex = -1;
    qsizetype read = 0;
    for (const SessionItem& item : discovery.sessions()) {
        ASSERT_TRUE(item.local.has_value());
        // The second component from the end is the project folder: .../-opt-p3/p3-0.jsonl gives
        // -opt-p3.
        const QString folder = item.local->path.section(QLatin1Char('/'), -2, -2);
        // A change of folder must move forward in the listing. A folder that turned up again later
        // would fail here as well, so this also proves that the sessions of a folder stay
        // together.
        if (folder != previousFolder) {
            EXPECT_GT(listed.indexOf(folder), folderIndex) << folder.toStdString();
            folderIndex = listed.indexOf(folder);
            previousFolder = folder;
            EXPECT_TRUE(item.local->id.startsWith(u'i')) << item.local->id.toStdString();
            continue;
        }
        // mid(6) cuts off "-opt-p", so -opt-p11 leaves 11. A title with another number would mean
        // that results were mixed up between folders.
        EXPECT_EQ(item.local->title, QStringLiteral("Read %1").arg(folder.mid(6)));
        EXPECT_EQ(item.local->project, QStringLiteral("opt-p%1").arg(folder.mid(6)));
        ++read;
    }
    // Twelve folders split evenly over the three sizes: 4 + 8 + 12 = 24 transcripts read.
    EXPECT_EQ(read, 4 * 1 + 4 * 2 + 4 * 3);
}

TEST_F(Discovery, WarmScansRereadOnlyIndexFilesThatChanged) {
    const QString folder = QStringLiteral("-opt-tool");
    transcript(folder, QStringLiteral("a"), userLine("x"));
    const auto indexWithPrompt = [&](const char* prompt) {
        index(folder, {{"entries", {{{"sessionId", "a"}, {"firstPrompt", prompt}, {"fileMtime", kTime * 1000}}}}});
        return projects() + QStringLiteral("/%1/sessions-index.json").arg(folder);
    };
    const QString indexPath = indexWithPrompt("First");
    // A fixed time for the index makes the later changes differ from it in exactly the way each
    // one describes.
    test::setModificationTime(indexPath, kTime);
    ConfigService config;
    SessionDiscovery discovery(config);
    int changed = 0;
    QObject::connect(&discovery, &SessionDiscovery::sessionsChanged, [&] { ++changed; });
    scanAndWait(discovery);
    EXPECT_EQ(local(discovery.sessions(), QStringLiteral("a")).title, QStringLiteral("First"));

    // One step of the sequence: a label for failure messages, the change to make on disk, and the
    // title the next scan has to show.
    struct Change {
        const char* what;
        std::function<void()> apply;
        const char* title;
    };
    // The steps build on each other: each starts from the files the previous one left and runs
    // against the same discovery, so that its memory of the index is what gets tested. In the
    // third step the index stays as it was, yet its entry goes stale because the transcript is now
    // 5 seconds newer; the title then comes from the transcript, and stays so when nothing
    // changes.
    const Change changes[] = {
        {"changed in place, same size, new time",
         [&] {
             // "First" and "Secnd" have the same length, so the size cannot give the change away
             // and the modification time has to.
             QFile file(indexPath);
             ASSERT_TRUE(file.open(QIODevice::ReadWrite));
             const QByteArray bytes = file.readAll().replace("First", "Secnd");
             file.seek(0);
             file.write(bytes);
             // Closing flushes the buffered bytes. It has to come before the time is set, as a
             // later write would stamp the file anew.
             file.close();
             test::setModificationTime(indexPath, kTime + 1);
         },
         "Secnd"},
        {"replaced by a file of the same size and time",
         [&] {
             // Again a prompt of five letters, and below the same time as the index now has. Size
             // and modification time both agree with the old file, so the replacement must be
             // noticed by something else.
             const json entries = {{{"sessionId", "a"}, {"firstPrompt", "Third"}, {"fileMtime", kTime * 1000}}};
             const QString fresh = m_home.write(QStringLiteral("fresh.json"),
                                                QByteArray::fromStdString(json{{"entries", entries}}.dump()));
             test::setModificationTime(fresh, kTime + 1);
             // The POSIX call replaces an existing target in one step, whereas QFile::rename
             // refuses when the target exists.
             ASSERT_EQ(::rename(QFile::encodeName(fresh).constData(), QFile::encodeName(indexPath).constData()), 0);
         },
         "Third"},
        {"its transcript touched beyond the indexed time",
         [&] { test::setModificationTime(projects() + QStringLiteral("/%1/a.jsonl").arg(folder), kTime + 5); }, "x"},
        {"nothing", [] {}, "x"},
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.what);
        change.apply();
        const int before = changed;
        scanAndWait(discovery);
        EXPECT_EQ(local(discovery.sessions(), QStringLiteral("a")).title, QString::fromUtf8(change.title));
        EXPECT_EQ(changed, before + 1); // every scan publishes once, an unchanged list too
    }
}

TEST_F(Discovery, TheCacheFileIsRewrittenOnlyWhenAnEntryChanged) {
    const QString folder = QStringLiteral("-opt-tool");
    const QString path = transcript(folder, QStringLiteral("s"), userLine("Original"));
    // Identifies one particular write of the cache file. The inode changes when a new file takes
    // the old one's place, and the time in nanoseconds changes when the file is written in place.
    // The sum, around 1.7e18, fits into 64 bits.
    const auto fileId = [] {
        struct stat info {};
        ::stat(QFile::encodeName(SessionMetaCache::diskCachePath()).constData(), &info);
        return std::pair(info.st_ino, info.st_mtim.tv_nsec + info.st_mtim.tv_sec * 1'000'000'000LL);
    };
    ConfigService config;
    {
        // The inner scope ends the first discovery before the file is looked at, so the next one
        // begins with nothing but what is on disk.
        SessionDiscovery discovery(config);
        scanAndWait(discovery);
        ASSERT_TRUE(discovery.waitForCacheWrites(5000));
    }
    const auto written = fileId();

    // A new process with the file as it left it: neither its scans nor a later one rewrite it.
    SessionDiscovery discovery(config);
    // Both scans find each transcript unchanged, so there is no entry to replace and no reason to
    // write.
    scanAndWait(discovery);
    scanAndWait(discovery);
    ASSERT_TRUE(discovery.waitForCacheWrites(5000));
    EXPECT_EQ(fileId(), written);

    // The later time turns the cached entry into a miss; the new text alone would go unnoticed.
    transcript(folder, QStringLiteral("s"), userLine("Rewritten"), kTime + 1);
    scanAndWait(discovery);
    ASSERT_TRUE(discovery.waitForCacheWrites(5000));
    EXPECT_NE(fileId(), written);
    EXPECT_EQ(SessionMetaCache::loadDiskCache().value(path).title, QStringLiteral("Rewritten"));
}

// Starts a second scan while the first is still under way. Both have to finish and run their
// callbacks, but the list may be published just once, by the newer scan.
TEST_F(Discovery, AnOvertakenScanPublishesNothingButStillWritesItsCache) {
    transcript(QStringLiteral("-opt-tool"), QStringLiteral("s"), userLine("Title"));
    ConfigService config;
    SessionDiscovery discovery(config);
    int changed = 0;
    int finished = 0;
    QObject::connect(&discovery, &SessionDiscovery::sessionsChanged, [&] { ++changed; });
    QObject::connect(&discovery, &SessionDiscovery::scanFinished, [&] { ++finished; });
    QEventLoop loop;
    // Minus one means that the first scan's callback has not run yet; afterwards it holds the
    // number of publications seen at that moment.
    int firstSawChanges = -1;
    discovery.scan([&] {
        firstSawChanges = changed;
        if (finished >= 1) {
            loop.quit();
        }
    });
    scanAndWait(discovery); // the newer scan, started before the first one could publish
    // The first callback may already have run while the newer scan was awaited, in which case
    // entering the loop would wait for nothing. Otherwise the callback ends the loop, and the
    // timer turns a callback that never comes into a failed check after ten seconds instead of a
    // hang.
    if (firstSawChanges < 0) {
        QTimer::singleShot(10000, &loop, &QEventLoop::quit);
        loop.exec();
    }
    EXPECT_EQ(finished, 2);
    EXPECT_EQ(changed, 1); // only the newer scan published
    EXPECT_GE(firstSawChanges, 0);
    EXPECT_EQ(ids(discovery.sessions()), QStringList{QStringLiteral("claude:s")});
    ASSERT_TRUE(discovery.waitForCacheWrites(5000));
    EXPECT_EQ(SessionMetaCache::loadDiskCache().size(), 1);
}

// The switches govern the reading of local sessions, not the items the service reports: r1 is
// listed although its provider is off.
TEST_F(Discovery, ProviderSwitchesOffLeaveOnlyServiceItemsAndStillWriteTheCache) {
    providers(false, false);
    const QString path = transcript(QStringLiteral("-opt-tool"), QStringLiteral("s"), userLine("Title"));
    // The entry's time of 1 ms does not match the transcript, so a scan that read the file would
    // replace the title "Old". Its survival shows that the transcript was left alone and that
    // entries of a provider that is off are not discarded.
    SessionMetaCache::saveDiskCache({{path, {1, QStringLiteral("Old"), 1}}});
    ::chmod(QFile::encodeName(SessionMetaCache::diskCachePath()).constData(), 0644);
    ConfigService config;
    ASSERT_FALSE(config.isProviderEnabled(QStringLiteral("claude")));
    SessionDiscovery discovery(config);
    RemoteSession remote;
    remote.sessionID = QStringLiteral("r1");
    remote.provider = QStringLiteral("claude");
    discovery.updateRemote({remote});
    scanAndWait(discovery);
    EXPECT_EQ(ids(discovery.sessions()), QStringList{QStringLiteral("claude:r1")});
    ASSERT_TRUE(discovery.waitForCacheWrites(5000));
    EXPECT_EQ(SessionMetaCache::loadDiskCache().value(path).title, QStringLiteral("Old"));
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(SessionMetaCache::diskCachePath()).constData(), &info), 0);
    // The mode was loosened to 0644 before the scan, so 0600 shows that the file was really
    // written again, readable and writable by its owner alone. The mask removes the file type bits
    // from the mode.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(Discovery, RematchesEveryNewServiceListWithoutRescanning) {
    transcript(QStringLiteral("-opt-tool"), QStringLiteral("a"), userLine("A"));
    transcript(QStringLiteral("-opt-tool"), QStringLiteral("b"), userLine("B"));
    ConfigService config;
    SessionDiscovery discovery(config);
    auto remote = [](const char* id, const char* title) {
        RemoteSession r;
        r.sessionID = QString::fromLatin1(id);
        r.provider = QString(); // an empty provider counts as "claude"
        r.title = QString::fromLatin1(title);
        return r;
    };
    // Without a scan there are no local sessions to match, so both service sessions stand on their
    // own.
    discovery.updateRemote({remote("a", "A on service"), remote("only", "service only")});
    EXPECT_EQ(ids(discovery.sessions()), (QStringList{"claude:a", "claude:only"})); // before any scan

    scanAndWait(discovery);
    QStringList got = ids(discovery.sessions());
    // The session "a" exists on both sides and appears once, which leaves three items. Those known
    // to the service alone follow the local ones.
    EXPECT_EQ(got.last(), QStringLiteral("claude:only"));
    EXPECT_EQ(got.size(), 3);

    int changed = 0;
    QObject::connect(&discovery, &SessionDiscovery::sessionsChanged, [&] { ++changed; });
    // Deleting the file shows that the next update works from the sessions already found: a fresh
    // look at the disk would lose "b".
    QFile::remove(projects() + QStringLiteral("/-opt-tool/b.jsonl")); // no rescan: b stays
    // The new list replaces the old one completely. "a" loses its service half, "b" gains one,
    // "only" disappears and "new" is appended, which again makes three items.
    discovery.updateRemote({remote("b", "B on service"), remote("new", "new")});
    EXPECT_EQ(changed, 1);
    const auto& items = discovery.sessions();
    ASSERT_EQ(items.size(), 3);
    EXPECT_EQ(items.last().id, QStringLiteral("claude:new"));
    for (const SessionItem& item : items) {
        if (item.id == QStringLiteral("claude:a")) {
            EXPECT_FALSE(item.remote.has_value());
        }
        if (item.id == QStringLiteral("claude:b")) {
            ASSERT_TRUE(item.remote.has_value());
            EXPECT_EQ(item.remote->title, QStringLiteral("B on service"));
        }
    }
}

TEST_F(Discovery, ListsEverySampleTranscript) {
    const QDir samples(test::samplesDir() + QStringLiteral("/claude-code-jsonl"));
    for (const QString& name : samples.entryList({QStringLiteral("*.jsonl")}, QDir::Files)) {
        QFile source(samples.filePath(name));
        ASSERT_TRUE(source.open(QIODevice::ReadOnly));
        // chopped(6) removes ".jsonl" to get the session id. In the folder name, code is a marker,
        // so each session gets the label samples.
        transcript(QStringLiteral("-Users-me-code-samples"), name.chopped(6), source.readAll());
    }
    ConfigService config;
    SessionDiscovery discovery(config);
    scanAndWait(discovery);
    // The subagent file holds only sidechain lines: no title, no turns, not listed.
    EXPECT_EQ(discovery.sessions().size(), samples.entryList({QStringLiteral("*.jsonl")}, QDir::Files).size() - 1);
    for (const SessionItem& item : discovery.sessions()) {
        EXPECT_TRUE(item.local->title.has_value()) << item.id.toStdString();
        EXPECT_EQ(item.local->project, QStringLiteral("samples"));
    }
}

// The files on disk stay while the switches change from block to block. Each block builds its own
// ConfigService and discovery, so it sees the settings written just before it and inherits no list
// from the previous one.
TEST_F(Discovery, ListsCopilotSessionsAfterClaudeCodeOnesAndHonoursEachSwitch) {
    const QString copilot = m_home.write(QStringLiteral(".config/Code/User/workspaceStorage/w/chatSessions/s.jsonl"),
                                         R"({"kind":0,"v":{"requests":[{"message":{"text":"Copilot prompt"}}]}})"
                                         "\n");
    m_home.write(QStringLiteral(".config/Code/User/workspaceStorage/w/workspace.json"),
                 R"({"folder":"file:///home/me/projects/site"})");
    // An unreadable Copilot session is listed by the reader but has nothing to show.
    m_home.write(QStringLiteral(".config/Code/User/workspaceStorage/w/chatSessions/empty.json"), "{}");
    {
        // No ~/.claude/projects: only the Copilot record.
        ConfigService config;
        SessionDiscovery discovery(config);
        scanAndWait(discovery);
        // The workspace holds two session files, but the empty one must not be counted.
        ASSERT_EQ(discovery.sessions().size(), 1);
        const LocalSession& s = *discovery.sessions().front().local;
        EXPECT_EQ(discovery.sessions().front().id, QStringLiteral("copilot:") + s.id);
        EXPECT_TRUE(s.id.startsWith(QStringLiteral("cp-")));
        EXPECT_EQ(s.path, copilot);
        // The label comes from the folder named in workspace.json, where projects is the marker
        // and site follows it.
        EXPECT_EQ(s.project, QStringLiteral("site"));
        EXPECT_EQ(s.title, QStringLiteral("Copilot prompt"));
    }
    transcript(QStringLiteral("-opt-tool"), QStringLiteral("c"), userLine("Claude"));
    {
        ConfigService config;
        SessionDiscovery discovery(config);
        scanAndWait(discovery);
        ASSERT_EQ(discovery.sessions().size(), 2);
        EXPECT_EQ(discovery.sessions().front().id, QStringLiteral("claude:c"));
        EXPECT_EQ(discovery.sessions().back().local->provider, QStringLiteral("copilot"));
    }
    // With Copilot switched off its session file is still there, yet only the Claude Code session
    // remains; the last block checks the reverse.
    providers(true, false);
    {
        ConfigService config;
        SessionDiscovery discovery(config);
        scanAndWait(discovery);
        EXPECT_EQ(ids(discovery.sessions()), QStringList{QStringLiteral("claude:c")});
    }
    providers(false, true);
    {
        ConfigService config;
        SessionDiscovery discovery(config);
        scanAndWait(discovery);
        ASSERT_EQ(discovery.sessions().size(), 1);
        EXPECT_EQ(discovery.sessions().front().local->provider, QStringLiteral("copilot"));
    }
}

} // namespace
