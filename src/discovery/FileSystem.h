#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

#include "records/TimePoint.h"

namespace pellix {

// Small, fast file-system reads shared by the discovery scans. They go straight to the operating system:
// listings keep the order the file system returns (unsorted, hidden names included, without "." and "..")
// and cost no attribute read per entry.
namespace fs {

// Entry names of `path`, or none when the folder cannot be listed (missing, not a folder, no permission).
std::optional<QStringList> listDirectory(const QString& path);

// What tells one state of a file from another without reading it: a write changes the modification or the
// status-change time (the latter cannot be set back), a replacement the inode.
struct FileStamp {
    qint64 size = 0;
    qint64 modifiedNs = 0;
    qint64 changedNs = 0;
    quint64 inode = 0;
    quint64 device = 0;

    bool operator==(const FileStamp&) const = default;
};

struct FileAttributes {
    qint64 size = 0;
    TimePoint modified;
    bool isDirectory = false;
    bool isRegularFile = false;
    FileStamp stamp;
};

enum class Links { follow, noFollow };

// Size, modification time (to the nanosecond) and kind of the item at `path`, or none when they cannot be
// read. With `Links::follow` a symbolic link reports its target.
std::optional<FileAttributes> fileAttributes(const QString& path, Links links = Links::follow);

struct DirectoryEntry {
    QString name;
    FileAttributes attributes;
};

// The entries of `path` that `wanted` accepts by name, with their attributes, in listing order; one pass over
// the folder with each attribute read relative to it. Entries whose attributes cannot be read are left out.
// None when the folder cannot be listed.
std::optional<QList<DirectoryEntry>> listDirectoryAttributes(const QString& path,
                                                             const std::function<bool(const QString&)>& wanted,
                                                             Links links = Links::follow);

// True when something exists at `path`. Without following links a dangling symbolic link counts; following
// them it does not.
bool exists(const QString& path, Links links = Links::noFollow);

// True when `path` is a folder or a symbolic link that leads to one.
bool isDirectory(const QString& path);

// The modification time in whole milliseconds since 1970, truncated toward zero, as the metadata cache
// compares it.
qint64 toMillisecondsSinceEpoch(TimePoint modified);

// The whole of a small file the assistant tools keep beside their sessions (an index, a workspace's
// description), when it is a regular file of at most 64 MiB: a FIFO or a device at its path must neither hold up
// nor flood a scan. None otherwise, as for a file that cannot be read.
std::optional<QByteArray> readSmallFile(const QString& path);

// A regular file opened for reading from its start to its end (the system is told so, to read ahead), closed
// when it goes. Anything else at the path (a FIFO, which would block, or a device, which would never end) is not
// opened. Calls that a signal interrupts are made again.
class ReadingFile {
public:
    explicit ReadingFile(const QString& path);
    ~ReadingFile();
    ReadingFile(const ReadingFile&) = delete;
    ReadingFile& operator=(const ReadingFile&) = delete;

    // False when the file could not be opened or is not a regular file; errno tells why.
    bool isOpen() const { return m_fd >= 0; }
    // Reads up to `size` bytes into `into`: how many came, 0 at the end of the file, -1 on an error (errno
    // tells which).
    qint64 read(char* into, qint64 size);

private:
    int m_fd = -1;
};

} // namespace fs
} // namespace pellix
