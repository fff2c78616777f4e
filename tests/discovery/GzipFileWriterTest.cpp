/*
 * Checks that GzipFileWriter produces complete gzip files, and that a file which could not be
 * completed is never reported as a success. The tests write into a temporary home folder and read
 * the result back with the gzip programs or test::gunzip, so the writer is not judged by its own
 * code. Failing writes are brought about by FileSizeLimit, which lowers the process's file-size
 * limit for a while. The later tests give the writer several threads and compare its output with
 * that of a single thread, above all where one compressed block meets the next.
 */
#include "discovery/GzipFileWriter.h"
#include "discovery/ParallelDeflate.h"
#include "support/Gzip.h"
#include "support/TempHome.h"

#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <system_error>
#include <zlib.h>

using namespace pellix;

namespace {

QByteArray readFile(const QString& path) {
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return file.readAll();
}

// Runs a program and returns its exit code, with its standard output in `out`.
int run(const QString& program, const QStringList& arguments, QByteArray* out = nullptr) {
    QProcess process;
    process.start(program, arguments);
    // The wait is checked as well, so a program that is missing or runs for more than 30 seconds
    // fails the test. A crash gives -1, which differs from the exit code 0 that means success.
    EXPECT_TRUE(process.waitForFinished(30000));
    if (out != nullptr) {
        *out = process.readAllStandardOutput();
    }
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

quint32 littleEndian32(const QByteArray& bytes, qsizetype at) {
    quint32 value = 0;
    for (int n = 3; n >= 0; --n) {
        // Goes from the highest byte down, so the bytes 01 02 00 00 give 2 * 256 + 1 = 513.
        // Without the cast a byte of 80 or more in hex could be negative and set all the bits
        // above it.
        value = (value << 8) | static_cast<unsigned char>(bytes[at + n]);
    }
    return value;
}

// The seed is fixed, so the bytes are the same on each run. Only whole groups of four bytes are
// filled, so the size should be a multiple of four; otherwise the last one to three bytes stay
// uninitialised.
QByteArray incompressible(qsizetype size) {
    QByteArray data(size, Qt::Uninitialized);
    QRandomGenerator generator(42);
    generator.fillRange(reinterpret_cast<quint32*>(data.data()), size / 4);
    return data;
}

// Lowers the process's file-size limit for the life of the object, so writes fail as on a full disk.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &m_saved);
        // A write beyond the limit raises SIGXFSZ, which by default ends the process. With the
        // signal ignored the write fails with an error instead, so this has to come before the
        // limit is lowered.
        m_handler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = m_saved;
        // Only the soft limit changes, because a process without privileges could not raise a
        // lowered hard limit again.
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    // Undoes the steps in reverse, so the signal stays ignored for as long as the low limit holds.
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &m_saved);
        std::signal(SIGXFSZ, m_handler);
    }

private:
    rlimit m_saved{};
    void (*m_handler)(int) = nullptr;
};

} // namespace

TEST(GzipFileWriter, WritesAFileThatGzipReads) {
    test::TempHome home;
    const QString path = home.file("out.ndjson.gz");
    QByteArray text;
    for (int n = 0; n < 20000; ++n) {
        text += "{\"line\":" + QByteArray::number(n) + ",\"text\":\"héllo wörld\"}\n";
    }
    text += incompressible(700000); // more than one output buffer of compressed bytes
    GzipFileWriter writer(path);
    writer.write(text);
    const auto counts = writer.finish();

    const QByteArray file = readFile(path);
    EXPECT_EQ(counts.rawBytes, text.size());
    EXPECT_EQ(counts.gzipBytes, file.size());
    // The time field of the gzip header is zero, so the bytes do not depend on when the file was
    // written.
    EXPECT_EQ(file.first(10), QByteArray::fromHex("1f8b0800000000000003"));
    // A gzip file ends in eight bytes, both numbers little-endian: the CRC-32 of the uncompressed
    // data, then its length modulo 2^32.
    EXPECT_EQ(littleEndian32(file, file.size() - 8),
              crc32(0, reinterpret_cast<const Bytef*>(text.constData()), static_cast<uInt>(text.size())));
    EXPECT_EQ(littleEndian32(file, file.size() - 4), static_cast<quint32>(text.size()));

    EXPECT_EQ(run("gzip", {"-t", path}), 0);
    QByteArray unzipped;
    EXPECT_EQ(run("gunzip", {"-c", path}, &unzipped), 0);
    EXPECT_EQ(unzipped, text);
}

