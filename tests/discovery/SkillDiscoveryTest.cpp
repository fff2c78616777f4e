/*
 * Checks how skill folders are found on disk, how the frontmatter of SKILL.md is read, and how
 * local skills and the service's records become one list sorted by time. The Skills fixture builds
 * skills and projects in temporary folders and gives files chosen times, because the order of the
 * result depends on them. runScan() starts a scan and waits for it, after which skills() holds the
 * published list. updateRemote() publishes again from the locals of the last scan without looking
 * at the disk.
 */
#include "discovery/SkillDiscovery.h"
#include "discovery/FileSystem.h"
#include "discovery/ProjectLabels.h"
#include "support/BytesRead.h"
#include "support/EventLoop.h"
#include "support/TempHome.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <gtest/gtest.h>
#include <map>

using namespace pellix;
using pellix::test::setModificationTime;
using pellix::test::TempHome;

namespace {

constexpr double kNoon = 1709294400.0; // 2024-03-01 12:00:00 UTC

// ASSERT_TRUE returns only from the function it stands in and needs that function to return void.
// A scan that does not finish marks the test as failed, but the caller carries on.
void runScan(SkillDiscovery& discovery) {
    ASSERT_TRUE(test::scanAndWait(discovery)) << "scan did not finish";
}

LocalSkill local(const QString& name, double modified) {
    LocalSkill skill;
    skill.id = name;
    skill.name = name;
    // The paths are made up. The merge tests that use this builder create no such folders.
    skill.path = QStringLiteral("/skills/") + name;
    skill.skillMDPath = skill.path + QStringLiteral("/SKILL.md");
    skill.modified = TimePoint(modified);
    return skill;
}

RemoteSkill remote(const QString& name, const QString& updatedAt, const QString& title = QStringLiteral("Remote")) {
    RemoteSkill skill;
    skill.nanoid = QStringLiteral("n-") + name;
    skill.name = name;
    skill.title = title;
    // The time stays text, as the service sends it, so that a test can pass in different formats
    // and even nonsense.
    skill.updatedAt = updatedAt;
    return skill;
}

SkillDiscovery::RemoteSkillMap remoteMap(const std::vector<RemoteSkill>& skills) {
    SkillDiscovery::RemoteSkillMap map;
    for (const RemoteSkill& skill : skills) {
        // Assignment replaces an earlier entry, so a name given twice keeps the later record.
        map[skill.name] = skill;
    }
    return map;
}

QStringList ids(const std::vector<SkillItem>& items) {
    QStringList result;
    for (const SkillItem& item : items) {
        // A skill known on both sides reads lint+L+R, so one list comparison checks the order and
        // the sides together.
        result.append(item.id + (item.local ? QStringLiteral("+L") : QString()) +
                      (item.remote ? QStringLiteral("+R") : QString()));
    }
    return result;
}

QStringList relativePaths(const LocalSkill& skill) {
    QStringList paths;
    for (const SkillLocalFile& file : skill.files) {
        paths.append(file.path);
    }
    return paths;
}

class Skills : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_plain.isValid());
        // Links in the temporary path are resolved here, because project() compares the probed
        // path with this one as text.
        m_plainRoot = QDir(m_plain.path()).canonicalPath();
    }

    QString write(const QString& relative, const QByteArray& content, double mtime = kNoon) {
        const QString path = m_home.write(relative, content);
        // Set after the write, since writing moves the time to the present.
        setModificationTime(path, mtime);
        return path;
    }

    SkillDiscovery::Frontmatter frontmatterOf(const QByteArray& content) {
        // Each call overwrites the same file, so the result always belongs to the content just
        // passed in.
        return SkillDiscovery::parseSkillFrontmatter(m_home.write(QStringLiteral("SKILL.md"), content));
    }

    // A project folder outside the home whose path the probe can find from its encoded name, with its entry
    // under ~/.claude/projects; empty when the temporary folder's path cannot be encoded back.
    QString project(const QString& name) {
        const QString real = m_plainRoot + QStringLiteral("/code/") + name;
        QString encoded;
        for (const QString& part : real.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
            // Each part of the path goes behind a dash, so /a/b becomes -a-b as long as the
            // encoding leaves the letters as they are.
            encoded += QLatin1Char('-') + encodePathComponent(part);
        }
        // Made before the probe is asked, because the probe looks for the real folder.
        QDir().mkpath(real);
        if (probeOriginalPath(encoded) != real) {
            return QString();
        }
        m_home.mkdir(QStringLiteral(".claude/projects/") + encoded);
        return real;
    }

    // Takes a full folder path, unlike write(), so that it can also fill project folders that lie
    // outside the home.
    void skill(const QString& folder, const QByteArray& description, double mtime) {
        const QString path = folder + QStringLiteral("/SKILL.md");
        QDir().mkpath(folder);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("---\ndescription: " + description + "\n---\n");
        // Closing writes out what is still buffered. If that happened after the time was set, it
        // would move the time again.
        file.close();
        setModificationTime(path, mtime);
    }

    // The order of these members matters: they are built from top to bottom and destroyed in
    // reverse, so this folder also outlives the TempHome below.
    QTemporaryDir m_plain{QDir::tempPath() + QStringLiteral("/pellixskillXXXXXX")}; // made before HOME moves
    QString m_plainRoot;
    TempHome m_home;
};

} // namespace

