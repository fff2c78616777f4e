#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "records/LocalSkill.h"
#include "records/RemoteSkill.h"
#include "records/SkillItem.h"

namespace pellix {

// The skills on disk (folders holding a SKILL.md: each project's .claude/skills, then ~/.claude/skills), each
// paired with the service's record of the same folder name. Lives on the main thread; scans read the disk on
// the shared pool.
class SkillDiscovery : public QObject {
    Q_OBJECT
    Q_PROPERTY(std::vector<SkillItem> skills READ skills NOTIFY skillsChanged)

public:
    using RemoteSkillMap = std::map<QString, RemoteSkill>;

    struct Frontmatter {
        QString description;
        QString argumentHint;
    };

    // What each SKILL.md's front matter gave, by path and file state, so that a rescan reads no SKILL.md that has
    // not changed. Safe to use from several threads at once.
    class FrontmatterCache;

    explicit SkillDiscovery(QObject* parent = nullptr);
    ~SkillDiscovery() override;

    // Newest first; on equal times local skills before service-only ones.
    const std::vector<SkillItem>& skills() const { return m_skills; }

    // Rereads every skill root and publishes exactly once. Never fails. `completion` runs on the main thread
    // after the publication, as does `scanFinished`; neither runs when the object is gone by then. Scans may
    // overlap; the last to publish wins.
    void scan(std::function<void()> completion = {});

    // Takes the service's whole skill list (empty when fetching it failed) and rebuilds the list from the local
    // skills already published, without touching the disk.
    void updateRemote(const std::vector<RemoteSkill>& remoteSkills);

    // The skills of every root, a name taken by the first root that supplies it (projects in listing order,
    // then the global root), sorted newest first. Reads the disk; runs on any thread. With a cache, a SKILL.md
    // is read only when it is new or changed, and the cache forgets the skills that are gone.
    static std::vector<LocalSkill> discoverLocalSkills(const QString& projectsDir, const QString& globalSkillsDir,
                                                       FrontmatterCache* cache = nullptr);

    // One skill folder: none unless it is a folder holding a SKILL.md. Files inside hidden folders and symbolic
    // links are left out; a SKILL.md that is a link is not read either, so its skill has no description.
    static std::optional<LocalSkill> discoverSkill(const QString& path, const QString& name,
                                                   FrontmatterCache* cache = nullptr);

    // The "description:" and "argument-hint:" lines of the first block between "---" lines; empty texts when the
    // file cannot be read as UTF-8 or is a symbolic link.
    static Frontmatter parseSkillFrontmatter(const QString& path);

    // Local records in the given order, then the service-only records in the map's order, sorted stably by
    // `SkillItem::modified`, newest first.
    static std::vector<SkillItem> mergedItems(const std::vector<LocalSkill>& locals, const RemoteSkillMap& remote);

signals:
    void skillsChanged();
    void scanFinished();

private:
    void mergeWith(const std::vector<LocalSkill>& locals);
    void setSkills(std::vector<SkillItem> skills);

    std::vector<SkillItem> m_skills;
    RemoteSkillMap m_remoteSkills;
    QString m_globalSkillsDir;
    QString m_projectsDir;
    std::shared_ptr<FrontmatterCache> m_frontmatter;
};

} // namespace pellix
