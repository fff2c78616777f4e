/*
 * Pins down how an absolute project path, or its dash-encoded folder name, becomes a short label,
 * and how an encoded name is traced back to a folder on disk. The label suites run tables of input
 * and expected text through pure string functions. The probe tests need real folders: mkdir()
 * creates one under a temporary root, encoded() turns the same relative path into a dash name, and
 * the probe has to return the very path that mkdir() gave.
 */
#include "discovery/ProjectLabels.h"
#include "support/ProbePaths.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace pellix;

namespace {

struct LabelCase {
    const char* input;
    const char* expected;
};

class LabelFromPath : public ::testing::TestWithParam<LabelCase> {};

TEST_P(LabelFromPath, FollowsTheFirstMarkerOrTheLastTwoComponents) {
    EXPECT_EQ(projectLabelFromAbsPath(QString::fromUtf8(GetParam().input)), QString::fromUtf8(GetParam().expected));
}

// The first marker wins: in /Users/me/src/github/x the label starts after src, though github is a
// marker too. A marker with nothing after it does not count, so /Users/me/projects falls back to
// its last two components. A path of just two components, /opt/x, gives the last one alone.
INSTANTIATE_TEST_SUITE_P(Paths, LabelFromPath,
                         ::testing::Values(LabelCase{"/Users/me/projects/acme/web", "acme/web"},
                                           LabelCase{"/Users/me/Code/tool", "tool"},
                                           LabelCase{"/Users/me/src/github/x", "github/x"},
                                           LabelCase{"/Users/me/work/tool", "work/tool"},
                                           LabelCase{"/Users/me/projects", "me/projects"}, LabelCase{"/opt/x", "x"},
                                           LabelCase{"/a/b/c/", "b/c"}, LabelCase{"//a//b//c", "b/c"},
                                           LabelCase{"/", "/"}, LabelCase{"///", "/"}, LabelCase{"", ""},
                                           LabelCase{"x", "x"}, LabelCase{"/home/me/GitHub/Ünï/app", "Ünï/app"}));

class LabelFromEncodedName : public ::testing::TestWithParam<LabelCase> {};

TEST_P(LabelFromEncodedName, FollowsTheFirstMarkerOrTheLastTwoParts) {
    EXPECT_EQ(decodeEncodedProjectPath(QString::fromUtf8(GetParam().input)), QString::fromUtf8(GetParam().expected));
}

// What follows a marker keeps its dashes, because a dash may stand for a slash or for a character
// of the name: acme-web stays as it is. Empty parts are skipped, so me--hidden-x yields hidden/x,
// and a name without any part comes back unchanged.
INSTANTIATE_TEST_SUITE_P(Names, LabelFromEncodedName,
                         ::testing::Values(LabelCase{"-Users-me-projects-acme-web", "acme-web"},
                                           LabelCase{"-Users-me-Repos-my-app", "my-app"},
                                           LabelCase{"-Users-me-work-tool", "work/tool"},
                                           LabelCase{"-Users-me--hidden-x", "hidden/x"}, LabelCase{"-opt-x", "opt-x"},
                                           LabelCase{"---", "---"}, LabelCase{"", ""},
                                           LabelCase{"-Users-me-projects", "me/projects"},
                                           LabelCase{"-Users-me-src-github-x", "github-x"}));

// The mapping loses information: my_app.web and my-app-web encode alike, which is why finding the
// original folder takes a look at the disk.
TEST(EncodePathComponent, MapsEveryScalarOutsideAsciiLettersAndDigitsToOneDash) {
    EXPECT_EQ(encodePathComponent(QStringLiteral("my_app.web")), QStringLiteral("my-app-web"));
    EXPECT_EQ(encodePathComponent(QStringLiteral("a b")), QStringLiteral("a-b"));
    EXPECT_EQ(encodePathComponent(QStringLiteral("AZaz09")), QStringLiteral("AZaz09"));
    EXPECT_EQ(encodePathComponent(QString::fromUtf8("caf\u00e9")), QStringLiteral("caf-"));   // precomposed
    EXPECT_EQ(encodePathComponent(QString::fromUtf8("cafe\u0301")), QStringLiteral("cafe-")); // combining accent
    EXPECT_EQ(encodePathComponent(QString::fromUtf8("x\U0001F600y")), QStringLiteral("x-y")); // one scalar, two units
    EXPECT_EQ(encodePathComponent(QString()), QString());
}

TEST(ProjectMarkers, AreMatchedWithoutRegardToCase) {
    // The loop tries seven spellings of six markers, as projects appears in two cases.
    EXPECT_EQ(projectMarkers().size(), 6);
    for (const char* word : {"projects", "Projects", "SRC", "code", "repos", "workspace", "GitHub"}) {
        EXPECT_TRUE(isProjectMarker(QString::fromLatin1(word))) << word;
    }
    // A marker has to match as a whole word; being the start of workspace is not enough.
    EXPECT_FALSE(isProjectMarker(QStringLiteral("work")));
}

// A folder tree whose absolute path holds only ASCII letters and digits, so that its encoded name can be
// decoded back by the probe.
class Probe : public ::testing::Test {
protected:
    // The root is made canonical first, since results are compared as strings and a symbolic link
    // in the temporary path would make equal folders look different. A root with other characters
    // skips the test instead of failing it.
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        m_root = QDir(m_dir.path()).canonicalPath();
        if (!test::isProbeablePath(m_root)) {
            GTEST_SKIP() << "temporary folder path is not plain: " << m_root.toStdString();
        }
    }

