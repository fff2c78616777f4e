#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

class QThreadPool;

#include "discovery/FileSystem.h"
#include "records/TimePoint.h"

namespace pellix {

// True for a Claude Code transcript's file name: it ends in ".jsonl", compared case-sensitively.
bool isTranscriptName(const QString& name);

// The transcript names directly inside `folder`, in listing order; none when the folder cannot be listed.
std::optional<QStringList> listTranscriptNames(const QString& folder);

// The transcripts directly inside `folder`, with their attributes, in listing order; those whose attributes
// cannot be read are left out. None when the folder cannot be listed.
std::optional<QList<fs::DirectoryEntry>> listTranscriptAttributes(const QString& folder,
                                                                  fs::Links links = fs::Links::follow);

// One transcript directly inside a project folder under ~/.claude/projects.
struct TranscriptFile {
    QString dir;  // the project folder's own (encoded) name
    QString path; // projects folder + "/" + dir + "/" + file name
    qint64 size = 0;
    TimePoint modified;
    fs::FileStamp stamp;
    bool isRegularFile = false;
};

// Every transcript of every project folder of `projectsDir`: folders in listing order, hidden ones included,
// then files in listing order. Folders that cannot be listed and files whose attributes cannot be read are
// left out; sub-folders are not entered. None when `projectsDir` cannot be listed. With a pool, up to `width`
// folders are listed on it at once (never call it from a thread of that pool); the order stays the same.
std::optional<QList<TranscriptFile>> listProjectTranscripts(const QString& projectsDir,
                                                            fs::Links links = fs::Links::follow,
                                                            QThreadPool* pool = nullptr, int width = 1);

} // namespace pellix
