/*
 * Checks how plan files are matched to projects by searching transcripts for the plan's slug, and
 * how a project folder's name becomes a label. The tests build a project tree under a temporary
 * home, set modification times explicitly and compare the resolver with hand-written results or
 * with a simple search done here. Pattern matching comes first, then newest-wins placement and
 * labels, then reuse of earlier reads, which is judged by counting bytes read. The random tests
 * use fixed seeds, so a failing round can be run again.
 */
#include "discovery/PlanProjectResolver.h"
#include "discovery/FileSystem.h"
#include "discovery/PlanDiscovery.h"
#include "discovery/ProjectLabels.h"
#include "discovery/SessionDiscovery.h"
#include "settings/ConfigService.h"
#include "support/BytesRead.h"
#include "support/EventLoop.h"
#include "support/ProbePaths.h"
#include "support/TempHome.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <random>
#include <vector>

using namespace pellix;
using pellix::test::bytesRead;
using pellix::test::setModificationTime;
using pellix::test::TempHome;

namespace {

// Contents are laid out around multiples of this size, so the edge cases straddle a block boundary
// only while it matches the block size the search reads in.
constexpr qsizetype kChunk = 65536;
// Seconds since the epoch, used as the oldest date; tests add small whole numbers to it, so kBase
// + 10 is newer than kBase whatever time the test runs.
constexpr double kBase = 1700000000.0;

// The stem goes in raw, without JSON escaping, and no blank follows the colon, which is the exact
// byte form slugPattern produces. A stem with a quote in it would therefore give a line that is
// not valid JSON.
QByteArray slugLine(const QByteArray& stem) {
    return R"({"type":"user","slug":")" + stem +
           R"(","cwd":"/x"})"
           "\n";
}

// A file that cannot be opened reads as empty, so to a caller it looks like a transcript that
// names nothing.
QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Fixture that owns the temporary home and writes the project tree the resolvers search.
// GoogleTest builds a new fixture object for each test, so the trees of two tests do not mix.
class Resolver : public ::testing::Test {
protected:
    QString projects() const { return m_home.file(QStringLiteral(".claude/projects")); }

    // The write has to come before the date is set, because writing moves the modification time to
    // the present. The name may hold a subfolder, as in "sub/e.jsonl", to place a file deeper than
    // the project folder.
    QString transcript(const QString& dir, const QString& name, const QByteArray& content, double mtime) {
        const QString path = m_home.write(QStringLiteral(".claude/projects/%1/%2").arg(dir, name), content);
        setModificationTime(path, mtime);
        return path;
    }

    // Takes raw bytes rather than a JSON object so that a test can also store a malformed index.
    void index(const QString& dir, const QByteArray& content) {
        m_home.write(QStringLiteral(".claude/projects/%1/sessions-index.json").arg(dir), content);
    }

    // Members are constructed in the order they are declared, so this one has to stay above
    // m_home.
    QTemporaryDir m_plain{QDir::tempPath() + QStringLiteral("/pellixplanXXXXXX")}; // made before HOME moves
    TempHome m_home;
};

} // namespace

