#pragma once

#include <QHash>
#include <QMutex>
#include <QSet>
#include <QString>
#include <optional>
#include <utility>

#include "discovery/FileSystem.h"

namespace pellix {

// What was read from files, kept by path with the state each file had (fs::FileStamp), so a later scan reads
// only the files that are new or changed. Held in memory only; safe to use from several threads at once.
template <typename Value>
class StampedCache {
public:
    // The value kept for `path` in the state `stamp`; none when it was not read in that state.
    std::optional<Value> find(const QString& path, const fs::FileStamp& stamp) const {
        QMutexLocker lock(&m_mutex);
        const auto entry = m_entries.constFind(path);
        if (entry == m_entries.cend() || entry->first != stamp) {
            return std::nullopt;
        }
        return entry->second;
    }

    // `value`, read from `path` while it had `stamp` (taken before the read began).
    void store(const QString& path, const fs::FileStamp& stamp, Value value) {
        QMutexLocker lock(&m_mutex);
        m_entries.insert(path, {stamp, std::move(value)});
    }

    // The value for `path` in the state `stamp`: kept, else made by `read()` (outside the lock) and kept. The
    // path counts as asked for `forgetUnasked`.
    template <typename Read>
    Value get(const QString& path, const fs::FileStamp& stamp, Read read) {
        {
            QMutexLocker lock(&m_mutex);
            m_asked.insert(path);
        }
        if (std::optional<Value> kept = find(path, stamp)) {
            return std::move(*kept);
        }
        Value value = read();
        store(path, stamp, value);
        return value;
    }

    // Forgets every file not in `paths` (files that are gone).
    void retainOnly(const QSet<QString>& paths) {
        QMutexLocker lock(&m_mutex);
        m_entries.removeIf([&paths](const auto& entry) { return !paths.contains(entry.key()); });
    }

    // How many files are kept.
    qsizetype size() const {
        QMutexLocker lock(&m_mutex);
        return m_entries.size();
    }

    // Forgets every file that `get` was not asked for since the last call.
    void forgetUnasked() {
        QMutexLocker lock(&m_mutex);
        m_entries.removeIf([this](const auto& entry) { return !m_asked.contains(entry.key()); });
        m_asked.clear();
    }

private:
    mutable QMutex m_mutex;
    QHash<QString, std::pair<fs::FileStamp, Value>> m_entries;
    QSet<QString> m_asked;
};

} // namespace pellix
