#include "discovery/CopilotSessionDiscovery.h"

#include <QCryptographicHash>
#include <QFile>
#include <nlohmann/json.hpp>

#include "common/HomePaths.h"
#include "discovery/FileSystem.h"
#include "discovery/ProjectLabels.h"

namespace pellix {

namespace {

bool isCopilotSessionName(const QString& name) {
    return name.endsWith(QStringLiteral(".json"), Qt::CaseSensitive) ||
           name.endsWith(QStringLiteral(".jsonl"), Qt::CaseSensitive);
}

} // namespace

QString copilotStorageRoot() {
#if defined(Q_OS_MACOS)
    return HomePaths::home() + QStringLiteral("/Library/Application Support/Code/User/workspaceStorage");
#else
    return HomePaths::configHome() + QStringLiteral("/Code/User/workspaceStorage");
#endif
}

QList<LocalSession> discoverCopilotSessions(const QString& storageRoot) {
    QList<LocalSession> sessions;
    if (!fs::exists(storageRoot)) {
        return sessions;
    }
    const std::optional<QStringList> workspaces = fs::listDirectory(storageRoot);
    if (!workspaces) {
        return sessions;
    }
    for (const QString& workspace : *workspaces) {
        const QString workspaceFolder = storageRoot + QLatin1Char('/') + workspace;
        const QString sessionFolder = workspaceFolder + QStringLiteral("/chatSessions");
        if (!fs::exists(sessionFolder)) {
            continue;
        }
        const QString project = copilotWorkspaceProject(workspaceFolder);
        const std::optional<QStringList> names = fs::listDirectory(sessionFolder);
        if (!names) {
            continue;
        }
        for (const QString& name : *names) {
            if (!isCopilotSessionName(name)) {
                continue;
            }
            const QString path = sessionFolder + QLatin1Char('/') + name;
            const std::optional<fs::FileAttributes> attributes = fs::fileAttributes(path);
            if (!attributes) {
                continue;
            }
            const CopilotQuickMeta meta = copilotQuickMeta(path);
            LocalSession session;
            session.id = copilotStableID(path);
            session.provider = kCopilotProvider;
            session.path = path;
            session.project = project;
            session.title = meta.title;
            session.turnCount = meta.turns;
            session.fileSize = attributes->size;
            session.modified = attributes->modified;
            sessions.append(std::move(session));
        }
    }
    return sessions;
}

QString copilotWorkspaceProject(const QString& workspaceFolder) {
    QFile file(workspaceFolder + QStringLiteral("/workspace.json"));
    if (!file.open(QIODevice::ReadOnly)) {
        return QString();
    }
    const QByteArray bytes = file.readAll();
    const nlohmann::json json = nlohmann::json::parse(bytes.begin(), bytes.end(), nullptr, false);
    if (!json.is_object()) {
        return QString();
    }
    const auto folder = json.find("folder");
    if (folder == json.end() || !folder->is_string()) {
        return QString();
    }
    // Percent-escapes stay as they are: the label shows the address's own spelling.
    QString path = QString::fromStdString(folder->get<std::string>());
    path.remove(QStringLiteral("file://"));
    return path.isEmpty() ? QString() : projectLabelFromAbsPath(path);
}

QString copilotStableID(const QString& path) {
    const QByteArray digest = QCryptographicHash::hash(path.toUtf8(), QCryptographicHash::Sha256);
    return QStringLiteral("cp-") + QString::fromLatin1(digest.left(8).toHex());
}

} // namespace pellix
