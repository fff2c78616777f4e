// The transcript readers on mutated transcripts. The file scan, which reads in chunks, gives what the line
// rules give for the file's complete lines; the upload's line splitter, fed in pieces of any size, gives
// those same lines; and a title is never empty or longer than the list shows, and white space ends it only
// where the cut at 100 characters falls on a space.
#include <QByteArray>
#include <QFile>
#include <QString>
#include <cstdint>
#include <cstdlib>

#include "FuzzCheck.h"
#include "discovery/LineSplitter.h"
#include "discovery/TextPrefix.h"
#include "discovery/TranscriptQuickScan.h"
#include "discovery/UploadError.h"

using pellix::fuzz::check;

namespace {

QString scratchPath;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    scratchPath = pellix::fuzz::scratchFolder("transcript") + QStringLiteral("/session.jsonl");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));

    // The line rules over every line that ends in a line feed; the unfinished last line is not examined.
    QList<QByteArray> lines = bytes.split('\n');
    lines.removeLast();
    pellix::TranscriptLineScanner scanner;
    for (const QByteArray& line : lines) {
        scanner.addLine(std::string_view(line.constData(), std::size_t(line.size())));
    }
    const pellix::QuickScanResult& expected = scanner.result();
    check(expected.turns <= lines.size(), "more turns than lines");
    if (expected.title) {
        // Characters as the list counts them: one for a character of several code points.
        check(!expected.title->isEmpty() && pellix::firstCharacters(*expected.title, 100) == *expected.title,
              "a title empty or over 100 characters");
        const QString& title = *expected.title;
        check(!title.front().isSpace(), "a title that starts with white space");
        check(!title.back().isSpace() || pellix::firstCharacters(title, 99) != title,
              "a title with white space after it that was not cut");
    }

    {
        QFile file(scratchPath);
        check(file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size(),
              "cannot write the scratch transcript");
    }
    check(pellix::scanSessionFile(scratchPath) == expected, "the file scan differs from its line rules");

    // Pieces of a size the input chooses, so lines cross piece borders everywhere.
    const qsizetype piece = 1 + qsizetype(size % 61);
    pellix::LineSplitter splitter;
    QList<QByteArray> split;
    try {
        for (qsizetype at = 0; at < bytes.size(); at += piece) {
            split += splitter.push(QByteArrayView(bytes).sliced(at, std::min(piece, bytes.size() - at)));
        }
    } catch (const pellix::UploadError&) {
        pellix::fuzz::fail("the splitter refused a line far below its limit");
    }
    check(split == lines, "the splitter cut other lines than the line feeds mark");
    check(splitter.takePending() == bytes.mid(bytes.lastIndexOf('\n') + 1), "the splitter lost the unfinished line");
    return 0;
}
