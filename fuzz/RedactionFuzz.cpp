// Redaction as an upload applies it, built-in rules plus one ad-hoc string and one rule of the input's
// choosing. Every transcript line comes out as itself with some spans replaced by the marker and nothing
// else changed, and a line that was JSON is still JSON. A redaction that gives up leaves no file behind.
// The rules find the same with the prefilter as without it.
//
// Input: the ad-hoc string, a line feed, the extra rule's pattern, a line feed, then the transcript.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QStringDecoder>
#include <QStringList>
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "FuzzCheck.h"
#include "discovery/RedactionService.h"
#include "discovery/SessionUpload.h"
#include "settings/ConfigService.h"
#include "support/Gzip.h"

using pellix::fuzz::check;

namespace {

// Whether `after` is `before` with zero or more spans each replaced by the marker. The pieces between
// markers must appear in `before` in order: the first as its start, the last as its end.
bool onlySpansReplaced(const QString& before, const QString& after) {
    const QStringList pieces = after.split(pellix::RedactionService::marker());
    if (pieces.size() == 1) {
        return before == after;
    }
    const QString& first = pieces.first();
    const QString& last = pieces.last();
    if (!before.startsWith(first) || !before.endsWith(last) || first.size() + last.size() > before.size()) {
        return false;
    }
    qsizetype at = first.size();
    const qsizetype end = before.size() - last.size();
    for (qsizetype i = 1; i + 1 < pieces.size(); ++i) {
        const qsizetype found = before.indexOf(pieces[i], at);
        if (found < 0 || found + pieces[i].size() > end) {
            return false;
        }
        at = found + pieces[i].size();
    }
    return true;
}

// The text of a line as the upload reads it: a byte order mark at its start is kept, not dropped.
QString lineText(const QByteArray& line) {
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    return decoder.decode(line);
}

bool tempFolderEmpty() {
    return QDir(QDir::tempPath()).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (setenv("TMPDIR", pellix::fuzz::scratchFolder("upload").toLocal8Bit().constData(), 1) != 0) {
        pellix::fuzz::fail("cannot set the temporary folder");
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const qsizetype firstBreak = bytes.indexOf('\n');
    const qsizetype secondBreak = firstBreak < 0 ? -1 : bytes.indexOf('\n', firstBreak + 1);
    if (secondBreak < 0) {
        return 0;
    }
    const QString adhoc = QString::fromUtf8(bytes.left(firstBreak));
    pellix::RedactRules rules = pellix::ConfigService::defaultRules();
    rules << pellix::RedactRule(QStringLiteral("fuzz"),
                                QString::fromUtf8(bytes.mid(firstBreak + 1, secondBreak - firstBreak - 1)));
    const QByteArray transcript = bytes.mid(secondBreak + 1);

    // The shortcut that passes over places where no rule can match finds just what running every rule in
    // full finds (when neither gives up).
    {
        pellix::RedactionService::Compiled shortcut(rules);
        pellix::RedactionService::Compiled full(rules);
        full.setPrefilterEnabled(false);
        const QString text = QString::fromUtf8(transcript.left(4096));
        const pellix::RedactionResult fast = shortcut.redact(text);
        const pellix::RedactionResult slow = full.redact(text);
        if (fast.ok() && slow.ok()) {
            check(fast.result == slow.result && fast.count == slow.count,
                  "the prefilter changed what the rules found in:\n  " + text.toStdString());
        }
    }

    pellix::SessionUpload::Prepared prepared;
    try {
        prepared = pellix::SessionUpload::prepare(nlohmann::json{{"title", "fuzz"}}, transcript, {adhoc}, rules);
    } catch (const pellix::UploadError&) {
        check(tempFolderEmpty(), "a failed preparation left its file behind");
        return 0;
    }
    QFile file(prepared.url);
    check(file.open(QIODevice::ReadOnly), "the upload file is missing");
    const std::optional<QByteArray> unpacked = pellix::test::gunzip(file.readAll());
    check(unpacked.has_value(), "the upload file is not complete gzip");
    const QByteArray uploaded = *unpacked;
    file.close();
    prepared.discard();
    check(tempFolderEmpty(), "discard left the upload file behind");

    QList<QByteArray> outLines = uploaded.split('\n');
    check(outLines.size() >= 2 && outLines.last().isEmpty(), "the upload does not end in a line feed");
    outLines.removeLast();
    outLines.removeFirst(); // the metadata record
    QList<QByteArray> inLines;
    for (const QByteArray& line : transcript.split('\n')) {
        if (!line.isEmpty()) {
            inLines << line;
        }
    }
    check(outLines.size() == inLines.size(), "the upload has another number of lines than the transcript");
    for (qsizetype i = 0; i < inLines.size(); ++i) {
        check(onlySpansReplaced(lineText(inLines[i]), lineText(outLines[i])),
              "line " + std::to_string(i) + " changed outside its replaced spans:\n  " + inLines[i].toStdString() +
                  "\n  " + outLines[i].toStdString());
        // nlohmann's reader takes a NUL byte for the end of its input, so a line with one is never JSON here.
        if (!inLines[i].contains('\0') && nlohmann::json::accept(inLines[i].begin(), inLines[i].end())) {
            check(nlohmann::json::accept(outLines[i].begin(), outLines[i].end()),
                  "line " + std::to_string(i) + " was JSON and is no longer:\n  " + inLines[i].toStdString() + "\n  " +
                      outLines[i].toStdString());
        }
    }
    return 0;
}