// The ".md" suffix is dropped and the rest is wrapped as a compact JSON member. A name without the
// suffix is used whole.
TEST(SlugPattern, IsTheUnescapedMemberWithTheStem) {
    EXPECT_EQ(PlanProjectResolver::slugPattern(QStringLiteral("fuzzy-otter.md")),
              QByteArray(R"("slug":"fuzzy-otter")"));
    // Eight bytes for the opening "slug":" part, eleven for fuzzy-otter and one for the closing
    // quote make 20.
    EXPECT_EQ(PlanProjectResolver::slugPattern(QStringLiteral("fuzzy-otter.md")).size(), 20);
    EXPECT_EQ(PlanProjectResolver::slugPattern(QStringLiteral("plain")), QByteArray(R"("slug":"plain")"));
    // The quote inside the stem stays unescaped, so this pattern does not match the same stem
    // written by a JSON encoder, which puts a backslash before it.
    EXPECT_EQ(PlanProjectResolver::slugPattern(QStringLiteral("a\"b.md")), QByteArray(R"("slug":"a"b")"));
    // Patterns are compared with file bytes, so the accented letter has to appear as its two UTF-8
    // bytes.
    EXPECT_EQ(PlanProjectResolver::slugPattern(QStringLiteral("café.md")), QByteArray("\"slug\":\"caf\xC3\xA9\""));
}

// A match must be found wherever it falls relative to the read blocks, and the closing quote in
// the pattern must keep "fox" from matching "fox-den".
TEST_F(Resolver, FileContainsPatternsAtChunkEdgesAndKeepsNamesApart) {
    const QByteArray fox = PlanProjectResolver::slugPattern(QStringLiteral("fox.md"));
    const QByteArray den = PlanProjectResolver::slugPattern(QStringLiteral("fox-den.md"));
    const QByteArray quoted = PlanProjectResolver::slugPattern(QStringLiteral("say\"hi.md"));
    const QByteArray other = QByteArrayLiteral("plain needle");
    // The expected numbers in the cases are positions in this list: 0 is fox, 1 is fox-den, 2 is
    // the stem with a quote and 3 is a pattern without any slug member. Reordering the list means
    // renumbering the cases.
    const std::vector<QByteArray> patterns{fox, den, quoted, other};

    struct Case {
        const char* name;
        QByteArray content;
        std::vector<int> expected;
    };
    // The pattern after this filler starts at byte 65531, so its first five bytes, "slug with the
    // opening quote, end the first block and the rest opens the second. The other edge cases work
    // alike: 2 * kChunk - 3 leaves three bytes before the second edge, and kChunk - 4 leaves
    // "plai" of "plain needle" before the first. In the repeated-name case the quote that opens
    // the first value also begins the real member, so a search must not skip past that quote after
    // a failed lookup.
    const QByteArray filler(kChunk - 5, 'x');
    const std::vector<Case> cases{
        {"straddles the first chunk edge", filler + den + "tail", {1}},
        {"straddles the second chunk edge", QByteArray(2 * kChunk - 3, 'y') + fox, {0}},
        {"in the last bytes", QByteArray(3 * kChunk + 17, 'z') + fox, {0}},
        {"prefix of a longer name only", slugLine("fox-den"), {1}},
        {"blank after the colon", R"({"slug": "fox"})", {}},
        {"escaped quote as JSON writes it", R"({"slug":"say\"hi"})", {}},
        {"literal bytes of an unescaped quote", R"(x"slug":"say"hi"y)", {2}},
        {"member name repeated", R"("slug":"slug":"fox")", {0}},
        {"plain pattern across the edge", QByteArray(kChunk - 4, 'q') + other, {3}},
        {"all of them", slugLine("fox") + slugLine("fox-den") + R"("slug":"say"hi")" + other, {0, 1, 2, 3}},
        {"empty file", "", {}},
    };
    for (const Case& c : cases) {
        const QString path = m_home.write(QStringLiteral("t.jsonl"), c.content);
        EXPECT_EQ(PlanProjectResolver::fileContainsPatterns(path, patterns), c.expected) << c.name;
    }
    // A file that is not there gives the same empty answer as one without a match, so callers need
    // no separate error path.
    EXPECT_TRUE(PlanProjectResolver::fileContainsPatterns(m_home.file(QStringLiteral("missing")), patterns).empty());
    EXPECT_TRUE(PlanProjectResolver::fileContainsPatterns(m_home.file(QStringLiteral("t.jsonl")), {}).empty());
}

