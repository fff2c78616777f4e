#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

#include "records/LocalSession.h"
#include "viewmodel/AppState.h"

namespace pellix {

// The first exchange of a session as its expanded row shows it. The same record as the screenshot table's.
using SessionPreview = SessionPreviewText;

// Readers of the preview of a session file. They block on the file, so they run on a worker thread, and
// never fail: whatever cannot be read gives absent fields.
namespace sessionpreview {

// Excerpts are cut to this many user-perceived characters.
inline constexpr qsizetype excerptCharacters = 500;
// How much of a transcript is looked at: the first exchange sits at its head.
inline constexpr qint64 transcriptHeadBytes = 16384;
// The largest Copilot Chat session file that is read. Such a file is read whole, as one JSON object whose
// requests may carry large attachments; a cut one would show nothing, so a larger file gives no preview.
inline constexpr qint64 copilotFileBytes = 64 * 1024 * 1024;

// The first `limit` bytes of a regular file (links followed); none for anything else or a failed read.
std::optional<QByteArray> readHead(const QString& path, qint64 limit);
// The whole of a regular file (links followed); none for anything else, a failed read, or a file of more than
// `limit` bytes.
std::optional<QByteArray> readWhole(const QString& path, qint64 limit);

} // namespace sessionpreview

// The first user prompt of a JSON-lines transcript, cleaned of tagged blocks, and the first answer after it.
SessionPreview parseSessionPreview(const QString& path);
// The prompt and the answer of the first request of a Copilot Chat session file, as they stand.
SessionPreview parseCopilotPreview(const QString& path);
// The preview of a local session, read by the reader of its provider.
SessionPreview readSessionPreview(const LocalSession& local);

} // namespace pellix