TEST(GzipFileWriter, EmptyInputIsAValidEmptyFile) {
    test::TempHome home;
    const QString path = home.file("empty.gz");
    GzipFileWriter writer(path);
    writer.write(QByteArray());
    const auto counts = writer.finish();
    const QByteArray file = readFile(path);
    EXPECT_EQ(counts.rawBytes, 0);
    EXPECT_EQ(counts.gzipBytes, file.size());
    // The CRC-32 of no data is 0 and so is the length, which makes the whole trailer zero.
    EXPECT_EQ(file.last(8), QByteArray(8, '\0'));
    // Starts out filled, so the check below shows that the output really was replaced by nothing.
    QByteArray unzipped("x");
    EXPECT_EQ(run("gunzip", {"-c", path}, &unzipped), 0);
    EXPECT_TRUE(unzipped.isEmpty());
}

TEST(GzipFileWriter, PiecesGiveTheSameContentAndTrailerAsOneBuffer) {
    test::TempHome home;
    const QByteArray text = incompressible(1 << 16) + QByteArray(300000, 'a') + "tail";
    GzipFileWriter whole(home.file("whole.gz"));
    whole.write(text);
    whole.finish();
    GzipFileWriter pieces(home.file("pieces.gz"));
    // The 365540 bytes make 47 full pieces and a last one of 21 bytes. The empty write after each
    // piece must add nothing.
    for (qsizetype at = 0; at < text.size(); at += 7777) {
        pieces.write(text.mid(at, 7777));
        pieces.write(QByteArrayView());
    }
    EXPECT_EQ(pieces.finish().rawBytes, text.size());
    // Only the trailers are compared, since the compressed bytes may depend on how the input was
    // cut, while checksum and length may not.
    EXPECT_EQ(readFile(home.file("whole.gz")).last(8), readFile(home.file("pieces.gz")).last(8));
    QByteArray unzipped;
    EXPECT_EQ(run("gunzip", {"-c", home.file("pieces.gz")}, &unzipped), 0);
    EXPECT_EQ(unzipped, text);
}

TEST(GzipFileWriter, FileIsNewAndOwnerOnly) {
    test::TempHome home;
    // With no mask in force, the mode seen below is the one the writer asked for; a usual mask
    // could hide permissions that are too wide.
    const mode_t savedMask = ::umask(0);
    const QString path = home.file("new.gz");
    {
        GzipFileWriter writer(path);
        writer.finish();
    }
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ::umask(savedMask);

    // Something already at the path is neither replaced nor written through.
    const QString existing = home.write("existing.gz", "keep me");
    try {
        GzipFileWriter writer(existing);
        FAIL() << "an existing file was opened";
    } catch (const std::system_error& error) {
        EXPECT_EQ(error.code(), std::errc::file_exists);
    }
    EXPECT_EQ(readFile(existing), "keep me");
    const QString link = home.file("link.gz");
    // The link points to a file that does not exist. Creating a file without demanding a new one
    // would follow the link and make the target, which is why its absence is checked afterwards.
    ASSERT_TRUE(QFile::link(home.file("target.gz"), link));
    EXPECT_THROW(GzipFileWriter{link}, std::system_error);
    EXPECT_FALSE(QFile::exists(home.file("target.gz")));

    EXPECT_THROW(GzipFileWriter{home.file("missing-folder/x.gz")}, std::system_error);
}

TEST(GzipFileWriter, FinishTwiceReturnsTheSameCounts) {
    test::TempHome home;
    const QString path = home.file("twice.gz");
    GzipFileWriter writer(path);
    writer.write("hello");
    const auto first = writer.finish();
    const auto second = writer.finish();
    EXPECT_EQ(first.rawBytes, second.rawBytes);
    EXPECT_EQ(first.gzipBytes, second.gzipBytes);
    EXPECT_EQ(readFile(path).size(), first.gzipBytes);
    // After a successful finish() a cancel() changes nothing: the file stays whole. Further writes
    // are refused.
    writer.cancel();
    EXPECT_EQ(run("gzip", {"-t", path}), 0);
    EXPECT_THROW(writer.write("more"), GzipException);
}

