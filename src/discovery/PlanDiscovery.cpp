/*
 * Lists the plan files of one folder, reads a title from the head of each, works out their
 * projects from the transcripts and pairs them with the remote records of the same file name. A
 * scan does its disk work in the background on copies of the members it needs; a second function
 * then takes the results back into the members and publishes them. The item list is built either
 * by publishPlans, from a fresh scan, or by mergeLocalAndRemote, from the items already held, and
 * both end in setPlans. Known projects, the last search and the titles carry over from scan to
 * scan to save rereading.
 */
#include "discovery/PlanDiscovery.h"

#include <QFile>
#include <QPointer>
#include <QStringDecoder>
#include <algorithm>
#include <set>

#include "common/HomePaths.h"
#include "common/MainThread.h"
#include "common/Worker.h"
#include "discovery/FileSystem.h"
#include "discovery/ParallelReads.h"
#include "discovery/TextPrefix.h"

namespace pellix {

namespace {

constexpr qint64 kTitleHeadBytes = 2048;

// The head of a longer file may end inside a multi-byte character; the bytes of that cut character are dropped
// so the rest still decodes.
void dropCutCharacter(QByteArray& head) {
    const qsizetype size = head.size();
    // A UTF-8 character has at most four bytes, so a cut one leaves at most three at the end.
    // Taking the smaller of 3 and the size keeps the index inside a short or empty head.
    for (qsizetype back = 1; back <= std::min<qsizetype>(3, size); ++back) {
        const auto byte = static_cast<unsigned char>(head[size - back]);
        if ((byte & 0xC0) == 0x80) {
            continue; // a continuation byte: the lead byte is further back
        }
        // The lead byte tells how long the character should be. A head ending in E2 82 stops at
        // back = 2 with length 3, so both bytes go; one ending in E2 82 AC stops at back = 3 with
        // length 3 and stays whole.
        const qsizetype length = (byte & 0xE0) == 0xC0 ? 2 : (byte & 0xF0) == 0xE0 ? 3 : (byte & 0xF8) == 0xF0 ? 4 : 1;
        if (length > back) {
            head.chop(back);
        }
        return;
    }
}

// readPlans cuts three characters off the names it gets, so this suffix and that count must change
// together. The comparison is case-sensitive.
bool isPlanName(const QString& name) {
    return name.endsWith(QStringLiteral(".md"));
}

} // namespace

PlanDiscovery::PlanDiscovery(QObject* parent) : PlanDiscovery(nullptr, parent) {}

// The resolver is built from m_projectsDir, so that member must stay declared before m_resolver in
// the class: members are initialised in declaration order, not in the order written here.
PlanDiscovery::PlanDiscovery(std::shared_ptr<TranscriptSlugIndex> transcriptSlugs, QObject* parent)
    : QObject(parent), m_plansDir(HomePaths::home() + QStringLiteral("/.claude/plans")),
      m_projectsDir(HomePaths::home() + QStringLiteral("/.claude/projects")),
      m_resolver(m_projectsDir, std::move(transcriptSlugs)), m_titles(std::make_shared<TitleCache>()) {}

void PlanDiscovery::setPlans(std::vector<PlanItem> plans) {
    m_plans = std::move(plans);
    emit plansChanged();
}

void PlanDiscovery::scan(std::function<void()> completion) {
    // The known projects are copied when the scan starts.
    const QPointer<QObject> guard(this);
    runInBackground(
        this,
        [guard, self = this, plansDir = m_plansDir, knownProjects = m_planProjectCache, titles = m_titles,
         resolver = m_resolver, lastSearch = m_lastSearch]() -> std::optional<Scanned> {
            // One pass over the folder gives every plan's attributes, each looked up beside the folder it is in.
            const std::optional<QList<fs::DirectoryEntry>> entries =
                fs::listDirectoryAttributes(plansDir, isPlanName, fs::Links::noFollow);
            // A failed listing is kept apart from an empty folder: the completion then leaves the
            // plans, the known projects and the last search alone, yet still ends the scan.
            if (!entries) {
                return std::nullopt;
            }
            if (entries->isEmpty()) {
                // The empty placements clear the known projects, and the unset search record
                // clears the last search. As published stays false, the completion still
                // publishes, and former local plans drop out or remain as remote-only items.
                Scanned result;
                result.plans = readPlans(plansDir, *entries, knownProjects, *titles).plans;
                result.placements.emplace(); // no plan left to place
                return result;
            }
            // A plan whose project is not known yet is shown at once, before the transcripts place it; the
            // others wait for the check, which the index of the transcripts keeps short.
            const bool unknown =
                std::any_of(entries->cbegin(), entries->cend(), [&knownProjects](const fs::DirectoryEntry& entry) {
                    return !knownProjects.contains(entry.name);
                });
            // Listing the transcripts takes longest, so the plans are read beside it.
            ReadBeside<LocalScan> read(PlanProjectResolver::readPool(), [guard, self, unknown, &plansDir, &entries,
                                                                         &knownProjects, &titles] {
                LocalScan scanned = readPlans(plansDir, *entries, knownProjects, *titles);
                if (unknown) {
                    // The remote records are read when this function runs, not copied at the start
                    // of the scan, so a list that updateRemote has stored by then is the one
                    // paired.
                    invokeOn(guard, [self, plans = scanned.plans] { self->publishPlans(plans, self->m_remotePlans); });
                }
                return scanned;
            });
            // This must come before read.take(), which blocks until the plans are read; the other
            // way round the two would run one after the other.
            std::optional<QList<TranscriptFile>> transcripts = resolver.listTranscripts();
            Scanned result = placePlans(resolver, read.take(), std::move(transcripts), knownProjects, lastSearch);
            result.published = unknown;
            if (result.published && !result.changed) {
                result.plans.clear(); // shown already: the main thread need not even free them
            }
            return result;
        },
        [this, completion = std::move(completion)](std::optional<Scanned> scanned) {
            // Without a listing the plans keep what they hold; plans published before placing are published
            // again only when the transcripts changed a project.
            if (scanned) {
                if (scanned->placements) {
                    m_planProjectCache = std::move(*scanned->placements);
                }
                // Assigned even when null: if the transcripts could not be listed, there is no
                // record to compare with, and the next scan searches in full.
                m_lastSearch = std::move(scanned->searched);
                if (!scanned->published || scanned->changed) {
                    publishPlans(scanned->plans, m_remotePlans);
                }
            }
            finishScan(completion);
        });
}

bool PlanDiscovery::Searched::answers(const QList<TranscriptFile>& listed, const QStringList& planNames) const {
    // Equal sizes also keep the index below within both lists. Transcripts are compared by
    // position, so the same files in another order count as a change.
    if (static_cast<std::size_t>(listed.size()) != transcripts.size()) {
        return false;
    }
    for (qsizetype at = 0; at < listed.size(); ++at) {
        const auto& [path, stamp] = transcripts[static_cast<std::size_t>(at)];
        if (listed[at].stamp != stamp || listed[at].path != path) {
            return false;
        }
    }
    // The names need only be a subset. After a search for a.md and b.md, a folder holding just
    // a.md is still answered, while a new c.md forces another search.
    return std::all_of(planNames.cbegin(), planNames.cend(),
                       [this](const QString& name) { return names.contains(name); });
}

PlanDiscovery::Scanned PlanDiscovery::placePlans(const PlanProjectResolver& resolver, LocalScan scanned,
                                                 std::optional<QList<TranscriptFile>> transcripts,
                                                 const Placements& knownProjects,
                                                 const std::shared_ptr<const Searched>& lastSearch) {
    Scanned result;
    if (transcripts && lastSearch && lastSearch->answers(*transcripts, scanned.names)) {
        result.placements.emplace();
        for (const QString& name : std::as_const(scanned.names)) {
            // A plan that the last search could not place is left out again, without another
            // search.
            if (const auto placed = lastSearch->placements.find(name); placed != lastSearch->placements.end()) {
                result.placements->emplace(*placed);
            }
        }
        // The whole earlier record is kept, including names no longer in the folder, so a plan
        // that returns under its old name needs no new search while the transcripts stay the same.
        result.searched = lastSearch;
    } else {
        // Every plan is placed again, as the transcripts that named it may have changed, moved or gone since.
        std::map<QString, QString> knownLabels;
        // Several plans can share a folder; emplace keeps the label of the first one in file name
        // order.
        for (const auto& [file, placement] : knownProjects) {
            knownLabels.emplace(placement.dir, placement.label);
        }
        std::shared_ptr<Searched> searched;
        if (transcripts) {
            // The paths and stamps must be copied here, because the list itself is moved into the
            // resolver below.
            searched = std::make_shared<Searched>();
            searched->transcripts.reserve(static_cast<std::size_t>(transcripts->size()));
            for (const TranscriptFile& transcript : std::as_const(*transcripts)) {
                searched->transcripts.emplace_back(transcript.path, transcript.stamp);
            }
            searched->names = QSet<QString>(scanned.names.cbegin(), scanned.names.cend());
        }
        result.placements = resolver.placePlans(scanned.names, std::move(transcripts), knownLabels);
        if (searched) {
            searched->placements = *result.placements;
            result.searched = std::move(searched);
        }
    }
    result.plans = std::move(scanned.plans);
    for (LocalPlan& plan : result.plans) {
        // At this point plan.project still holds what readPlans took from the known projects,
        // which is also what an early publication showed. A plan known under "web" and now placed
        // under "api" sets changed, and the completion publishes again.
        const auto placed = result.placements->find(plan.id);
        QString project = placed != result.placements->end() ? placed->second.label : QString();
        if (project != plan.project) {
            plan.project = std::move(project);
            result.changed = true;
        }
    }
    return result;
}

void PlanDiscovery::finishScan(const std::function<void()>& completion) {
    // Calling an empty std::function would throw, and scan has an empty one as its default.
    if (completion) {
        completion();
    }
    emit scanFinished();
}

PlanDiscovery::LocalScan PlanDiscovery::readPlans(const QString& plansDir, const QList<fs::DirectoryEntry>& entries,
                                                  const Placements& knownProjects, TitleCache& titles) {
    LocalScan scanned;
    for (const fs::DirectoryEntry& entry : entries) {
        const QString& name = entry.name;
        const QString path = plansDir + QLatin1Char('/') + name;
        const fs::FileAttributes& attributes = entry.attributes;
        LocalPlan plan;
        plan.id = name;
        plan.path = path;
        plan.name = name.chopped(3);
        const auto read = [&path] { return parsePlanTitle(path); };
        // A link's own state says nothing of its target's content: its title is read every time.
        plan.title = attributes.isRegularFile ? titles.get(path, attributes.stamp, read) : read();
        plan.fileSize = attributes.size;
        plan.modified = attributes.modified;
        const auto known = knownProjects.find(name);
        if (known != knownProjects.end()) {
            plan.project = known->second.label;
        }
        scanned.names.append(name);
        scanned.plans.push_back(std::move(plan));
    }
    titles.forgetUnasked();
    // Plans with equal times keep their listing order, as the sort is stable. scanned.names is not
    // sorted along with them, so the two lists must not be matched by index.
    std::stable_sort(scanned.plans.begin(), scanned.plans.end(),
                     [](const LocalPlan& a, const LocalPlan& b) { return a.modified > b.modified; });
    return scanned;
}

void PlanDiscovery::publishPlans(const std::vector<LocalPlan>& locals, const RemotePlanMap& remote) {
    std::vector<PlanItem> items;
    items.reserve(locals.size() + remote.size());
    std::set<QString> localIds;
    for (const LocalPlan& local : locals) {
        PlanItem item;
        item.id = local.id;
        item.local = local;
        const auto match = remote.find(local.id);
        if (match != remote.end()) {
            item.remote = match->second;
        }
        // Remembered so that the loop below does not add a paired plan a second time as a
        // remote-only item.
        localIds.insert(local.id);
        items.push_back(std::move(item));
    }
    for (const auto& [name, record] : remote) {
        if (localIds.count(name) == 0) {
            items.push_back(PlanItem{name, std::nullopt, record});
        }
    }
    setPlans(std::move(items));
}

void PlanDiscovery::updateRemote(const std::vector<RemotePlan>& remotePlans) {
    RemotePlanMap byName;
    for (const RemotePlan& plan : remotePlans) {
        byName.insert_or_assign(plan.name, plan); // a name listed twice keeps its last record
    }
    // The map is replaced, not added to, so a plan missing from the new list loses its remote
    // record in the merge.
    m_remotePlans = std::move(byName);
    mergeLocalAndRemote();
}

void PlanDiscovery::mergeLocalAndRemote() {
    std::vector<PlanItem> items;
    items.reserve(m_plans.size() + m_remotePlans.size());
    std::set<QString> kept;
    for (const PlanItem& current : m_plans) {
        const QString& key = current.local ? current.local->id : current.id;
        const auto match = m_remotePlans.find(key);
        if (!current.local && match == m_remotePlans.end()) {
            continue; // the service no longer lists it and there is no file
        }
        PlanItem item;
        item.id = current.id;
        // A local plan stays even without a match, but then carries no remote record. Items keep
        // their present order, and newly listed remote plans go to the end.
        item.local = current.local;
        if (match != m_remotePlans.end()) {
            item.remote = match->second;
        }
        kept.insert(item.id);
        items.push_back(std::move(item));
    }
    for (const auto& [name, record] : m_remotePlans) {
        if (kept.count(name) == 0) {
            items.push_back(PlanItem{name, std::nullopt, record});
        }
    }
    setPlans(std::move(items));
}

std::optional<QString> PlanDiscovery::parsePlanTitle(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    QByteArray head = file.read(kTitleHeadBytes);
    // A file of exactly 2048 bytes is at its end here and is left uncut; an incomplete character
    // there is a real encoding error, not an effect of the limit.
    if (head.size() == kTitleHeadBytes && !file.atEnd()) {
        dropCutCharacter(head);
    }
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(head);
    // A single invalid sequence anywhere in the head means no title, even if the heading comes
    // before it.
    if (decoder.hasError()) {
        return std::nullopt;
    }

    bool inFrontMatter = false;
    for (QStringView line : QStringView(text).split(QLatin1Char('\n'))) {
        const QStringView trimmed = trimHorizontalSpace(line);
        if (trimmed == QLatin1String("+++")) {
            // Each "+++" line flips the state, so a block that is never closed hides every heading
            // after it.
            inFrontMatter = !inFrontMatter;
            continue;
        }
        if (inFrontMatter || !trimmed.startsWith(QLatin1String("# "))) {
            continue;
        }
        const QStringView title = trimHorizontalSpace(trimmed.sliced(2));
        // An empty heading ends the search; later headings are not tried.
        if (title.isEmpty()) {
            return std::nullopt;
        }
        return title.toString();
    }
    return std::nullopt;
}

} // namespace pellix
