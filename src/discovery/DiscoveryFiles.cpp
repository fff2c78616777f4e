/*
 * Describes directory entries through lstat and tests existence through stat, so a link is seen as
 * itself by one call and followed by the other. A failed system call becomes none or false, with
 * the reason left in errno. The trimming works on its own, without the file system.
 */
#include "discovery/DiscoveryFiles.h"

#include <QFile>
#include <sys/stat.h>

namespace pellix::discoveryfiles {

namespace {

TimePoint modificationTime(const struct stat& info) {
#ifdef __APPLE__
    const auto& time = info.st_mtimespec;
#else
    const auto& time = info.st_mtim;
#endif
    return TimePoint(static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_nsec) / 1e9);
}

bool isHorizontalSpace(QChar ch) {
    return ch == QLatin1Char('\t') || ch.category() == QChar::Separator_Space;
}

} // namespace

std::optional<OwnAttributes> readOwnAttributes(const QString& path) {
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0) {
        return std::nullopt;
    }
    OwnAttributes attributes;
    if (S_ISREG(info.st_mode)) {
        attributes.kind = OwnAttributes::Kind::file;
    } else if (S_ISDIR(info.st_mode)) {
        attributes.kind = OwnAttributes::Kind::folder;
    }
    attributes.size = static_cast<qint64>(info.st_size);
    attributes.modified = modificationTime(info);
    return attributes;
}

bool existsFollowingLinks(const QString& path) {
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0;
}

// The result is a view into the caller's characters and must not outlive them. Text of blanks only
// gives an empty view, because the second loop stops at begin.
QStringView trimHorizontalSpace(QStringView text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isHorizontalSpace(text[begin])) {
        ++begin;
    }
    while (end > begin && isHorizontalSpace(text[end - 1])) {
        --end;
    }
    return text.sliced(begin, end - begin);
}

} // namespace pellix::discoveryfiles