TEST(GzipFileWriter, FinishAfterCancelFails) {
    test::TempHome home;
    const QString path = home.file("cancelled.gz");
    GzipFileWriter writer(path);
    writer.write("some text that never gets a trailer");
    writer.cancel();
    // A second cancel() is allowed and does nothing more.
    writer.cancel();
    try {
        writer.finish();
        FAIL() << "finish() after cancel() succeeded";
    } catch (const GzipException& error) {
        EXPECT_EQ(error.error(), GzipError::closed);
        EXPECT_STREQ(error.what(), "closed");
    }
    EXPECT_THROW(writer.write("more"), GzipException);
    // cancel() does not delete the file. Whoever cancels has to remove it, and until then gzip
    // rejects it for want of a trailer.
    EXPECT_TRUE(QFile::exists(path));
    EXPECT_NE(run("gzip", {"-t", path}), 0);
}

TEST(GzipFileWriter, ReleaseWithoutFinishLeavesAFileWithoutTrailer) {
    test::TempHome home;
    const QString path = home.file("released.gz");
    {
        // The destructor must not finish the file by itself, or data abandoned halfway, for
        // example by an exception, would look complete.
        GzipFileWriter writer(path);
        writer.write("abandoned");
    }
    EXPECT_TRUE(QFile::exists(path));
    EXPECT_NE(run("gzip", {"-t", path}), 0);
}

TEST(GzipFileWriter, FailedWritesAreReportedAndNeverTurnIntoSuccess) {
    test::TempHome home;
    {
        // Five bytes are less than the ten of the header, so the failure comes from the
        // constructor, which writes the header.
        FileSizeLimit limit(5);
        EXPECT_THROW(GzipFileWriter{home.file("header.gz")}, std::system_error);
    }
    const QString path = home.file("full.gz");
    GzipFileWriter writer(path);
    {
        // The writer was opened before the limit applied, so the header is in place and it is the
        // data that fails: 1 MiB that does not compress cannot fit into 100000 bytes.
        FileSizeLimit limit(100000);
        EXPECT_THROW(writer.write(incompressible(1 << 20)), std::system_error);
    }
    // The file lacks data now, so it must not be finished as if whole.
    EXPECT_THROW(writer.write("more"), std::system_error);
    // The limit is lifted by now and the disk would accept the trailer, so this error can only
    // come from the writer remembering the earlier failure.
    EXPECT_THROW(writer.finish(), std::system_error);
    writer.cancel();
    EXPECT_TRUE(QFile::exists(path));
}

TEST(GzipFileWriter, FailedTrailerIsNotReportedAsSuccessLater) {
    test::TempHome home;
    // Written first to learn the exact size of the finished file, from which the limit below is
    // worked out.
    GzipFileWriter reference(home.file("reference.gz"));
    reference.write("short");
    const auto whole = reference.finish();

    GzipFileWriter writer(home.file("trailer.gz"));
    writer.write("short");
    {
        // Room for the header and the compressed bytes, not for the whole trailer.
        FileSizeLimit limit(static_cast<rlim_t>(whole.gzipBytes - 4));
        EXPECT_THROW(writer.finish(), std::system_error);
    }
    // finish() may be called again after a success and then returns the same counts; after a
    // failure the second call has to fail too.
    EXPECT_THROW(writer.finish(), std::system_error);
}

namespace {

// Text that compresses well, with repeats across every block edge, then a stretch that does not compress.
QByteArray mixedContent(qsizetype size) {
    QByteArray text;
    for (int n = 0; text.size() < size; ++n) {
        text += "{\"n\":" + QByteArray::number(n % 977) + ",\"text\":\"grüße \"}\n";
    }
    text.truncate(size);
    const qsizetype noise = std::min<qsizetype>(size / 5, 40000);
    // Four bytes more than needed are made and cut off again, because incompressible() may leave
    // its last few bytes unfilled.
    text.replace(size / 2, noise, incompressible(noise + 4).first(noise));
    return text;
}

// Writes the input in pieces of the given length, which must be above zero for the loop to
// advance, and returns the finished file. The counts are checked here, so the callers need not do
// it.
QByteArray compressed(const QString& path, const QByteArray& input, int threads, qsizetype piece) {
    GzipFileWriter writer(path, threads);
    for (qsizetype at = 0; at < input.size(); at += piece) {
        writer.write(QByteArrayView(input).sliced(at, std::min(piece, input.size() - at)));
    }
    const auto counts = writer.finish();
    const QByteArray file = readFile(path);
    EXPECT_EQ(counts.rawBytes, input.size());
    EXPECT_EQ(counts.gzipBytes, file.size());
    return file;
}

} // namespace