TEST_F(Skills, FrontmatterReadsTheFirstDashBlock) {
    struct Case {
        const char* name;
        QByteArray content;
        const char* description;
        const char* hint;
    };
    // A key counts by its exact lower-case name at any indentation, and its value is the rest of
    // that one line without the blanks around it. Quotes are kept, and a later line with the same
    // key replaces an earlier one. Text before the first dash line and after the second does not
    // count, and a block that is never closed runs to the end of the file.
    const std::vector<Case> cases{
        {"both keys", "---\ndescription: Formats code\nargument-hint: [path]\n---\nbody", "Formats code", "[path]"},
        {"block further down", "# Title\ndescription: before\n---\ndescription: inside\n---\ndescription: after\n",
         "inside", ""},
        {"quotes stay", "---\ndescription: \"Quoted\"\n---", "\"Quoted\"", ""},
        {"capital D ignored", "---\nDescription: No\n---", "", ""},
        {"no blank after the colon", "---\ndescription:Tight\nargument-hint:<file>\n---", "Tight", "<file>"},
        {"last line wins", "---\ndescription: one\ndescription: two\n---", "two", ""},
        {"never closed", "---\nname: x\n\ndescription: open end", "open end", ""},
        {"nested key counts", "---\nmeta:\n  description: nested\n---", "nested", ""},
        {"block scalar is the value", "---\ndescription: |-\n  continued\n---", "|-", ""},
        {"key without value", "---\ndescription:\t \n---", "", ""},
        {"indented delimiters", "  ---\t\ndescription: x\n --- \ndescription: y", "x", ""},
        {"carriage returns", "---\r\ndescription: x\r\n---\r\n", "", ""},
        {"not UTF-8", "---\ndescription: caf\xE9\n---\n", "", ""},
        {"no block", "description: loose\n", "", ""},
    };
    // Two cases come out empty although a description stands in their block: the one whose lines
    // end in carriage returns and the one with a byte that is not valid UTF-8. Blanks and tabs
    // around the dashes, by contrast, do no harm.
    for (const Case& c : cases) {
        const auto result = frontmatterOf(c.content);
        EXPECT_EQ(result.description, QString::fromUtf8(c.description)) << c.name;
        EXPECT_EQ(result.argumentHint, QString::fromUtf8(c.hint)) << c.name;
    }
    // A file that does not exist gives empty values, the same result as a file without a block.
    const auto missing = SkillDiscovery::parseSkillFrontmatter(m_home.file(QStringLiteral("none/SKILL.md")));
    EXPECT_TRUE(missing.description.isEmpty() && missing.argumentHint.isEmpty());
}

TEST_F(Skills, SampleSkillsReadAsTheyAre) {
    const QString samples = pellix::test::samplesDir() + QStringLiteral("/skills/");
    const auto comms = SkillDiscovery::parseSkillFrontmatter(samples + QStringLiteral("internal-comms/SKILL.md"));
    // Looking at both ends of the line shows that a long description is neither cut short nor run
    // on into the next line.
    EXPECT_TRUE(comms.description.startsWith(QStringLiteral("A set of resources to help me write")));
    EXPECT_TRUE(comms.description.endsWith(QStringLiteral("project updates, etc.).")));
    const auto api = SkillDiscovery::parseSkillFrontmatter(samples + QStringLiteral("claude-api/SKILL.md"));
    EXPECT_EQ(api.description, QStringLiteral("|-")); // a block scalar's lines are not read

    const auto found =
        SkillDiscovery::discoverSkill(samples + QStringLiteral("internal-comms"), QStringLiteral("internal-comms"));
    ASSERT_TRUE(found);
    EXPECT_EQ(found->description, comms.description);
    EXPECT_TRUE(relativePaths(*found).contains(QStringLiteral("SKILL.md")));
}

