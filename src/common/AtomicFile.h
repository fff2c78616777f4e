#pragma once

#include <QByteArray>
#include <QString>
#include <optional>
#include <sys/types.h>

namespace pellix {

// Whole-file writes that never leave a half-written file behind: the bytes go into a fresh temporary file
// beside the target, created with its final mode before any byte is written (a secret never sits in a file
// with a wider mode), flushed to disk, and only then given the target's name.
namespace AtomicFile {

constexpr mode_t ownerOnly = 0600;
constexpr mode_t readableByAll = 0644;

enum class Result {
    written,
    // createNew only: something already exists at the path; it is left untouched.
    alreadyExists,
    failed,
};

// Puts `data` at `path`, replacing an earlier file by a new one. The new file gets `mode`, or, when none is
// given, the mode of the file it replaces (0644 for a new one). Returns an error text on failure.
std::optional<QString> replace(const QString& path, const QByteArray& data, std::optional<mode_t> mode = std::nullopt);

// Puts `data` at `path` with `mode`, only when nothing exists there yet (a dangling link counts as something).
Result createNew(const QString& path, const QByteArray& data, mode_t mode);

// Creates `folder` and its missing parents, each new one with mode 0700; existing folders are left as they
// are. Throws std::system_error naming the folder that could not be created.
void createFolders(const QString& folder);

} // namespace AtomicFile
} // namespace pellix
