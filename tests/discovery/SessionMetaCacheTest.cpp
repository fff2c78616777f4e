/*
 * Checks the cache of session scan results on disk, a JSON object that maps each file path to a
 * modification time, an optional title and a turn count. The tests cover the round trip and its
 * file modes, decoding that takes the whole document or none of it, the agreement of the quick
 * compact reader with the general one, and the queued writer. Tests that touch the disk create a
 * TempHome first, because diskCachePath() leads into the home in force when it is called.
 */
#include "discovery/SessionMetaCache.h"

#include "discovery/CompactCacheReader.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <limits>
#include <nlohmann/json.hpp>
#include <sys/stat.h>

#include "support/TempHome.h"

using namespace pellix;
using pellix::test::TempHome;

namespace {

// The permission bits as the operating system holds them.
int modeOf(const QString& path) {
    struct stat info {};
    // The mask keeps the permission and special bits and drops the file type. A failed stat gives
    // -1, which equals no expected mode, so a missing file fails the comparison.
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? static_cast<int>(info.st_mode & 07777) : -1;
}

TEST(SessionMetaCache, RoundTripsThroughTheFileAndCreatesAPrivateFolderAndFile) {
    TempHome home;
    EXPECT_TRUE(SessionMetaCache::loadDiskCache().isEmpty()); // no file
    ScanCache cache;
    // The title holds a non-ASCII letter, a slash and quotes to exercise escaping. The second
    // entry has a negative time and no title.
    cache.insert(home.file(QStringLiteral("a.jsonl")), {1709294400123, QString::fromUtf8("T\u00eftle / \"q\""), 7});
    cache.insert(home.file(QStringLiteral("b.jsonl")), {-5, std::nullopt, 0});
    SessionMetaCache::saveDiskCache(cache);

    const QString path = SessionMetaCache::diskCachePath();
    EXPECT_EQ(path, home.file(QStringLiteral(".qx/session-meta-cache.json")));
    EXPECT_EQ(modeOf(path), 0600);
    EXPECT_EQ(modeOf(home.file(QStringLiteral(".qx"))), 0700);
    EXPECT_EQ(SessionMetaCache::loadDiskCache(), cache);

    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    EXPECT_FALSE(bytes.contains('\n')); // compact
    // JSON lets a slash be written bare or escaped. The paths and the title contain slashes, and
    // they must come out bare.
    EXPECT_FALSE(bytes.contains("\\/"));
    const auto json = nlohmann::json::parse(bytes.toStdString());
    // A missing title is left out of the record altogether, not written as null.
    EXPECT_FALSE(json.at(home.file(QStringLiteral("b.jsonl")).toStdString()).contains("title"));
}

TEST(SessionMetaCache, OverwritesAWiderExistingFileWithMode0600) {
    TempHome home;
    const QString path = home.write(QStringLiteral(".qx/session-meta-cache.json"), "{}");
    // The file starts as 0604, so a save that merely kept the mode of the existing file would fail
    // the check below.
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther);
    SessionMetaCache::saveDiskCache({{QStringLiteral("/x.jsonl"), {1, QStringLiteral("t"), 2}}});
    EXPECT_EQ(modeOf(path), 0600);
}

TEST(SessionMetaCache, DecodesOptionalTitlesAndDropsUnknownKeys) {
    // A title that is absent and one that is null both decode to no title. 5.0 counts as the whole
    // number 5, and the unknown key is dropped, so encoding the result does not bring it back.
    const auto cache = SessionMetaCache::decode(
        R"({"/a":{"mtimeMs":1,"turns":2},"/b":{"mtimeMs":3,"title":null,"turns":4,"extra":[1]},)"
        R"("/c":{"mtimeMs":5.0,"title":"t","turns":6}})");
    ASSERT_TRUE(cache.has_value());
    EXPECT_EQ(cache->value(QStringLiteral("/a")), (CachedScanResult{1, std::nullopt, 2}));
    EXPECT_EQ(cache->value(QStringLiteral("/b")), (CachedScanResult{3, std::nullopt, 4}));
    EXPECT_EQ(cache->value(QStringLiteral("/c")), (CachedScanResult{5, QStringLiteral("t"), 6}));
    EXPECT_FALSE(SessionMetaCache::encode(*cache).contains("extra"));
}

