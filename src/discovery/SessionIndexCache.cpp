/*
 * Answers for one folder's index from memory while the stamps of the index and its transcripts
 * match the stored entry, and otherwise reads it again and stores the result with the states it
 * came from. The mutex covers only the map, so file access runs unlocked; two threads may read the
 * same index at once, and the later insert stays.
 */
#include "discovery/SessionIndexCache.h"

#include <algorithm>

namespace pellix {

SessionIndexResult SessionIndexCache::read(const QString& indexPath, const QString& projectPath,
                                           const QString& encodedDir, const TranscriptAttributes& attributesOf) {
    // Looked at before the file is read: a change after this look shows at the next scan.
    const std::optional<fs::FileAttributes> index = fs::fileAttributes(indexPath);
    if (!index) {
        QMutexLocker lock(&m_mutex);
        m_entries.remove(indexPath);
        return {};
    }
    // Copied out so that the transcripts can be checked after the lock is released.
    std::optional<Entry> known;
    {
        QMutexLocker lock(&m_mutex);
        const auto it = m_entries.constFind(indexPath);
        if (it != m_entries.cend() && it->index == index->stamp) {
            known = *it;
        }
    }
    if (known && unchanged(known->transcripts, attributesOf)) {
        return known->result;
    }
    Entry entry{index->stamp, {}, {}};
    entry.result = readSessionIndex(indexPath, projectPath, encodedDir, &entry.transcripts, attributesOf);
    SessionIndexResult result = entry.result;
    QMutexLocker lock(&m_mutex);
    m_entries.insert(indexPath, std::move(entry));
    return result;
}

void SessionIndexCache::retainOnly(const QSet<QString>& indexPaths) {
    QMutexLocker lock(&m_mutex);
    m_entries.removeIf([&](const auto& it) { return !indexPaths.contains(it.key()); });
}

bool SessionIndexCache::unchanged(const QList<IndexedTranscriptState>& transcripts,
                                  const TranscriptAttributes& attributesOf) {
    // True for an empty list, so an index that could not be decoded is not parsed again until its
    // own stamp changes.
    return std::all_of(transcripts.begin(), transcripts.end(), [&](const IndexedTranscriptState& known) {
        const std::optional<fs::FileAttributes> now = transcriptAttributes(attributesOf, known.path);
        // Missing then and missing now also counts as unchanged.
        return (now ? std::optional(now->stamp) : std::nullopt) == known.stamp;
    });
}

} // namespace pellix
