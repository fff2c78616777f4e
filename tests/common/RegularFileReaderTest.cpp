/*
 * Checks that RegularFileReader gives out the contents of regular files only and turns other kinds
 * away without blocking. Opening a FIFO to read normally waits for a writer, so calls that may
 * meet one run inside endsWithin() with a limit of one second, and freeingFifoReader() is passed
 * along to release a call that hangs. The remaining tests cover the permissions reported with the
 * contents and the wording of sizes.
 */
#include "common/RegularFileReader.h"
#include "support/Deadline.h"
#include "support/TempHome.h"

#include <QFile>
#include <cerrno>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace pellix;
using namespace std::chrono_literals;
using Status = RegularFileReader::Status;

TEST(RegularFileReader, ReadsOnlyRegularFilesUpToTheLimit) {
    // The limit is inclusive: 16 bytes are read, while 17 give tooLarge and no bytes at all, not
    // the first 16.
    const qint64 limit = 16;
    const struct {
        const char* name;
        // Makes what is at `path`.
        std::function<void(const test::TempHome&, const QString& path)> make;
        Status status;
        QByteArray bytes;
        // What describe("f") returns: empty after a successful read, otherwise a message built
        // around the name passed in.
        QString description;
    } cases[] = {
        {"a small file", [](const test::TempHome& h, const QString&) { h.write("f", "abc"); }, Status::read, "abc", ""},
        {"an empty file", [](const test::TempHome& h, const QString&) { h.write("f", ""); }, Status::read, "", ""},
        {"a file at the limit", [](const test::TempHome& h, const QString&) { h.write("f", QByteArray(16, 'a')); },
         Status::read, QByteArray(16, 'a'), ""},
        {"a file one byte over", [](const test::TempHome& h, const QString&) { h.write("f", QByteArray(17, 'a')); },
         Status::tooLarge, "", "f is larger than 16 bytes"},
        {"a link to a file",
         [](const test::TempHome& h, const QString& path) {
             // An ASSERT that fails in here leaves only this lambda; the test goes on to read
             // whatever is at the path.
             ASSERT_TRUE(QFile::link(h.write("real", "linked"), path));
         },
         Status::read, "linked", ""},
        {"nothing", [](const test::TempHome&, const QString&) {}, Status::missing, "",
         "Cannot read f: No such file or directory"},
        {"a dangling link",
         [](const test::TempHome& h, const QString& path) { ASSERT_TRUE(QFile::link(h.file("gone"), path)); },
         Status::missing, "", "Cannot read f: No such file or directory"},
        {"a folder", [](const test::TempHome& h, const QString&) { h.mkdir("f"); }, Status::notRegular, "",
         "f is not a regular file"},
        {"a FIFO",
         [](const test::TempHome&, const QString& path) {
             ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
         },
         Status::notRegular, "", "f is not a regular file"},
        {"a link to /dev/zero",
         [](const test::TempHome&, const QString& path) { ASSERT_TRUE(QFile::link("/dev/zero", path)); },
         Status::notRegular, "", "f is not a regular file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case puts its own kind of thing at the name f, so each needs an empty home.
        test::TempHome home;
        const QString path = home.file("f");
        c.make(home, path);
        RegularFileReader::Result result;
        EXPECT_TRUE(test::endsWithin(
            1s, [&] { result = RegularFileReader::read(path, limit); }, test::freeingFifoReader(path)));
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.bytes, c.bytes);
        EXPECT_EQ(result.describe("f"), c.description);
    }
}

TEST(RegularFileReader, GivesThePermissionsOfTheFileItRead) {
    test::TempHome home;
    const QString path = home.write("f", "x");
    // Two modes, so a fixed answer could not pass. chmod sets them exactly, whatever the umask.
    for (const mode_t mode : {mode_t(0600), mode_t(0644)}) {
        ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0);
        EXPECT_EQ(RegularFileReader::read(path, RegularFileReader::noLimit).permissions, mode);
    }
}

TEST(RegularFileReader, OpenRegularRefusesOtherKindsWithoutWaiting) {
    test::TempHome home;
    const QString fifo = home.file("pipe");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // The error number tells the caller why there is no descriptor: EINVAL for the FIFO, EISDIR
    // for a folder, ENOENT for nothing there.
    const struct {
        QString path;
        int error;
    } cases[] = {{fifo, EINVAL}, {home.mkdir("folder"), EISDIR}, {home.file("missing"), ENOENT}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        // Starts as 0, a valid descriptor, so the -1 expected below can only come from the call.
        int fd = 0;
        int error = 0;
        EXPECT_TRUE(test::endsWithin(
            1s,
            [&] {
                fd = RegularFileReader::openRegular(c.path);
                // errno belongs to the thread and later calls may change it, so it is copied right
                // after the call, inside the lambda.
                error = errno;
            },
            test::freeingFifoReader(c.path)));
        EXPECT_EQ(fd, -1);
        EXPECT_EQ(error, c.error);
    }
    // On success the caller owns the descriptor and has to close it. Reading the byte shows that
    // it is open for reading and stands at the start of the file.
    const int fd = RegularFileReader::openRegular(home.write("f", "x"));
    ASSERT_GE(fd, 0);
    char byte = 0;
    EXPECT_EQ(::read(fd, &byte, 1), 1);
    EXPECT_EQ(byte, 'x');
    ::close(fd);
}

TEST(RegularFileReader, SizeTextUsesTheLargestExactUnit) {
    // A unit is used only if it divides the size evenly: 3 << 19 is 1.5 MiB and so becomes 1536
    // KiB, and 1536 bytes are 1.5 KiB and so stay bytes. Zero is divisible by every unit, yet must
    // read as bytes, and 1 takes the singular.
    const struct {
        qint64 bytes;
        const char* text;
    } cases[] = {{qint64(4) << 20, "4 MiB"},
                 {qint64(64) << 10, "64 KiB"},
                 {qint64(1) << 30, "1 GiB"},
                 {qint64(3) << 19, "1536 KiB"},
                 {1536, "1536 bytes"},
                 {1, "1 byte"},
                 {0, "0 bytes"}};
    for (const auto& c : cases) {
        EXPECT_EQ(RegularFileReader::sizeText(c.bytes), QString::fromLatin1(c.text)) << c.bytes;
    }
}
