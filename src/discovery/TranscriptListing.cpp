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

std::optional<QList<TranscriptFile>> listProjectTranscripts(const QString& projectsDir, fs::Links links) {
    const std::optional<QStringList> folders = fs::listDirectory(projectsDir);
    if (!folders) {
        return std::nullopt;
    }
    QList<TranscriptFile> transcripts;
    for (const QString& dir : *folders) {
        const QString folder = projectsDir + QLatin1Char('/') + dir;
        const std::optional<QStringList> names = listTranscriptNames(folder);
        if (!names) {
            continue;
        }
        for (const QString& name : *names) {
            const QString path = folder + QLatin1Char('/') + name;
            if (const auto attributes = fs::fileAttributes(path, links)) {
                transcripts.append(TranscriptFile{dir, path, attributes->size, attributes->modified});
            }
        }
    }
    return transcripts;
}

} // namespace pellix
