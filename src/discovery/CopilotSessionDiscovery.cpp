/*
 * Lists the Copilot Chat sessions found under a storage root and gives each a title and a turn
 * count. Discovery runs in two phases: it first walks the workspaces and collects session files
 * with their attributes, then reads the contents, either in turn or on a thread pool, and fills
 * the results in by index. The file name's ending picks how a file is read: ".json" files whole,
 * others from their head. A folder or file that cannot be listed or examined is passed over, while
 * one whose contents cannot be read stays listed without a title and with 0 turns.
 */
#include "discovery/CopilotSessionDiscovery.h"

#include <QCryptographicHash>
#include <QFile>
#include <nlohmann/json.hpp>

#include "common/HomePaths.h"
#include "discovery/CopilotSessionReader.h"
#include "discovery/FileSystem.h"
#include "discovery/ParallelReads.h"
#include "discovery/ProjectLabels.h"
#include "discovery/TextPrefix.h"

namespace pellix {

namespace {

// A line-form session is listed from its first bytes only (or its whole first line when that is longer).
constexpr qint64 kHeadBytes = 32768;

// The turns are all requests the parser returns, and the title comes from the first of them alone,
// so there is none when that request lacks a text prompt, even if a later one has it. headMeta
// differs: it counts non-empty prompts and takes the first of those as title.
CopilotQuickMeta wholeFileMeta(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    const QByteArray content = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        return {};
    }
    const std::vector<nlohmann::json> requests = parseCopilotRequests(content);
    if (requests.empty()) {
        return {};
    }
    CopilotQuickMeta meta;
    meta.turns = static_cast<qint64>(requests.size());
    const nlohmann::json& first = requests.front();
    const auto message = first.find("message");
    if (message != first.end() && message->is_object()) {
        const auto text = message->find("text");
        if (text != message->end() && text->is_string()) {
            // An empty prompt gives the empty title, not none.
            meta.title = firstCharacters(QString::fromStdString(text->get<std::string>()), kCopilotTitleCharacters);
        }
    }
    return meta;
}

CopilotQuickMeta headMeta(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        return {};
    }
    QByteArray head = file.read(kHeadBytes);
    if (file.error() != QFileDevice::NoError) {
        return {};
    }
    // The editor rewrites a long log as one kind-0 line. A head cut inside that first line holds no complete
    // patch at all, so read on to the end of the first line: it alone carries the whole session.
    if (head.size() == kHeadBytes && !head.contains('\n')) {
        // For a first line of 70,000 bytes the head grows from 32,768 to 65,536, then takes 4,465
        // bytes of the third chunk, line feed included, and drops the rest. An empty chunk also
        // ends the loop, so a file that gives no more data cannot keep it running.
        while (!file.atEnd()) {
            const QByteArray more = file.read(kHeadBytes);
            if (file.error() != QFileDevice::NoError) {
                return {};
            }
            const qsizetype lineEnd = more.indexOf('\n');
            head += lineEnd < 0 ? more : more.left(lineEnd + 1);
            if (lineEnd >= 0 || more.isEmpty()) {
                break;
            }
        }
    }
    file.close();
    // Turns are counted within the head, so requests pushed by later lines of a longer log are not
    // included.
    const CopilotHeadMeta meta = copilotHeadMeta(head);
    return {meta.title, meta.turns};
}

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

QList<LocalSession> discoverCopilotSessions(const QString& storageRoot, QThreadPool* readPool) {
    QList<LocalSession> sessions;
    if (!fs::exists(storageRoot)) {
        return sessions;
    }
    const std::optional<QStringList> workspaces = fs::listDirectory(storageRoot);
    if (!workspaces) {
        return sessions;
    }
    // First every session file with its attributes, in listing order; their contents are read afterwards.
    for (const QString& workspace : *workspaces) {
        const QString workspaceFolder = storageRoot + QLatin1Char('/') + workspace;
        const QString sessionFolder = workspaceFolder + QStringLiteral("/chatSessions");
        if (!fs::exists(sessionFolder)) {
            continue;
        }
        // Read once per workspace and shared by its sessions; an empty label does not keep them
        // off the list.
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
            // Listing and examining are separate steps, so a file may be gone by now; it is then
            // left out.
            if (!attributes) {
                continue;
            }
            LocalSession session;
            session.id = copilotStableID(path);
            session.provider = kCopilotProvider;
            session.path = path;
            session.project = project;
            session.fileSize = attributes->size;
            session.modified = attributes->modified;
            sessions.append(std::move(session));
        }
    }
    auto fill = [&sessions](qsizetype index, const CopilotQuickMeta& meta) {
        sessions[index].title = meta.title;
        sessions[index].turnCount = meta.turns;
    };
    // With fewer than two files there is nothing to run side by side, so the calling thread reads
    // them itself.
    if (readPool == nullptr || sessions.size() < 2) {
        for (qsizetype i = 0; i < sessions.size(); ++i) {
            fill(i, copilotQuickMeta(sessions.at(i).path));
        }
        return sessions;
    }
    // The workers only read paths from the list, which must not change size or order while they
    // run. Titles and counts are written afterwards on the calling thread, and each result carries
    // its index, so the order in which files finish does not affect the list.
    const auto results = readInParallel<CopilotQuickMeta>(
        *readPool, sessions.size(), readPool->maxThreadCount(),
        [&sessions](qsizetype index) { return copilotQuickMeta(sessions.at(index).path); });
    for (const auto& [index, meta] : results) {
        fill(index, meta);
    }
    return sessions;
}

QString copilotWorkspaceProject(const QString& workspaceFolder) {
    const std::optional<QByteArray> bytes = fs::readSmallFile(workspaceFolder + QStringLiteral("/workspace.json"));
    if (!bytes) {
        return QString();
    }
    const nlohmann::json json = nlohmann::json::parse(bytes->begin(), bytes->end(), nullptr, false);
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

// ".jsonl" does not end in ".json", so line-form logs go to headMeta.
CopilotQuickMeta copilotQuickMeta(const QString& path) {
    return path.endsWith(QStringLiteral(".json")) ? wholeFileMeta(path) : headMeta(path);
}

// Eight bytes give 16 hexadecimal digits, 19 characters with the prefix. The hash covers the path
// as spelled, not the file's contents: edits keep the ID, while a move or another spelling of the
// storage root changes it.
QString copilotStableID(const QString& path) {
    const QByteArray digest = QCryptographicHash::hash(path.toUtf8(), QCryptographicHash::Sha256);
    return QStringLiteral("cp-") + QString::fromLatin1(digest.left(8).toHex());
}

} // namespace pellix