TEST_F(Skills, FolderWalkLeavesOutHiddenFoldersAndLinks) {
    const QString root = m_home.file(QStringLiteral("skills/fmt"));
    write(QStringLiteral("skills/fmt/SKILL.md"), "---\ndescription: Formats\n---\n", kNoon);
    write(QStringLiteral("skills/fmt/scripts/run.sh"), "echo", kNoon + 30);
    // A hidden file is kept; only hidden folders are left out.
    write(QStringLiteral("skills/fmt/.env"), "A=1\n", kNoon + 10);
    // What must be left out has later times than any file that counts. If the walk entered a
    // hidden folder or followed a link, both the list of paths and the newest time below would be
    // wrong.
    write(QStringLiteral("skills/fmt/.git/config"), "x", kNoon + 500);
    write(QStringLiteral("skills/fmt/docs/.cache/blob"), "x", kNoon + 500);
    m_home.mkdir(QStringLiteral("skills/fmt/assets"));
    write(QStringLiteral("outside/big.txt"), "outside", kNoon + 900);
    write(QStringLiteral("outside/dir/inner.txt"), "outside", kNoon + 900);
    ASSERT_TRUE(QFile::link(m_home.file(QStringLiteral("outside/big.txt")), root + QStringLiteral("/linked.txt")));
    ASSERT_TRUE(QFile::link(m_home.file(QStringLiteral("outside/dir")), root + QStringLiteral("/linked-dir")));
    setModificationTime(root + QStringLiteral("/assets"), kNoon + 800); // folders add no time

    const auto found = SkillDiscovery::discoverSkill(root, QStringLiteral("fmt"));
    ASSERT_TRUE(found);
    EXPECT_EQ(found->id, QStringLiteral("fmt"));
    EXPECT_EQ(found->name, QStringLiteral("fmt"));
    EXPECT_EQ(found->path, root);
    EXPECT_EQ(found->skillMDPath, root + QStringLiteral("/SKILL.md"));
    EXPECT_EQ(found->description, QStringLiteral("Formats"));
    // The newest of the three files that count: SKILL.md is at noon, .env 10 seconds later and
    // run.sh 30 seconds later.
    EXPECT_EQ(found->modified, TimePoint(kNoon + 30));
    QStringList paths = relativePaths(*found);
    // The test does not rely on the order of the walk, so the paths are sorted first. Capitals
    // sort before small letters, which puts SKILL.md ahead of scripts.
    paths.sort();
    EXPECT_EQ(paths, (QStringList{".env", "SKILL.md", "scripts/run.sh"}));
    for (const SkillLocalFile& file : found->files) {
        EXPECT_EQ(file.absPath, root + QLatin1Char('/') + file.path);
        EXPECT_EQ(file.size, QFileInfo(file.absPath).size());
    }
}

TEST_F(Skills, OnlyAFolderWithASkillFileIsASkill) {
    write(QStringLiteral("r/no-skill/README.md"), "x");
    write(QStringLiteral("r/plain-file"), "x");
    write(QStringLiteral("r/.hidden/SKILL.md"), "x");
    write(QStringLiteral("r/empty-skill/SKILL.md"), "");
    m_home.mkdir(QStringLiteral("r/dangling"));
    // A link to nothing does not count as an existing SKILL.md, so this folder must not become a
    // skill.
    ASSERT_TRUE(
        QFile::link(m_home.file(QStringLiteral("r/nowhere")), m_home.file(QStringLiteral("r/dangling/SKILL.md"))));
    m_home.mkdir(QStringLiteral("r/folder-skill/SKILL.md"));

    auto at = [&](const char* name) {
        return SkillDiscovery::discoverSkill(m_home.file(QStringLiteral("r/") + QLatin1String(name)),
                                             QString::fromLatin1(name));
    };
    EXPECT_FALSE(at("no-skill"));
    EXPECT_FALSE(at("plain-file"));
    EXPECT_FALSE(at("dangling"));
    EXPECT_FALSE(at("missing"));
    // Asked for directly, a hidden folder is a skill like any other. The rule about hidden folders
    // concerns those inside a skill.
    ASSERT_TRUE(at(".hidden"));
    EXPECT_EQ(at(".hidden")->name, QStringLiteral(".hidden"));
    ASSERT_TRUE(at("empty-skill"));
    EXPECT_EQ(at("empty-skill")->files.size(), 1u);
    ASSERT_TRUE(at("folder-skill")); // SKILL.md only has to exist
    EXPECT_TRUE(at("folder-skill")->files.empty());
    // The folder named SKILL.md holds no file, so there is no time to take and the skill gets the
    // earliest possible one.
    EXPECT_EQ(at("folder-skill")->modified, TimePoint::distantPast());
}

