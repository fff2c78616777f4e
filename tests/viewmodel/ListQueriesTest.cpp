/*
 * Checks how an AppState filters, searches, sorts and pages its sessions, plans and projects,
 * without any service data. Small builders make items that exist on disk, at the service or on
 * both sides; the tests hand them to the discovery objects or the state, set filters, and compare
 * the ids of the resulting pages. Times are small offsets from one shared base, so an item's age
 * can be read from its builder call. Filters stay set on the state until they are assigned again,
 * and assigning one resets the display limits, so the order of the setters matters.
 */
#include <gtest/gtest.h>

#include <QDateTime>
#include <functional>

#include "discovery/PlanDiscovery.h"
#include "discovery/SessionDiscovery.h"
#include "support/gui/AppStateFixture.h"

namespace pellix {
namespace {

using test::AppStateFixture;

const double kBase = 1.7e9;

// Gives the text form that service records carry, in UTC and without a zone mark. Fractions of a
// second are cut off, so offsets must differ by at least one whole second to stay distinct.
QString serviceTime(double seconds) {
    return QDateTime::fromSecsSinceEpoch(qint64(seconds), Qt::UTC).toString("yyyy-MM-dd HH:mm:ss");
}

// A session found on disk only; a null title means the transcript gave none.
SessionItem localSession(const QString& id, const QString& title, const QString& project, double modified,
                         std::optional<QString> branch = std::nullopt) {
    LocalSession local;
    local.id = id;
    local.provider = kClaudeProvider;
    local.path = "/nowhere/" + id + ".jsonl";
    local.project = project;
    // Null and empty are kept apart: QString() leaves the title unset, while "" would set an empty
    // one.
    if (!title.isNull()) {
        local.title = title;
    }
    local.modified = TimePoint(kBase + modified);
    local.gitBranch = std::move(branch);
    return SessionItem{id, local, std::nullopt};
}

// Takes the time as text and not as a number so that tests can also pass one that does not parse.
RemoteSession remoteRecord(const QString& id, const QString& title, std::optional<QString> label,
                           const QString& updatedAt) {
    RemoteSession remote;
    // Differs from the session id on purpose, so a mix-up of the two shows in the compared ids.
    remote.nanoid = "n-" + id;
    remote.sessionID = id;
    remote.provider = kClaudeProvider;
    remote.title = title;
    remote.updatedAt = updatedAt;
    remote.projectLabel = std::move(label);
    return remote;
}

// An item without a local half, so its project, title and time can come from the service record
// alone.
SessionItem remoteSession(const QString& id, const QString& title, std::optional<QString> label, double updated) {
    return SessionItem{id, std::nullopt, remoteRecord(id, title, std::move(label), serviceTime(kBase + updated))};
}

// Adds a service half to a copy of the item, under the same id. The copy keeps its local half, so
// the two can disagree on project, title or time.
SessionItem withRemote(SessionItem item, std::optional<QString> label, const QString& updatedAt,
                       const QString& title = "remote title") {
    item.remote = remoteRecord(item.id, title, std::move(label), updatedAt);
    return item;
}

PlanItem localPlan(const QString& name, const QString& title, const QString& project, double modified) {
    LocalPlan local;
    // The id carries the extension and the name does not, which is why expected plan lists read
    // "release.md" for a plan built as "release".
    local.id = name + ".md";
    local.path = "/nowhere/" + local.id;
    local.name = name;
    local.title = title;
    local.project = project;
    local.modified = TimePoint(kBase + modified);
    return PlanItem{local.id, local, std::nullopt};
}

PlanItem remotePlan(const QString& name, const QString& title, const QString& label, double updated) {
    RemotePlan remote;
    remote.nanoid = "n-" + name;
    // On the service side the name itself has the extension, so it matches the id that a local
    // plan of the same name gets.
    remote.name = name + ".md";
    remote.title = title;
    remote.updatedAt = serviceTime(kBase + updated);
    remote.projectLabel = label;
    return PlanItem{remote.name, std::nullopt, remote};
}

RemoteProject project(const QString& nanoid, const QString& label, std::optional<QString> description = {}) {
    RemoteProject result;
    result.nanoid = nanoid;
    result.label = label;
    result.description = std::move(description);
    return result;
}

// The overloads exist because sessions come in a QList while plans and projects come in vectors;
// projects are identified by their nanoid.
QStringList ids(const QList<SessionItem>& items) {
    QStringList result;
    for (const SessionItem& item : items) {
        result.append(item.id);
    }
    return result;
}

QStringList ids(const std::vector<PlanItem>& items) {
    QStringList result;
    for (const PlanItem& item : items) {
        result.append(item.id);
    }
    return result;
}

QStringList ids(const std::vector<RemoteProject>& projects) {
    QStringList result;
    for (const RemoteProject& item : projects) {
        result.append(item.nanoid);
    }
    return result;
}

// For tests about which items match, not their order. The sort is case-sensitive, so expected
// lists must be written in that order too.
QStringList sorted(QStringList list) {
    list.sort();
    return list;
}

class ListQueriesTest : public ::testing::Test {
protected:
    // Built without settings, key or token, so the lists hold just what a test puts in.
    ListQueriesTest() : fixture({.writeSettings = false, .withKey = false, .withToken = false}) {}