TEST(GzipFileWriter, ParallelBlocksFormOneStreamAroundEveryBlockEdge) {
    test::TempHome home;
    // The sizes below are built from the writer's own constants, so they stay on the block and
    // window edges if those change.
    constexpr qsizetype block = ParallelDeflate::blockBytes;
    constexpr qsizetype window = ParallelDeflate::dictionaryBytes;
    // More blocks than may be under way at once with four threads, so the writer also waits on the oldest.
    const qsizetype sizes[] = {0,
                               1,
                               window - 1,
                               window,
                               window + 1,
                               block - 1,
                               block,
                               block + 1,
                               2 * block - 1,
                               2 * block,
                               2 * block + window + 1,
                               13 * block + 7};
    for (const qsizetype size : sizes) {
        SCOPED_TRACE(size);
        const QByteArray input = mixedContent(size);
        const QString parallel = home.file(QStringLiteral("parallel-%1.gz").arg(size));
        const QByteArray file = compressed(parallel, input, 4, 50001);
        EXPECT_EQ(file.first(10), QByteArray::fromHex("1f8b0800000000000003"));
        EXPECT_EQ(run("gzip", {"-t", parallel}), 0);
        EXPECT_EQ(test::gunzip(file), input);
        // One thread and one write, since the piece is longer than the input. This is the plain
        // case that the parallel file is measured against.
        const QByteArray serial = compressed(home.file(QStringLiteral("serial-%1.gz").arg(size)), input, 1, size + 1);
        EXPECT_EQ(test::gunzip(serial), test::gunzip(file));
        // Checksum and length belong to the whole input, so splitting the work into blocks must
        // not change them.
        EXPECT_EQ(file.last(8), serial.last(8));
    }
}

TEST(GzipFileWriter, ParallelBlocksSeeThePreviousBlocksWindow) {
    test::TempHome home;
    // A stretch that only compresses through its copy in the block before: without the window of the
    // previous block every block would cost the whole stretch again.
    const QByteArray stretch = incompressible(30000);
    QByteArray input;
    while (input.size() < 12 * qsizetype(ParallelDeflate::blockBytes)) {
        input += stretch;
    }
    const QByteArray serial = compressed(home.file("serial.gz"), input, 1, input.size());
    const QByteArray parallel = compressed(home.file("parallel.gz"), input, 3, 65536);
    EXPECT_EQ(test::gunzip(parallel), input);
    // Allows one percent over the serial size: 100000 bytes there would permit fewer than 101000
    // here.
    EXPECT_LT(parallel.size(), serial.size() + serial.size() / 100);
}

TEST(GzipFileWriter, ParallelWriteFailuresAreReportedAndNeverTurnIntoSuccess) {
    test::TempHome home;
    const QString path = home.file("full.gz");
    GzipFileWriter writer(path, 4);
    {
        FileSizeLimit limit(100000);
        // Both calls stand in one block because with several threads the error may show only when
        // finish() collects the remaining blocks.
        EXPECT_THROW(
            {
                writer.write(incompressible(4 << 20));
                writer.finish();
            },
            std::system_error);
    }
    EXPECT_THROW(writer.write("more"), std::system_error);
    EXPECT_THROW(writer.finish(), std::system_error);
    writer.cancel();
    EXPECT_NE(run("gzip", {"-t", path}), 0);
}

// Takes about half a minute, so it runs only on request (--gtest_also_run_disabled_tests).
TEST(GzipFileWriter, DISABLED_MoreThan4GiBKeepsTheFullCountAndWrapsTheTrailer) {
    test::TempHome home;
    const QString path = home.file("big.gz");
    const QByteArray block(64 << 20, 'z');
    // 4294967296 + 134217728 + 5 = 4429185029 bytes, which are 66 full blocks and five bytes. The
    // five are left over for the write after the loop.
    const std::int64_t total = (std::int64_t{1} << 32) + 2 * block.size() + 5;
    GzipFileWriter writer(path);
    std::int64_t written = 0;
    while (written + block.size() <= total) {
        writer.write(block);
        written += block.size();
    }
    writer.write(block.first(total - written));
    const auto counts = writer.finish();
    EXPECT_EQ(counts.rawBytes, total);
    const QByteArray file = readFile(path);
    // The trailer has room for 32 bits, so it holds 134217733, what remains above 4 GiB, while
    // rawBytes keeps the full count.
    EXPECT_EQ(littleEndian32(file, file.size() - 4), static_cast<quint32>(total));
    EXPECT_EQ(run("gzip", {"-t", path}), 0);
}
