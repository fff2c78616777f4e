/*
 * Checks how plan files on disk, session transcripts and the service's records become one list of
 * plans. A scan lists the Markdown files, reads their titles, and then looks in the transcripts
 * for the project that names each plan; updateRemote pairs the service's records with that list
 * without touching the disk. plansChanged announces each new list, and several tests count it,
 * because a scan may publish once, twice or not at all. The fixture writes into a temporary home
 * and sets the modification times by hand, since they decide the order of the plans and which
 * transcript wins.
 */
#include "discovery/PlanDiscovery.h"
#include "discovery/FileSystem.h"
#include "support/BytesRead.h"
#include "support/EventLoop.h"
#include "support/TempHome.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QThreadPool>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>
#include <map>

using namespace pellix;
using pellix::test::setModificationTime;
using pellix::test::TempHome;

namespace {

// File times are given as offsets from this fixed value, so the order under test does not depend
// on when or how fast the files are written.
constexpr double kBase = 1700000000.0;

// A failed ASSERT returns from this helper only. The calling test goes on with whatever the
// unfinished scan left, so later failures in it may just follow from this one.
void runScan(PlanDiscovery& discovery) {
    ASSERT_TRUE(test::scanAndWait(discovery)) << "scan did not finish";
}

// The name carries the .md ending, because it is compared with the file name: a record named
// shared.md joins the local file shared.md in one item.
RemotePlan remote(const QString& name, const QString& title = QStringLiteral("Remote")) {
    RemotePlan plan;
    plan.nanoid = QStringLiteral("n-") + name;
    plan.name = name;
    plan.title = title;
    plan.updatedAt = QStringLiteral("2024-03-01 12:00:00");
    return plan;
}

// Writes each item as its id plus +L for a local file and +R for a service record, so that one
// comparison covers order, pairing and missing items.
QStringList ids(const std::vector<PlanItem>& items) {
    QStringList result;
    for (const PlanItem& item : items) {
        result.append(item.id + (item.local ? QStringLiteral("+L") : QString()) +
                      (item.remote ? QStringLiteral("+R") : QString()));
    }
    return result;
}

QString project(const std::vector<PlanItem>& items, const QString& id) {
    for (const PlanItem& item : items) {
        if (item.id == id && item.local) {
            return item.local->project;
        }
    }
    return QStringLiteral("<none>");
}

// Counts the emissions of a signal, like a signal spy without the test module.
struct Counter {
    // The lambda holds this, and the connection names no receiver whose end would break it. The
    // counter must therefore stay at its address and outlive the last signal that the sender
    // emits.
    template <typename Signal>
    Counter(PlanDiscovery* sender, Signal signal) {
        QObject::connect(sender, signal, [this] { ++count; });
    }
    int count = 0;
};

// Builds one transcript record with its line feed. The stem is the plan's file name without the
// ending, so slugLine("fuzzy-otter") names the plan fuzzy-otter.md.
QByteArray slugLine(const QByteArray& stem) {
    return R"({"type":"user","slug":")" + stem +
           R"("})"
           "\n";
}

// GoogleTest makes a new fixture object for each test, so a test starts with its own home and none
// of the files of the one before.
class Plans : public ::testing::Test {
protected:
    // The time is set after the write, which would otherwise leave the current time. Calling this
    // again with the same name replaces the file and sets its time anew.
    QString plan(const QString& name, const QByteArray& content, double mtime) {
        const QString path = m_home.write(QStringLiteral(".claude/plans/") + name, content);
        setModificationTime(path, mtime);
        return path;
    }

    // dir is the encoded project folder; the tests expect -Users-me-projects-acme to show up as
    // the project acme.
    void transcript(const QString& dir, const QString& name, const QByteArray& content, double mtime) {
        const QString path = m_home.write(QStringLiteral(".claude/projects/%1/%2").arg(dir, name), content);
        setModificationTime(path, mtime);
    }

    QString titleOf(const QByteArray& content) {
        const QString path = m_home.write(QStringLiteral("title.md"), content);
        return PlanDiscovery::parsePlanTitle(path).value_or(QStringLiteral("<none>"));
    }

    TempHome m_home;
};

} // namespace

// No scan runs here: the folders are known from construction on, and the list starts out empty.
TEST_F(Plans, FoldersComeFromTheHome) {
    PlanDiscovery discovery;
    EXPECT_EQ(discovery.plansDir(), m_home.file(QStringLiteral(".claude/plans")));
    EXPECT_EQ(discovery.projectsDir(), m_home.file(QStringLiteral(".claude/projects")));
    EXPECT_TRUE(discovery.plans().empty());
}

