/*
 * Checks how a byte stream that arrives in chunks is cut into lines. push returns the lines
 * completed so far without their line feeds and holds back what follows the last one, which
 * takePending hands over at the end. The limit applies to the held-back bytes, not to finished
 * lines.
 */
#include "discovery/LineSplitter.h"

#include <gtest/gtest.h>

#include "discovery/UploadError.h"

using namespace pellix;

namespace {

// With rest given, takePending empties the splitter before pendingBytes is checked. Without it,
// the chunks must end in a line feed or the check fails.
QList<QByteArray> splitAll(const QList<QByteArray>& chunks, QByteArray* rest = nullptr) {
    LineSplitter splitter;
    QList<QByteArray> lines;
    for (const QByteArray& chunk : chunks) {
        lines += splitter.push(chunk);
    }
    if (rest) {
        *rest = splitter.takePending();
    }
    EXPECT_EQ(splitter.pendingBytes(), 0);
    return lines;
}

} // namespace

TEST(LineSplitter, CutsAtEveryNewlineAcrossChunks) {
    struct Case {
        const char* name;
        QList<QByteArray> chunks;
        QList<QByteArray> lines;
        QByteArray rest;
    };
    const std::vector<Case> cases = {
        {"nothing", {}, {}, ""},
        {"one line", {"abc\n"}, {"abc"}, ""},
        {"empty lines are returned", {"a\n\n\nb\n"}, {"a", "", "", "b"}, ""},
        {"a line cut between chunks", {"ab", "c\nd", "e\n"}, {"abc", "de"}, ""},
        {"a line spread over many chunks", {"a", "b", "c", "\n"}, {"abc"}, ""},
        {"a newline alone in a chunk", {"abc", "\n", "\n"}, {"abc", ""}, ""},
        {"a last line without newline is held back", {"x\ny", "z"}, {"x"}, "yz"},
        {"carriage returns are ordinary bytes", {"a\r\n\r\n"}, {"a\r", "\r"}, ""},
    };
    for (const Case& c : cases) {
        QByteArray rest;
        EXPECT_EQ(splitAll(c.chunks, &rest), c.lines) << c.name;
        EXPECT_EQ(rest, c.rest) << c.name;
    }
}

TEST(LineSplitter, HeldBackBytesBeyondTheLimitFail) {
    const qsizetype limit = 8;
    {
        // Exactly the limit is held back, and the line may then grow past it when its newline comes.
        LineSplitter splitter(limit);
        EXPECT_TRUE(splitter.push("12345678").isEmpty());
        EXPECT_EQ(splitter.push("9\n"), QList<QByteArray>{"123456789"});
    }
    {
        LineSplitter splitter(limit);
        splitter.push("1234567");
        try {
            // Seven bytes are held back already, so these two make 9, over the limit of 8, with no
            // line feed to finish the line.
            splitter.push("89");
            FAIL() << "no error";
        } catch (const UploadError& error) {
            EXPECT_EQ(error.kind(), UploadError::Kind::recordTooLarge);
            EXPECT_STREQ(error.what(), "recordTooLarge");
        }
    }
    {
        // A line that ends inside its chunk is never measured, only what is left after the last newline.
        LineSplitter splitter(limit);
        EXPECT_EQ(splitter.push("a\n0123456789abcdef\nshort"), (QList<QByteArray>{"a", "0123456789abcdef"}));
        EXPECT_EQ(splitter.takePending(), QByteArray("short"));
        // The complete line x does not help: the 9 bytes after its line feed are over the limit,
        // so the whole call throws.
        EXPECT_THROW(splitter.push("x\n123456789"), UploadError);
    }
    // 64 × 1024 × 1024 bytes.
    EXPECT_EQ(LineSplitter::kMaxLineBytes, 67108864);
}
