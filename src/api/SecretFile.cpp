#include "api/SecretFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace pellix::SecretFile {

namespace {

// Writes `data` to a new 0600 file beside `path`; returns its name, or an empty array on failure.
QByteArray writeTemporary(const QString& path, const QByteArray& data) {
    QByteArray name = QFile::encodeName(path) + ".XXXXXX";
    // mkstemp creates the file with mode 0600 and O_EXCL.
    const int fd = ::mkstemp(name.data());
    if (fd < 0) {
        return {};
    }
    const char* cursor = data.constData();
    qsizetype left = data.size();
    bool ok = true;
    while (left > 0) {
        const ssize_t n = ::write(fd, cursor, size_t(left));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            ok = false;
            break;
        }
        cursor += n;
        left -= n;
    }
    ok = ok && ::fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    if (!ok) {
        ::unlink(name.constData());
        return {};
    }
    return name;
}

} // namespace

Result createNew(const QString& path, const QByteArray& data) {
    const QByteArray temporary = writeTemporary(path, data);
    if (temporary.isEmpty()) {
        return Result::failed;
    }
    // link() never replaces an existing name, which rename() would.
    const int linked = ::link(temporary.constData(), QFile::encodeName(path).constData());
    const int linkError = errno;
    ::unlink(temporary.constData());
    if (linked == 0) {
        return Result::written;
    }
    return linkError == EEXIST ? Result::alreadyExists : Result::failed;
}

Result replace(const QString& path, const QByteArray& data) {
    const QByteArray temporary = writeTemporary(path, data);
    if (temporary.isEmpty()) {
        return Result::failed;
    }
    if (::rename(temporary.constData(), QFile::encodeName(path).constData()) != 0) {
        ::unlink(temporary.constData());
        return Result::failed;
    }
    return Result::written;
}

void createFolders(const QString& folder) {
    const QString clean = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    QString prefix;
    const QStringList parts = clean.split(QLatin1Char('/'), Qt::SkipEmptyParts);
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
        if (::mkdir(encoded.constData(), 0700) != 0 && errno != EEXIST) {
            throw std::system_error(errno, std::generic_category(), "Cannot create folder " + prefix.toStdString());
        }
    }
}

} // namespace pellix::SecretFile