// The search looks the value behind each "slug" member up instead of searching for every pattern; over random
// files and pattern sets it must find exactly what a plain byte search of the whole file finds.
TEST_F(Resolver, FileContainsPatternsEqualsAPlainSearchOfTheWholeFile) {
    // The fixed seed makes each run produce the same files and patterns, so the round number in a
    // failure message is enough to find the input again.
    std::mt19937 random(20240301);
    // The stems are chosen to collide: some are prefixes of others, one is empty, some hold a
    // quote, a backslash or non-ASCII bytes, and one is over 300 bytes long, so that a value can
    // be far longer than an ordinary slug.
    const std::vector<QByteArray> stems{"fox",
                                        "fox-den",
                                        "fox-den-old",
                                        "a",
                                        "",
                                        "nifty-purring-pudding",
                                        "say\"hi",
                                        "x\\y",
                                        "caf\xC3\xA9",
                                        "long-" + QByteArray(300, 'l')};
    // Both bounds of the distribution are inclusive, hence n - 1. The argument must be at least 1,
    // since zero would wrap around in the unsigned type.
    auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random); };
    for (int round = 0; round < 40; ++round) {
        QByteArray content;
        // A size of 0 is possible and gives an empty file. The loop stops after the piece that
        // reaches the size, so the content can run somewhat past it.
        const int size = std::uniform_int_distribution<int>(0, 3 * kChunk)(random);
        while (content.size() < size) {
            switch (pick(6)) {
            case 0:
                content += R"("slug":")" + stems[pick(stems.size())] + '"';
                break;
            case 1:
                content += R"("slug":")" + stems[pick(stems.size())]; // cut short, no closing quote
                break;
            case 2: { // land the next member across a chunk edge
                // Pads to between 0 and 11 bytes before the next multiple of kChunk. With 65000
                // bytes so far the edge is 65536, and a pick of 4 adds 532 dots to reach 65532.
                // Close to the edge the count can turn negative, and QByteArray then makes an
                // empty array, so nothing is added.
                const qsizetype edge = (content.size() / kChunk + 1) * kChunk;
                content += QByteArray(edge - content.size() - qsizetype(pick(12)), '.');
                break;
            }
            default:
                content += QByteArray(qsizetype(pick(400)), char('a' + pick(26)));
                break;
            }
        }
        std::vector<QByteArray> patterns;
        // Stems are drawn with replacement, so one pattern can be in the list more than once. The
        // search must then report every position that holds it, as the loop over indices below
        // does.
        for (std::size_t n = 1 + pick(stems.size()); patterns.size() < n;) {
            patterns.push_back(R"("slug":")" + stems[pick(stems.size())] + '"');
        }
        // About every third round also carries a pattern that is not a slug member, which a lookup
        // by slug value alone could not find. The random letter runs above can contain it when
        // they draw 'a'.
        if (pick(3) == 0) {
            patterns.push_back(QByteArrayLiteral("aaaa"));
        }
        const QString path = m_home.write(QStringLiteral("r.jsonl"), content);
        // Filled in rising index order, so the vector comparison also requires the search to
        // return its matches in that order.
        std::vector<int> expected;
        for (int i = 0; i < int(patterns.size()); ++i) {
            if (content.contains(patterns[std::size_t(i)])) {
                expected.push_back(i);
            }
        }
        ASSERT_EQ(PlanProjectResolver::fileContainsPatterns(path, patterns), expected) << "round " << round;
    }
}

// Of the two folders naming fox, the one dated ten seconds later wins, and the still newer fox-den
// transcript must not take the plan from it.
TEST_F(Resolver, NewestTranscriptNamingThePlanDecides) {
    transcript(QStringLiteral("-Users-me-projects-older"), QStringLiteral("a.jsonl"), slugLine("fox"), kBase);
    transcript(QStringLiteral("-Users-me-projects-newer"), QStringLiteral("b.jsonl"), slugLine("fox"), kBase + 10);
    transcript(QStringLiteral("-Users-me-projects-den"), QStringLiteral("c.jsonl"), slugLine("fox-den"), kBase + 20);
    // Neither escaped text nor a blank after the colon names a plan.
    transcript(QStringLiteral("-Users-me-projects-odd"), QStringLiteral("d.jsonl"),
               R"({"slug": "owl"})"
               "\n"
               R"({"slug":"say\"hi"})"
               "\n",
               kBase + 30);
    // Only files directly in a project folder ending in ".jsonl" are transcripts.
    transcript(QStringLiteral("-Users-me-projects-deep"), QStringLiteral("sub/e.jsonl"), slugLine("owl"), kBase + 40);
    transcript(QStringLiteral("-Users-me-projects-deep"), QStringLiteral("f.JSONL"), slugLine("owl"), kBase + 40);

    const PlanProjectResolver resolver(projects());
    const auto found = resolver.discoverPlanProjects({QStringLiteral("fox.md"), QStringLiteral("fox-den.md"),
                                                      QStringLiteral("owl.md"), QStringLiteral("say\"hi.md")});
    // The owl and say"hi plans are absent rather than mapped to an empty label, because a plan
    // that no transcript names gets no entry.
    const std::map<QString, QString> expected{{QStringLiteral("fox.md"), QStringLiteral("newer")},
                                              {QStringLiteral("fox-den.md"), QStringLiteral("den")}};
    EXPECT_EQ(found, expected);
}

