#include <QDir>
#include <QFileInfo>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdexcept>

#include "common/HomePaths.h"
#include "support/TempHome.h"
#include "support/TestProcess.h"

namespace pellix::test {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::Pair;

TEST(TempHome, GoesWithItsTestAndAWriteAfterwardsIsReported) {
    QString root;
    {
        TempHome home;
        home.write(QStringLiteral(".qx/private.key"), "key");
        root = QFileInfo(home.path()).path();
    }
    EXPECT_FALSE(QFileInfo::exists(root));
    EXPECT_THAT(recreatedHomes(), Not(Contains(Pair(root, testing::_))));

    // What a task still running after its test would do.
    ASSERT_TRUE(QDir().mkpath(root + QStringLiteral("/home/.qx")));
    EXPECT_THAT(recreatedHomes(),
                Contains(Pair(root, QStringLiteral("TempHome.GoesWithItsTestAndAWriteAfterwardsIsReported"))));
    QDir(root).removeRecursively();
}

TEST(TestProcess, AWriteIntoTheProgramsOwnHomeIsReported) {
    // Outside any temporary home the program's own home is in force, never the one it was started with.
    ASSERT_FALSE(programHome().isEmpty());
    ASSERT_EQ(HomePaths::home(), programHome());
    ASSERT_THAT(writesIntoProgramHome(), testing::IsEmpty());

    // What a write would do that took the home from the environment after its test's home had gone.
    ASSERT_FALSE(HomePaths::ensureQxDir().has_value());
    EXPECT_THAT(writesIntoProgramHome(), ElementsAre(HomePaths::qxDir()));
    QFile file(HomePaths::qxFile(QStringLiteral("session-meta-cache.json")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    EXPECT_THAT(writesIntoProgramHome(), ElementsAre(file.fileName()));

    QDir(HomePaths::qxDir()).removeRecursively();
    EXPECT_THAT(writesIntoProgramHome(), testing::IsEmpty());
}

TEST(TempHome, AMissingSamplesFolderIsNamedInTheFailure) {
    const QByteArray saved = qgetenv("PELLIX_SAMPLES_DIR");
    const bool wasSet = qEnvironmentVariableIsSet("PELLIX_SAMPLES_DIR");
    TempHome home;
    const QString missing = home.file(QStringLiteral("samples"));
    qputenv("PELLIX_SAMPLES_DIR", QFile::encodeName(missing));
    std::string message;
    try {
        samplesDir();
    } catch (const std::runtime_error& error) {
        message = error.what();
    }
    QDir().mkpath(missing);
    const QString found = samplesDir();
    if (wasSet) {
        qputenv("PELLIX_SAMPLES_DIR", saved);
    } else {
        qunsetenv("PELLIX_SAMPLES_DIR");
    }
    EXPECT_THAT(message, HasSubstr(missing.toStdString()));
    EXPECT_EQ(found, missing);
}

} // namespace
} // namespace pellix::test
