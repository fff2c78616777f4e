/*
 * Wraps the POSIX directory, stat and read calls for the scans, turning paths into native bytes on
 * the way in and entry names into QString on the way out. Both listings walk an owned directory
 * handle that closes on every return. Attributes pass through one conversion, so a listing and a
 * single lookup report an item alike, while file contents are opened through RegularFileReader.
 */
#include "discovery/FileSystem.h"

#include <QFile>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

#include "common/RegularFileReader.h"

namespace pellix::fs {

namespace {

#if defined(__APPLE__)
// macOS names these stat members differently. The reference points into info, which must outlive
// its use.
const struct timespec& modifiedTime(const struct stat& info) {
    return info.st_mtimespec;
}
const struct timespec& changedTime(const struct stat& info) {
    return info.st_ctimespec;
}
#else
const struct timespec& modifiedTime(const struct stat& info) {
    return info.st_mtim;
}
const struct timespec& changedTime(const struct stat& info) {
    return info.st_ctim;
}
#endif

TimePoint modificationTime(const struct stat& info) {
    const auto& time = modifiedTime(info);
    return TimePoint(static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_nsec) / 1e9);
}

// Whole nanoseconds keep the stamp exact: a double of about 1.7e9 seconds has steps of roughly 240
// ns, so two close writes could compare equal.
qint64 nanoseconds(const struct timespec& time) {
    return static_cast<qint64>(time.tv_sec) * 1'000'000'000 + static_cast<qint64>(time.tv_nsec);
}

FileAttributes attributesOf(const struct stat& info) {
    const FileStamp stamp{static_cast<qint64>(info.st_size), nanoseconds(modifiedTime(info)),
                          nanoseconds(changedTime(info)), static_cast<quint64>(info.st_ino),
                          static_cast<quint64>(info.st_dev)};
    return FileAttributes{static_cast<qint64>(info.st_size), modificationTime(info), S_ISDIR(info.st_mode),
                          S_ISREG(info.st_mode), stamp};
}

using OpenDirectory = std::unique_ptr<DIR, int (*)(DIR*)>;

// A failed open gives a null pointer, for which unique_ptr never calls closedir.
OpenDirectory openDirectory(const QString& path) {
    return OpenDirectory(::opendir(QFile::encodeName(path).constData()), &::closedir);
}

bool isDotOrDotDot(const char* name) {
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

} // namespace

std::optional<QStringList> listDirectory(const QString& path) {
    const OpenDirectory dir = openDirectory(path);
    if (!dir) {
        return std::nullopt;
    }
    QStringList names;
    while (const struct dirent* entry = ::readdir(dir.get())) {
        if (!isDotOrDotDot(entry->d_name)) {
            names.append(QFile::decodeName(entry->d_name));
        }
    }
    return names;
}

std::optional<QList<DirectoryEntry>>
listDirectoryAttributes(const QString& path, const std::function<bool(const QString&)>& wanted, Links links) {
    const OpenDirectory dir = openDirectory(path);
    if (!dir) {
        return std::nullopt;
    }
    const int flags = links == Links::follow ? 0 : AT_SYMLINK_NOFOLLOW;
    QList<DirectoryEntry> entries;
    while (const struct dirent* entry = ::readdir(dir.get())) {
        if (isDotOrDotDot(entry->d_name)) {
            continue;
        }
        QString name = QFile::decodeName(entry->d_name);
        struct stat info {};
        // The name is tested first, so a rejected entry costs no attribute read. The lookup uses
        // the raw d_name bytes relative to the open folder, which avoids resolving the whole path
        // again and does not depend on the decoded name encoding back to the same bytes. An entry
        // deleted since it was listed fails here and is skipped.
        if (wanted(name) && ::fstatat(::dirfd(dir.get()), entry->d_name, &info, flags) == 0) {
            entries.append(DirectoryEntry{std::move(name), attributesOf(info)});
        }
    }
    return entries;
}

std::optional<FileAttributes> fileAttributes(const QString& path, Links links) {
    struct stat info {};
    const QByteArray native = QFile::encodeName(path);
    const int rc = links == Links::follow ? ::stat(native.constData(), &info) : ::lstat(native.constData(), &info);
    if (rc != 0) {
        return std::nullopt;
    }
    return attributesOf(info);
}

bool exists(const QString& path, Links links) {
    struct stat info {};
    const QByteArray native = QFile::encodeName(path);
    return (links == Links::follow ? ::stat(native.constData(), &info) : ::lstat(native.constData(), &info)) == 0;
}

bool isDirectory(const QString& path) {
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 && S_ISDIR(info.st_mode);
}

qint64 toMillisecondsSinceEpoch(TimePoint modified) {
    // For example, 1.2345 seconds becomes 1234.5 and then 1234.
    return static_cast<qint64>(modified.secondsSinceEpoch() * 1000.0);
}

std::optional<QByteArray> readSmallFile(const QString& path) {
    constexpr qint64 limit = qint64(64) << 20;
    RegularFileReader::Result file = RegularFileReader::read(path, limit);
    if (!file.ok()) {
        return std::nullopt;
    }
    // A member is not moved implicitly on return, so without std::move the bytes would be copied
    // into the optional.
    return std::move(file.bytes);
}

ReadingFile::ReadingFile(const QString& path) : m_fd(RegularFileReader::openRegular(path)) {
#ifdef POSIX_FADV_SEQUENTIAL
    // Offset 0 with length 0 covers the file through to its end. The call is only a hint, so its
    // result is not checked.
    if (m_fd >= 0) {
        ::posix_fadvise(m_fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    }
#endif
}

ReadingFile::~ReadingFile() {
    if (m_fd >= 0) {
        ::close(m_fd);
    }
}

qint64 ReadingFile::read(char* into, qint64 size) {
    ssize_t got;
    // A read may return fewer bytes than asked for before the end, so callers go on until they get
    // 0.
    do {
        got = ::read(m_fd, into, static_cast<size_t>(size));
    } while (got < 0 && errno == EINTR);
    return static_cast<qint64>(got);
}

} // namespace pellix::fs
