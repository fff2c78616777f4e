#include "discovery/SessionMetaCache.h"

#include <QFile>
#include <QFileInfo>
#include <nlohmann/json.hpp>
#include <sys/stat.h>

#include "common/AtomicFile.h"
#include "common/HomePaths.h"
#include "common/RegularFileReader.h"
#include "discovery/CompactCacheReader.h"
#include "records/DecodeError.h"
#include "records/JsonFields.h"

namespace pellix {

namespace SessionMetaCache {

namespace {

// A record takes a few hundred bytes, so this holds hundreds of thousands of sessions; a larger file is not
// one this program wrote and is not worth the memory.
constexpr qint64 kDiskCacheLimit = qint64(128) << 20;

} // namespace

QString diskCachePath() {
    // Not memoised: the home folder is read from the environment, which tests point elsewhere.
    return HomePaths::qxFile(QStringLiteral("session-meta-cache.json"));
}

ScanCache loadDiskCache(const QString& path) {
    return loadDiskCacheState(path).cache;
}

LoadedCache loadDiskCacheState(const QString& path) {
    // Something other than a regular file there (a FIFO would hold up the start), or one beyond the limit,
    // counts as no cache.
    const RegularFileReader::Result file = RegularFileReader::read(path, kDiskCacheLimit);
    if (!file.ok()) {
        return {};
    }
    std::optional<ScanCache> cache = decode(file.bytes);
    if (!cache) {
        return {};
    }
    // A file that others may read is rewritten at the next save even when its map has not changed.
    return {std::move(*cache), file.permissions == AtomicFile::ownerOnly};
}

bool saveDiskCache(const ScanCache& cache, const QString& path) {
    const QByteArray bytes = encode(cache);
    // Only the folder itself, owner-only as whoever makes ~/.qx makes it: a home folder that has gone is not
    // made anew. A folder that cannot be made is no reason not to try the write itself.
    ::mkdir(QFile::encodeName(QFileInfo(path).path()).constData(), 0700);
    return !AtomicFile::replace(path, bytes, AtomicFile::ownerOnly).has_value();
}

QByteArray encode(const ScanCache& cache) {
    nlohmann::json object = nlohmann::json::object();
    for (auto it = cache.cbegin(); it != cache.cend(); ++it) {
        nlohmann::json record = {{"mtimeMs", it.value().mtimeMs}, {"turns", it.value().turns}};
        if (it.value().title) {
            record["title"] = it.value().title->toStdString();
        }
        object[it.key().toStdString()] = std::move(record);
    }
    return QByteArray::fromStdString(object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

std::optional<ScanCache> decode(const QByteArray& bytes) {
    if (std::optional<ScanCache> cache = readCompactCache(bytes)) {
        return cache;
    }
    return decodeDocument(bytes);
}

std::optional<ScanCache> decodeDocument(const QByteArray& bytes) {
    const nlohmann::json json = nlohmann::json::parse(bytes.begin(), bytes.end(), nullptr, false);
    if (!json.is_object()) {
        return std::nullopt;
    }
    ScanCache cache;
    cache.reserve(static_cast<qsizetype>(json.size()));
    try {
        for (auto it = json.begin(); it != json.end(); ++it) {
            const nlohmann::json& record = json_fields::object(it.value(), "cache record");
            cache.insert(QString::fromStdString(it.key()), CachedScanResult{json_fields::requiredInt(record, "mtimeMs"),
                                                                            json_fields::optionalText(record, "title"),
                                                                            json_fields::requiredInt(record, "turns")});
        }
    } catch (const DecodeError&) {
        return std::nullopt;
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
    return cache;
}

} // namespace SessionMetaCache

SessionMetaCacheWriter::SessionMetaCacheWriter(QString path) : m_path(std::move(path)) {
    m_queue.setMaxThreadCount(1);
    m_queue.setThreadPriority(QThread::LowPriority);
}

SessionMetaCacheWriter::~SessionMetaCacheWriter() {
    m_queue.waitForDone();
}

void SessionMetaCacheWriter::assumeWritten(ScanCache cache) {
    QMutexLocker lock(&m_mutex);
    m_written = std::move(cache);
}

void SessionMetaCacheWriter::save(ScanCache cache) {
    {
        QMutexLocker lock(&m_mutex);
        // Mostly the very map the last save wrote, shared, so this costs nothing.
        if (m_written == cache) {
            return;
        }
        m_written = cache;
    }
    m_queue.start([this, cache = std::move(cache)] {
        if (!SessionMetaCache::saveDiskCache(cache, m_path)) {
            // The file is not known to hold the map: the next save of it must try again.
            QMutexLocker lock(&m_mutex);
            if (m_written == cache) {
                m_written.reset();
            }
        }
    });
}

bool SessionMetaCacheWriter::waitForDone(int msecs) {
    return m_queue.waitForDone(msecs);
}

} // namespace pellix