TEST_F(Plans, TitleIsTheFirstLevelOneHeading) {
    struct Case {
        const char* name;
        QByteArray content;
        const char* title;
    };
    // A line is trimmed before it is judged, and the trimming takes wide and non-breaking spaces
    // but not carriage returns. So "+++\r" is not a block marker, and "Title\r" keeps its last
    // character. The sign must be followed by a plain space, which is why a non-breaking space
    // after it gives no title. A +++ line hides what follows until the next one, or to the end if
    // there is none.
    const std::vector<Case> cases{
        {"plain heading", "# Build the thing\nbody", "Build the thing"},
        {"spaces around", "  \t#  Indented title \t\nx", "Indented title"},
        {"after a +++ block", "+++\n# Inside\n+++\n# After", "After"},
        {"+++ block anywhere", "intro\n +++ \n# Inside\n+++\n# Out", "Out"},
        {"--- means nothing", "---\n# In dashes\n---\n", "In dashes"},
        {"second level skipped", "## Sub\n#NoSpace\n# Real", "Real"},
        // A heading of only spaces trims to "#", which is no heading, so the next one gives the title.
        {"first heading only spaces", "#  \n# Later", "Later"},
        {"first heading only a tab", "# \t\n# Later", "Later"},
        {"no heading", "just text\n", "<none>"},
        {"unclosed block", "+++\n# Hidden\n", "<none>"},
        {"carriage returns kept", "# Title\r\nbody\r\n", "Title\r"},
        {"+++ with carriage return opens nothing", "+++\r\n# Seen\r\n", "Seen\r"},
        {"non-breaking space trimmed", "#\xC2\xA0 Spaced\xC2\xA0\n", "<none>"},
        {"wide space trimmed", "# \xE3\x80\x80Wide\xE3\x80\x80\n", "Wide"},
        {"not UTF-8", "# Bad \xFF byte\n", "<none>"},
        {"empty file", "", "<none>"},
        {"after byte 2048", QByteArray(2050, '\n') + "# Late", "<none>"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(titleOf(c.content), QString::fromUtf8(c.title)) << c.name;
    }
    // A file that cannot be read gives no title, the same answer as a file without a heading.
    EXPECT_EQ(PlanDiscovery::parsePlanTitle(m_home.file(QStringLiteral("missing.md"))), std::nullopt);
}

// A plan whose 2048-byte head ends inside a multi-byte character still has its title.
TEST_F(Plans, TitleSurvivesAHeadCutInsideACharacter) {
    for (const QByteArray& character :
         {QByteArray("\xC3\xA9"), QByteArray("\xE2\x82\xAC"), QByteArray("\xF0\x9F\x98\x80")}) {
        // before is the number of the character's bytes that still fit in the head, from one to
        // all but the last. The three characters of 2, 3 and 4 bytes give 1 + 2 + 3 = 6 cuts.
        for (qsizetype before = 1; before < character.size(); ++before) {
            QByteArray content = "# Caf\xC3\xA9 plan\n";
            // Pads so that the character starts at 2048 - before. With the three-byte one and
            // before = 2 it starts at 2046: two bytes lie in the head and the third is the first
            // byte after it.
            content += QByteArray(2048 - before - content.size(), 'x');
            content += character + "more text after the cut";
            // Searches from the end because the two-byte character also occurs in the heading,
            // where a search from the front would find it.
            ASSERT_EQ(content.lastIndexOf(character), 2048 - before);
            EXPECT_EQ(titleOf(content), QString::fromUtf8("Caf\xC3\xA9 plan"))
                << character.toHex().constData() << " cut after " << before;
        }
    }
    // A file that is itself cut short is invalid, not cut by the reader.
    EXPECT_EQ(titleOf("# Title\n\xE2\x82"), QStringLiteral("<none>"));
    // A head of exactly 2048 bytes that ends on a whole character reads as it is.
    QByteArray exact = "# Exact\n";
    // Filling up to 2046 leaves room for the two bytes of the last character, so the head ends
    // right behind it and the tail lies wholly outside.
    exact += QByteArray(2046 - exact.size(), 'x') + "\xC3\xA9";
    EXPECT_EQ(titleOf(exact + "tail"), QStringLiteral("Exact"));
}

TEST_F(Plans, SamplePlanHasItsTitle) {
    QFile sample(pellix::test::samplesDir() +
                 QStringLiteral("/claude-code-plans/claudeless-v2.1.12-plan-mode-plan.md"));
    ASSERT_TRUE(sample.open(QIODevice::ReadOnly));
    EXPECT_EQ(titleOf(sample.readAll()), QStringLiteral("User Authentication Implementation Plan"));
}

// The two files that must be left out carry the newest time, so they would head the list if they
// were taken. The ending is matched by case, which rules out upper.MD, while a leading dot does
// not hide a plan.
TEST_F(Plans, ScanListsMarkdownFilesNewestFirst) {
    plan(QStringLiteral("old.md"), "# Old\n", kBase);
    plan(QStringLiteral("new.md"), "# New\n", kBase + 100);
    plan(QStringLiteral(".hidden.md"), "no title", kBase + 50);
    plan(QStringLiteral("upper.MD"), "# Not a plan\n", kBase + 200);
    plan(QStringLiteral("notes.txt"), "# Not a plan\n", kBase + 200);
    const QString newPath = m_home.file(QStringLiteral(".claude/plans/new.md"));

    PlanDiscovery discovery;
    runScan(discovery);
    EXPECT_EQ(ids(discovery.plans()), (QStringList{"new.md+L", ".hidden.md+L", "old.md+L"}));
    const LocalPlan& first = *discovery.plans().front().local;
    EXPECT_EQ(first.path, newPath);
    EXPECT_EQ(first.name, QStringLiteral("new"));
    EXPECT_EQ(first.title, QStringLiteral("New"));
    EXPECT_EQ(first.project, QString());
    // "# New\n" is 6 bytes.
    EXPECT_EQ(first.fileSize, 6);
    EXPECT_EQ(first.modified, TimePoint(kBase + 100));
    // The second item is .hidden.md, which has no heading: such a plan is still listed, just
    // without a title.
    EXPECT_EQ(discovery.plans()[1].local->title, std::nullopt);
}

// A rescan opens only the plan files that are new or changed since the last one; titles stay what a fresh
// scan reads.
TEST_F(Plans, RescansReadOnlyThePlansThatChanged) {
    // The padding makes each file longer than the 2048-byte head, so reading even one of them
    // again costs a full head and breaks the limit checked below.
    const auto content = [](const QByteArray& title) { return "# " + title + "\n" + QByteArray(4000, 'x'); };
    QString changing;
    // i % 10 keeps the titles to one digit. plan-39.md thus holds "Plan 9", exactly as long as the
    // "Plan X" that replaces it later, and changing ends up as the path of that last file.
    for (int i = 0; i < 40; ++i) {
        changing = plan(QStringLiteral("plan-%1.md").arg(i), content("Plan " + QByteArray::number(i % 10)), kBase);
    }
    PlanDiscovery discovery;
    runScan(discovery);
    const auto titles = [](const PlanDiscovery& d) {
        std::map<QString, QString> byId;
        for (const PlanItem& item : d.plans()) {
            byId[item.id] = item.local->title.value_or(QStringLiteral("<none>"));
        }
        return byId;
    };
    qint64 before = test::bytesRead();
    runScan(discovery);
    EXPECT_LT(test::bytesRead() - before, 2048) << "unchanged plans were read again";

    // Same size, same time: the status-change time tells, once the file clock has moved on.
    const fs::FileAttributes old = *fs::fileAttributes(changing);
    // The rewrite keeps size and modification time, so only the status-change time can give it
    // away. File clocks move in steps, and a rewrite within the same step would leave an equal
    // stamp and nothing for the scan to notice; hence the repeat until the stamp differs.
    do {
        plan(QStringLiteral("plan-39.md"), content("Plan X"), kBase);
    } while (fs::fileAttributes(changing)->stamp == old.stamp);
    // The rescan must also forget a plan that is gone. The comparison with a fresh scan at the end
    // would show an entry left over.
    QFile::remove(m_home.file(QStringLiteral(".claude/plans/plan-0.md")));
    runScan(discovery);
    EXPECT_EQ(titles(discovery).at(QStringLiteral("plan-39.md")), QStringLiteral("Plan X"));
    // A new object has no titles from an earlier scan and must read them all, which makes it the
    // measure for the one that reads only changes.
    PlanDiscovery fresh;
    runScan(fresh);
    EXPECT_EQ(titles(discovery), titles(fresh));
}

TEST_F(Plans, EqualDatesKeepTheListingOrder) {
    for (const char* name : {"a.md", "b.md", "c.md", "d.md"}) {
        plan(QString::fromLatin1(name), "# x\n", kBase);
    }
    QStringList expected;
    // The order in a folder is up to the file system and need not be alphabetical, so the expected
    // order is read from the same listing and not written down.
    const QStringList listed = fs::listDirectory(m_home.file(QStringLiteral(".claude/plans"))).value();
    for (const QString& name : listed) {
        expected.append(name + QStringLiteral("+L"));
    }
    PlanDiscovery discovery;
    runScan(discovery);
    EXPECT_EQ(ids(discovery.plans()), expected);
}

TEST_F(Plans, ProjectsArePublishedSecondAndFollowTheNewestTranscript) {
    plan(QStringLiteral("fuzzy-otter.md"), "# Otter\n", kBase + 5);
    plan(QStringLiteral("lost-plan.md"), "# Lost\n", kBase + 4);
    transcript(QStringLiteral("-Users-me-projects-acme"), QStringLiteral("s1.jsonl"), slugLine("fuzzy-otter"), kBase);

    PlanDiscovery discovery;
    Counter published(&discovery, &PlanDiscovery::plansChanged);
    std::vector<std::vector<PlanItem>> seen;
    // Copies the list inside the signal, because the second publication replaces the first and the
    // state in between could not be looked at after the scan.
    QObject::connect(&discovery, &PlanDiscovery::plansChanged, [&] { seen.push_back(discovery.plans()); });
    runScan(discovery);
    // The plans come out first, still without a project, and again once the transcripts have been
    // searched and a project was found.
    ASSERT_EQ(published.count, 2);
    EXPECT_EQ(project(seen[0], QStringLiteral("fuzzy-otter.md")), QString());
    EXPECT_EQ(project(seen[1], QStringLiteral("fuzzy-otter.md")), QStringLiteral("acme"));
    EXPECT_EQ(project(seen[1], QStringLiteral("lost-plan.md")), QString());

    // A newer transcript elsewhere now decides for the placed plan too; the lost one is searched again and now
    // found. The first publication still shows the projects known before.
    transcript(QStringLiteral("-Users-me-projects-other"), QStringLiteral("s2.jsonl"),
               slugLine("fuzzy-otter") + slugLine("lost-plan"), kBase + 50);
    // The counter and the copies are cleared before each scan, so that the numbers below belong to
    // that scan alone.
    published.count = 0;
    seen.clear();
    runScan(discovery);
    ASSERT_EQ(published.count, 2);
    EXPECT_EQ(project(seen[0], QStringLiteral("fuzzy-otter.md")), QStringLiteral("acme"));
    EXPECT_EQ(project(seen[1], QStringLiteral("fuzzy-otter.md")), QStringLiteral("other"));
    EXPECT_EQ(project(seen[1], QStringLiteral("lost-plan.md")), QStringLiteral("other"));

    // Everything placed and nothing changed: one publication, after the check.
    published.count = 0;
    runScan(discovery);
    EXPECT_EQ(published.count, 1);
    EXPECT_EQ(project(discovery.plans(), QStringLiteral("lost-plan.md")), QStringLiteral("other"));
}

// The transcripts that named a plan's slug move to another project folder, change, or go while the program
// runs: a later scan places the plan where they are now, in one publication.
TEST_F(Plans, ALaterScanFollowsTheTranscriptsThatNameThePlan) {
    // s1 is the newer transcript at +10 and s2 the older at +5; both start in acme. The steps
    // below build on each other, so their order matters.
    const QString acme = QStringLiteral("-Users-me-projects-acme");
    const QString beta = QStringLiteral("-Users-me-projects-beta");
    plan(QStringLiteral("fuzzy-otter.md"), "# Otter\n", kBase);
    transcript(acme, QStringLiteral("s1.jsonl"), slugLine("fuzzy-otter"), kBase + 10);
    transcript(acme, QStringLiteral("s2.jsonl"), slugLine("fuzzy-otter"), kBase + 5);
    PlanDiscovery discovery;
    runScan(discovery);
    ASSERT_EQ(project(discovery.plans(), QStringLiteral("fuzzy-otter.md")), QStringLiteral("acme"));

    const auto move = [this](const QString& from, const QString& to, const QString& name) {
        // A rename does not create folders, so the target must exist first.
        m_home.mkdir(QStringLiteral(".claude/projects/") + to);
        // Moving a file within the home keeps its modification time, so s1 remains the newer one
        // wherever it goes.
        ASSERT_TRUE(QFile::rename(m_home.file(QStringLiteral(".claude/projects/%1/%2").arg(from, name)),
                                  m_home.file(QStringLiteral(".claude/projects/%1/%2").arg(to, name))));
    };
    // After both files move, beta is the only folder left that names the plan. s1 alone going back
    // gives acme, as the newest decides. Rewritten at +20 for another plan, s1 no longer counts
    // although it is newest, and the older s2 brings beta back. With s2 removed nothing names the
    // plan, and its project becomes empty.
    const struct {
        const char* name;
        std::function<void()> change;
        QString expected;
    } steps[] = {
        {"both moved to another project",
         [&] {
             move(acme, beta, QStringLiteral("s1.jsonl"));
             move(acme, beta, QStringLiteral("s2.jsonl"));
         },
         QStringLiteral("beta")},
        {"nothing changed", [] {}, QStringLiteral("beta")},
        {"the newest moved back", [&] { move(beta, acme, QStringLiteral("s1.jsonl")); }, QStringLiteral("acme")},
        {"the newest no longer names the plan",
         [&] { transcript(acme, QStringLiteral("s1.jsonl"), slugLine("other-plan"), kBase + 20); },
         QStringLiteral("beta")},
        {"the last one that names it is gone",
         [&] { ASSERT_TRUE(QFile::remove(m_home.file(QStringLiteral(".claude/projects/%1/s2.jsonl").arg(beta)))); },
         QString()},
    };
    Counter published(&discovery, &PlanDiscovery::plansChanged);
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        step.change();
        published.count = 0;
        runScan(discovery);
        // The plan had a project before each step, so the scan checks the transcripts first and
        // publishes the outcome once, even when the project changes or is lost.
        EXPECT_EQ(published.count, 1);
        EXPECT_EQ(project(discovery.plans(), QStringLiteral("fuzzy-otter.md")), step.expected);
    }
}

