/*
 * Finds transcripts by file name, in one folder or across all the folders of a projects directory.
 * The wide listing builds on the single-folder one: each folder fills its own list, on a pool or
 * in a plain loop, and the lists are then joined in folder order. A directory that cannot be
 * listed gives no value, which callers can tell apart from an empty list.
 */
#include "discovery/TranscriptListing.h"

#include <algorithm>
#include <iterator>

#include "discovery/ParallelReads.h"

namespace pellix {

bool isTranscriptName(const QString& name) {
    return name.endsWith(QStringLiteral(".jsonl"), Qt::CaseSensitive);
}

std::optional<QStringList> listTranscriptNames(const QString& folder) {
    std::optional<QStringList> names = fs::listDirectory(folder);
    if (names) {
        names->removeIf([](const QString& name) { return !isTranscriptName(name); });
    }
    return names;
}

std::optional<QList<fs::DirectoryEntry>> listTranscriptAttributes(const QString& folder, fs::Links links) {
    return fs::listDirectoryAttributes(folder, isTranscriptName, links);
}

std::optional<QList<TranscriptFile>> listProjectTranscripts(const QString& projectsDir, fs::Links links,
                                                            QThreadPool* pool, int width) {
    const std::optional<QStringList> folders = fs::listDirectory(projectsDir);
    if (!folders) {
        return std::nullopt;
    }
    // Runs on several pool threads at once, so it only reads what it captures and builds its
    // result in locals.
    const auto listAt = [&](qsizetype at) {
        const QString& dir = folders->at(at);
        const QString folder = projectsDir + QLatin1Char('/') + dir;
        QList<TranscriptFile> transcripts;
        // An unlistable folder yields an empty list here, so one bad folder does not fail the
        // whole listing.
        if (const std::optional<QList<fs::DirectoryEntry>> entries = listTranscriptAttributes(folder, links)) {
            transcripts.reserve(entries->size());
            for (const fs::DirectoryEntry& entry : *entries) {
                const fs::FileAttributes& attributes = entry.attributes;
                transcripts.append(TranscriptFile{dir, folder + QLatin1Char('/') + entry.name, attributes.size,
                                                  attributes.modified, attributes.stamp, attributes.isRegularFile});
            }
        }
        return transcripts;
    };
    // One slot per folder, filled by index: if folder 2 comes back before folder 0, its files
    // still land in slot 2 and the joined order stays that of the listing.
    QList<QList<TranscriptFile>> byFolder(folders->size());
    if (pool != nullptr && width > 1 && folders->size() > 1) {
        for (auto& [at, listed] : readInParallel<QList<TranscriptFile>>(*pool, folders->size(), width, listAt)) {
            byFolder[at] = std::move(listed);
        }
    } else {
        for (qsizetype at = 0; at < folders->size(); ++at) {
            byFolder[at] = listAt(at);
        }
    }
    // Every plan scan lists all transcripts, so the joined list is sized once rather than grown folder by folder.
    qsizetype total = 0;
    for (const QList<TranscriptFile>& listed : std::as_const(byFolder)) {
        total += listed.size();
    }
    QList<TranscriptFile> transcripts;
    // Folders with 3, 0 and 2 transcripts reserve 5 places.
    transcripts.reserve(total);
    for (QList<TranscriptFile>& listed : byFolder) {
        std::move(listed.begin(), listed.end(), std::back_inserter(transcripts));
    }
    return transcripts;
}

} // namespace pellix
