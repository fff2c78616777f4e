#include "common/RegularFileReader.h"

#include <QFile>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pellix::RegularFileReader {

namespace {

constexpr qint64 kChunkSize = 65536;

struct Opened {
    int fd = -1;
    Status status = Status::failed;
    int error = 0;
    struct stat info {};
};

Opened open(const QString& path) {
    Opened opened;
    const QByteArray native = QFile::encodeName(path);
    // Without O_NONBLOCK a FIFO would hold open() until some writer opens it; O_NOCTTY keeps a terminal from
    // becoming ours.
    do {
        opened.fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    } while (opened.fd < 0 && errno == EINTR);
    if (opened.fd < 0) {
        opened.error = errno;
        opened.status = opened.error == ENOENT || opened.error == ENOTDIR ? Status::missing : Status::failed;
        return opened;
    }
    if (::fstat(opened.fd, &opened.info) != 0) {
        opened.error = errno;
    } else if (!S_ISREG(opened.info.st_mode)) {
        opened.error = S_ISDIR(opened.info.st_mode) ? EISDIR : EINVAL;
        opened.status = Status::notRegular;
    } else {
        // Reads of a regular file never wait anyway; clearing the flag keeps them plain on file systems that
        // would otherwise answer EAGAIN under a lock.
        const int flags = ::fcntl(opened.fd, F_GETFL);
        if (flags != -1) {
            ::fcntl(opened.fd, F_SETFL, flags & ~O_NONBLOCK);
        }
        opened.status = Status::read;
        return opened;
    }
    ::close(opened.fd);
    opened.fd = -1;
    return opened;
}

} // namespace

QString Result::describe(const QString& name) const {
    switch (status) {
    case Status::read:
        return QString();
    case Status::notRegular:
        return QStringLiteral("%1 is not a regular file").arg(name);
    case Status::tooLarge:
        return QStringLiteral("%1 is larger than %2").arg(name, sizeText(limit));
    case Status::missing:
    case Status::failed:
        break;
    }
    return QStringLiteral("Cannot read %1: %2").arg(name, QString::fromLocal8Bit(std::strerror(error)));
}

Result read(const QString& path, qint64 limit) {
    Result result;
    result.limit = limit;
    Opened opened = open(path);
    result.status = opened.status;
    result.error = opened.error;
    if (opened.fd < 0) {
        return result;
    }
    const qint64 statedSize = qint64(opened.info.st_size);
    result.permissions = opened.info.st_mode & 07777;
    if (statedSize > limit) {
        ::close(opened.fd);
        result.status = Status::tooLarge;
        return result;
    }
    // The stated size may be out of date (the file grows meanwhile) or zero (some kernel files), so the read
    // goes on to the end but never past the limit: one byte more than it is enough to know the file is too large.
    const qint64 wanted = limit == noLimit ? limit : limit + 1;
    QByteArray bytes;
    // Room for the whole file and the read that finds its end, so an unchanged file is read without a copy.
    bytes.reserve(qsizetype(std::min(statedSize + kChunkSize, wanted)));
    qint64 total = 0;
    for (;;) {
        const qint64 chunk = std::min(kChunkSize, wanted - total);
        bytes.resize(qsizetype(total + chunk));
        ssize_t got;
        do {
            got = ::read(opened.fd, bytes.data() + total, size_t(chunk));
        } while (got < 0 && errno == EINTR);
        if (got < 0) {
            result.status = Status::failed;
            result.error = errno;
            break;
        }
        total += got;
        if (got == 0 || total == wanted) {
            break;
        }
    }
    ::close(opened.fd);
    if (result.status != Status::read) {
        return result;
    }
    if (total > limit) {
        result.status = Status::tooLarge;
        return result;
    }
    bytes.resize(qsizetype(total));
    result.bytes = std::move(bytes);
    return result;
}

int openRegular(const QString& path) {
    const Opened opened = open(path);
    if (opened.fd < 0) {
        errno = opened.error;
    }
    return opened.fd;
}

QString sizeText(qint64 bytes) {
    const struct {
        qint64 size;
        const char* unit;
    } units[] = {{qint64(1) << 30, "GiB"}, {qint64(1) << 20, "MiB"}, {qint64(1) << 10, "KiB"}};
    for (const auto& unit : units) {
        if (bytes >= unit.size && bytes % unit.size == 0) {
            return QStringLiteral("%1 %2").arg(bytes / unit.size).arg(QLatin1String(unit.unit));
        }
    }
    return bytes == 1 ? QStringLiteral("1 byte") : QStringLiteral("%1 bytes").arg(bytes);
}

} // namespace pellix::RegularFileReader
