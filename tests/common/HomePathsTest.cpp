#include "common/HomePaths.h"
#include "common/AtomicFile.h"
#include "support/TempHome.h"

#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace pellix;

namespace {
mode_t modeOf(const QString& path) {
    struct stat info {};
    ::stat(QFile::encodeName(path).constData(), &info);
    return info.st_mode & 07777;
}
} // namespace

TEST(HomePaths, FollowTheTemporaryHome) {
    test::TempHome home;
    EXPECT_EQ(HomePaths::home(), home.path());
    EXPECT_EQ(HomePaths::qxFile("token"), home.path() + "/.qx/token");
    EXPECT_EQ(HomePaths::configHome(), home.path() + "/.config");
}

TEST(HomePaths, QxFolderIsCreatedOwnerOnly) {
    test::TempHome home;
    ::umask(022);
    ASSERT_FALSE(HomePaths::ensureQxDir().has_value());
    EXPECT_EQ(modeOf(HomePaths::qxDir()), 0700u);
    // A second call leaves the existing folder alone.
    EXPECT_FALSE(HomePaths::ensureQxDir().has_value());
}

TEST(HomePaths, QxPathHoldingAFileIsAnError) {
    test::TempHome home;
    home.write(".qx", "not a folder");
    EXPECT_TRUE(HomePaths::ensureQxDir().has_value());
}

TEST(AtomicFile, ReplacesContentAndAppliesModeFromTheStart) {
    test::TempHome home;
    const QString path = home.write("secret", "old");
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther);
    ASSERT_FALSE(writeFileAtomically(path, "new", ownerOnlyFilePermissions()).has_value());
    QFile in(path);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    EXPECT_EQ(in.readAll(), QByteArray("new"));
    EXPECT_EQ(modeOf(path), 0600u);
}

TEST(AtomicFile, MissingFolderIsAnError) {
    test::TempHome home;
    EXPECT_TRUE(writeFileAtomically(home.file("no/such/folder/file"), "x").has_value());
}
