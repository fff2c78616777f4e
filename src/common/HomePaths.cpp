/*
 * Builds the program's paths by appending fixed names to the home folder, and lets absolute XDG
 * variables replace the defaults for configuration and cache. Nothing is cached between calls, and
 * only ensureQxDir touches the disk.
 */
#include "common/HomePaths.h"

#include <QDir>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace pellix::HomePaths {

QString home() {
    return QDir::homePath();
}

QString qxDir() {
    return home() + QStringLiteral("/.qx");
}

QString qxFile(const QString& name) {
    return qxDir() + QLatin1Char('/') + name;
}

std::optional<QString> ensureQxDir() {
    const QByteArray path = QFile::encodeName(qxDir());
    // mkdir with the mode directly, so the folder never exists with a wider mode.
    if (::mkdir(path.constData(), 0700) == 0 || errno == EEXIST) {
        // EEXIST also comes for a plain file or a dangling link, so the type is checked; stat
        // follows links, so a link to a folder passes.
        struct stat info {};
        if (::stat(path.constData(), &info) == 0 && S_ISDIR(info.st_mode)) {
            return std::nullopt;
        }
        return QStringLiteral("%1 is not a folder").arg(qxDir());
    }
    return QStringLiteral("cannot create %1: %2").arg(qxDir(), QString::fromLocal8Bit(std::strerror(errno)));
}

QString claudeDir() {
    return home() + QStringLiteral("/.claude");
}

QString configHome() {
    const QString xdg = qEnvironmentVariable("XDG_CONFIG_HOME");
    // A relative value is ignored as if unset: "conf" still gives ~/.config.
    if (!xdg.isEmpty() && QDir::isAbsolutePath(xdg)) {
        return QDir::cleanPath(xdg);
    }
    return home() + QStringLiteral("/.config");
}

QString cacheHome() {
    const QString xdg = qEnvironmentVariable("XDG_CACHE_HOME");
    if (!xdg.isEmpty() && QDir::isAbsolutePath(xdg)) {
        return QDir::cleanPath(xdg);
    }
    return home() + QStringLiteral("/.cache");
}

QString tempDir() {
    return QDir::tempPath();
}

} // namespace pellix::HomePaths