TEST_F(Plans, APlanAddedBesideUnchangedTranscriptsIsPlacedToo) {
    const QString acme = QStringLiteral("-Users-me-projects-acme");
    plan(QStringLiteral("fuzzy-otter.md"), "# Otter\n", kBase);
    // The transcript names calm-heron before that plan exists. It does not change afterwards, so
    // remembering only the matches with the plans of the first scan would leave the later plan
    // unplaced.
    transcript(acme, QStringLiteral("s1.jsonl"), slugLine("fuzzy-otter") + slugLine("calm-heron"), kBase);
    PlanDiscovery discovery;
    runScan(discovery);
    ASSERT_EQ(project(discovery.plans(), QStringLiteral("fuzzy-otter.md")), QStringLiteral("acme"));

    plan(QStringLiteral("calm-heron.md"), "# Heron\n", kBase + 1);
    runScan(discovery);
    EXPECT_EQ(project(discovery.plans(), QStringLiteral("calm-heron.md")), QStringLiteral("acme"));
    EXPECT_EQ(project(discovery.plans(), QStringLiteral("fuzzy-otter.md")), QStringLiteral("acme"));
}

// The search ends without a project, so the list already published still holds and there is no
// second publication.
TEST_F(Plans, AnUnfoundPlanIsPublishedOnce) {
    plan(QStringLiteral("lost.md"), "# Lost\n", kBase);
    transcript(QStringLiteral("-Users-me-projects-acme"), QStringLiteral("s1.jsonl"), slugLine("other"), kBase);
    PlanDiscovery discovery;
    Counter published(&discovery, &PlanDiscovery::plansChanged);
    Counter finished(&discovery, &PlanDiscovery::scanFinished);
    runScan(discovery);
    EXPECT_EQ(published.count, 1);
    EXPECT_EQ(finished.count, 1);
}