TEST(SessionMetaCache, AnyBadRecordEmptiesTheWholeCache) {
    // The first text pairs a good record with one whose turns is a string, and the good one must
    // not survive. 1.5 is refused although 5.0 is accepted above, because it is not a whole
    // number.
    for (const char* bad : {R"({"/a":{"mtimeMs":1,"turns":2},"/b":{"mtimeMs":1,"turns":"2"}})", R"({"/a":{"turns":2}})",
                            R"({"/a":{"mtimeMs":1}})", R"({"/a":{"mtimeMs":1.5,"turns":2}})",
                            R"({"/a":{"mtimeMs":1,"turns":2,"title":3}})", R"({"/a":[]})", "[]", "", "{",
                            R"({"/a":{"mtimeMs":1,"turns":2})"}) {
        EXPECT_EQ(SessionMetaCache::decode(bad), std::nullopt) << bad;
    }
    // An empty object is a valid cache without entries, which is not the same as a failed decode.
    EXPECT_EQ(SessionMetaCache::decode("{}"), ScanCache{});

    TempHome home;
    // loadDiskCache() has no failure value: a document that does not decode loads as an empty
    // cache, just as a missing file does.
    home.write(QStringLiteral(".qx/session-meta-cache.json"), R"({"/a":{"mtimeMs":1,"turns":2},"/b":{}})");
    EXPECT_TRUE(SessionMetaCache::loadDiskCache().isEmpty());
}

// The quick reader of the program's own form either gives exactly what the general reader gives or steps
// aside for it; what `encode` writes always takes the quick way.
TEST(SessionMetaCache, CompactReaderAgreesWithTheGeneralReader) {
    ScanCache written;
    // These entries press the edges of the written form: escapes, control characters, a character
    // beyond 16 bits, a non-ASCII path, and the smallest and largest 64-bit times.
    written.insert(QStringLiteral("/p/a.jsonl"),
                   {1709294400123, QString::fromUtf8("T\u00eftle \"q\" \\ / \t\n caf\u00e9 \U0001F600"), 7});
    written.insert(QStringLiteral("/p/\u00e9.jsonl"), {std::numeric_limits<qint64>::min(), std::nullopt, 0});
    written.insert(QStringLiteral("/p/c.jsonl"), {std::numeric_limits<qint64>::max(), QString(), -3});
    EXPECT_EQ(readCompactCache(SessionMetaCache::encode(written)), written);
    EXPECT_EQ(SessionMetaCache::decode(SessionMetaCache::encode(written)), written);

    // The texts vary blanks, key order, commas, number forms, repeated keys, escapes and raw
    // bytes. They carry no expected result, because the general reader's answer is the reference
    // for each of them.
    const QByteArray cases[] = {
        "{}",
        "",
        "[]",
        " {}",
        "{} ",
        R"({"/a":{"mtimeMs":1,"turns":2}})",
        R"({"/a":{"turns":2,"mtimeMs":-0}})",
        R"({"/a": {"mtimeMs":1,"turns":2}})",
        R"({"/a":{"mtimeMs":1,"turns":2,}})",
        R"({"/a":{"mtimeMs":01,"turns":2}})",
        R"({"/a":{"mtimeMs":1e3,"turns":2}})",
        R"({"/a":{"mtimeMs":2.0,"turns":2}})",
        R"({"/a":{"mtimeMs":9223372036854775807,"turns":-9223372036854775808}})",
        R"({"/a":{"mtimeMs":9223372036854775808,"turns":2}})",
        R"({"/a":{"mtimeMs":-9223372036854775809,"turns":2}})",
        R"({"/a":{"mtimeMs":1,"turns":2},"/a":{"mtimeMs":3,"turns":4}})",
        R"({"/a":{"mtimeMs":1,"turns":"x"},"/a":{"mtimeMs":3,"turns":4}})",
        R"({"/a":{"mtimeMs":1,"turns":"x","turns":2}})",
        R"({"/a":{"mtimeMs":1,"turns":2,"title":null}})",
        R"({"/a":{"mtimeMs":1,"turns":2,"title":"\u00e9\ud83d\ude00"}})",
        R"({"/a":{"mtimeMs":1,"turns":2,"title":"\ud800"}})",
        R"({"/a":{"mtimeMs":1,"turns":2,"title":"\/\b\f\r"}})",
        R"({"/a":{"mtimeMs":1,"turns":2,"title":"\x"}})",
        R"({"":{"mtimeMs":null,"turns":2}})",
        R"({"/a":{"mtimeMs":1,"turns":2,"extra":{"x":[1]}}})",
        "{\"/a\":{\"mtimeMs\":1,\"turns\":2,\"title\":\"tab\there\"}}",
        "{\"/\xc3\xa9\":{\"mtimeMs\":1,\"turns\":2}}",
        "{\"/\xc0\x80\":{\"mtimeMs\":1,\"turns\":2}}",
        "{\"/\xed\xa0\x80\":{\"mtimeMs\":1,\"turns\":2}}",
        "{\"/\xf4\x90\x80\x80\":{\"mtimeMs\":1,\"turns\":2}}",
        "{\"/\xf0\x9f\x98\x80\":{\"mtimeMs\":1,\"turns\":2}}",
        "{\"/\xe2\x82\":{\"mtimeMs\":1,\"turns\":2}}",
    };
    for (const QByteArray& bytes : cases) {
        const std::optional<ScanCache> general = SessionMetaCache::decodeDocument(bytes);
        // The quick reader may decline a text that the general one accepts, so only an answer it
        // does give is compared. An answer for a text the general reader refuses fails here.
        if (const std::optional<ScanCache> compact = readCompactCache(bytes)) {
            EXPECT_EQ(compact, general) << bytes.toStdString();
        }
        EXPECT_EQ(SessionMetaCache::decode(bytes), general) << bytes.toStdString();
    }
    // The loop also passes when the quick reader steps aside, so this pins down that the short
    // escapes do not make it do so.
    EXPECT_TRUE(readCompactCache(R"({"/a":{"mtimeMs":1,"turns":2,"title":"\/\b\f\r"}})").has_value());
}

