#pragma once

#include <QHash>
#include <QList>
#include <QMutex>
#include <QSet>
#include <QString>
#include <functional>
#include <optional>

#include "discovery/FileSystem.h"
#include "discovery/SessionIndexReader.h"

namespace pellix {

// Remembers what each project folder's "sessions-index.json" gave, so that a later scan neither parses an
// index again nor cleans its prompts again while neither the index file nor any transcript it names has
// changed. It costs one attribute read per index and per named transcript, which the scan needs anyway.
// Safe to use from several threads at once.
class SessionIndexCache {
public:
    // What readSessionIndex gives for these arguments, from memory when nothing it depends on has changed.
    // `attributesOf`, when given, stands in for reading the attributes of the transcripts the index names.
    SessionIndexResult read(const QString& indexPath, const QString& projectPath, const QString& encodedDir,
                            const TranscriptAttributes& attributesOf = {});

    // Forgets every index not in `indexPaths` (folders that are gone).
    void retainOnly(const QSet<QString>& indexPaths);

private:
    struct Entry {
        fs::FileStamp index;
        QList<IndexedTranscriptState> transcripts;
        SessionIndexResult result;
    };

    static bool unchanged(const QList<IndexedTranscriptState>& transcripts, const TranscriptAttributes& attributesOf);

    QMutex m_mutex;
    QHash<QString, Entry> m_entries;
};

} // namespace pellix