TEST_F(Resolver, EqualDatesGoToTheTranscriptCollectedFirst) {
    const QString one = QStringLiteral("-Users-me-projects-one");
    const QString two = QStringLiteral("-Users-me-projects-two");
    transcript(one, QStringLiteral("a.jsonl"), slugLine("fox"), kBase);
    transcript(two, QStringLiteral("a.jsonl"), slugLine("fox"), kBase);
    // The order in which a directory is listed depends on the file system, so the winner is worked
    // out from the actual listing. If "two" is listed before "one", the plan belongs to "two".
    const QStringList listed = *fs::listDirectory(projects());
    const QString first = listed.indexOf(one) < listed.indexOf(two) ? QStringLiteral("one") : QStringLiteral("two");
    EXPECT_EQ(
        PlanProjectResolver(projects()).discoverPlanProjects({QStringLiteral("fox.md")}).at(QStringLiteral("fox.md")),
        first);
}

TEST_F(Resolver, NothingToSearchGivesAnEmptyResult) {
    // One resolver is built before the tree exists and used again after a transcript appears, so
    // the second check is about the empty plan list and not about an empty tree.
    const PlanProjectResolver resolver(projects());
    EXPECT_TRUE(resolver.discoverPlanProjects({QStringLiteral("fox.md")}).empty()); // no projects folder
    transcript(QStringLiteral("-Users-me-projects-a"), QStringLiteral("a.jsonl"), slugLine("fox"), kBase);
    EXPECT_TRUE(resolver.discoverPlanProjects({}).empty());
    m_home.mkdir(QStringLiteral("empty/projects"));
    EXPECT_TRUE(PlanProjectResolver(m_home.file(QStringLiteral("empty/projects")))
                    .discoverPlanProjects({QStringLiteral("fox.md")})
                    .empty());
}

// A usable originalPath in the index decides the label, even if another member has the wrong type.
// Whatever else the index holds, or if there is none, the label falls back to the folder name,
// here "work/tool" from -Users-me-work-tool.
TEST_F(Resolver, LabelFromTheIndexElseTheDecodedName) {
    struct Case {
        const char* name;
        std::optional<QByteArray> index;
        QString label;
    };
    const QString dir = QStringLiteral("-Users-me-work-tool");
    const std::vector<Case> cases{
        {"index with a path", R"({"originalPath":"/Users/me/projects/acme/web","entries":[]})", "acme/web"},
        {"index with other members broken", R"({"originalPath":"/Users/me/src/x","version":"one"})", "x"},
        {"empty path", R"({"originalPath":""})", "work/tool"},
        {"path of another type", R"({"originalPath":7})", "work/tool"},
        {"top level is an array", R"([{"originalPath":"/Users/me/projects/acme"}])", "work/tool"},
        {"not JSON", "{originalPath", "work/tool"},
        {"no index", std::nullopt, "work/tool"},
    };
    for (const Case& c : cases) {
        // The cases share one home, so the index of the previous case has to go first; otherwise
        // the "no index" case would read the one left before it. Removing a file that is not there
        // does no harm, which covers the first case.
        QFile::remove(projects() + QLatin1Char('/') + dir + QStringLiteral("/sessions-index.json"));
        m_home.mkdir(QStringLiteral(".claude/projects/") + dir);
        if (c.index) {
            index(dir, *c.index);
        }
        EXPECT_EQ(PlanProjectResolver(projects()).resolveProjectLabel(dir), c.label) << c.name;
    }
}

