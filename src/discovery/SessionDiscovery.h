#pragma once

#include <QList>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QThreadPool>
#include <atomic>
#include <functional>
#include <memory>
#include <utility>

#include "discovery/SessionIndexCache.h"
#include "discovery/SessionMerge.h"
#include "discovery/SessionMetaCache.h"
#include "discovery/TranscriptSlugIndex.h"
#include "records/LocalSession.h"
#include "records/RemoteSession.h"
#include "records/SessionItem.h"

namespace pellix {

class ConfigService;

// Knows which assistant sessions exist on this machine: scans Claude Code's project folders and Copilot
// Chat's workspace storage, and publishes them joined with the service's records as `sessions`.
//
// Scans may overlap; only the newest one publishes. File work runs on worker threads (at most
// min(processors, 8) folders or transcripts at once, across folders), publication on the thread that owns
// this object, and the metadata cache is written afterwards, when it changed, on a low-priority queue of its
// own. Index files that have not changed since the last scan are not read again.
class SessionDiscovery : public QObject {
    Q_OBJECT
    Q_PROPERTY(QList<pellix::SessionItem> sessions READ sessions WRITE setSessions NOTIFY sessionsChanged)

public:
    using Completion = std::function<void()>;

    // `config` must outlive this object. Loads the metadata cache from disk.
    explicit SessionDiscovery(ConfigService& config, QObject* parent = nullptr);
    // Waits for the cache writes queued so far.
    ~SessionDiscovery() override;

    const QList<SessionItem>& sessions() const { return m_sessions; }
    // Announces every assignment. Used by the screenshot set-up; scans and remote updates replace it too.
    void setSessions(QList<SessionItem> sessions);

    // Starts a scan and returns at once; callable from any thread. `done` runs on this object's thread once
    // the scan has published (or, overtaken by a newer scan, has published nothing) and has handed its
    // cache write to the writer queue; `scanFinished` is emitted at the same point.
    void scan(Completion done = {});

    // Takes the service's whole session list and re-matches the published items without a rescan. Call on
    // this object's thread.
    void updateRemote(const QList<RemoteSession>& records);

    // "<home>/.claude", fixed at creation.
    const QString& claudeDir() const { return m_claudeDir; }

    // What the transcripts this object's scans read name as plans; the plan search shares it, so a transcript
    // the session scan has read is not read again for plans.
    const std::shared_ptr<TranscriptSlugIndex>& transcriptSlugs() const;

    // Waits for queued cache writes (tests, and quitting without losing the last one); false on time-out.
    bool waitForCacheWrites(int msecs = -1);

signals:
    void sessionsChanged();
    void scanFinished();

private:
    struct ScanInput;
    struct ScanOutput;
    // State the scans' worker threads share with this object; kept alive by a running scan.
    struct Shared {
        explicit Shared(QString cachePath) : cacheWriter(std::move(cachePath)) {}

        QMutex mutex; // guards scanCache and remoteSessions against the workers' copies
        ScanCache scanCache;
        RemoteSessionMap remoteSessions;
        std::atomic<qint64> scanGeneration{0};
        // Counts the service lists taken, so a scan can tell whether the one it joins with is new.
        qint64 remoteVersion = 0;
        // What `sessions` was last made of by a scan; none after any other assignment. A scan that finds the
        // same locals, to be joined with the same service list, publishes the list it would build again.
        std::optional<QList<LocalSession>> publishedLocals;
        qint64 publishedRemoteVersion = -1;
        QThreadPool readPool; // transcript reads; never the pool the scan itself runs on
        SessionMetaCacheWriter cacheWriter;
        SessionIndexCache indexCache;
        std::shared_ptr<TranscriptSlugIndex> transcriptSlugs;
    };

    static ScanOutput runScan(const std::shared_ptr<Shared>& shared, const ScanInput& input);
    static void scanClaudeProjects(const std::shared_ptr<Shared>& shared, const QString& projectsDir, ScanCache& cache,
                                   QList<LocalSession>& locals);
    void publish(ScanOutput output, const Completion& done);
    void publishLocals(const QList<LocalSession>& locals, const RemoteSessionMap& remote);
    void assignSessions(QList<SessionItem> sessions);
    void mergeLocalAndRemote(const RemoteSessionMap& remote);

    ConfigService& m_config;
    QString m_claudeDir;
    QString m_copilotRoot;
    QList<SessionItem> m_sessions;
    std::shared_ptr<Shared> m_shared;
};

} // namespace pellix
