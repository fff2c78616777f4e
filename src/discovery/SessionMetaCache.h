#pragma once

#include <QByteArray>
#include <QHash>
#include <QMutex>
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

// The file in the current home folder, as the environment names it now.
QString diskCachePath();

// The whole map, or an empty one when the file is missing, unreadable or damaged in any way.
ScanCache loadDiskCache(const QString& path = diskCachePath());

struct LoadedCache {
    ScanCache cache;
    // True when the file holds exactly `cache` in the form a save would leave it (owner-only), so that
    // saving the same map again would change nothing.
    bool current = false;
};
LoadedCache loadDiskCacheState(const QString& path = diskCachePath());

// Replaces the file with `cache` as a whole: its folder (~/.qx) is created 0700 when missing, and the file is
// written atomically with mode 0600, so a reader never sees half a map. Failures leave the previous file and
// return false.
bool saveDiskCache(const ScanCache& cache, const QString& path = diskCachePath());

// The file's JSON: one object from path to {"mtimeMs", "title"?, "turns"}.
QByteArray encode(const ScanCache& cache);
// None when `bytes` is not such an object; a single bad record fails the whole map.
std::optional<ScanCache> decode(const QByteArray& bytes);
// The same through a whole JSON document, whatever the form of the bytes; `decode` takes this way only for
// files it did not write itself.
std::optional<ScanCache> decodeDocument(const QByteArray& bytes);

} // namespace SessionMetaCache

// Runs cache saves one after the other on a low-priority thread of its own, so overlapping scans never
// interleave their writes and the file ends up holding the map handed over last. A map equal to the one the
// file holds already, or will once the queue has run, is not written again.
class SessionMetaCacheWriter {
public:
    // Writes to `path`, fixed here: a save that runs late still goes to the home its owner was made for, never
    // to whatever home the environment names by then.
    explicit SessionMetaCacheWriter(QString path);
    // Waits for the saves still queued, so that none is lost at exit.
    ~SessionMetaCacheWriter();
    SessionMetaCacheWriter(const SessionMetaCacheWriter&) = delete;
    SessionMetaCacheWriter& operator=(const SessionMetaCacheWriter&) = delete;

    // Tells the writer what the file holds now (as loaded), so that saving the same map is skipped.
    void assumeWritten(ScanCache cache);
    // Queues a save of `cache` unless the file holds it already; returns at once.
    void save(ScanCache cache);
    // Waits until every queued save has run; false when `msecs` passed first (-1 waits for ever).
    bool waitForDone(int msecs = -1);

    const QString& path() const { return m_path; }

private:
    const QString m_path;
    QThreadPool m_queue;
    QMutex m_mutex;
    // The map the file holds once every queued save has run; none when that is not known.
    std::optional<ScanCache> m_written;
};

} // namespace pellix
