#pragma once

#include <QList>
#include <QString>
#include <functional>
#include <optional>

#include "discovery/FileSystem.h"
#include "records/LocalSession.h"

namespace pellix {

// What a project folder's "sessions-index.json" vouches for.
struct SessionIndexResult {
    // The sessions the index lists whose transcripts are still as indexed; none when the index is missing,
    // unreadable, malformed, or vouches for nothing.
    std::optional<QList<LocalSession>> sessions;
    // The folder's project label; none only when the index could not be read.
    std::optional<QString> resolvedProject;
};

// A transcript whose state a result depends on, as it was when the reader looked; none when it was missing.
struct IndexedTranscriptState {
    QString path;
    std::optional<fs::FileStamp> stamp;

    bool operator==(const IndexedTranscriptState&) const = default;
};

// Tells a transcript's attributes by its path, as a caller that has just listed its folder knows them; none
// when it is missing.
using TranscriptAttributes = std::function<std::optional<fs::FileAttributes>(const QString& path)>;

// The attributes of the transcript at `path`: from `known` when given, else read from the file system.
std::optional<fs::FileAttributes> transcriptAttributes(const TranscriptAttributes& known, const QString& path);

// Reads the index at `indexPath` of the project folder `projectPath`, whose own name is `encodedDir`.
// Decoding is all or nothing. An entry is dropped when it is a sidechain, its transcript is gone or was
// modified more than a second away from the indexed time, it has nothing to show, or its "sessionId" is
// not a plain file name. With `transcripts`, it also tells which transcripts the result was made from and
// in which state, so that a caller can tell when the same index would give the same result again.
// `attributesOf`, when given, is asked instead of reading each transcript's attributes again.
SessionIndexResult readSessionIndex(const QString& indexPath, const QString& projectPath, const QString& encodedDir,
                                    QList<IndexedTranscriptState>* transcripts = nullptr,
                                    const TranscriptAttributes& attributesOf = {});

// The "firstPrompt" of the entry for `sessionId` in the index at `indexPath`, as written; none when the
// index cannot be read or has no such prompt.
std::optional<QString> indexedFirstPrompt(const QString& indexPath, const QString& sessionId);

// True when `name` can stand as one file name inside a folder: not empty, no "/", no "..", no NUL.
bool isPlainFileName(const QString& name);

} // namespace pellix