TEST_F(Resolver, LabelFromTheRealFolderWhenTheIndexGivesNone) {
    ASSERT_TRUE(m_plain.isValid());
    // Links in the temporary path are resolved first, so the encoded name describes the folder's
    // real location and the components match what is on disk.
    const QString root = QDir(m_plain.path()).canonicalPath();
    if (!test::isProbeablePath(root)) {
        GTEST_SKIP() << "temporary folder path is not plain: " << root.toStdString();
    }
    QString encoded;
    // Each component gets a leading dash, so /a/code would become -a-code. Skipping empty parts
    // matters because the path starts with a slash, and the empty part before it would add an
    // extra dash.
    for (const QString& part : (root + QStringLiteral("/code/my.app")).split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        encoded += QLatin1Char('-') + encodePathComponent(part);
    }
    QDir().mkpath(root + QStringLiteral("/code/my.app"));
    m_home.mkdir(QStringLiteral(".claude/projects/") + encoded);
    index(encoded, R"({"originalPath":""})");
    // The decoded name would be "my-app"; the real folder gives the path form.
    EXPECT_EQ(PlanProjectResolver(projects()).resolveProjectLabel(encoded), QStringLiteral("my.app"));
}

// One pass over the transcripts, newest first, for all plans together must place every plan exactly where a
// search of its own would: the newest transcript holding its pattern, ties to the one collected first.
TEST_F(Resolver, OnePassEqualsASearchPerPlan) {
    std::mt19937 random(7);
    auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); };
    QStringList plans;
    for (int i = 0; i < 40; ++i) {
        // Numbers divisible by three get an "-x" ending: 3 gives plan-3-x.md and 4 gives
        // plan-4.md. The transcripts below build their slugs by the same rule, and the two must
        // stay in step for anything to match.
        plans.append(QStringLiteral("plan-%1%2.md").arg(i).arg(i % 3 == 0 ? QStringLiteral("-x") : QString()));
    }
    plans.append(QStringLiteral("plan-1.md")); // a stem that is a prefix of plan-1x...: kept apart by the quote
    const QStringList folders{QStringLiteral("-Users-me-projects-alpha"), QStringLiteral("-Users-me-work-beta"),
                              QStringLiteral("-Users-me-src-gamma-web"), QStringLiteral("-opt-delta"),
                              QStringLiteral("-Users-me-repos-eps")};
    index(folders[0], R"({"originalPath":"/Users/me/projects/alpha-real"})");
    for (int t = 0; t < 60; ++t) {
        QByteArray content;
        // Zero to three slug lines are written, so some transcripts can be empty.
        for (int n = pick(4); n > 0; --n) {
            const int plan = pick(50); // 40 and up name no plan
            // The padding is 0, 32768 or 65536 blanks plus up to 99 more, which spreads the slug
            // lines over different blocks and near their edges.
            content += QByteArray(qsizetype(pick(3) * kChunk / 2 + pick(100)), ' ') +
                       slugLine(QStringLiteral("plan-%1%2").arg(plan).arg(plan % 3 == 0 ? "-x" : "").toUtf8());
        }
        transcript(folders[pick(int(folders.size()))], QStringLiteral("t%1.jsonl").arg(t), content,
                   kBase + pick(8)); // few distinct dates, so many ties
    }

    const PlanProjectResolver resolver(projects());
    // The per-plan search collects the transcripts on its own: every project folder's ".jsonl" files.
    struct Transcript {
        QString dir;
        QString path;
        TimePoint mtime;
    };
    std::vector<Transcript> transcripts;
    const QStringList dirs = fs::listDirectory(projects()).value();
    for (const QString& dir : dirs) {
        const QStringList names = fs::listDirectory(projects() + QLatin1Char('/') + dir).value();
        for (const QString& name : names) {
            const QString path = projects() + QLatin1Char('/') + dir + QLatin1Char('/') + name;
            // The suffix check also leaves out the sessions-index.json written into the first
            // folder.
            if (name.endsWith(QStringLiteral(".jsonl"))) {
                transcripts.push_back({dir, path, fs::fileAttributes(path, fs::Links::noFollow)->modified});
            }
        }
    }
    // The sort must be stable: transcripts of equal date keep the order they were collected in,
    // which is the tie rule the resolver is held to.
    std::stable_sort(transcripts.begin(), transcripts.end(),
                     [](const auto& a, const auto& b) { return a.mtime > b.mtime; });
    std::map<QString, QString> expected;
    for (const QString& plan : plans) {
        const QByteArray pattern = PlanProjectResolver::slugPattern(plan);
        // The list is sorted newest first, so the first transcript that holds the pattern is the
        // answer and the search for this plan ends there. The label comes from the resolver
        // itself, so this test compares placement and leaves the spelling of labels to the label
        // tests.
        for (const auto& t : transcripts) {
            if (readAll(t.path).contains(pattern)) {
                expected[plan] = resolver.resolveProjectLabel(t.dir);
                break;
            }
        }
    }
    // Two empty maps would compare equal, so more than ten placed plans are required before the
    // comparison counts.
    ASSERT_GT(expected.size(), 10u);
    ASSERT_LT(expected.size(), std::size_t(plans.size()));
    EXPECT_EQ(resolver.discoverPlanProjects(plans), expected);
}