    QString mkdir(const QString& relative) {
        const QString path = m_root + QLatin1Char('/') + relative;
        QDir().mkpath(path);
        return path;
    }

    // Encodes component by component, so projects/my.app under /tmp/r becomes
    // -tmp-r-projects-my-app. The folder need not exist, which the tests for absent folders rely
    // on.
    QString encoded(const QString& relative) const {
        QString result;
        for (const QString& component :
             (m_root + QLatin1Char('/') + relative).split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
            result += QLatin1Char('-') + encodePathComponent(component);
        }
        return result;
    }

    QTemporaryDir m_dir{QDir::tempPath() + QStringLiteral("/pellixprobeXXXXXX")};
    QString m_root;
};

TEST_F(Probe, FindsTheFolderBehindDashesThatWereDotsBlanksOrSlashes) {
    const QString target = mkdir(QStringLiteral("projects/my.app/web ui"));
    mkdir(QStringLiteral("projects/other"));
    EXPECT_EQ(probeOriginalPath(encoded(QStringLiteral("projects/my.app/web ui"))), target);
}

// Both folders encode to the same name and the listing order is up to the file system, so either
// answer is accepted.
TEST_F(Probe, TakesWhicheverMatchingFolderTheListingReturnsFirst) {
    const QString joined = mkdir(QStringLiteral("projects/my-app"));
    const QString nested = mkdir(QStringLiteral("projects/my/app"));
    const auto found = probeOriginalPath(encoded(QStringLiteral("projects/my-app")));
    ASSERT_TRUE(found.has_value());
    EXPECT_TRUE(*found == joined || *found == nested) << found->toStdString();
}

TEST_F(Probe, FollowsSymbolicLinksToFoldersButNeverMatchesPlainFiles) {
    const QString real = mkdir(QStringLiteral("elsewhere/app"));
    mkdir(QStringLiteral("projects"));
    ASSERT_TRUE(QFile::link(real, m_root + QStringLiteral("/projects/linked")));
    EXPECT_EQ(probeOriginalPath(encoded(QStringLiteral("projects/linked"))),
              m_root + QStringLiteral("/projects/linked"));

    // The name matches exactly here; being a file rather than a folder is what rules it out.
    QFile plain(m_root + QStringLiteral("/projects/x"));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    EXPECT_EQ(probeOriginalPath(encoded(QStringLiteral("projects/x"))), std::nullopt);
}

TEST_F(Probe, GivesNoneWithoutAMarkerOrWithoutTheBaseFolder) {
    mkdir(QStringLiteral("work/x"));
    EXPECT_EQ(probeOriginalPath(encoded(QStringLiteral("work/x"))), std::nullopt);     // no marker
    EXPECT_EQ(probeOriginalPath(encoded(QStringLiteral("projects"))), std::nullopt);   // marker last
    EXPECT_EQ(probeOriginalPath(encoded(QStringLiteral("projects/x"))), std::nullopt); // base missing
    EXPECT_EQ(probeOriginalPath(QString()), std::nullopt);
}

// The name ab is no match for the start of a-b-c, as a prefix has to end at a dash. With nothing
// left to match, the base folder itself is the answer, while a-b-d gets as far as a/b and then
// fails.
TEST_F(Probe, StepsDownOnlyThroughMatchingPrefixes) {
    const QString deep = mkdir(QStringLiteral("projects/a/b/c"));
    mkdir(QStringLiteral("projects/ab"));
    EXPECT_EQ(probeDir(m_root + QStringLiteral("/projects"), QStringLiteral("a-b-c")), deep);
    EXPECT_EQ(probeDir(m_root + QStringLiteral("/projects"), QString()), m_root + QStringLiteral("/projects"));
    EXPECT_EQ(probeDir(m_root + QStringLiteral("/projects"), QStringLiteral("a-b-d")), std::nullopt);
}

} // namespace
