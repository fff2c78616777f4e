/*
 * Writes whole files through a temporary sibling, which replace() renames over the target and
 * createNew() links to a name that must still be free. Both rely on writeTemporary(), which
 * returns the temporary's name only once its bytes are written, synced and closed; the caller must
 * then rename or unlink it. These functions return their failures, while createFolders() throws.
 */
#include "common/AtomicFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace pellix::AtomicFile {

namespace {

QString errorText(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

// Writes `data` to a new file beside `path` with `mode`; returns its name, or the error text.
std::optional<QByteArray> writeTemporary(const QString& path, const QByteArray& data, mode_t mode, QString& error) {
    // Same folder as the target, because rename() and link() cannot cross file systems. mkstemp()
    // fills in the X's in place, so `name` then holds the real name.
    QByteArray name = QFile::encodeName(path) + ".XXXXXX";
    // mkstemp creates the file exclusively with mode 0600; fchmod widens it, when asked, before any byte.
    const int fd = ::mkstemp(name.data());
    if (fd < 0) {
        error = errorText(errno);
        return std::nullopt;
    }
    bool ok = mode == ownerOnly || ::fchmod(fd, mode) == 0;
    const char* cursor = data.constData();
    qsizetype left = data.size();
    while (ok && left > 0) {
        const ssize_t n = ::write(fd, cursor, size_t(left));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            ok = false;
            break;
        }
        // write() may accept fewer bytes than asked: if 4096 of 10000 go through, 5904 remain for
        // the next round.
        cursor += n;
        left -= n;
    }
    ok = ok && ::fsync(fd) == 0;
    // The text is taken before close() and unlink(), which may overwrite errno.
    if (!ok) {
        error = errorText(errno);
    }
    if (::close(fd) != 0 && ok) {
        error = errorText(errno);
        ok = false;
    }
    if (!ok) {
        ::unlink(name.constData());
        return std::nullopt;
    }
    return name;
}

} // namespace

std::optional<QString> replace(const QString& path, const QByteArray& data, std::optional<mode_t> mode) {
    if (!mode) {
        struct stat info {};
        // The mask drops the file type and keeps the mode bits: 0100640 becomes 0640.
        mode = ::stat(QFile::encodeName(path).constData(), &info) == 0 ? (info.st_mode & 07777) : readableByAll;
    }
    QString error;
    const std::optional<QByteArray> temporary = writeTemporary(path, data, *mode, error);
    if (!temporary) {
        return QStringLiteral("cannot write %1: %2").arg(path, error);
    }
    if (::rename(temporary->constData(), QFile::encodeName(path).constData()) != 0) {
        error = errorText(errno);
        ::unlink(temporary->constData());
        return QStringLiteral("cannot write %1: %2").arg(path, error);
    }
    return std::nullopt;
}

Result createNew(const QString& path, const QByteArray& data, mode_t mode) {
    QString error;
    const std::optional<QByteArray> temporary = writeTemporary(path, data, mode, error);
    if (!temporary) {
        return Result::failed;
    }
    // link() never replaces an existing name, which rename() would.
    const int linked = ::link(temporary->constData(), QFile::encodeName(path).constData());
    // Saved before unlink() can change errno, since EEXIST decides the result below.
    const int linkError = errno;
    ::unlink(temporary->constData());
    if (linked == 0) {
        return Result::written;
    }
    return linkError == EEXIST ? Result::alreadyExists : Result::failed;
}

void createFolders(const QString& folder) {
    const QString clean = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    QString prefix;
    const QStringList parts = clean.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    // For /a/b/c the prefix grows from /a to /a/b to /a/b/c, so each parent exists before its
    // child is made.
    for (const QString& part : parts) {
        prefix += QLatin1Char('/') + part;
        const QByteArray encoded = QFile::encodeName(prefix);
        struct stat info {};
        if (::stat(encoded.constData(), &info) == 0) {
            if (S_ISDIR(info.st_mode)) {
                continue;
            }
            throw std::system_error(ENOTDIR, std::generic_category(), "Cannot create folder " + prefix.toStdString());
        }
        // EEXIST is accepted because another process may create the folder between stat() and
        // mkdir().
        if (::mkdir(encoded.constData(), 0700) != 0 && errno != EEXIST) {
            throw std::system_error(errno, std::generic_category(), "Cannot create folder " + prefix.toStdString());
        }
    }
}

} // namespace pellix::AtomicFile
