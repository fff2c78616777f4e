#include "discovery/SessionDiscovery.h"

#include <QThread>
#include <algorithm>

#include "common/HomePaths.h"
#include "common/Worker.h"
#include "discovery/CopilotSessionDiscovery.h"
#include "discovery/FileSystem.h"
#include "discovery/ParallelReads.h"
#include "discovery/ProjectLabels.h"
#include "discovery/SessionIndexCache.h"
#include "discovery/SlugCollector.h"
#include "discovery/TranscriptListing.h"
#include "discovery/TranscriptQuickScan.h"
#include "settings/ConfigService.h"

namespace pellix {

namespace {

// Below this many unanswered transcripts in a folder, setting up parallel reads costs more than it saves.
constexpr qsizetype kParallelThreshold = 5;

// A transcript that neither the index nor the cache answers.
struct OrphanFile {
    QString sessionID;
    QString path;
    qint64 size = 0;
    TimePoint modified;
    qint64 mtimeMs = 0;
    // The state the file was listed in, when it is a regular file (through a link or not).
    std::optional<fs::FileStamp> stamp;
};

LocalSession transcriptSession(const QString& id, const QString& path, const QString& project, qint64 size,
                               TimePoint modified, const std::optional<QString>& title, qint64 turns) {
    LocalSession session;
    session.id = id;
    session.provider = kClaudeProvider;
    session.path = path;
    session.project = project;
    session.title = title;
    session.turnCount = turns;
    session.fileSize = size;
    session.modified = modified;
    return session;
}

QString folderLabel(const std::optional<QString>& resolvedProject, const QString& encodedDir) {
    if (resolvedProject) {
        return *resolvedProject;
    }
    if (const auto original = probeOriginalPath(encodedDir)) {
        return projectLabelFromAbsPath(*original);
    }
    return decodeEncodedProjectPath(encodedDir);
}

// True when the plans folder beside `projectsDir` (both under ~/.claude) holds a plan file.
bool plansOnDisk(const QString& projectsDir) {
    const QString plansDir = projectsDir.first(projectsDir.lastIndexOf(QLatin1Char('/'))) + QStringLiteral("/plans");
    const std::optional<QStringList> names = fs::listDirectory(plansDir);
    return names && std::any_of(names->cbegin(), names->cend(),
                                [](const QString& name) { return name.endsWith(QStringLiteral(".md")); });
}

// What one project folder yields before any transcript is read.
struct FolderPlan {
    QString label;
    // The index's sessions, then the cache hits, in listing order.
    QList<LocalSession> known;
    QList<OrphanFile> orphans;
};

FolderPlan planFolder(SessionIndexCache& indexes, const QString& projectsDir, const QString& name,
                      const ScanCache& cache) {
    FolderPlan plan;
    const QString folder = projectsDir + QLatin1Char('/') + name;

    // One pass over the folder reads every transcript's attributes; the index's check for changes uses them
    // rather than reading them a second time.
    const std::optional<QList<fs::DirectoryEntry>> entries = listTranscriptAttributes(folder);
    QStringList paths;
    if (entries) {
        paths.reserve(entries->size());
        for (const fs::DirectoryEntry& entry : *entries) {
            paths.append(folder + QLatin1Char('/') + entry.name);
        }
    }
    // Only a folder with an index asks, so the map is made on the first question.
    std::optional<QHash<QString, qsizetype>> listed; // path to its place in the listing
    const auto attributesOf = [&](const QString& path) -> std::optional<fs::FileAttributes> {
        if (!listed) {
            listed.emplace();
            listed->reserve(paths.size());
            for (qsizetype at = 0; at < paths.size(); ++at) {
                listed->insert(paths.at(at), at);
            }
        }
        if (const auto hit = listed->constFind(path); hit != listed->cend()) {
            return entries->at(*hit).attributes;
        }
        // Not in the listing (or the folder could not be listed): look, rather than take it as missing.
        return fs::fileAttributes(path);
    };
    const SessionIndexResult index =
        indexes.read(folder + QStringLiteral("/sessions-index.json"), folder, name, attributesOf);
    plan.label = folderLabel(index.resolvedProject, name);

    QSet<QString> indexed;
    if (index.sessions) {
        for (const LocalSession& session : *index.sessions) {
            indexed.insert(session.id);
        }
        plan.known.append(*index.sessions);
    }
    if (!entries) {
        return plan;
    }
    for (qsizetype at = 0; at < entries->size(); ++at) {
        const fs::DirectoryEntry& entry = entries->at(at);
        const QString stem = entry.name.chopped(6); // without ".jsonl"
        if (indexed.contains(stem)) {
            continue;
        }
        const QString& path = paths.at(at);
        const fs::FileAttributes& attributes = entry.attributes;
        const qint64 mtimeMs = fs::toMillisecondsSinceEpoch(attributes.modified);
        const auto hit = cache.constFind(path);
        if (hit != cache.cend() && hit->mtimeMs == mtimeMs) {
            plan.known.append(transcriptSession(stem, path, plan.label, attributes.size, attributes.modified,
                                                hit->title, hit->turns));
            continue;
        }
        plan.orphans.append(OrphanFile{stem, path, attributes.size, attributes.modified, mtimeMs,
                                       attributes.isRegularFile ? std::optional(attributes.stamp) : std::nullopt});
    }
    return plan;
}

} // namespace

struct SessionDiscovery::ScanInput {
    qint64 generation = 0;
    bool claudeEnabled = true;
    bool copilotEnabled = true;
    QString claudeDir;
    QString copilotRoot;
};

struct SessionDiscovery::ScanOutput {
    qint64 generation = 0;
    QList<LocalSession> locals;
    ScanCache cache;
    RemoteSessionMap remote;
    qint64 remoteVersion = 0;
    // The published sessions are already these locals joined with this service list.
    bool alreadyPublished = false;
};

SessionDiscovery::SessionDiscovery(ConfigService& config, QObject* parent)
    : QObject(parent), m_config(config), m_claudeDir(HomePaths::claudeDir()), m_copilotRoot(copilotStorageRoot()),
      m_shared(std::make_shared<Shared>(SessionMetaCache::diskCachePath())) {
    m_shared->transcriptSlugs = std::make_shared<TranscriptSlugIndex>();
    m_shared->readPool.setMaxThreadCount(parallelReadWidth());
    // A configuration kept in memory stands for a process that stays out of the home folder: the cache of an
    // earlier run is not read then.
    if (config.isInMemory()) {
        return;
    }
    SessionMetaCache::LoadedCache loaded = SessionMetaCache::loadDiskCacheState(m_shared->cacheWriter.path());
    if (loaded.current) {
        m_shared->cacheWriter.assumeWritten(loaded.cache);
    }
    m_shared->scanCache = std::move(loaded.cache);
}

SessionDiscovery::~SessionDiscovery() {
    // A scan's worker may hold the shared state, writer and all, a while longer; whoever goes on after this
    // object, and may remove the home folder it was made for, finds its writes done.
    m_shared->cacheWriter.waitForDone();
}

const std::shared_ptr<TranscriptSlugIndex>& SessionDiscovery::transcriptSlugs() const {
    return m_shared->transcriptSlugs;
}

void SessionDiscovery::setSessions(QList<SessionItem> sessions) {
    {
        QMutexLocker lock(&m_shared->mutex);
        m_shared->publishedLocals.reset();
    }
    assignSessions(std::move(sessions));
}

void SessionDiscovery::assignSessions(QList<SessionItem> sessions) {
    QList<SessionItem> previous = std::exchange(m_sessions, std::move(sessions));
    emit sessionsChanged();
    // Thousands of items: let them go off this thread.
    if (previous.size() > 1000) {
        runInBackground([previous = std::move(previous)] {});
    }
}

bool SessionDiscovery::waitForCacheWrites(int msecs) {
    return m_shared->cacheWriter.waitForDone(msecs);
}

void SessionDiscovery::scan(Completion done) {
    ScanInput input;
    // Taken when the scan is asked for, so that a scan started later always carries a larger number.
    input.generation = ++m_shared->scanGeneration;
    input.claudeEnabled = m_config.isProviderEnabled(kClaudeProvider);
    input.copilotEnabled = m_config.isProviderEnabled(kCopilotProvider);
    input.claudeDir = m_claudeDir;
    input.copilotRoot = m_copilotRoot;
    runInBackground(
        this, [shared = m_shared, input] { return runScan(shared, input); },
        [this, done = std::move(done)](ScanOutput output) { publish(std::move(output), done); });
}

SessionDiscovery::ScanOutput SessionDiscovery::runScan(const std::shared_ptr<Shared>& shared, const ScanInput& input) {
    ScanOutput output;
    output.generation = input.generation;
    {
        QMutexLocker lock(&shared->mutex);
        output.cache = shared->scanCache;
    }
    if (input.claudeEnabled) {
        scanClaudeProjects(shared, input.claudeDir + QStringLiteral("/projects"), output.cache, output.locals);
    }
    if (input.copilotEnabled) {
        output.locals.append(discoverCopilotSessions(input.copilotRoot, &shared->readPool));
    }
    output.locals.removeIf([](const LocalSession& s) { return !s.title && s.turnCount == 0; });
    std::optional<QList<LocalSession>> published;
    qint64 publishedRemoteVersion = -1;
    {
        QMutexLocker lock(&shared->mutex);
        output.remote = shared->remoteSessions;
        output.remoteVersion = shared->remoteVersion;
        published = shared->publishedLocals;
        publishedRemoteVersion = shared->publishedRemoteVersion;
    }
    output.alreadyPublished = publishedRemoteVersion == output.remoteVersion && published == output.locals;
    // Handed over whether or not this scan gets to publish, as the map holds what it read either way; the
    // writer skips a map the file holds already.
    shared->cacheWriter.save(output.cache);
    return output;
}

void SessionDiscovery::scanClaudeProjects(const std::shared_ptr<Shared>& shared, const QString& projectsDir,
                                          ScanCache& cache, QList<LocalSession>& locals) {
    const std::optional<QStringList> folders = fs::listDirectory(projectsDir);
    if (!folders) {
        return;
    }
    const int width = parallelReadWidth();

    // Folders are looked at, and their transcripts read, on all reading threads at once, whatever the
    // layout: many small folders keep them as busy as a few large ones.
    QList<FolderPlan> plans(folders->size());
    const auto planAt = [&](qsizetype at) {
        return planFolder(shared->indexCache, projectsDir, folders->at(at), cache);
    };
    if (folders->size() < 2) {
        for (qsizetype at = 0; at < folders->size(); ++at) {
            plans[at] = planAt(at);
        }
    } else {
        for (auto& [at, plan] : readInParallel<FolderPlan>(shared->readPool, folders->size(), width, planAt)) {
            plans[at] = std::move(plan);
        }
    }
    QSet<QString> indexPaths;
    for (const QString& name : *folders) {
        indexPaths.insert(projectsDir + QLatin1Char('/') + name + QStringLiteral("/sessions-index.json"));
    }
    shared->indexCache.retainOnly(indexPaths);

    QList<const OrphanFile*> orphans;
    for (const FolderPlan& plan : std::as_const(plans)) {
        for (const OrphanFile& orphan : plan.orphans) {
            orphans.append(&orphan);
        }
    }
    QList<QuickScanResult> results(orphans.size());
    // The plans a transcript names are gathered in the same read, so the plan search need not read it again;
    // without a plan on disk nobody asks, and the read is spared that search.
    TranscriptSlugIndex& slugIndex = *shared->transcriptSlugs;
    const bool collectSlugs = !orphans.isEmpty() && plansOnDisk(projectsDir);
    const auto readAt = [&orphans, &slugIndex, collectSlugs](qsizetype at) {
        const OrphanFile& orphan = *orphans.at(at);
        if (!collectSlugs) {
            return scanSessionFile(orphan.path);
        }
        SlugCollector slugs;
        bool complete = false;
        QuickScanResult result = scanSessionFile(orphan.path, &slugs, &complete);
        if (complete && orphan.stamp) {
            slugIndex.store(orphan.path, *orphan.stamp, slugs.values());
        }
        return result;
    };
    if (orphans.size() < kParallelThreshold) {
        for (qsizetype at = 0; at < orphans.size(); ++at) {
            results[at] = readAt(at);
        }
    } else {
        for (auto& [at, result] : readInParallel<QuickScanResult>(shared->readPool, orphans.size(), width, readAt)) {
            results[at] = std::move(result);
        }
    }

    qsizetype total = locals.size() + orphans.size();
    for (const FolderPlan& plan : std::as_const(plans)) {
        total += plan.known.size();
    }
    locals.reserve(total);
    qsizetype next = 0;
    // The plans are not needed afterwards: their sessions are moved, not copied.
    for (FolderPlan& plan : plans) {
        std::move(plan.known.begin(), plan.known.end(), std::back_inserter(locals));
        for (const OrphanFile& orphan : plan.orphans) {
            const QuickScanResult& result = results.at(next++);
            const CachedScanResult entry{orphan.mtimeMs, result.title, result.turns};
            // Only a real change touches the map, so an unchanged one stays shared and is not saved again.
            const auto known = std::as_const(cache).constFind(orphan.path);
            if (known == cache.cend() || *known != entry) {
                cache.insert(orphan.path, entry);
            }
            locals.append(transcriptSession(orphan.sessionID, orphan.path, plan.label, orphan.size, orphan.modified,
                                            result.title, result.turns));
        }
    }
}

void SessionDiscovery::publish(ScanOutput output, const Completion& done) {
    if (output.generation == m_shared->scanGeneration.load()) {
        bool current = false;
        {
            QMutexLocker lock(&m_shared->mutex);
            m_shared->scanCache = std::move(output.cache);
            // Checked again here: the list may have been replaced while the scan ran.
            current = output.alreadyPublished && m_shared->publishedRemoteVersion == output.remoteVersion &&
                      m_shared->publishedLocals.has_value();
            if (!current) {
                m_shared->publishedLocals = output.locals;
                m_shared->publishedRemoteVersion = output.remoteVersion;
            }
        }
        if (current) {
            assignSessions(m_sessions); // the same list again, shared rather than joined anew
        } else {
            publishLocals(output.locals, output.remote);
        }
    }
    if (done) {
        done();
    }
    emit scanFinished();
}

void SessionDiscovery::updateRemote(const QList<RemoteSession>& records) {
    RemoteSessionMap remote(records);
    {
        QMutexLocker lock(&m_shared->mutex);
        m_shared->remoteSessions = remote;
        ++m_shared->remoteVersion;
        m_shared->publishedLocals.reset();
    }
    mergeLocalAndRemote(remote);
}

void SessionDiscovery::publishLocals(const QList<LocalSession>& locals, const RemoteSessionMap& remote) {
    assignSessions(joinLocalAndRemote(locals, remote));
}

void SessionDiscovery::mergeLocalAndRemote(const RemoteSessionMap& remote) {
    assignSessions(rematchWithRemote(m_sessions, remote));
}

} // namespace pellix
