#pragma once

#include <QByteArray>
#include <QString>

namespace pellix {

// Writing of the key and token files: the bytes go into a fresh temporary file in the target's folder that
// is created with mode 0600 (never created wider and narrowed later) and flushed to disk before it takes the
// target's name, so the target is either absent, the old file, or the complete new one.
namespace SecretFile {

enum class Result {
    written,
    // `createNew` only: something already exists at the path; it is left untouched.
    alreadyExists,
    failed,
};

// Puts `data` at `path` only when nothing exists there yet.
Result createNew(const QString& path, const QByteArray& data);

// Puts `data` at `path`, replacing an earlier file (whatever its mode) by a new one.
Result replace(const QString& path, const QByteArray& data);

// Creates `folder` and its missing parents, each new one with mode 0700; existing folders are left as they
// are. Throws std::system_error naming the folder that could not be created.
void createFolders(const QString& folder);

} // namespace SecretFile
} // namespace pellix
