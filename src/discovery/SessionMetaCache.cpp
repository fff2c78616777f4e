#include "discovery/SessionMetaCache.h"

#include <QFile>
#include <nlohmann/json.hpp>

#include "common/AtomicFile.h"
#include "common/HomePaths.h"
#include "records/DecodeError.h"
#include "records/JsonFields.h"

namespace pellix {

namespace SessionMetaCache {

QString diskCachePath() {
    // Not memoised: the home folder is read from the environment, which tests point elsewhere.
    return HomePaths::qxFile(QStringLiteral("session-meta-cache.json"));
}

ScanCache loadDiskCache() {
    QFile file(diskCachePath());
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        return {};
    }
    return decode(bytes).value_or(ScanCache{});
}

void saveDiskCache(const ScanCache& cache) {
    const QByteArray bytes = encode(cache);
    // A folder that cannot be made is no reason not to try the write itself.
    HomePaths::ensureQxDir();
    AtomicFile::replace(diskCachePath(), bytes, AtomicFile::ownerOnly);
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

SessionMetaCacheWriter::SessionMetaCacheWriter() {
    m_queue.setMaxThreadCount(1);
    m_queue.setThreadPriority(QThread::LowPriority);
}

SessionMetaCacheWriter::~SessionMetaCacheWriter() {
    m_queue.waitForDone();
}

void SessionMetaCacheWriter::save(ScanCache cache) {
    m_queue.start([cache = std::move(cache)] { SessionMetaCache::saveDiskCache(cache); });
}

bool SessionMetaCacheWriter::waitForDone(int msecs) {
    return m_queue.waitForDone(msecs);
}

} // namespace pellix
