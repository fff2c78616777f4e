/*
 * Checks where the program's folders lie and how files are written, each test in a temporary home
 * of its own. ensureQxDir() and replace() return an optional that is empty on success and holds
 * the error otherwise, so a true has_value() means failure. Modes are read back from the disk,
 * because who may read a file matters as much as its contents.
 */
#include "common/HomePaths.h"
#include "common/AtomicFile.h"
#include "support/TempHome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <system_error>

using namespace pellix;

namespace {
// Follows links, and returns only the permission, set-ID and sticky bits. A failed stat leaves 0,
// which equals none of the modes expected here.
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
    EXPECT_EQ(HomePaths::cacheHome(), home.path() + "/.cache");
    // A relative value is not a place; the default stands in.
    qputenv("XDG_CACHE_HOME", "relative/cache");
    EXPECT_EQ(HomePaths::cacheHome(), home.path() + "/.cache");
}

TEST(HomePaths, QxFolderIsCreatedOwnerOnly) {
    test::TempHome home;
    ::umask(022);
    ASSERT_FALSE(HomePaths::ensureQxDir().has_value());
    // Under the umask of 022 a folder made with the usual 0777 would get 0755, so 0700 shows that
    // the mode was asked for.
    EXPECT_EQ(modeOf(HomePaths::qxDir()), 0700u);
    // A second call leaves the existing folder alone.
    EXPECT_FALSE(HomePaths::ensureQxDir().has_value());
}

TEST(HomePaths, QxPathHoldingAFileIsAnError) {
    test::TempHome home;
    home.write(".qx", "not a folder");
    EXPECT_TRUE(HomePaths::ensureQxDir().has_value());
}

TEST(AtomicFile, ReplaceGivesANewFileWithTheAskedMode) {
    test::TempHome home;
    const QString path = home.write("secret", "old");
    // This is 0604, wider than the 0600 asked for below, so keeping the old mode would be noticed.
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther);
    struct stat before {};
    ::stat(QFile::encodeName(path).constData(), &before);
    ASSERT_FALSE(AtomicFile::replace(path, "new", AtomicFile::ownerOnly).has_value());
    QFile in(path);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    EXPECT_EQ(in.readAll(), QByteArray("new"));
    EXPECT_EQ(modeOf(path), 0600u);
    // A new file, not the old one narrowed: whoever held the old one open never sees the secret.
    struct stat after {};
    ::stat(QFile::encodeName(path).constData(), &after);
    // Writing into the old file would keep its inode number; putting another file in its place
    // changes it.
    EXPECT_NE(before.st_ino, after.st_ino);
}

TEST(AtomicFile, ReplaceKeepsTheModeOfTheFileItReplaces) {
    test::TempHome home;
    const QString path = home.write("config", "old");
    // 0640 differs from the 0644 a fresh file gets below, so the test can tell a kept mode from
    // the default.
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup);
    ASSERT_FALSE(AtomicFile::replace(path, "new").has_value());
    EXPECT_EQ(modeOf(path), 0640u);
    ASSERT_FALSE(AtomicFile::replace(home.file("fresh"), "x").has_value());
    EXPECT_EQ(modeOf(home.file("fresh")), 0644u);
}

TEST(AtomicFile, CreateNewNeverOverwrites) {
    test::TempHome home;
    const QString path = home.file("key");
    EXPECT_EQ(AtomicFile::createNew(path, "first", AtomicFile::ownerOnly), AtomicFile::Result::written);
    EXPECT_EQ(modeOf(path), 0600u);
    EXPECT_EQ(AtomicFile::createNew(path, "second", AtomicFile::ownerOnly), AtomicFile::Result::alreadyExists);
    QFile in(path);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    EXPECT_EQ(in.readAll(), QByteArray("first"));
    // Hidden files are listed too, since a temporary file's name may begin with a dot. The one
    // entry is the key itself.
    EXPECT_EQ(QDir(home.path()).entryList(QDir::Files | QDir::Hidden).size(), 1) << "no temporary file is left";
}

TEST(AtomicFile, FailuresAreReported) {
    test::TempHome home;
    EXPECT_TRUE(AtomicFile::replace(home.file("no/such/folder/file"), "x").has_value());
    EXPECT_EQ(AtomicFile::createNew(home.file("no/such/folder/file"), "x", AtomicFile::ownerOnly),
              AtomicFile::Result::failed);
    home.write("plain", "x");
    // Unlike the two calls above, createFolders() reports failure by throwing, here because a
    // plain file stands where a folder is needed.
    EXPECT_THROW(AtomicFile::createFolders(home.file("plain/sub")), std::system_error);
    AtomicFile::createFolders(home.file("a/b"));
    // The folder made on the way is as private as the last one.
    EXPECT_EQ(modeOf(home.file("a")), 0700u);
    EXPECT_EQ(modeOf(home.file("a/b")), 0700u);
}
