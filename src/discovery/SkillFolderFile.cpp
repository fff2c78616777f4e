/*
 * Reads one file below a folder by opening each path step relative to the descriptor of the step
 * before. Since the checks are made on what is already open, a path swapped for a link midway
 * cannot redirect the read. readChecked first refuses unsuitable path text, then walks down the
 * steps, checks the type of the opened file and leaves the bytes to readAll. The reason for a
 * failure travels alongside and becomes `none` only after a complete read.
 */
#include "discovery/SkillFolderFile.h"

#include <QFile>
#include <QStringList>
#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace pellix::skillfolder {

namespace {

// Closes a descriptor when it goes out of scope.
class Descriptor {
public:
    // A negative number means that nothing is held, and nothing is then closed.
    explicit Descriptor(int fd = -1) : m_fd(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    Descriptor(Descriptor&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    // Swapping hands the old descriptor to `other`, whose destructor closes it.
    Descriptor& operator=(Descriptor&& other) noexcept {
        std::swap(m_fd, other.m_fd);
        return *this;
    }
    ~Descriptor() {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }

private:
    int m_fd;
};

// O_NOFOLLOW guards only the last part of a path, which suffices because each name passed here is
// a single step. An open interrupted by a signal is tried again.
int openRetrying(int dirFd, const QByteArray& name, int flags) {
    int fd;
    do {
        fd = ::openat(dirFd, name.constData(), flags | O_CLOEXEC | O_NOFOLLOW);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// Why a step could not be opened without following a link.
Failure openFailure(int dirFd, const QByteArray& name) {
    struct stat status {};
    // Looks at the entry after the open has already failed, so the answer only explains the
    // refusal. An existing regular file or folder falls through to `unreadable`, for instance when
    // permission is missing.
    if (::fstatat(dirFd, name.constData(), &status, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISLNK(status.st_mode)) {
            return Failure::link;
        }
        if (!S_ISREG(status.st_mode) && !S_ISDIR(status.st_mode)) {
            return Failure::notRegularFile;
        }
    }
    return Failure::unreadable;
}

// Up to `limit` bytes, or all of them when `limit` is negative.
std::optional<QByteArray> readAll(int fd, qint64 limit) {
    QByteArray bytes;
    char buffer[65536];
    for (;;) {
        // With a limit of 100000 and full reads, the requests are 65536, then 34464, then 0, which
        // ends the loop. A limit of 0 returns empty bytes without reading.
        const qint64 wanted = limit < 0 ? qint64(sizeof buffer) : std::min<qint64>(sizeof buffer, limit - bytes.size());
        if (wanted == 0) {
            return bytes;
        }
        const ssize_t n = ::read(fd, buffer, static_cast<size_t>(wanted));
        // An error other than an interruption drops the bytes read so far, so a partial file is
        // not passed off as a whole one.
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return std::nullopt;
        }
        if (n == 0) {
            return bytes;
        }
        bytes.append(buffer, n);
    }
}

std::optional<QByteArray> readChecked(const QString& folder, const QString& relativePath, qint64 limit,
                                      Failure& failure) {
    if (folder.isEmpty() || relativePath.isEmpty() || relativePath.startsWith(QLatin1Char('/'))) {
        failure = Failure::notInside;
        return std::nullopt;
    }
    const QStringList steps = relativePath.split(QLatin1Char('/'));
    for (const QString& step : steps) {
        // "a//b" and "a/" yield an empty step and are refused. A null character would end the name
        // early in the system call and open a different entry.
        if (step.isEmpty() || step == QLatin1String(".") || step == QLatin1String("..") || step.contains(QChar(0))) {
            failure = Failure::notInside;
            return std::nullopt;
        }
    }
    // The reason for the returns below that set none of their own, such as a failed fstat or read.
    failure = Failure::unreadable;
    // The skill's folder itself is where discovery found it; only the steps below it must not be links.
    Descriptor current(::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!current.valid()) {
        return std::nullopt;
    }
    // Opens all steps but the last as folders: for "docs/a/b.md" these are "docs" and "a".
    for (qsizetype i = 0; i + 1 < steps.size(); ++i) {
        const QByteArray name = QFile::encodeName(steps[i]);
        Descriptor next(openRetrying(current.get(), name, O_RDONLY | O_DIRECTORY));
        if (!next.valid()) {
            failure = openFailure(current.get(), name);
            return std::nullopt;
        }
        // The parent's descriptor moves into `next` and is closed at the end of this round, so
        // depth does not pile up open folders.
        current = std::move(next);
    }
    // Non-blocking, so a FIFO put in place of a file cannot hold the reader; it is refused below anyway.
    const QByteArray name = QFile::encodeName(steps.back());
    Descriptor file(openRetrying(current.get(), name, O_RDONLY | O_NONBLOCK));
    if (!file.valid()) {
        failure = openFailure(current.get(), name);
        return std::nullopt;
    }
    struct stat status {};
    // Asks the open descriptor, not the path, so the file checked is the one read.
    if (::fstat(file.get(), &status) != 0) {
        return std::nullopt;
    }
    if (!S_ISREG(status.st_mode)) {
        failure = Failure::notRegularFile;
        return std::nullopt;
    }
    // Non-blocking mode was needed only for the open; a regular file is then read in the ordinary
    // mode.
    const int flags = ::fcntl(file.get(), F_GETFL);
    if (flags >= 0) {
        ::fcntl(file.get(), F_SETFL, flags & ~O_NONBLOCK);
    }
    std::optional<QByteArray> bytes = readAll(file.get(), limit);
    if (bytes) {
        failure = Failure::none;
    }
    return bytes;
}

} // namespace

std::optional<QByteArray> read(const QString& folder, const QString& relativePath, qint64 limit, Failure* failure) {
    Failure why = Failure::none;
    std::optional<QByteArray> bytes = readChecked(folder, relativePath, limit, why);
    if (failure != nullptr) {
        *failure = why;
    }
    return bytes;
}

} // namespace pellix::skillfolder