TEST_F(Skills, ProjectCopiesShadowGlobalOnesAndTheFirstProjectWins) {
    const QString one = project(QStringLiteral("one"));
    const QString two = project(QStringLiteral("two"));
    if (one.isEmpty() || two.isEmpty()) {
        GTEST_SKIP() << "temporary folder path cannot be found by the probe";
    }
    for (const QString& root : {one + QStringLiteral("/.claude/skills"), two + QStringLiteral("/.claude/skills")}) {
        // The description of each copy is its own root, so the published skill shows which project
        // it came from.
        skill(root + QStringLiteral("/lint"), root.toUtf8(), kNoon);
    }
    QDir().mkpath(one + QStringLiteral("/.claude/skills/fmt")); // no SKILL.md: leaves the name free
    skill(m_home.file(QStringLiteral(".claude/skills/fmt")), "global fmt", kNoon + 20);
    // This copy is the newest file of all and would put lint first if it were not shadowed. The
    // project copies are at noon, which puts lint last. Names are compared exactly, so Lint below
    // is a skill of its own.
    skill(m_home.file(QStringLiteral(".claude/skills/lint")), "global lint", kNoon + 99);
    skill(m_home.file(QStringLiteral(".claude/skills/Lint")), "other case", kNoon + 10);
    m_home.mkdir(QStringLiteral(".claude/projects/-nowhere-projects-gone")); // no real folder
    m_home.write(QStringLiteral(".claude/projects/stray-file"), "x");

    // Which project comes first depends on the order in which the folder is listed. The test
    // therefore reads the same listing and takes the first entry that leads to a real folder,
    // passing over those that lead nowhere.
    const QStringList listed = fs::listDirectory(m_home.file(QStringLiteral(".claude/projects"))).value();
    const QString firstRoot = [&] {
        for (const QString& encoded : listed) {
            if (const auto real = probeOriginalPath(encoded)) {
                return *real + QStringLiteral("/.claude/skills");
            }
        }
        return QString();
    }();

    SkillDiscovery discovery;
    runScan(discovery);
    // fmt is 20 seconds past noon, Lint 10 seconds past and the project's lint at noon. fmt comes
    // from the global root because the project folder of that name holds no SKILL.md.
    EXPECT_EQ(ids(discovery.skills()), (QStringList{"fmt+L", "Lint+L", "lint+L"}));
    const LocalSkill& lint = *discovery.skills()[2].local;
    EXPECT_EQ(lint.path, firstRoot + QStringLiteral("/lint"));
    EXPECT_EQ(lint.description, firstRoot);
    EXPECT_EQ(discovery.skills()[0].local->description, QStringLiteral("global fmt"));
}

TEST_F(Skills, MissingRootsStillPublishOnce) {
    SkillDiscovery discovery;
    discovery.updateRemote({remote(QStringLiteral("svc"), QStringLiteral("2024-03-01 12:00:00"))});
    int published = 0;
    // Connected after updateRemote(), so the count covers only what the scans publish.
    QObject::connect(&discovery, &SkillDiscovery::skillsChanged, [&] { ++published; });
    runScan(discovery);
    // A scan that finds no folder to look into must still publish, and exactly once, since
    // listeners have no other sign here that it ended.
    EXPECT_EQ(published, 1);
    EXPECT_EQ(ids(discovery.skills()), (QStringList{"svc+R"}));

    skill(m_home.file(QStringLiteral(".claude/skills/g")), "global", kNoon);
    runScan(discovery); // no projects folder: the global root alone
    EXPECT_EQ(published, 2);
    EXPECT_EQ(ids(discovery.skills()), (QStringList{"g+L", "svc+R"})); // equal times: local first
}

