#pragma once

#include <QByteArray>
#include <QString>
#include <limits>
#include <sys/types.h>

namespace pellix {

// Reads the files the program takes in whole (settings, key, token, caches) without being held up or flooded
// by whatever sits at their paths. A FIFO would block open() until a writer comes, a link to /dev/zero would
// never end, so the file is opened without waiting, the opened descriptor (not the path, which may change in
// between) is checked to be a regular file, and no more than a stated number of bytes is ever read.
namespace RegularFileReader {

constexpr qint64 noLimit = std::numeric_limits<qint64>::max();

enum class Status {
    read,
    // Nothing at the path (a dangling link included), or a folder on the way is missing or is not a folder.
    missing,
    // A folder, FIFO, device or socket.
    notRegular,
    tooLarge,
    // Opening or reading failed otherwise (no permission, an input-output error).
    failed,
};

struct Result {
    Status status = Status::failed;
    // The whole content, when read.
    QByteArray bytes;
    // The permission bits of the file that was read.
    mode_t permissions = 0;
    // The system's error number for missing and failed.
    int error = 0;
    // The limit the read was made with.
    qint64 limit = noLimit;

    bool ok() const { return status == Status::read; }
    // Why the file named `name` could not be read, in words for the user: "config.toml is not a regular file",
    // "config.toml is larger than 4 MiB", "Cannot read config.toml: Permission denied".
    QString describe(const QString& name) const;
};

// The whole file at `path` when it is a regular file of at most `limit` bytes.
Result read(const QString& path, qint64 limit);

// A descriptor of the regular file at `path`, opened for reading without waiting; -1 when the file cannot be
// opened or is not a regular file, with errno telling why (EISDIR for a folder, EINVAL for any other kind).
// The caller closes it.
int openRegular(const QString& path);

// `bytes` in the largest binary unit that states it exactly: "4 MiB", "64 KiB", "100 bytes".
QString sizeText(qint64 bytes);

} // namespace RegularFileReader
} // namespace pellix