TEST_F(Plans, MissingFolderPublishesNothingAndEmptyFolderOnlyTheService) {
    PlanDiscovery discovery;
    // Runs before the counter is connected, so the announcement that updateRemote itself makes is
    // not counted against the scan.
    discovery.updateRemote({remote(QStringLiteral("b.md")), remote(QStringLiteral("a.md"))});
    Counter published(&discovery, &PlanDiscovery::plansChanged);
    runScan(discovery);
    EXPECT_EQ(published.count, 0);
    // A scan without a plans folder leaves the service's records in the list, here ordered by name
    // and not as they were passed.
    EXPECT_EQ(ids(discovery.plans()), (QStringList{"a.md+R", "b.md+R"}));

    m_home.mkdir(QStringLiteral(".claude/plans"));
    // The folder now exists but holds no plan. Unlike a missing folder, that is a result, and it
    // is published.
    plan(QStringLiteral("ignored.txt"), "", kBase);
    runScan(discovery);
    EXPECT_EQ(published.count, 1);
    EXPECT_EQ(ids(discovery.plans()), (QStringList{"a.md+R", "b.md+R"}));
}

TEST_F(Plans, UpdateRemoteRepairsWithoutRescanning) {
    plan(QStringLiteral("local.md"), "# Local\n", kBase + 10);
    plan(QStringLiteral("shared.md"), "# Shared\n", kBase);
    PlanDiscovery discovery;
    discovery.updateRemote(
        {remote(QStringLiteral("shared.md")), remote(QStringLiteral("gone.md")), remote(QStringLiteral("kept.md"))});
    runScan(discovery);
    // Local plans come first, newest on top. Records without a file follow them by name, so
    // gone.md stands before kept.md.
    EXPECT_EQ(ids(discovery.plans()), (QStringList{"local.md+L", "shared.md+L+R", "gone.md+R", "kept.md+R"}));

    // The service drops one, renames another, deletes nothing local, and lists a new name; a name listed twice
    // keeps one record.
    QFile::remove(m_home.file(QStringLiteral(".claude/plans/local.md"))); // not noticed without a scan
    // local.md is no longer on disk, but pairing uses the plans of the last scan, so it stays
    // local and gains the record.
    discovery.updateRemote({remote(QStringLiteral("kept.md"), QStringLiteral("Renamed")),
                            remote(QStringLiteral("local.md")), remote(QStringLiteral("fresh.md")),
                            remote(QStringLiteral("fresh.md"), QStringLiteral("Twice"))});
    // Items that were in the list keep their places and new ones go to the end: kept.md stays
    // ahead of fresh.md although f sorts first. shared.md loses its record but not its entry, and
    // gone.md, which had nothing else, disappears.
    EXPECT_EQ(ids(discovery.plans()), (QStringList{"local.md+L+R", "shared.md+L", "kept.md+R", "fresh.md+R"}));
    EXPECT_EQ(discovery.plans()[2].remote->title, QStringLiteral("Renamed"));
    // Of two records with one name, the later wins.
    EXPECT_EQ(discovery.plans()[3].remote->title, QStringLiteral("Twice"));

    // An empty answer removes the entries that had only a record and leaves the local plans.
    discovery.updateRemote({});
    EXPECT_EQ(ids(discovery.plans()), (QStringList{"local.md+L", "shared.md+L"}));
}