    AppState& state() { return fixture.state(); }
    // Replaces the whole list; the order given here is the discovery order that ties in sorting
    // fall back on.
    void setSessions(QList<SessionItem> sessions) { state().sessionDiscovery().setSessions(std::move(sessions)); }
    void setPlans(std::vector<PlanItem> plans) { state().planDiscovery().setPlans(std::move(plans)); }

    AppStateFixture fixture;
};

TEST_F(ListQueriesTest, SessionFilters) {
    // The offsets decide the sync state: "b" is 200 on both sides and counts as pushed, while "d"
    // is 400 on disk against 399 at the service and counts as unpushed. The service time of "e"
    // cannot be read, which also makes it unpushed.
    setSessions({
        localSession("a", "Alpha work", "alpha", 100, "main"),
        withRemote(localSession("b", "Both", "alpha", 200, "dev"), "beta", serviceTime(kBase + 200)),
        remoteSession("c", "Service only", "beta", 300),
        withRemote(localSession("d", "Empty project", "", 400, ""), "beta", serviceTime(kBase + 399)),
        withRemote(localSession("e", "Unreadable time", "gamma", 50), "gamma", "yesterday-ish"),
        localSession("g", "Composed", QString::fromUtf8("caf\u00e9"), 60),
    });
    struct Case {
        const char* name;
        std::function<void(AppState&)> set;
        QStringList expected;
    };
    // "beta" finds just "c": "b" has the local project "alpha", and the empty local project of "d"
    // still blocks the fallback to its label. For branches, empty is a value of its own, so ""
    // finds "d" but not "a" or "c".
    const Case cases[] = {
        {"no filter", [](AppState&) {}, {"a", "b", "c", "d", "e", "g"}},
        {"the local project wins over the label", [](AppState& s) { s.setSelectedProject("alpha"); }, {"a", "b"}},
        {"an empty local project never matches; a service-only item matches by label",
         [](AppState& s) { s.setSelectedProject("beta"); },
         {"c"}},
        {"canonically equivalent project",
         [](AppState& s) { s.setSelectedProject(QString::fromUtf8("cafe\u0301")); },
         {"g"}},
        {"branch", [](AppState& s) { s.setSelectedBranch("main"); }, {"a"}},
        {"the empty branch", [](AppState& s) { s.setSelectedBranch(""); }, {"d"}},
        {"pushed: service-only and current items",
         [](AppState& s) { s.setSyncFilter(AppState::SyncFilter::pushed); },
         {"b", "c"}},
        {"unpushed: local-only, newer and unreadable service time",
         [](AppState& s) { s.setSyncFilter(AppState::SyncFilter::unpushed); },
         {"a", "d", "e", "g"}},
        {"project and sync state together",
         [](AppState& s) {
             s.setSelectedProject("alpha");
             s.setSyncFilter(AppState::SyncFilter::unpushed);
         },
         {"a"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one state, so all three filters are cleared first; otherwise the project
        // of one case would narrow the next.
        state().setSelectedProject(std::nullopt);
        state().setSelectedBranch(std::nullopt);
        state().setSyncFilter(AppState::SyncFilter::all);
        c.set(state());
        const AppState::SessionPage page = state().sessionPage();
        EXPECT_EQ(sorted(ids(page.items)), c.expected);
        // Six items fit under the display limit, so the total and the number of shown items agree
        // here; the paging test covers the rest.
        EXPECT_EQ(page.total, c.expected.size());
    }

    // Plans ignore the project and branch filters.
    setPlans({localPlan("one", "One", "alpha", 1), localPlan("two", "Two", "beta", 2)});
    // The sync filter is still at unpushed from the last case, so the plans used here are local
    // ones.
    state().setSelectedProject("alpha");
    state().setSelectedBranch("main");
    EXPECT_EQ(state().planPage().total, 2);
}

TEST_F(ListQueriesTest, Pages) {
    QList<SessionItem> sessions;
    for (int i = 0; i < 120; ++i) {
        // The loop index serves as both id and time, so "119" is the newest match.
        sessions.append(localSession(QString::number(i), "match", "p", i));
    }
    // Newer than all the matches but without the search text. If the page were cut before the
    // search, this item would take up a place in it.
    sessions.append(localSession("other", "nothing", "p", 500));
    setSessions(sessions);
    // Must come before the limits are set, because assigning the search text puts them back to 50.
    state().setSearchText("match");
    // Each pair is the limit and the number of items shown: 150 shows 120, as no more match, while
    // the total stays 120 throughout.
    const std::pair<int, int> cases[] = {{50, 50}, {100, 100}, {150, 120}};
    for (const auto& [limit, shown] : cases) {
        state().setSessionDisplayLimit(limit);
        const AppState::SessionPage page = state().sessionPage();
        EXPECT_EQ(page.items.size(), shown) << limit;
        EXPECT_EQ(page.total, 120) << limit;
        EXPECT_EQ(page.items.first().id, "119") << limit; // newest first
    }
}

TEST_F(ListQueriesTest, SearchFolding) {
    // The two items without a local title differ in their service half: "untitled" has none and is
    // found under that word, while "empty" has an empty service title and is not. The two
    // spellings of the accented word look alike but differ in code points.
    setSessions({
        localSession("untitled", QString(), "p", 1),
        withRemote(localSession("empty", QString(), "p", 2), std::nullopt, serviceTime(kBase + 2), ""),
        localSession("composed", QString::fromUtf8("L'\u00e9cole"), "p", 3),
        localSession("decomposed", QString::fromUtf8("L'e\u0301cole"), "p", 4),
        localSession("plain", "Ecole", "p", 5),
        localSession("lines", "first\nsecond", "p", 6),
    });
    setPlans({localPlan("release", "Release Plan", "p", 1), localPlan("notes", "Notes", "p", 2)});
    state().setProjects({project("j1", "Corvane", std::nullopt), project("j2", "Other", "release tooling")});
    struct Case {
        const char* name;
        QString search;
        QStringList sessions;
        QStringList plans;
        QStringList projects;
    };
    const QStringList allSessions{"composed", "decomposed", "empty", "lines", "plain", "untitled"};
    // Trimming covers spaces, tabs and other space separators at the ends, but not line breaks:
    // "second\n" keeps its break and so misses a title that ends in "second". Case and composition
    // are folded, accents are not, so "ecole" finds "plain" alone.
    const Case cases[] = {
        {"spaces and tabs only search nothing", " \t  ", allSessions, {"notes.md", "release.md"}, {"j1", "j2"}},
        {"Untitled is found, the empty service title is not", "untitled", {"untitled"}, {}, {}},
        {"space separators and tabs are trimmed", QString::fromUtf8("\t\u00a0UNTIT\u2003 "), {"untitled"}, {}, {}},
        {"lowercase and composed", QString::fromUtf8("\u00c9COLE"), {"composed", "decomposed"}, {}, {}},
        {"decomposed query", QString::fromUtf8("e\u0301cole"), {"composed", "decomposed"}, {}, {}},
        {"diacritics count", "ecole", {"plain"}, {}, {}},
        {"a line break is searched for", "first\nsec", {"lines"}, {}, {}},
        {"a trailing line break stays", "second\n", {}, {}, {}},
        {"plans and project descriptions", "release", {}, {"release.md"}, {"j2"}},
        {"project labels; no description never matches", "corv", {}, {}, {"j1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // One search text drives all three lists, so a case states what it must find in each of
        // them, including nothing.
        state().setSearchText(c.search);
        EXPECT_EQ(sorted(ids(state().sessionPage().items)), c.sessions);
        EXPECT_EQ(sorted(ids(state().planPage().items)), c.plans);
        EXPECT_EQ(sorted(ids(state().filteredProjects())), c.projects);
    }
}

TEST_F(ListQueriesTest, SortOrders) {
    // The order matters: "Same", "apple" and "same" share time 20, and the expected lists rely on
    // their standing in this order.
    setSessions({
        localSession("cherry", "cherry", "p", 10),
        remoteSession("lost", "unreadable", "p", 0),
        localSession("Banana", "Banana", "p", 30),
        localSession("Same", "Same", "p", 20),
        localSession("apple", "apple", "p", 20),
        localSession("same", "same", "p", 20),
    });
    // A service record whose time does not parse counts as the distant past.
    QList<SessionItem> sessions = state().sessionDiscovery().sessions();
    // Index 1 is "lost", the service-only item. The list is a copy, so the change takes effect
    // when it is set again below.
    sessions[1].remote->updatedAt = "not a time";
    setSessions(sessions);
    // The service-only plan has the earliest time, so local and service times must be compared on
    // one scale for it to land last under newest.
    setPlans({localPlan("b", "beta", "p", 2), remotePlan("a", "Alpha", "p", 1), localPlan("c", "gamma", "p", 3)});
    // These projects are given no times: newest keeps the order they were set in, oldest reverses
    // it, and name sorts by label.
    state().setProjects({project("j1", "zulu"), project("j2", "Alpha"), project("j3", "beta")});
    struct Case {
        AppState::SortOrder order;
        QStringList sessions;
        QStringList plans;
        QStringList projects;
    };
    // Ties are not reversed with the direction: "Same", "apple", "same" appear in that order under
    // newest and oldest alike. The unreadable time puts "lost" last under newest and first under
    // oldest; under name it goes by its title "unreadable".
    const Case cases[] = {
        // Equal times keep the discovery order.
        {AppState::SortOrder::newest,
         {"Banana", "Same", "apple", "same", "cherry", "lost"},
         {"c.md", "b.md", "a.md"},
         {"j1", "j2", "j3"}},
        {AppState::SortOrder::oldest,
         {"lost", "cherry", "Same", "apple", "same", "Banana"},
         {"a.md", "b.md", "c.md"},
         {"j3", "j2", "j1"}},
        // Case-insensitive; titles differing only in case keep their order.
        {AppState::SortOrder::name,
         {"apple", "Banana", "cherry", "Same", "same", "lost"},
         {"a.md", "b.md", "c.md"},
         {"j2", "j3", "j1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(AppState::label(c.order).toStdString());
        state().setSortOrder(c.order);
        // Compared unsorted, since the order is what is being tested.
        EXPECT_EQ(ids(state().sessionPage().items), c.sessions);
        EXPECT_EQ(ids(state().planPage().items), c.plans);
        EXPECT_EQ(ids(state().filteredProjects()), c.projects);
    }
}

TEST_F(ListQueriesTest, ProjectAndBranchChoices) {
    setSessions({
        localSession("1", "t", "shared", 1, "main"),
        localSession("2", "t", "alpha", 2, ""),
        localSession("3", "t", "", 3, "main"),
        remoteSession("4", "t", "Zeta", 4),
        localSession("5", "t", QString::fromUtf8("caf\u00e9"), 5, "feature"),
    });
    setPlans({localPlan("p", "t", "shared", 1), localPlan("q", "t", QString::fromUtf8("cafe\u0301"), 2),
              remotePlan("r", "t", "beta", 3)});
    // Choices are gathered from sessions and plans together. The empty project is left out,
    // "shared" appears once, and the two spellings of the accented name become one entry. Sorting
    // is case-sensitive, which puts "Zeta" before "alpha".
    EXPECT_EQ(state().availableProjects(),
              (QStringList{"Zeta", "alpha", "beta", QString::fromUtf8("caf\u00e9"), "shared"}));
    // Unlike the empty project, the empty branch is a choice, coming from session "2". Session "4"
    // has no branch at all and adds nothing, and "main" is listed once for two sessions.
    EXPECT_EQ(state().availableBranches(), (QStringList{"", "feature", "main"}));
}

TEST_F(ListQueriesTest, ActiveFilters) {
    struct Case {
        const char* name;
        std::function<void(AppState&)> set;
        bool active;
    };
    // Sort order counts as active when it differs from the tab's own default, which is newest for
    // sessions and name for projects. Switching to the projects tab under newest therefore turns
    // the result true without any filter being set.
    const Case cases[] = {
        {"new", [](AppState&) {}, false},
        {"search text alone", [](AppState& s) { s.setSearchText("x"); }, false},
        {"project", [](AppState& s) { s.setSelectedProject("p"); }, true},
        {"empty branch", [](AppState& s) { s.setSelectedBranch(""); }, true},
        {"sync state", [](AppState& s) { s.setSyncFilter(AppState::SyncFilter::pushed); }, true},
        {"sessions tab sorted by name", [](AppState& s) { s.setSortOrder(AppState::SortOrder::name); }, true},
        {"projects tab under newest", [](AppState& s) { s.setSelectedTab(AppState::Tab::projects); }, true},
        {"projects tab under name",
         [](AppState& s) {
             s.setSelectedTab(AppState::Tab::projects);
             s.setSortOrder(AppState::SortOrder::name);
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new state for each case, because the answer depends on tab, sort order and filters
        // together and a leftover from an earlier case would change it.
        AppStateFixture fresh({.writeSettings = false, .withKey = false, .withToken = false});
        c.set(fresh.state());
        EXPECT_EQ(fresh.state().hasActiveFilters(), c.active);
    }
}

TEST_F(ListQueriesTest, EveryFilterAssignmentResetsBothLimits) {
    // Three of the setters assign the value already held. The limits must be reset even then, so a
    // setter may not return early on an equal value before it has done so.
    const std::pair<const char*, std::function<void(AppState&)>> setters[] = {
        {"same search text", [](AppState& s) { s.setSearchText(s.searchText()); }},
        {"branch", [](AppState& s) { s.setSelectedBranch("main"); }},
        {"same project", [](AppState& s) { s.setSelectedProject(s.selectedProject()); }},
        {"sort order", [](AppState& s) { s.setSortOrder(AppState::SortOrder::oldest); }},
        {"same sync filter", [](AppState& s) { s.setSyncFilter(s.syncFilter()); }},
    };
    for (const auto& [name, set] : setters) {
        SCOPED_TRACE(name);
        // Both limits start away from 50, and from each other, so a reset that reached just one of
        // them would be noticed.
        state().setSessionDisplayLimit(150);
        state().setPlanDisplayLimit(100);
        test::SignalCounter search(&state(), &AppState::searchTextChanged);
        set(state());
        EXPECT_EQ(state().sessionDisplayLimit(), 50);
        EXPECT_EQ(state().planDisplayLimit(), 50);
        // Resetting the limits is not a change of the search text: even assigning the same text
        // again emits no signal.
        EXPECT_EQ(search.count(), 0);
    }
}

} // namespace
} // namespace pellix
