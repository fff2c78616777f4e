#pragma once

#include <QByteArray>
#include <QSet>
#include <QString>
#include <optional>
#include <vector>

#include "discovery/FileSystem.h"
#include "discovery/StampedCache.h"

namespace pellix {

// What each transcript says about plans (the values of its "slug" members, see SlugCollector), kept by path
// with the state of the file they were read from. A search for plan projects then reads only the transcripts
// that are new or changed since; the session scan hands in what it gathers while it reads a transcript anyway,
// so a start reads each transcript once. Held in memory only; safe to use from several threads at once.
class TranscriptSlugIndex {
public:
    using Slugs = std::vector<QByteArray>; // sorted, each once

    // The values read from `path` while it had this stamp; none when it was not read in that state.
    std::optional<Slugs> find(const QString& path, const fs::FileStamp& stamp) const;

    // What a whole read of `path` found, the file having had `stamp` before the read began.
    void store(const QString& path, const fs::FileStamp& stamp, Slugs slugs);

    // The values of the transcript at `path`: from memory when it was read in the state `stamp` tells, else
    // read now and kept under that stamp. Without a stamp the file is read and nothing is kept. A file that
    // cannot be opened names nothing; one whose read fails midway gives what came before and is not kept.
    Slugs slugsOf(const QString& path, const std::optional<fs::FileStamp>& stamp);

    // Forgets every transcript not in `paths` (files that are gone).
    void retainOnly(const QSet<QString>& paths);

    // How many transcripts are kept.
    qsizetype size() const;

    // Reads the whole file at `path` for its values; `complete` tells whether the read reached the end.
    static Slugs readSlugs(const QString& path, bool& complete);

private:
    StampedCache<Slugs> m_entries;
};

} // namespace pellix