TEST(SessionMetaCacheWriter, WritesQueuedMapsInOrderSoTheLastOneStays) {
    TempHome home;
    SessionMetaCacheWriter writer(SessionMetaCache::diskCachePath());
    for (int i = 0; i < 20; ++i) {
        ScanCache cache;
        // Round i stores i + 1 entries whose turns are all i. The last map therefore has 20
        // entries with turns 19, and an earlier map left on disk would show up in both numbers.
        for (int j = 0; j <= i; ++j) {
            cache.insert(QStringLiteral("/t/%1.jsonl").arg(j), {j, std::nullopt, i});
        }
        writer.save(cache);
    }
    // save() only queues the map, so the file may be read once the writer reports that it is done.
    ASSERT_TRUE(writer.waitForDone(5000));
    const ScanCache loaded = SessionMetaCache::loadDiskCache();
    EXPECT_EQ(loaded.size(), 20);
    EXPECT_EQ(loaded.value(QStringLiteral("/t/0.jsonl")).turns, 19);
    // Hidden files are counted too, so a leftover temporary file would be noticed even if its name
    // began with a dot.
    EXPECT_TRUE(QDir(home.file(QStringLiteral(".qx"))).entryList(QDir::Files | QDir::Hidden).size() == 1);
}

TEST(SessionMetaCacheWriter, WritesIntoTheHomeItWasMadeForWhateverHomeTheEnvironmentNamesLater) {
    TempHome home;
    // The path is worked out here, while the outer home is in force. The inner TempHome then
    // changes where a new call to diskCachePath() would lead.
    SessionMetaCacheWriter writer(SessionMetaCache::diskCachePath());
    const ScanCache cache{{QStringLiteral("/t/a.jsonl"), {1, QStringLiteral("a"), 2}}};
    {
        TempHome later; // as when the owner's home has been handed back before the queue runs
        writer.save(cache);
        ASSERT_TRUE(writer.waitForDone(5000));
        EXPECT_FALSE(QFileInfo::exists(later.file(QStringLiteral(".qx"))));
    }
    EXPECT_EQ(SessionMetaCache::loadDiskCache(home.file(QStringLiteral(".qx/session-meta-cache.json"))), cache);
}

} // namespace
