#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace pellix {

// Reads a file of a skill's folder the one way that discovery, the preview and the push all use, so the three
// agree on what a skill holds: the file is opened relative to the folder one path step at a time, and no step
// may be a symbolic link, "." or "..". A linked SKILL.md is therefore never read, nor is a file that has turned
// into a link, nor any listed path that would leave the folder. The folder itself may be a link.
namespace skillfolder {

enum class Failure {
    none,
    notInside,      // an empty, absolute or climbing path
    link,           // a step is a symbolic link
    notRegularFile, // a folder, a pipe, a device
    unreadable,     // missing, no permission, or a read error
};

// The bytes of `relativePath` inside `folder` (only the first `limit` when `limit` is not negative); none when
// they cannot be read by the rule above, with the reason in `failure` when given.
std::optional<QByteArray> read(const QString& folder, const QString& relativePath, qint64 limit = -1,
                               Failure* failure = nullptr);

} // namespace skillfolder
} // namespace pellix