TEST(SkillMerge, SortsNewestFirstByTheLocalTimeElseTheServiceTime) {
    const auto items = SkillDiscovery::mergedItems(
        {local(QStringLiteral("newer"), kNoon + 60), local(QStringLiteral("both"), kNoon - 600),
         local(QStringLiteral("older"), kNoon - 60), local(QStringLiteral("tie"), kNoon),
         local(QStringLiteral("lint"), kNoon - 900)},
        remoteMap({remote(QStringLiteral("both"), QStringLiteral("2024-03-01 13:00:00")), // later, but local decides
                   remote(QStringLiteral("svc"), QStringLiteral("2024-03-01 12:00:00")),
                   remote(QStringLiteral("Lint"), QStringLiteral("2024-03-01T11:00:00Z")),
                   remote(QStringLiteral("fraction"), QStringLiteral("2024-03-01 12:00:00.5")),
                   remote(QStringLiteral("nozone"), QStringLiteral("2024-03-01T12:00:00")),
                   remote(QStringLiteral("garbage"), QStringLiteral("yesterday"))}));
    // In seconds from noon the order is 60, 0.5, 0, 0, -60, -600, -900 and -3600. At equal times
    // the local tie comes before svc, and both is placed by its local -600, not by the service's
    // 13:00. lint and Lint differ in case and do not pair. The texts of garbage and nozone give no
    // usable time, so these two come last, in the order of their names.
    EXPECT_EQ(ids(items), (QStringList{"newer+L", "fraction+R", "tie+L", "svc+R", "older+L", "both+L+R", "lint+L",
                                       "Lint+R", "garbage+R", "nozone+R"}));
}

TEST(SkillMerge, EqualLocalTimesKeepTheScanOrder) {
    const auto items = SkillDiscovery::mergedItems(
        {local(QStringLiteral("c"), kNoon), local(QStringLiteral("a"), kNoon), local(QStringLiteral("b"), kNoon)}, {});
    // The input is deliberately not in alphabetical order, so breaking ties by name would show up
    // here.
    EXPECT_EQ(ids(items), (QStringList{"c+L", "a+L", "b+L"}));
}

TEST(SkillMerge, UpdateRemoteRebuildsFromThePublishedLocals) {
    TempHome home;
    const QString root = home.file(QStringLiteral(".claude/skills"));
    for (const auto& [name, time] : {std::pair{"alpha", kNoon + 100}, std::pair{"beta", kNoon - 100}}) {
        // The block is empty because only the presence of the file and its time matter in this
        // test.
        const QString path = home.write(QStringLiteral(".claude/skills/%1/SKILL.md").arg(name), "---\n---\n");
        setModificationTime(path, time);
    }
    SkillDiscovery discovery;
    int published = 0;
    QObject::connect(&discovery, &SkillDiscovery::skillsChanged, [&] { ++published; });

    // Before any scan: the service's skills alone, newest first.
    discovery.updateRemote({remote(QStringLiteral("old"), QStringLiteral("2024-01-01 00:00:00")),
                            remote(QStringLiteral("beta"), QStringLiteral("2024-02-01 00:00:00")),
                            remote(QStringLiteral("gone"), QStringLiteral("2024-03-01 12:00:50"))});
    EXPECT_EQ(ids(discovery.skills()), (QStringList{"gone+R", "beta+R", "old+R"}));

    runScan(discovery);
    // With a local side, beta is placed by its file, 100 seconds before noon, and no longer by the
    // service's date in February. gone, at 50 seconds past noon, falls between alpha and beta.
    EXPECT_EQ(ids(discovery.skills()), (QStringList{"alpha+L", "gone+R", "beta+L+R", "old+R"}));

    // The service deletes one, retitles another (a name listed twice keeps one record) and adds a third.
    QFile::remove(root + QStringLiteral("/alpha/SKILL.md")); // only a scan would notice
    discovery.updateRemote({remote(QStringLiteral("old"), QStringLiteral("2024-01-01 00:00:00"), QStringLiteral("T1")),
                            remote(QStringLiteral("beta"), QStringLiteral("2024-02-01 00:00:00"), QStringLiteral("T2")),
                            remote(QStringLiteral("beta"), QStringLiteral("2024-02-01 00:00:00"), QStringLiteral("T3")),
                            remote(QStringLiteral("new"), QStringLiteral("2024-03-01 12:00:00"))});
    // new is at noon and falls between alpha, 100 seconds after, and beta, 100 seconds before.
    // alpha stays although its file was removed, because the locals are those of the last scan.
    EXPECT_EQ(ids(discovery.skills()), (QStringList{"alpha+L", "new+R", "beta+L+R", "old+R"}));
    // Of the two records for beta the later one counts, so the title is T3 and not T2.
    EXPECT_EQ(discovery.skills()[2].remote->title, QStringLiteral("T3"));
    EXPECT_EQ(discovery.skills()[3].remote->title, QStringLiteral("T1"));

    // Fetching the list failed: local skills stay without records, service-only ones go.
    discovery.updateRemote({});
    EXPECT_EQ(ids(discovery.skills()), (QStringList{"alpha+L", "beta+L"}));
    // Three calls of updateRemote() and one scan, each publishing once.
    EXPECT_EQ(published, 4);
}

