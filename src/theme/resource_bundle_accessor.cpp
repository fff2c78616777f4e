/*
 * Locates the bundle folder by testing an ordered list of places, and keeps the answer for the
 * whole process.
 */
#include "theme/resource_bundle_accessor.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <cstdio>
#include <cstdlib>

namespace pellix::ResourceBundle {

QStringList candidateFolders() {
    QStringList folders;
#ifdef PELLIX_INSTALLED_DATA_DIR
    folders << QStringLiteral(PELLIX_INSTALLED_DATA_DIR);
#endif
    const QString executableDir = QCoreApplication::applicationDirPath();
    // Qt gives an empty path while no application object exists; appending to it would search from
    // the file system root. With /opt/app/bin the folders are /opt/app/share/corvane-pellix, then
    // /opt/app/bin.
    if (!executableDir.isEmpty()) {
        folders << QDir::cleanPath(executableDir + QStringLiteral("/../share/corvane-pellix")) << executableDir;
    }
    return folders;
}

std::optional<QString> find(const QStringList& candidates) {
    for (const QString& folder : candidates) {
        const QString path = folder + QLatin1Char('/') + QLatin1String(folderName);
        if (QFileInfo(path).isDir()) {
            return path;
        }
    }
    return std::nullopt;
}

QString findOrExit(const QStringList& candidates) {
    std::optional<QString> found = find(candidates);
    if (!found) {
        std::fprintf(stderr, "unable to find bundle named %s\n", name);
        std::fflush(stderr);
        std::exit(EXIT_FAILURE);
    }
    return *found;
}

const QString& module() {
    // The search runs on the first call only, so the application object must exist by then for the
    // executable's folders to be included.
    static const QString path = findOrExit(candidateFolders());
    return path;
}

} // namespace pellix::ResourceBundle
