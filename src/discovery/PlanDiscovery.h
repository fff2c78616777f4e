#pragma once

#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "discovery/FileSystem.h"
#include "discovery/PlanProjectResolver.h"
#include "discovery/StampedCache.h"
#include "records/LocalPlan.h"
#include "records/PlanItem.h"
#include "records/RemotePlan.h"

namespace pellix {

// The plans that Claude Code leaves in ~/.claude/plans, each paired with the service's record of the same name
// (the file name with ".md"). Lives on the main thread; scans read the disk on the shared pool.
class PlanDiscovery : public QObject {
    Q_OBJECT
    Q_PROPERTY(std::vector<PlanItem> plans READ plans WRITE setPlans NOTIFY plansChanged)

public:
    explicit PlanDiscovery(QObject* parent = nullptr);
    // Shares what is known of the transcripts with the session scan that keeps `transcriptSlugs`.
    explicit PlanDiscovery(std::shared_ptr<TranscriptSlugIndex> transcriptSlugs, QObject* parent = nullptr);

    // Local plans newest first, then the plans only the service holds.
    const std::vector<PlanItem>& plans() const { return m_plans; }
    // Announces every assignment.
    void setPlans(std::vector<PlanItem> plans);

    const QString& plansDir() const { return m_plansDir; }
    const QString& projectsDir() const { return m_projectsDir; }

    // Rereads the plans folder and places every plan in the project of the transcripts as they are now. Plans
    // whose project is not known yet are published at once and again when the transcripts place one or a known
    // project changed; otherwise the plans are published once, after the transcripts were checked. Never fails.
    // `completion` runs on the main thread when the scan has ended, as does `scanFinished`; neither runs when the
    // object is gone by then. Scans may overlap; the last to publish wins.
    void scan(std::function<void()> completion = {});

    // Takes the service's whole plan list and re-pairs the current items with it, without touching the disk.
    void updateRemote(const std::vector<RemotePlan>& remotePlans);

    // The first level-one heading in the file's first 2048 bytes, skipping blocks between "+++" lines.
    static std::optional<QString> parsePlanTitle(const QString& path);

signals:
    void plansChanged();
    void scanFinished();

private:
    using RemotePlanMap = std::map<QString, RemotePlan>;

    struct LocalScan {
        std::vector<LocalPlan> plans; // newest first, with the projects known so far
        QStringList names;            // in listing order
    };

    using Placements = std::map<QString, PlanPlacement>; // plan file name to where the transcripts place it

    // What a scan gives to publish: the plans, with the projects the transcripts gave. `published` when the
    // plans were published with the projects known before the transcripts were searched; `changed` when the
    // search gave some plan another project than that. `placements`, when the transcripts were searched,
    // replace what is known.
    // What a search of the transcripts went through and what it gave: while the same transcripts lie where
    // they lay, with the same stamps, the same plans are placed where they were without reading anything.
    struct Searched {
        std::vector<std::pair<QString, fs::FileStamp>> transcripts; // path and stamp, in listing order
        QSet<QString> names;
        Placements placements;

        bool answers(const QList<TranscriptFile>& listed, const QStringList& planNames) const;
    };

    struct Scanned {
        std::vector<LocalPlan> plans;
        bool published = false;
        bool changed = false;
        std::optional<Placements> placements;
        std::shared_ptr<const Searched> searched;
    };

    void finishScan(const std::function<void()>& completion);
    using TitleCache = StampedCache<std::optional<QString>>;

    // `entries` are the plan files of `plansDir` with their own attributes (a link's, not its target's).
    static LocalScan readPlans(const QString& plansDir, const QList<fs::DirectoryEntry>& entries,
                               const Placements& knownProjects, TitleCache& titles);
    // The search of the transcripts for the plans of `scanned`, all of them; it runs off the main thread.
    // `lastSearch`, when it answers for the same transcripts and plans, stands in for the search.
    static Scanned placePlans(const PlanProjectResolver& resolver, LocalScan scanned,
                              std::optional<QList<TranscriptFile>> transcripts, const Placements& knownProjects,
                              const std::shared_ptr<const Searched>& lastSearch);
    void publishPlans(const std::vector<LocalPlan>& locals, const RemotePlanMap& remote);
    void mergeLocalAndRemote();

    std::vector<PlanItem> m_plans;
    RemotePlanMap m_remotePlans;
    QString m_plansDir;
    QString m_projectsDir;
    // Where the last search placed each plan, for the life of the process. A plan's project is published from
    // it at once, and its folder's label is not worked out again while the plan stays placed there.
    Placements m_planProjectCache;
    std::shared_ptr<const Searched> m_lastSearch;
    PlanProjectResolver m_resolver;
    // The titles of the plan files as last read, so a rescan opens only the plans that are new or changed.
    std::shared_ptr<TitleCache> m_titles;
};

} // namespace pellix
