#include "discovery/TranscriptListing.h"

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

std::optional<QList<TranscriptFile>> listProjectTranscripts(const QString& projectsDir, fs::Links links) {
    const std::optional<QStringList> folders = fs::listDirectory(projectsDir);
    if (!folders) {
        return std::nullopt;
    }
    QList<TranscriptFile> transcripts;
    for (const QString& dir : *folders) {
        const QString folder = projectsDir + QLatin1Char('/') + dir;
        const std::optional<QList<fs::DirectoryEntry>> entries = listTranscriptAttributes(folder, links);
        if (!entries) {
            continue;
        }
        for (const fs::DirectoryEntry& entry : *entries) {
            transcripts.append(TranscriptFile{dir, folder + QLatin1Char('/') + entry.name, entry.attributes.size,
                                              entry.attributes.modified});
        }
    }
    return transcripts;
}

} // namespace pellix
