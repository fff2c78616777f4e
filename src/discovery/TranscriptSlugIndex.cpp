/*
 * Answers which slugs a transcript names, reading the file only when no result is kept for its
 * path and stamp. A lookup goes through the kept entries first, then through a chunked read whose
 * result is stored for the next lookup.
 */
#include "discovery/TranscriptSlugIndex.h"

#include <memory>

#include "discovery/SlugCollector.h"

namespace pellix {

namespace {

constexpr qint64 kChunkSize = 65536;

} // namespace

TranscriptSlugIndex::Slugs TranscriptSlugIndex::readSlugs(const QString& path, bool& complete) {
    complete = false;
    fs::ReadingFile file(path);
    if (!file.isOpen()) {
        return {};
    }
    SlugCollector collector;
    auto buffer = std::make_unique_for_overwrite<char[]>(kChunkSize);
    for (;;) {
        const qint64 got = file.read(buffer.get(), kChunkSize);
        if (got <= 0) {
            // Zero bytes means the end of the file, a negative count a read error; after an error
            // the slugs gathered so far are still returned.
            complete = got == 0;
            break;
        }
        collector.add(buffer.get(), std::size_t(got));
    }
    return collector.values();
}

// The caller must take `stamp` before this call, so that a file changed during the read no longer
// matches the stored entry.
TranscriptSlugIndex::Slugs TranscriptSlugIndex::slugsOf(const QString& path,
                                                        const std::optional<fs::FileStamp>& stamp) {
    if (stamp) {
        if (std::optional<Slugs> known = find(path, *stamp)) {
            return std::move(*known);
        }
    }
    bool complete = false;
    Slugs slugs = readSlugs(path, complete);
    // A partial result stored here would be returned for as long as the file keeps its stamp.
    if (stamp && complete) {
        store(path, *stamp, slugs);
    }
    return slugs;
}

std::optional<TranscriptSlugIndex::Slugs> TranscriptSlugIndex::find(const QString& path,
                                                                    const fs::FileStamp& stamp) const {
    return m_entries.find(path, stamp);
}

void TranscriptSlugIndex::store(const QString& path, const fs::FileStamp& stamp, Slugs slugs) {
    m_entries.store(path, stamp, std::move(slugs));
}

void TranscriptSlugIndex::retainOnly(const QSet<QString>& paths) {
    m_entries.retainOnly(paths);
}

qsizetype TranscriptSlugIndex::size() const {
    return m_entries.size();
}

} // namespace pellix
