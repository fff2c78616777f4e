#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QThreadPool>
#include <optional>

namespace pellix {

// The quick-scan result of one transcript outside the index, valid while the transcript's modification
// time in milliseconds stays `mtimeMs`.
struct CachedScanResult {
    qint64 mtimeMs = 0;
    std::optional<QString> title;
    qint64 turns = 0;

    bool operator==(const CachedScanResult&) const = default;
};

// Keyed by the transcript's full path.
using ScanCache = QHash<QString, CachedScanResult>;

// ~/.qx/session-meta-cache.json: quick-scan results kept between runs.
namespace SessionMetaCache {

QString diskCachePath();

// The whole map, or an empty one when the file is missing, unreadable or damaged in any way.
ScanCache loadDiskCache();

// Replaces the file with `cache` as a whole: ~/.qx is created 0700 when missing, and the file is written
// atomically with mode 0600, so a reader never sees half a map. Failures leave the previous file.
void saveDiskCache(const ScanCache& cache);

// The file's JSON: one object from path to {"mtimeMs", "title"?, "turns"}.
QByteArray encode(const ScanCache& cache);
// None when `bytes` is not such an object; a single bad record fails the whole map.
std::optional<ScanCache> decode(const QByteArray& bytes);

} // namespace SessionMetaCache

// Runs cache saves one after the other on a low-priority thread of its own, so overlapping scans never
// interleave their writes and the file ends up holding the map handed over last.
class SessionMetaCacheWriter {
public:
    SessionMetaCacheWriter();
    // Waits for the saves still queued, so that none is lost at exit.
    ~SessionMetaCacheWriter();
    SessionMetaCacheWriter(const SessionMetaCacheWriter&) = delete;
    SessionMetaCacheWriter& operator=(const SessionMetaCacheWriter&) = delete;

    // Queues a save of `cache` and returns at once.
    void save(ScanCache cache);
    // Waits until every queued save has run; false when `msecs` passed first (-1 waits for ever).
    bool waitForDone(int msecs = -1);

private:
    QThreadPool m_queue;
};

} // namespace pellix