// A rescan reads a SKILL.md only when it is new or changed; what it publishes is what a first scan would.
TEST_F(Skills, RescansReadOnlyTheSkillFilesThatChanged) {
    // The padding makes a read visible: each SKILL.md is larger than 64 KiB, so reading even one
    // again goes over the limit below, while small reads made during a scan stay under it.
    constexpr qsizetype kPadding = 64 * 1024;
    const auto content = [&](const QByteArray& description) {
        return "---\ndescription: " + description + "\n---\n" + QByteArray(kPadding, 'x');
    };
    const QString changing = write(QStringLiteral(".claude/skills/lint/SKILL.md"), content("one"));
    write(QStringLiteral(".claude/skills/fmt/SKILL.md"), content("fmt"));
    SkillDiscovery discovery;
    runScan(discovery);
    const auto descriptions = [](const SkillDiscovery& d) {
        std::map<QString, QString> byName;
        for (const SkillItem& item : d.skills()) {
            // Reading local without a check works because this test passes in no service skills,
            // so each item has a local side.
            byName[item.id] = item.local->description;
        }
        return byName;
    };
    using Map = std::map<QString, QString>;
    EXPECT_EQ(descriptions(discovery), (Map{{"fmt", "fmt"}, {"lint", "one"}}));

    // The counter is a running total, so it is noted before a scan and only the difference is
    // compared.
    qint64 before = test::bytesRead();
    runScan(discovery);
    EXPECT_LT(test::bytesRead() - before, kPadding) << "an unchanged SKILL.md was read again";

    // The same size and time, written within the file clock's tick or not: the status-change time tells.
    const fs::FileAttributes old = *fs::fileAttributes(changing);
    // Two writes within one clock tick can carry the same stamp, and then the change could not be
    // noticed, so the file is rewritten until the stamp differs. The texts one and two are equally
    // long and write() sets the time back to noon, so neither size nor time gives the change away.
    do {
        write(QStringLiteral(".claude/skills/lint/SKILL.md"), content("two"));
    } while (fs::fileAttributes(changing)->stamp == old.stamp);
    write(QStringLiteral(".claude/skills/gone/SKILL.md"), content("gone"));
    before = test::bytesRead();
    runScan(discovery);
    // lint has changed and gone is new, so two files are read, a little over 128 KiB. Reading the
    // unchanged fmt as well would go past three times the padding.
    EXPECT_LT(test::bytesRead() - before, 3 * kPadding);
    EXPECT_EQ(descriptions(discovery), (Map{{"fmt", "fmt"}, {"gone", "gone"}, {"lint", "two"}}));

    // What is remembered from earlier scans must not keep a deleted skill in the list.
    ASSERT_TRUE(QDir(m_home.file(QStringLiteral(".claude/skills/gone"))).removeRecursively());
    runScan(discovery);
    EXPECT_EQ(descriptions(discovery), (Map{{"fmt", "fmt"}, {"lint", "two"}}));
    // A new object remembers nothing from before, so its first scan is the reference for what the
    // rescans have built up step by step.
    SkillDiscovery fresh;
    runScan(fresh);
    EXPECT_EQ(descriptions(fresh), descriptions(discovery));
}