TEST_F(Resolver, SampleTranscriptsNameTheirPlans) {
    const QString samples = pellix::test::samplesDir() + QStringLiteral("/claude-code-jsonl/");
    const QString dir = QStringLiteral("-tmp-workspace");
    double mtime = kBase;
    for (const QString& name : QDir(samples).entryList({QStringLiteral("*.jsonl")}, QDir::Files)) {
        // Raising the date by one second per file gives each sample its own date, so no result
        // depends on how ties are settled.
        transcript(dir, name, readAll(samples + name), mtime++);
    }
    index(dir,
          readAll(pellix::test::samplesDir() +
                  QStringLiteral("/claude-code-sessions-index/claudeless-v2.1.29-empty-entries.sessions-index.json")));
    const auto found = PlanProjectResolver(projects())
                           .discoverPlanProjects({QStringLiteral("nifty-purring-pudding.md"),
                                                  QStringLiteral("functional-knitting-brook.md"),
                                                  QStringLiteral("modular-hopping-willow.md"),
                                                  QStringLiteral("test-plan-session.md"), QStringLiteral("absent.md")});
    // The loop below checks nothing if the map is empty, so the count has to be checked as well.
    // Four of the five names occur in the samples.
    EXPECT_EQ(found.size(), 4u);
    for (const auto& [plan, label] : found) {
        EXPECT_EQ(label, QStringLiteral("workspace")) << plan.toStdString(); // from "/tmp/workspace"
    }
}

