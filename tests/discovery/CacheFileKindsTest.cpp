#include "discovery/CopilotSessionDiscovery.h"
#include "discovery/SessionIndexReader.h"
#include "discovery/SessionMetaCache.h"
#include "discovery/TranscriptSlugIndex.h"
#include "support/Deadline.h"
#include "support/TempHome.h"

#include <QFile>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace pellix;
using namespace std::chrono_literals;

// The files read whole at start (the caches, and the index files the scans read) must not hold it up (a FIFO blocks
// open() until a writer comes) nor fill the memory (a device never ends): anything but a regular file reads as no
// cache, at once.
TEST(CacheFileKinds, CachesTranscriptsAndIndexFilesThatAreNoRegularFilesReadAsNothingAtOnce) {
    const struct {
        const char* name;
        std::function<void(const test::TempHome&, const QString& path)> make;
    } cases[] = {
        {"a FIFO", [](const test::TempHome&,
                      const QString& path) { ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0); }},
        {"a link to /dev/zero",
         [](const test::TempHome&, const QString& path) { ASSERT_TRUE(QFile::link("/dev/zero", path)); }},
        {"a folder", [](const test::TempHome& h, const QString& path) { h.mkdir(path.mid(h.path().size() + 1)); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempHome home;
        home.mkdir(QStringLiteral(".qx"));
        const QString cachePath = SessionMetaCache::diskCachePath();
        const QString transcript = home.file(QStringLiteral("session.jsonl"));
        c.make(home, cachePath);
        c.make(home, transcript);

        SessionMetaCache::LoadedCache loaded{ScanCache{{QStringLiteral("x"), {}}}, true};
        EXPECT_TRUE(test::endsWithin(
            1s, [&] { loaded = SessionMetaCache::loadDiskCacheState(); }, test::freeingFifoReader(cachePath)));
        EXPECT_TRUE(loaded.cache.isEmpty());
        EXPECT_FALSE(loaded.current);

        TranscriptSlugIndex index;
        TranscriptSlugIndex::Slugs slugs{"stale"};
        EXPECT_TRUE(test::endsWithin(
            1s, [&] { slugs = index.slugsOf(transcript, fs::FileStamp{}); }, test::freeingFifoReader(transcript)));
        EXPECT_TRUE(slugs.empty());
        EXPECT_EQ(index.size(), 0) << "a file that could not be read is not remembered";

        // What the assistant tools keep beside their sessions is read by every scan in the same way.
        const QString sessionsIndex = home.file(QStringLiteral("sessions-index.json"));
        const QString workspace = home.mkdir(QStringLiteral("workspace"));
        c.make(home, sessionsIndex);
        c.make(home, workspace + QStringLiteral("/workspace.json"));
        std::optional<QString> prompt = QStringLiteral("stale");
        EXPECT_TRUE(test::endsWithin(
            1s, [&] { prompt = indexedFirstPrompt(sessionsIndex, QStringLiteral("s1")); },
            test::freeingFifoReader(sessionsIndex)));
        EXPECT_FALSE(prompt);
        QString project = QStringLiteral("stale");
        EXPECT_TRUE(test::endsWithin(
            1s, [&] { project = copilotWorkspaceProject(workspace); },
            test::freeingFifoReader(workspace + QStringLiteral("/workspace.json"))));
        EXPECT_TRUE(project.isEmpty());
    }
}
