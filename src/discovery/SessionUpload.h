#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <functional>
#include <nlohmann/json.hpp>
#include <stop_token>

#include "discovery/UploadError.h"
#include "settings/RedactRule.h"

namespace pellix {

// Turns one session transcript into the file that is uploaded: gzip-compressed JSON lines in the user's
// temporary folder, named "qx-push-<UUID>.ndjson.gz". The first line is the metadata record; every further
// line is one non-empty transcript line after the user's ad-hoc replacements and the redaction rules. The
// transcript is read, redacted and compressed as a stream, so memory stays bounded whatever its length.
//
// Every failure throws (UploadError, the gzip writer's errors, std::system_error for files, the JSON
// writer's errors), and a failed preparation leaves no file behind. A preparation asked to stop is such a
// failure too.
namespace SessionUpload {

using UploadError = pellix::UploadError;

struct Prepared {
    // The path of the temporary upload file.
    QString url;
    // The transcript lines as written, each with its newline, before compression; the metadata line is not
    // counted.
    qint64 rawBytes = 0;
    // The size of the whole file.
    qint64 gzipBytes = 0;
    // Transcript lines written; the metadata line is not counted.
    qint64 recordCount = 0;
    // Markers that the redaction rules put into the transcript lines; ad-hoc replacements are not counted.
    qint64 redactions = 0;

    // Deletes the file. Never fails; a second call does nothing.
    void discard() const;
};

// Makes the title from the redacted text it is cut from (see SessionTitleSource); an empty result leaves the
// metadata without a title.
using TitleCut = std::function<QString(const QString&)>;

// How the caller follows a preparation while it runs. A large transcript takes a while, and a program that
// ends meanwhile must neither wait for it nor leave its file behind.
struct Control {
    // Once a stop is requested the preparation ends at its next block of input or output, removes its file
    // and throws UploadError::cancelled; nothing is created after it.
    std::stop_token stop;
    // Called on the preparing thread with the file's path just before the file is made, so that the caller
    // knows of the file from its first moment on. What it throws fails the preparation, and no file is made.
    std::function<void(const QString& path)> onFileNamed;
};

// From a transcript file (Claude Code). `metadata` is a JSON object; its "title" and "project_label" get
// the same ad-hoc and rule redaction as the lines. With `cutTitle`, "title" holds the whole text that the
// title is cut from, and the title is cut from it once redacted.
Prepared prepare(const nlohmann::json& metadata, const QString& sourcePath, const QStringList& adhocRedactions,
                 const RedactRules& rules, const TitleCut& cutTitle = {}, const Control& control = {});

// From the whole transcript in memory (a converted Copilot Chat session).
Prepared prepare(const nlohmann::json& metadata, const QByteArray& contents, const QStringList& adhocRedactions,
                 const RedactRules& rules, const TitleCut& cutTitle = {}, const Control& control = {});

// Hands over the transcript block by block: the next block, valid until the next call; an empty one at the end.
using ChunkReader = std::function<QByteArrayView()>;

// From a transcript read block by block; the two forms above are this one over a file and over memory.
Prepared prepare(const nlohmann::json& metadata, const ChunkReader& readChunk, const QStringList& adhocRedactions,
                 const RedactRules& rules, const TitleCut& cutTitle = {}, const Control& control = {});

// A plain text (a title, an item's name) with the ad-hoc strings and the rules applied as to the metadata
// values. Throws UploadError when a rule fails.
QString redactText(const QString& text, const QStringList& adhocRedactions, const RedactRules& rules);

} // namespace SessionUpload
} // namespace pellix