// A search that keeps what it read must place every plan where a search reading every transcript does, after
// each kind of change, and read only what changed.
TEST_F(Resolver, LaterSearchesReadOnlyWhatChangedAndAgreeWithAFullRead) {
    std::mt19937 random(11);
    auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); };
    constexpr qsizetype kTranscriptBytes = 64 * 1024;
    QStringList plans;
    for (int i = 0; i < 45; ++i) { // 40 and up are named nowhere
        plans.append(QStringLiteral("plan-%1.md").arg(i));
    }
    plans.append(QStringLiteral("say\"hi.md")); // a stem the index cannot answer for: searched in the bytes
    const QStringList dirs{QStringLiteral("-Users-me-projects-alpha"), QStringLiteral("-Users-me-work-beta"),
                           QStringLiteral("-opt-gamma")};
    const auto content = [&](int seed) {
        QByteArray text;
        for (int n = 1 + seed % 3; n > 0; --n) {
            // The modulus keeps the number below 40. Seed 5 writes plan-34, plan-21 and plan-8,
            // while seed 1005 writes only plan-8, so the in-place change further down takes two
            // names out of that transcript.
            text += slugLine(QByteArrayLiteral("plan-") + QByteArray::number((seed * 7 + n * 13) % 40));
        }
        if (seed % 11 == 0) {
            text += R"("slug":"say"hi")";
        }
        // With equal sizes a byte count converts directly into a number of transcripts, and a
        // transcript can be rewritten with other content without changing its length.
        return text + QByteArray(kTranscriptBytes - text.size(), ' '); // every transcript the same size
    };
    std::vector<QString> paths;
    for (int t = 0; t < 40; ++t) {
        paths.push_back(transcript(dirs[t % 3], QStringLiteral("t%1.jsonl").arg(t), content(t), kBase + pick(6)));
    }

    QStringList answered = plans;
    answered.removeLast();
    // This resolver lives through the whole test, so it can reuse what earlier searches read. The
    // reference search below builds a new one for each call.
    const PlanProjectResolver kept(projects());
    const auto fullRead = [&](const QStringList& names) {
        return PlanProjectResolver(projects()).discoverPlanProjects(names);
    };
    // The counter is sampled directly around the search by the kept resolver. Reference searches
    // must stay outside this function, or their reads would be charged to it.
    const auto later = [&](qint64* read) {
        const qint64 before = bytesRead();
        auto found = kept.discoverPlanProjects(answered);
        *read = bytesRead() - before;
        return found;
    };
    qint64 read = 0;
    const auto first = later(&read);
    EXPECT_EQ(first, fullRead(answered));
    ASSERT_GT(first.size(), 10u);
    ASSERT_LT(first.size(), std::size_t(answered.size())); // some plans are named nowhere: every file is read
    // Confirms that the counter really sees file reads. If it stayed at zero, the upper limits
    // checked after each change would pass without showing anything.
    ASSERT_GE(read, 40 * kTranscriptBytes) << "no count of bytes read";

    // A change in place within one tick of the coarse file clock would leave the status-change time as it was;
    // the write is repeated until the file's state shows it, as any later write would.
    const auto rewrite = [&](const QString& path, const QByteArray& bytes) {
        const fs::FileAttributes before = *fs::fileAttributes(path);
        for (;;) {
            QFile file(path);
            // ReadWrite does not truncate, so the bytes are replaced in place and the size stays
            // the same.
            ASSERT_TRUE(file.open(QIODevice::ReadWrite));
            file.write(bytes);
            file.close();
            // Puts the old modification time back. With size and date unchanged, only the rest of
            // the file's stamp can show that the content is different.
            setModificationTime(path, before.modified.secondsSinceEpoch());
            const fs::FileAttributes after = *fs::fileAttributes(path);
            ASSERT_EQ(after.size, before.size);
            ASSERT_EQ(after.stamp.modifiedNs, before.stamp.modifiedNs);
            if (after.stamp != before.stamp) {
                return;
            }
        }
    };
    struct Change {
        const char* what;
        std::function<void()> apply;
        // How many transcripts the search may read after this change; it is multiplied by the
        // transcript size to give the byte limit.
        qsizetype transcriptsRead;
    };
    // The changes build on one another, since each is applied to the tree the previous one left.
    // The order matters for the positions too: paths[5] is used before the removal shifts the
    // list.
    const std::vector<Change> changes{
        {"nothing", [] {}, 0},
        {"changed in place, same size, same time", [&] { rewrite(paths[5], content(1005)); }, 1},
        {"a new transcript naming a plan",
         [&] {
             paths.push_back(transcript(dirs[1], QStringLiteral("new.jsonl"),
                                        slugLine("plan-39") + QByteArray(kTranscriptBytes, ' '), kBase + 3));
         },
         1},
        {"a transcript removed",
         [&] {
             QFile::remove(paths[0]);
             paths.erase(paths.begin());
         },
         0},
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.what);
        change.apply();
        const auto found = later(&read);
        EXPECT_EQ(found, fullRead(answered));
        // The extra quarter leaves room for small reads and for the slug line that makes the new
        // transcript slightly longer than the rest. One allowed transcript gives a limit of 81920
        // bytes, well below the 131072 that reading two would take.
        EXPECT_LT(read, change.transcriptsRead * kTranscriptBytes + kTranscriptBytes / 4) << read << " bytes read";
        // A stem the index cannot answer for is searched in the bytes, with the same result.
        EXPECT_EQ(kept.discoverPlanProjects(plans), fullRead(plans));
    }
}