TEST_F(Plans, UpdateRemoteBeforeAnyScanListsTheService) {
    PlanDiscovery discovery;
    Counter published(&discovery, &PlanDiscovery::plansChanged);
    discovery.updateRemote({remote(QStringLiteral("z.md")), remote(QStringLiteral("m.md"))});
    EXPECT_EQ(published.count, 1);
    EXPECT_EQ(ids(discovery.plans()), (QStringList{"m.md+R", "z.md+R"}));
    // Assigning the same list still emits the signal, so the count goes up without any difference
    // in content.
    discovery.setPlans(discovery.plans()); // every assignment is announced
    EXPECT_EQ(published.count, 2);
}

TEST_F(Plans, DestroyedDuringAScanDropsTheResult) {
    plan(QStringLiteral("a.md"), "# A\n", kBase);
    transcript(QStringLiteral("-Users-me-projects-acme"), QStringLiteral("s.jsonl"), slugLine("a"), kBase);
    // Declared outside the block because the callback refers to it: a callback that came after the
    // object's end would still write to a living variable, and the test could see it.
    bool completed = false;
    {
        PlanDiscovery discovery;
        // The object is destroyed directly after the start, so the work handed to the pool may
        // still be running or its result still be queued.
        discovery.scan([&] { completed = true; });
    }
    // Give the pool's queued results a chance to arrive at the gone object.
    QThreadPool::globalInstance()->waitForDone(5000);
    // The order matters: the pool must have finished before the events are processed, or a result
    // could be queued after this call and the test would pass without having met it.
    QCoreApplication::processEvents();
    EXPECT_FALSE(completed);
}
