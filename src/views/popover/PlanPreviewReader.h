#pragma once

#include <QByteArrayView>
#include <QString>
#include <optional>

namespace pellix {

// The preview of a plan file: up to ten non-empty lines from its head, stripped of spaces and tabs at both
// ends, joined by line feeds, without a leading "+++" front-matter block. It blocks on the file, so it runs on
// a worker thread.
namespace planpreview {

// How much of the plan is looked at.
inline constexpr qint64 headBytes = 2048;
inline constexpr int keptLines = 10;

// The preview of the first bytes of a plan (a character that the byte limit cut short at their end already
// removed); none when they are no UTF-8 text or hold nothing to show.
std::optional<QString> fromHead(QByteArrayView head);

} // namespace planpreview

// None when the file cannot be read (missing, not a regular file) or has nothing to show.
std::optional<QString> parsePlanPreview(const QString& path);

} // namespace pellix
