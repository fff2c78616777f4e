/*
 * Builds the list of skills by joining what is on disk with what the service reports. A scan runs
 * discoverLocalSkills in the background on copies of the two root paths, and its result comes back
 * through mergeWith, which pairs it with m_remoteSkills and publishes through setSkills.
 * updateRemote goes the other way: it replaces m_remoteSkills and takes the local halves back out
 * of the published m_skills. Disk results and service results may therefore arrive in either
 * order, and each rebuilds the list with the latest of the other.
 */
#include "discovery/SkillDiscovery.h"

#include <QFile>
#include <QStringDecoder>
#include <algorithm>
#include <set>

#include "common/HomePaths.h"
#include "common/Worker.h"
#include "discovery/FileSystem.h"
#include "discovery/ProjectLabels.h"
#include "discovery/SkillFolderFile.h"
#include "discovery/StampedCache.h"
#include "discovery/TextPrefix.h"

namespace pellix {

// A class of its own rather than an alias, because the header declares it as a nested class and
// can then hold it by pointer without knowing the template.
class SkillDiscovery::FrontmatterCache : public StampedCache<Frontmatter> {};

namespace {

// What one walk gathers. `modified` starts at the distant past, so the first regular file replaces
// it, and a folder without such files keeps that value and sorts last.
struct SkillWalk {
    QString root;
    std::vector<SkillLocalFile> files;
    TimePoint modified = TimePoint::distantPast();
    // The state of a SKILL.md at the top of the folder that is a regular file.
    std::optional<fs::FileStamp> skillMD;
};

// Looks at the whole relative path: ".git" matches the first test, "docs/.cache" the second. It is
// asked of folders only, so a regular file with a leading dot is still listed.
bool isHiddenFolder(const QString& relativePath) {
    return relativePath.startsWith(QLatin1Char('.')) || relativePath.contains(QStringLiteral("/."));
}

// Depth first, each folder's entries in listing order, a folder before its contents. Symbolic links are never
// followed, so a link cannot lead the walk out of the skill folder or round in a loop.
void walkFolder(SkillWalk& walk, const QString& relativeFolder) {
    const QString folder = relativeFolder.isEmpty() ? walk.root : walk.root + QLatin1Char('/') + relativeFolder;
    const auto names = fs::listDirectory(folder);
    // A folder that cannot be listed adds nothing, and the walk goes on with its siblings.
    if (!names) {
        return;
    }
    for (const QString& name : *names) {
        const QString relative = relativeFolder.isEmpty() ? name : relativeFolder + QLatin1Char('/') + name;
        const QString absolute = walk.root + QLatin1Char('/') + relative;
        // The entry's own attributes: a symbolic link is neither a folder nor a file here.
        const auto attributes = fs::fileAttributes(absolute, fs::Links::noFollow);
        // An entry can vanish between the listing and this look at it; it is then passed over.
        if (!attributes) {
            continue;
        }
        if (attributes->isDirectory) {
            if (!isHiddenFolder(relative)) {
                walkFolder(walk, relative);
            }
        } else if (attributes->isRegularFile) {
            // Keeps the newest time of the regular files: times 10, 30 and 20 leave 30. The times
            // of the folders themselves are not counted.
            if (attributes->modified > walk.modified) {
                walk.modified = attributes->modified;
            }
            // The full relative path is compared, so a "docs/SKILL.md" is listed like other files
            // but does not become the skill's own.
            if (relative == QLatin1String("SKILL.md")) {
                walk.skillMD = attributes->stamp;
            }
            walk.files.push_back(SkillLocalFile{relative, absolute, attributes->size});
        }
    }
}

// A name is taken only once a skill was really found under it. An earlier root with a "deploy"
// folder lacking a SKILL.md thus does not hide a complete "deploy" in a later root.
void addCandidates(std::vector<LocalSkill>& skills, std::set<QString>& taken, const QString& root,
                   const QStringList& names, SkillDiscovery::FrontmatterCache* cache) {
    for (const QString& name : names) {
        if (taken.count(name) != 0) {
            continue;
        }
        if (auto skill = SkillDiscovery::discoverSkill(root + QLatin1Char('/') + name, name, cache)) {
            taken.insert(name);
            skills.push_back(std::move(*skill));
        }
    }
}

} // namespace

SkillDiscovery::SkillDiscovery(QObject* parent)
    : QObject(parent), m_globalSkillsDir(HomePaths::home() + QStringLiteral("/.claude/skills")),
      m_projectsDir(HomePaths::home() + QStringLiteral("/.claude/projects")),
      m_frontmatter(std::make_shared<FrontmatterCache>()) {}

SkillDiscovery::~SkillDiscovery() = default;

// Emits on each call, even when the new list equals the old one.
void SkillDiscovery::setSkills(std::vector<SkillItem> skills) {
    m_skills = std::move(skills);
    emit skillsChanged();
}

void SkillDiscovery::scan(std::function<void()> completion) {
    // The worker gets copies of the paths and its own share of the cache instead of `this`, so it
    // can finish even when the object is destroyed meanwhile.
    runInBackground(
        this,
        [projectsDir = m_projectsDir, globalSkillsDir = m_globalSkillsDir, cache = m_frontmatter]() {
            return discoverLocalSkills(projectsDir, globalSkillsDir, cache.get());
        },
        [this, completion = std::move(completion)](std::vector<LocalSkill> locals) {
            // Merging happens here and not in the worker, so a service list that arrived during
            // the scan is already used.
            mergeWith(locals);
            if (completion) {
                completion();
            }
            emit scanFinished();
        });
}

std::vector<LocalSkill> SkillDiscovery::discoverLocalSkills(const QString& projectsDir, const QString& globalSkillsDir,
                                                            FrontmatterCache* cache) {
    std::vector<LocalSkill> skills;
    std::set<QString> taken;
    if (const auto projects = fs::listDirectory(projectsDir)) {
        for (const QString& encoded : *projects) {
            // Entries of the projects folder are encoded names. One for which no original folder
            // is found is skipped.
            const auto projectFolder = probeOriginalPath(encoded);
            if (!projectFolder) {
                continue;
            }
            const QString root = *projectFolder + QStringLiteral("/.claude/skills");
            if (!fs::exists(root, fs::Links::follow)) {
                continue;
            }
            if (const auto names = fs::listDirectory(root)) {
                addCandidates(skills, taken, root, *names, cache);
            }
        }
    }
    // The global root comes last, so a project's skill wins over a global one of the same name.
    if (const auto names = fs::listDirectory(globalSkillsDir)) {
        addCandidates(skills, taken, globalSkillsDir, *names, cache);
    }
    // Must follow both roots: earlier, the global skills would not have been asked for yet and
    // their entries would be lost.
    if (cache != nullptr) {
        cache->forgetUnasked();
    }
    // Stable, so skills with equal times stay in the order in which the roots supplied them.
    std::stable_sort(skills.begin(), skills.end(),
                     [](const LocalSkill& a, const LocalSkill& b) { return a.modified > b.modified; });
    return skills;
}

std::optional<LocalSkill> SkillDiscovery::discoverSkill(const QString& path, const QString& name,
                                                        FrontmatterCache* cache) {
    const QString skillMDPath = path + QStringLiteral("/SKILL.md");
    // Links are followed for SKILL.md here, so a folder with a linked one still counts as a skill,
    // though its texts stay empty.
    if (!fs::exists(skillMDPath, fs::Links::follow) || !fs::isDirectory(path)) {
        return std::nullopt;
    }
    SkillWalk walk{path, {}, TimePoint::distantPast(), std::nullopt};
    walkFolder(walk, QString());
    // Only a SKILL.md that is a regular file of the folder can be read (as the push reads it); the walk has
    // its state already.
    Frontmatter frontmatter;
    // The stamp dates from the walk, before the read. A file changed between the two no longer
    // matches it at the next scan.
    if (walk.skillMD) {
        const auto read = [&skillMDPath] { return parseSkillFrontmatter(skillMDPath); };
        frontmatter = cache != nullptr ? cache->get(skillMDPath, *walk.skillMD, read) : read();
    }

    LocalSkill skill;
    skill.id = name;
    skill.path = path;
    skill.name = name;
    skill.description = frontmatter.description;
    skill.argumentHint = frontmatter.argumentHint;
    skill.skillMDPath = skillMDPath;
    skill.files = std::move(walk.files);
    skill.modified = walk.modified;
    return skill;
}

SkillDiscovery::Frontmatter SkillDiscovery::parseSkillFrontmatter(const QString& path) {
    // Read as the push reads it: a linked SKILL.md gives nothing here either.
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    // "/a/b/SKILL.md" splits into "/a/b" and "SKILL.md". A path without a slash, or with its only
    // slash at the start, leaves no folder to read from and gives empty texts.
    const std::optional<QByteArray> bytes =
        slash > 0 ? skillfolder::read(path.first(slash), path.sliced(slash + 1)) : std::nullopt;
    if (!bytes) {
        return {};
    }
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The decoding happens in this conversion to QString, so hasError() has an answer only
    // afterwards. A single invalid sequence discards the whole text.
    const QString text = decoder.decode(*bytes);
    if (decoder.hasError()) {
        return {};
    }

    static const QLatin1String descriptionKey("description:");
    static const QLatin1String hintKey("argument-hint:");
    Frontmatter result;
    bool inBlock = false;
    // Text before the first "---" is ignored and the second one ends the search; without a second,
    // lines are examined to the end of the file. For "---", "description: Sorts logs", "---" the
    // description becomes "Sorts logs". A repeated key keeps its last value.
    for (QStringView line : QStringView(text).split(QLatin1Char('\n'))) {
        const QStringView trimmed = trimHorizontalSpace(line);
        if (trimmed == QLatin1String("---")) {
            if (inBlock) {
                break;
            }
            inBlock = true;
        } else if (!inBlock) {
            continue;
        } else if (trimmed.startsWith(descriptionKey)) {
            result.description = trimHorizontalSpace(trimmed.sliced(descriptionKey.size())).toString();
        } else if (trimmed.startsWith(hintKey)) {
            result.argumentHint = trimHorizontalSpace(trimmed.sliced(hintKey.size())).toString();
        }
    }
    return result;
}

std::vector<SkillItem> SkillDiscovery::mergedItems(const std::vector<LocalSkill>& locals,
                                                   const RemoteSkillMap& remote) {
    std::vector<SkillItem> items;
    items.reserve(locals.size() + remote.size());
    std::set<QString> localNames;
    for (const LocalSkill& local : locals) {
        SkillItem item;
        item.id = local.id;
        item.local = local;
        const auto match = remote.find(local.name);
        if (match != remote.end()) {
            item.remote = match->second;
        }
        localNames.insert(local.name);
        items.push_back(std::move(item));
    }
    // Adds the records that no local skill claimed. They follow the locals, which the stable sort
    // below relies on to put local skills first on equal times.
    for (const auto& [name, record] : remote) {
        if (localNames.count(name) == 0) {
            items.push_back(SkillItem{name, std::nullopt, record});
        }
    }
    // Each item's time is worked out once: a service time is parsed text.
    std::vector<std::pair<TimePoint, std::size_t>> order;
    order.reserve(items.size());
    for (std::size_t index = 0; index < items.size(); ++index) {
        order.emplace_back(items[index].modified(), index);
    }
    // Sorts pairs of time and index by time alone. Times 5, 9, 5 give the indices 1, 0, 2.
    std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<SkillItem> sorted;
    sorted.reserve(items.size());
    // Each index occurs once, so each item is moved from exactly once.
    for (const auto& [time, index] : order) {
        sorted.push_back(std::move(items[index]));
    }
    return sorted;
}

void SkillDiscovery::mergeWith(const std::vector<LocalSkill>& locals) {
    setSkills(mergedItems(locals, m_remoteSkills));
}

void SkillDiscovery::updateRemote(const std::vector<RemoteSkill>& remoteSkills) {
    RemoteSkillMap byName;
    for (const RemoteSkill& skill : remoteSkills) {
        byName.insert_or_assign(skill.name, skill); // a name listed twice keeps its last record
    }
    // Replaced as a whole, so an empty list strips the service records from all items and drops
    // the service-only ones.
    m_remoteSkills = std::move(byName);
    // Copied out first, because mergeWith ends by replacing m_skills. The copies come in published
    // order, which then decides between equal times.
    std::vector<LocalSkill> locals;
    for (const SkillItem& item : m_skills) {
        if (item.local) {
            locals.push_back(*item.local);
        }
    }
    mergeWith(locals);
}

} // namespace pellix
