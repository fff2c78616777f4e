// The derived lists of the view model: filters, search, sort orders and pages.
#include <algorithm>

#include "discovery/PlanDiscovery.h"
#include "discovery/SessionDiscovery.h"
#include "viewmodel/AppState.h"
#include "viewmodel/TextFolding.h"

namespace pellix {

namespace {

// A local copy decides the project on its own: when its project is empty, the remote label is not
// tried instead. An item with neither a local copy nor a remote label yields a null string, which
// availableProjects() drops.
QString projectOf(const SessionItem& item) {
    if (item.local) {
        return item.local->project;
    }
    return item.remote ? item.remote->projectLabel.value_or(QString()) : QString();
}

QString projectOf(const PlanItem& item) {
    if (item.local) {
        return item.local->project;
    }
    return item.remote ? item.remote->projectLabel.value_or(QString()) : QString();
}

// Only `text` is folded here, so `query` must come in already folded, as
// TextFolding::searchQuery() returns it. A raw query "Foo" would miss the title "Foo", which is
// searched as "foo".
bool matchesQuery(const QString& text, const QString& query) {
    return TextFolding::fold(text).contains(query);
}

// Works for sessions and plans alike, as both offer `remote`, isStale() and needsPush(). A stale
// item has a remote copy and still fails `pushed`.
template <typename Item>
bool passesSyncFilter(const Item& item, AppState::SyncFilter filter) {
    switch (filter) {
    case AppState::SyncFilter::all:
        return true;
    case AppState::SyncFilter::pushed:
        return item.remote.has_value() && !item.isStale();
    case AppState::SyncFilter::unpushed:
        return item.needsPush();
    }
    return true;
}

// Orders `items` stably by `order`; the keys are worked out once per item rather than at every comparison.
template <typename Item, typename TitleOf, typename TimeOf>
void sortItems(std::vector<const Item*>& items, AppState::SortOrder order, TitleOf titleOf, TimeOf timeOf) {
    if (order == AppState::SortOrder::name) {
        std::vector<std::pair<QByteArray, const Item*>> keyed;
        keyed.reserve(items.size());
        for (const Item* item : items) {
            keyed.emplace_back(TextFolding::nameSortKey(titleOf(*item)), item);
        }
        // Only the keys are compared. The pair's own ordering would settle equal keys by pointer
        // value and undo the stability.
        std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        // `keyed` holds exactly one entry per item, so the sorted pointers can overwrite `items`
        // in place.
        std::transform(keyed.begin(), keyed.end(), items.begin(), [](const auto& entry) { return entry.second; });
        return;
    }
    std::vector<std::pair<TimePoint, const Item*>> timed;
    timed.reserve(items.size());
    for (const Item* item : items) {
        timed.emplace_back(timeOf(*item), item);
    }
    if (order == AppState::SortOrder::newest) {
        // Sorts with ">" instead of reversing an ascending result, so items with equal times keep
        // their incoming order in both directions: A before B stays A before B for newest and for
        // oldest.
        std::stable_sort(timed.begin(), timed.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    } else {
        std::stable_sort(timed.begin(), timed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    }
    std::transform(timed.begin(), timed.end(), items.begin(), [](const auto& entry) { return entry.second; });
}

// Keeps the items of `all`, in their order, that `keep`, the sync-state filter and the search accept, sorts them
// by `order`, hands the first `limit` to `take` and returns how many were kept.
template <typename List, typename Keep, typename Take>
int pageOf(const List& all, const QString& searchText, AppState::SyncFilter filter, AppState::SortOrder order,
           int limit, Keep keep, Take take) {
    using Item = typename List::value_type;
    const QString query = TextFolding::searchQuery(searchText);
    // These point into `all`, so the list must stay unchanged until the last `take` has run. Items
    // are copied only if `take` does so.
    std::vector<const Item*> kept;
    for (const Item& item : all) {
        // The search comes last because it folds the whole display name; items already rejected,
        // or an empty query, skip that work.
        if (keep(item) && passesSyncFilter(item, filter) &&
            (query.isEmpty() || matchesQuery(item.displayName(), query))) {
            kept.push_back(&item);
        }
    }
    // Everything kept is sorted before the limit applies, since the order decides which items make
    // the first page.
    sortItems(
        kept, order, [](const Item& item) { return item.displayName(); },
        [](const Item& item) { return item.modified(); });
    // A negative limit counts as 0; cast straight to size_t it would become huge and show
    // everything. With 120 kept and a limit of 50, `take` gets 50 items and the method still
    // returns 120.
    const size_t shown = std::min(kept.size(), size_t(std::max(limit, 0)));
    for (size_t i = 0; i < shown; ++i) {
        take(*kept[i]);
    }
    return int(kept.size());
}

// Keeps the first of each canonically equivalent text and orders them by code point.
QStringList distinctInCodePointOrder(const QStringList& texts) {
    // Holds the composed forms for comparison, while `distinct` receives the text as it was
    // written. If "é" arrives first as one code point and later as "e" plus a combining accent,
    // the second is dropped and the first spelling stays.
    QStringList composedSeen;
    QStringList distinct;
    for (const QString& text : texts) {
        const QString composed = TextFolding::composed(text);
        if (!composedSeen.contains(composed)) {
            composedSeen.append(composed);
            distinct.append(text);
        }
    }
    std::stable_sort(distinct.begin(), distinct.end(), TextFolding::codePointLess);
    return distinct;
}

} // namespace

AppState::SessionPage AppState::sessionPage() const {
    SessionPage page;
    // `total` counts every match, while `items` stops at the display limit, so comparing the two
    // tells whether more can be shown.
    page.total = pageOf(
        sessionDiscovery().sessions(), m_searchText, m_syncFilter, m_sortOrder, m_sessionDisplayLimit,
        [this](const SessionItem& item) {
            // Canonical equivalence matches the way availableProjects() merges spellings: choosing
            // the one listed spelling also finds sessions that use another.
            if (m_selectedProject && !TextFolding::equivalent(projectOf(item), *m_selectedProject)) {
                return false;
            }
            // The branch is read from the local copy only, so choosing a branch hides sessions
            // that exist only remotely.
            return !m_selectedBranch || (item.local && item.local->gitBranch &&
                                         TextFolding::equivalent(*item.local->gitBranch, *m_selectedBranch));
        },
        [&page](const SessionItem& item) { page.items.append(item); });
    return page;
}

AppState::PlanPage AppState::planPage() const {
    PlanPage page;
    // Plans follow the search, sync filter and sort order, but the selected project and branch do
    // not narrow them.
    page.total = pageOf(
        planDiscovery().plans(), m_searchText, m_syncFilter, m_sortOrder, m_planDisplayLimit,
        [](const PlanItem&) { return true; }, [&page](const PlanItem& item) { page.items.push_back(item); });
    return page;
}

// Built from all sessions and plans, whatever filters are set, so choosing one project does not
// remove the others from the choice.
QStringList AppState::availableProjects() const {
    QStringList projects;
    for (const SessionItem& item : sessionDiscovery().sessions()) {
        projects.append(projectOf(item));
    }
    for (const PlanItem& item : planDiscovery().plans()) {
        projects.append(projectOf(item));
    }
    // In Qt a null string equals an empty one, so this removes items without a project as well as
    // those whose project is empty.
    projects.removeAll(QString());
    return distinctInCodePointOrder(projects);
}

QStringList AppState::availableBranches() const {
    QStringList branches;
    for (const SessionItem& item : sessionDiscovery().sessions()) {
        if (item.local && item.local->gitBranch) {
            branches.append(*item.local->gitBranch);
        }
    }
    return distinctInCodePointOrder(branches);
}

// The search text does not count as a filter here.
bool AppState::hasActiveFilters() const {
    if (m_selectedProject || m_selectedBranch || m_syncFilter != SyncFilter::all) {
        return true;
    }
    // The default order depends on the tab: `newest` counts as an active filter on the projects
    // tab and as the default on the others.
    const SortOrder tabDefault = m_selectedTab == Tab::projects ? SortOrder::name : SortOrder::newest;
    return m_sortOrder != tabDefault;
}

std::vector<RemoteProject> AppState::filteredProjects() const {
    const QString query = TextFolding::searchQuery(m_searchText);
    std::vector<const RemoteProject*> kept;
    for (const RemoteProject& project : m_projects) {
        if (query.isEmpty() || matchesQuery(project.label, query) ||
            (project.description && matchesQuery(*project.description, query))) {
            kept.push_back(&project);
        }
    }
    // No times are compared for projects: `newest` leaves the order of `m_projects` alone and
    // `oldest` reverses it, so both rely on that list being held newest first.
    if (m_sortOrder == SortOrder::oldest) {
        std::reverse(kept.begin(), kept.end());
    } else if (m_sortOrder == SortOrder::name) {
        // The template needs a time function, but sorting by name returns before calling it, so an
        // empty TimePoint is enough.
        sortItems(
            kept, m_sortOrder, [](const RemoteProject& project) { return project.label; },
            [](const RemoteProject&) { return TimePoint(); });
    }
    std::vector<RemoteProject> result;
    result.reserve(kept.size());
    for (const RemoteProject* project : kept) {
        result.push_back(*project);
    }
    return result;
}

} // namespace pellix