// The plan search after the start's session scan takes what that scan read from the shared index.
TEST_F(Resolver, PlanScanAfterTheSessionScanReadsNoTranscriptAgain) {
    constexpr qsizetype kTranscriptBytes = 128 * 1024;
    for (int t = 0; t < 8; ++t) {
        const QByteArray prompt =
            R"({"type":"user","message":{"role":"user","content":"task )" + QByteArray::number(t) + "\"}}\n";
        const QByteArray body = prompt + slugLine("plan-" + QByteArray::number(t % 3));
        // Padding makes each transcript 131072 bytes, far larger than the plan files, so reading
        // even one of them again would break the limit below.
        transcript(QStringLiteral("-opt-tool"), QStringLiteral("s%1.jsonl").arg(t),
                   body + QByteArray(kTranscriptBytes - body.size(), ' '), kBase + t);
    }
    for (const char* plan : {"plan-0.md", "plan-1.md", "plan-2.md", "plan-9.md"}) {
        m_home.write(QStringLiteral(".claude/plans/") + QString::fromLatin1(plan), "# Plan\n");
    }
    ConfigService config(ConfigService::Storage::inMemory);
    SessionDiscovery sessions(config);
    // The plan search is given the session scan's own slug index, and that scan has to finish
    // first because it is what fills the index.
    PlanDiscovery plans(sessions.transcriptSlugs());
    ASSERT_TRUE(test::scanAndWait(sessions));
    // All eight transcripts must have been seen by the session scan; one it missed would have to
    // be read by the plan scan.
    ASSERT_EQ(sessions.sessions().size(), 8);
    const qint64 before = bytesRead();
    ASSERT_TRUE(test::scanAndWait(plans));
    EXPECT_LT(bytesRead() - before, kTranscriptBytes) << "a transcript was read again";
    std::map<QString, QString> placed;
    for (const PlanItem& item : plans.plans()) {
        placed[item.id] = item.local->project;
    }
    const QString label = PlanProjectResolver(projects()).resolveProjectLabel(QStringLiteral("-opt-tool"));
    // The t % 3 numbering names plan-0 to plan-2 and leaves plan-9 out. A plan without a
    // transcript is still listed, but with an empty project.
    const std::map<QString, QString> expected{{QStringLiteral("plan-0.md"), label},
                                              {QStringLiteral("plan-1.md"), label},
                                              {QStringLiteral("plan-2.md"), label},
                                              {QStringLiteral("plan-9.md"), QString()}};
    EXPECT_EQ(placed, expected);
}

// What the index keeps of transcripts that are gone is let go once it outnumbers the transcripts there are.
TEST_F(Resolver, IndexLetsGoOfTranscriptsThatAreGone) {
    // The test keeps its own reference to the index so that it can watch the size. Within this
    // test the local name hides the fixture's index() helper.
    auto index = std::make_shared<TranscriptSlugIndex>();
    const PlanProjectResolver resolver(projects(), index);
    const QStringList plans{QStringLiteral("named-nowhere.md")}; // never placed: every transcript is read
    std::vector<QString> paths;
    for (int t = 0; t < 3; ++t) {
        paths.push_back(
            transcript(QStringLiteral("-opt-tool"), QStringLiteral("t%1.jsonl").arg(t), slugLine("other"), kBase + t));
    }
    EXPECT_TRUE(resolver.discoverPlanProjects(plans).empty());
    ASSERT_EQ(index->size(), 3);

    QFile::remove(paths[0]);
    QFile::remove(paths[1]);
    transcript(QStringLiteral("-opt-tool"), QStringLiteral("t3.jsonl"), slugLine("named-nowhere"), kBase + 3);
    EXPECT_EQ(resolver.discoverPlanProjects(plans).size(), 1u);
    // Two transcripts are on disk now, t2 and t3. Had the index kept everything it would hold four
    // entries, so a size of at most two shows that those of the removed files were dropped.
    EXPECT_LE(index->size(), 2);
}
