#include "discovery/SessionUpload.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <exception>
#include <gtest/gtest.h>
#include <signal.h>
#include <stop_token>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "discovery/CopilotConverter.h"
#include "settings/ConfigService.h"
#include "support/Gzip.h"
#include "support/TempHome.h"

using namespace pellix;
using nlohmann::json;

namespace {

const json kMetadata = {{"session_id", "s-1"}, {"provider", "claude"}};

// The file's content as `gunzip` reads it, after `gzip -t` has checked it.
QByteArray gunzip(const QString& path) {
    QProcess check;
    check.start(QStringLiteral("gzip"), {QStringLiteral("-t"), path});
    EXPECT_TRUE(check.waitForFinished(30000));
    EXPECT_EQ(check.exitCode(), 0) << check.readAllStandardError().toStdString();
    QProcess gzip;
    gzip.start(QStringLiteral("gzip"), {QStringLiteral("-dc"), path});
    EXPECT_TRUE(gzip.waitForFinished(30000));
    EXPECT_EQ(gzip.exitCode(), 0);
    return gzip.readAllStandardOutput();
}

struct Unpacked {
    json metadata;
    QByteArray body; // everything after the metadata line
};

Unpacked unpack(const SessionUpload::Prepared& prepared) {
    const QByteArray content = gunzip(prepared.url);
    const qsizetype end = content.indexOf('\n');
    EXPECT_GE(end, 0);
    return {json::parse(content.left(end).toStdString()), content.mid(end + 1)};
}

QStringList uploadFilesLeft() {
    return QDir(QDir::tempPath()).entryList({QStringLiteral("qx-push-*")}, QDir::Files | QDir::Hidden);
}

RedactRules rulesOf(std::initializer_list<const char*> patterns) {
    RedactRules rules;
    for (const char* pattern : patterns) {
        rules.append(RedactRule(QStringLiteral("rule"), QString::fromUtf8(pattern)));
    }
    return rules;
}

// Both forms of the preparation over the same bytes.
std::vector<SessionUpload::Prepared> prepareBoth(const test::TempHome& home, const QByteArray& source,
                                                 const QStringList& adhoc = {}, const RedactRules& rules = {},
                                                 const json& metadata = kMetadata) {
    const QString path = home.write(QStringLiteral("transcript.jsonl"), source);
    return {SessionUpload::prepare(metadata, path, adhoc, rules),
            SessionUpload::prepare(metadata, source, adhoc, rules)};
}

// One transcript line through the preparation: what comes out, and how many markers the rules put in.
struct LineCase {
    const char* name;
    QByteArray line;
    RedactRules rules;
    QByteArray expected;
    qint64 redactions;
    QStringList adhoc = {};
};

void expectLines(const std::vector<LineCase>& cases) {
    for (const LineCase& c : cases) {
        const auto prepared = SessionUpload::prepare(kMetadata, c.line + '\n', c.adhoc, c.rules);
        const QByteArray body = unpack(prepared).body;
        EXPECT_EQ(body.toStdString(), (c.expected + '\n').toStdString()) << c.name;
        EXPECT_EQ(prepared.redactions, c.redactions) << c.name;
        if (json::accept(c.line.toStdString())) {
            EXPECT_TRUE(json::accept(body.toStdString())) << c.name;
        }
        prepared.discard();
    }
}

} // namespace

TEST(SessionUpload, RoundTripsThroughGunzip) {
    test::TempHome home;
    struct Case {
        const char* name;
        QByteArray source;
        QByteArray body;
        qint64 records;
    };
    const std::vector<Case> cases = {
        {"empty source", "", "", 0},
        {"one line", "{\"a\":1}\n", "{\"a\":1}\n", 1},
        {"empty middle line and no final newline", "ab\n\ncd", "ab\ncd\n", 2},
        {"CRLF line ends keep their CR", "x\r\n\r\ny\r\n", "x\r\n\r\ny\r\n", 3},
        {"invalid UTF-8 becomes U+FFFD",
         "a\xff"
         "b\n",
         "a\xEF\xBF\xBD"
         "b\n",
         1},
        {"characters beyond the BMP stay whole", "\xF0\x9F\x98\x80 ok\n", "\xF0\x9F\x98\x80 ok\n", 1},
    };
    const QRegularExpression name(QStringLiteral("^qx-push-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}"
                                                 "\\.ndjson\\.gz$"));
    for (const Case& c : cases) {
        for (const SessionUpload::Prepared& prepared : prepareBoth(home, c.source)) {
            const QFileInfo file(prepared.url);
            EXPECT_EQ(file.absolutePath(), QFileInfo(QDir::tempPath()).absoluteFilePath()) << c.name;
            EXPECT_TRUE(name.match(file.fileName()).hasMatch()) << file.fileName().toStdString();
            EXPECT_EQ(file.permissions() & 0x7777,
                      QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser)
                << c.name;
            const Unpacked unpacked = unpack(prepared);
            EXPECT_EQ(unpacked.metadata, kMetadata) << c.name;
            EXPECT_EQ(unpacked.body, c.body) << c.name;
            EXPECT_EQ(prepared.recordCount, c.records) << c.name;
            EXPECT_EQ(prepared.rawBytes, c.body.size()) << c.name;
            EXPECT_EQ(prepared.gzipBytes, file.size()) << c.name;
            EXPECT_EQ(prepared.redactions, 0) << c.name;
            prepared.discard();
            prepared.discard();
            EXPECT_FALSE(QFile::exists(prepared.url)) << c.name;
        }
    }
}

TEST(SessionUpload, LinesAcrossReadBoundariesStayWhole) {
    test::TempHome home;
    const qsizetype mib = 0x100000;
    // One line running over the first 1 MiB boundary, then a source of exactly 2 MiB ending in a newline.
    QByteArray first(mib + 100, 'a');
    first += '\n';
    QByteArray source = first + QByteArray(2 * mib - first.size() - 1, 'b') + '\n';
    ASSERT_EQ(source.size(), 2 * mib);
    const QString path = home.write(QStringLiteral("t.jsonl"), source);
    const auto prepared = SessionUpload::prepare(kMetadata, path, {}, {});
    EXPECT_EQ(prepared.recordCount, 2);
    EXPECT_EQ(unpack(prepared).body, source);
    prepared.discard();
}

TEST(SessionUpload, ManyBatchesKeepTheirOrderAndCounts) {
    test::TempHome home;
    // Enough lines to pass through the worker threads, each with one token for the rule.
    QByteArray source;
    QByteArray expected;
    for (int i = 0; i < 60000; ++i) {
        const QByteArray n = QByteArray::number(i);
        source += "{\"n\":" + n + ",\"text\":\"line " + n + " key=TOK" + n + "X and more text\"}\n";
        expected += "{\"n\":" + n + ",\"text\":\"line " + n + " key=[REDACTED] and more text\"}\n";
    }
    for (const auto& prepared : prepareBoth(home, source, {}, rulesOf({"TOK[0-9]+X"}))) {
        EXPECT_EQ(unpack(prepared).body, expected);
        EXPECT_EQ(prepared.recordCount, 60000);
        EXPECT_EQ(prepared.redactions, 60000);
        EXPECT_EQ(prepared.rawBytes, expected.size());
        prepared.discard();
    }
}

TEST(SessionUpload, RedactionKeepsJsonLinesParseable) {
    test::TempHome home;
    const RedactRules builtIn = ConfigService::defaultRules();
    expectLines({
        {"a database URL stops at its string's end", R"({"text":"db at postgres://app:pw@db.local/main","n":1})",
         builtIn, R"({"text":"db at [REDACTED]","n":1})", 1},
        {"a URL in each of two strings is redacted in both", R"({"a":"postgres://u:p@h/one","b":"mysql://v:q@h/two"})",
         builtIn, R"({"a":"[REDACTED]","b":"[REDACTED]"})", 2},
        {"a secret assignment in a command", R"({"cmd":"export PASSWORD=\"hunter2hunter2\"; run"})", builtIn,
         R"({"cmd":"export [REDACTED]; run"})", 1},
        {"a bearer token before an escaped quote", R"({"h":"Authorization: Bearer abcdefghijklmnopqrstuvwxyz\" x"})",
         builtIn, R"({"h":"Authorization: [REDACTED]\" x"})", 1},
        {"a secret assignment swallowing the closing quote", R"({"env":"password=hunter2hunter2","ok":1})", builtIn,
         R"({"env":"[REDACTED]","ok":1})", 1},
        {"a secret behind an escaped line break", R"({"out":"line\nsk-ant-api03-abcdefghijklmnopqrstuvwxyz end"})",
         builtIn, R"({"out":"line\n[REDACTED] end"})", 1},
        {"a rule matching the empty text only marks inside strings", R"({"a":"xy"})", rulesOf({"q*"}),
         R"({"[REDACTED]a[REDACTED]":"[REDACTED]x[REDACTED]y[REDACTED]"})", 5},
        {"a rule that would take the whole line still finds the string", R"({"a":1,"b":"my secret here"})",
         rulesOf({".*secret.*"}), R"({"a":1,"b":"[REDACTED]"})", 1},
        {"a line that is not JSON is redacted as plain text", R"(plain "postgres://u:p@h/db" text)", builtIn,
         R"(plain "[REDACTED] text)", 1},
        // Lines where no rule's text shows until the strings are decoded.
        {"a rule's text begun by a unicode escape", R"({"k":"\u0073ecretword123"})", rulesOf({"secretword[0-9]+"}),
         R"({"k":"[REDACTED]"})", 1},
        {"a rule's slashes escaped in the line", R"({"u":"see https:\/\/vault\/abc now"})",
         rulesOf({"https://vault/[a-z]+"}), R"({"u":"see [REDACTED] now"})", 1},
        {"escapes where no rule can match stay as they are", R"({"a":"line\none \"q\" \/"})", builtIn,
         R"({"a":"line\none \"q\" \/"})", 0},
    });
}

TEST(SessionUpload, AFieldHidingRuleReplacesTheValueOfEverySampleLine) {
    const RedactRules rules = rulesOf({R"("cwd"\s*:\s*"[^"]*")"});
    QDirIterator samples(test::samplesDir() + "/claude-code-jsonl", {QStringLiteral("*.jsonl")}, QDir::Files);
    int hidden = 0;
    while (samples.hasNext()) {
        const QString path = samples.next();
        const auto prepared = SessionUpload::prepare(kMetadata, path, {}, rules);
        const QList<QByteArray> written = unpack(prepared).body.split('\n');
        prepared.discard();
        for (const QByteArray& line : written) {
            if (!line.contains("\"cwd\"")) {
                continue;
            }
            SCOPED_TRACE(path.toStdString());
            ASSERT_TRUE(json::accept(line.toStdString())) << line.left(300).toStdString();
            EXPECT_EQ(json::parse(line.toStdString()).value("cwd", ""), "[REDACTED]");
            ++hidden;
        }
    }
    EXPECT_GT(hidden, 10);
}

TEST(SessionUpload, SmallerGapsAreClosed) {
    const RedactRules builtIn = ConfigService::defaultRules();
    expectLines({
        {"a cut line is searched in decoded form too", R"({"cmd":"run password=\"hunter2hunter2\" --now)", builtIn,
         R"({"cmd":"run [REDACTED] --now)", 1},
        {"a private key split over two strings loses both halves",
         R"({"a":"x -----BEGIN RSA PRIVATE KEY-----\nMIIEpAIB","b":"AKCAQEA\n-----END RSA PRIVATE KEY----- y"})",
         builtIn, R"({"a":"x [REDACTED]","b":"[REDACTED] y"})", 2},
        {"a database URL before another value does not take it along",
         R"({"command":"psql postgres://u:pw@db/x","cwd":"/srv/app"})", builtIn,
         R"({"command":"psql [REDACTED]","cwd":"/srv/app"})", 1},
        {"a byte order mark stays", "\xEF\xBB\xBF{\"t\":\"key AKIAIOSFODNN7EXAMPLE\"}", builtIn,
         "\xEF\xBB\xBF{\"t\":\"key [REDACTED]\"}", 1},
        {"rules do not run over the markers that ad-hoc strings put in",
         R"({"t":"call acme now"})",
         rulesOf({"[A-Z]{4,}", "\\[\\w+"}),
         R"({"t":"call [REDACTED] now"})",
         0,
         {"acme"}},
        {"a rule reaching into such a marker takes it whole",
         R"({"t":"call acme now"})",
         rulesOf({"call \\[RED"}),
         R"({"t":"[REDACTED] now"})",
         1,
         {"acme"}},
    });
}

TEST(SessionUpload, ATitleIsCutOnlyOnceRedacted) {
    // The listed title ends inside the key; the metadata title is cut from the whole prompt.
    const QString prompt = QString(90, 'x') + " AKIAIOSFODNN7EXAMPLE and password=hunter2hunter2 trailing words";
    const json metadata = {{"session_id", "s-1"}, {"provider", "claude"}, {"title", prompt.toStdString()}};
    const auto cut = [](const QString& text) { return text.left(100); };
    const auto prepared = SessionUpload::prepare(metadata, QByteArray("{}\n"), {}, ConfigService::defaultRules(), cut);
    EXPECT_EQ(unpack(prepared).metadata["title"], (QString(90, 'x') + " [REDACTED").toStdString());
    prepared.discard();

    const auto emptied =
        SessionUpload::prepare(metadata, QByteArray("{}\n"), {}, {}, [](const QString&) { return QString(); });
    EXPECT_FALSE(unpack(emptied).metadata.contains("title"));
    emptied.discard();
}

TEST(SessionUpload, AdhocStringsAreReplacedButNotCounted) {
    test::TempHome home;
    const QByteArray source =
        R"({"t":"say \"open sesame\" to C:\\vault"})"
        "\n"
        "ghp_aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa and ghp_bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb\n";
    const QStringList adhoc = {QString(), QStringLiteral("\"open sesame\""), QStringLiteral("C:\\vault")};
    for (const auto& prepared : prepareBoth(home, source, adhoc, ConfigService::defaultRules())) {
        EXPECT_EQ(unpack(prepared).body, QByteArray(R"({"t":"say [REDACTED] to [REDACTED]"})"
                                                    "\n"
                                                    "[REDACTED] and [REDACTED]\n"));
        EXPECT_EQ(prepared.redactions, 2);
        prepared.discard();
    }
}

TEST(SessionUpload, MetadataTitleAndProjectLabelAreRedacted) {
    test::TempHome home;
    const json metadata = {{"session_id", "s-9"},
                           {"provider", "claude"},
                           {"privacy", "private"},
                           {"title", "deploy with ghp_cccccccccccccccccccccccccccccccccccccccc for acme"},
                           {"project_label", "acme/api"}};
    for (const auto& prepared :
         prepareBoth(home, "{\"x\":1}\n", {QStringLiteral("acme")}, ConfigService::defaultRules(), metadata)) {
        const json written = unpack(prepared).metadata;
        EXPECT_EQ(written["title"], "deploy with [REDACTED] for [REDACTED]");
        EXPECT_EQ(written["project_label"], "[REDACTED]/api");
        EXPECT_EQ(written["session_id"], "s-9");
        EXPECT_EQ(written["privacy"], "private");
        EXPECT_EQ(prepared.redactions, 0);
        prepared.discard();
    }
}

TEST(SessionUpload, FailuresLeaveNoFile) {
    test::TempHome home;
    // A source that cannot be opened.
    EXPECT_THROW(SessionUpload::prepare(kMetadata, home.file(QStringLiteral("missing.jsonl")), {}, {}),
                 std::system_error);
    EXPECT_TRUE(uploadFilesLeft().isEmpty());

    // A metadata record that cannot be written as JSON.
    const json badMetadata = {{"session_id", std::string("\xff")}, {"provider", "claude"}};
    EXPECT_ANY_THROW(SessionUpload::prepare(badMetadata, QByteArray("x\n"), {}, rulesOf({"nothing"})));
    EXPECT_TRUE(uploadFilesLeft().isEmpty());

    // No temporary folder to write in.
    const QByteArray savedTmp = qgetenv("TMPDIR");
    qputenv("TMPDIR", QFile::encodeName(home.file(QStringLiteral("no-such-folder"))));
    EXPECT_THROW(SessionUpload::prepare(kMetadata, QByteArray("x\n"), {}, {}), std::system_error);
    qputenv("TMPDIR", savedTmp);
    EXPECT_TRUE(uploadFilesLeft().isEmpty());
}

// A transcript of a few MiB: several reads of the file form, many batches of the one in memory.
QByteArray largeTranscript() {
    QByteArray source;
    for (int i = 0; source.size() < 3 * 0x100000; ++i) {
        source += "{\"type\":\"user\",\"message\":{\"content\":\"line " + QByteArray::number(i) +
                  " of a long session, long enough to fill the reads\"}}\n";
    }
    return source;
}

void expectCancelled(const std::function<void()>& prepare) {
    try {
        prepare();
        ADD_FAILURE() << "the preparation ran to its end";
    } catch (const UploadError& error) {
        EXPECT_EQ(error.kind(), UploadError::Kind::cancelled);
        EXPECT_STREQ(error.what(), "cancelled");
    }
}

TEST(SessionUpload, TellsItsFileBeforeMakingIt) {
    test::TempHome home;
    const QByteArray source = largeTranscript();
    const QString path = home.write(QStringLiteral("t.jsonl"), source);
    QStringList told;
    SessionUpload::Control control;
    control.onFileNamed = [&told](const QString& named) {
        EXPECT_FALSE(QFileInfo::exists(named));
        told << named;
    };
    const auto fromFile = SessionUpload::prepare(kMetadata, path, {}, {}, {}, control);
    const auto fromMemory = SessionUpload::prepare(kMetadata, source, {}, {}, {}, control);
    EXPECT_EQ(told, (QStringList{fromFile.url, fromMemory.url}));
    EXPECT_EQ(unpack(fromFile).body, source);
    fromFile.discard();
    fromMemory.discard();

    // Nothing to tell without a transcript or a temporary folder to put the file in.
    told.clear();
    EXPECT_THROW(SessionUpload::prepare(kMetadata, home.file(QStringLiteral("missing.jsonl")), {}, {}, {}, control),
                 std::system_error);
    const QByteArray savedTmp = qgetenv("TMPDIR");
    qputenv("TMPDIR", QFile::encodeName(home.file(QStringLiteral("no-such-folder"))));
    EXPECT_THROW(SessionUpload::prepare(kMetadata, source, {}, {}, {}, control), std::system_error);
    qputenv("TMPDIR", savedTmp);
    EXPECT_TRUE(told.isEmpty());

    // A caller that cannot take note of the file fails the preparation before the file is made.
    control.onFileNamed = [](const QString&) { throw std::runtime_error("no room to note it"); };
    EXPECT_THROW(SessionUpload::prepare(kMetadata, source, {}, {}, {}, control), std::runtime_error);
    EXPECT_TRUE(uploadFilesLeft().isEmpty());
}

// A stop asked for before the start, or as the file is named (the caller's removal of the files it knows may
// then run before the file is made): the preparation ends without going on and removes its file.
TEST(SessionUpload, AStopBeforeOrAtTheFilesCreationLeavesNoFile) {
    test::TempHome home;
    const QByteArray source = largeTranscript();
    const QString path = home.write(QStringLiteral("t.jsonl"), source);
    for (const bool fromFile : {true, false}) {
        for (const bool stopFirst : {true, false}) {
            SCOPED_TRACE(std::string(fromFile ? "file" : "memory") + (stopFirst ? ", stopped first" : ", when named"));
            std::stop_source stop;
            if (stopFirst) {
                stop.request_stop();
            }
            int named = 0;
            SessionUpload::Control control{stop.get_token(), [&](const QString&) {
                                               ++named;
                                               stop.request_stop();
                                           }};
            expectCancelled([&] {
                fromFile ? SessionUpload::prepare(kMetadata, path, {}, {}, {}, control)
                         : SessionUpload::prepare(kMetadata, source, {}, {}, {}, control);
            });
            EXPECT_EQ(named, stopFirst ? 0 : 1);
            EXPECT_TRUE(uploadFilesLeft().isEmpty());
        }
    }
}

TEST(SessionUpload, AStopMidwayEndsThePreparationAndRemovesItsFile) {
    test::TempHome home;
    const QByteArray source = largeTranscript();
    constexpr qsizetype kBlock = 0x10000;
    const qsizetype blocks = (source.size() + kBlock - 1) / kBlock;
    // The stop comes once half of the transcript has been handed over, as a quit would in the middle of it.
    std::stop_source stop;
    qsizetype handedOver = 0;
    const SessionUpload::ChunkReader read = [&]() -> QByteArrayView {
        if (handedOver == blocks / 2) {
            stop.request_stop();
        }
        const qsizetype from = handedOver * kBlock;
        if (from >= source.size()) {
            return {};
        }
        ++handedOver;
        return QByteArrayView(source).sliced(from, std::min(kBlock, source.size() - from));
    };
    QString createdPath;
    SessionUpload::Control control{stop.get_token(), [&](const QString& path) { createdPath = path; }};

    expectCancelled([&] { SessionUpload::prepare(kMetadata, read, {}, {}, {}, control).discard(); });
    EXPECT_FALSE(createdPath.isEmpty());
    EXPECT_LE(handedOver, blocks / 2 + 1); // not a block more was asked for once the stop came
    EXPECT_TRUE(uploadFilesLeft().isEmpty());
}

TEST(SessionUpload, AnUnfinishedLineBeyondTheLimitFails) {
    test::TempHome home;
    // In memory only a last line without its newline can pass the limit; with its newline it is accepted.
    QByteArray huge(0x4000000 + 1, 'a');
    try {
        SessionUpload::prepare(kMetadata, huge, {}, {});
        ADD_FAILURE() << "no error";
    } catch (const UploadError& error) {
        EXPECT_EQ(error.kind(), UploadError::Kind::recordTooLarge);
    }
    EXPECT_TRUE(uploadFilesLeft().isEmpty());
    huge += '\n';
    const auto accepted = SessionUpload::prepare(kMetadata, huge, {}, {});
    EXPECT_EQ(accepted.recordCount, 1);
    EXPECT_EQ(accepted.rawBytes, huge.size());
    accepted.discard();
}

TEST(SessionUpload, AFailedWriteLeavesNoFile) {
    test::TempHome home;
    // Random bytes do not compress, so the file outgrows the size limit halfway.
    QByteArray source;
    quint32 state = 12345;
    for (int line = 0; line < 200; ++line) {
        for (int i = 0; i < 4096; ++i) {
            state = state * 1664525u + 1013904223u;
            source += char('!' + (state >> 24) % 90);
        }
        source += '\n';
    }
    const auto oldHandler = ::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    ::getrlimit(RLIMIT_FSIZE, &old);
    rlimit limited = old;
    limited.rlim_cur = 256 * 1024;
    ::setrlimit(RLIMIT_FSIZE, &limited);
    EXPECT_ANY_THROW(SessionUpload::prepare(kMetadata, source, {}, {}));
    ::setrlimit(RLIMIT_FSIZE, &old);
    ::signal(SIGXFSZ, oldHandler);
    EXPECT_TRUE(uploadFilesLeft().isEmpty());
}

TEST(SessionUpload, ARuleOverItsTimeLimitFailsThePreparation) {
    test::TempHome home;
    const QByteArray line = "{\"t\":\"" + QByteArray(40, 'a') + "!\"}\n";
    for (bool fromFile : {false, true}) {
        try {
            const RedactRules rules = {RedactRule(QStringLiteral("runaway"), QStringLiteral("(a|a)+$"))};
            if (fromFile) {
                SessionUpload::prepare(kMetadata, home.write(QStringLiteral("t.jsonl"), line), {}, rules);
            } else {
                SessionUpload::prepare(kMetadata, line, {}, rules);
            }
            ADD_FAILURE() << "no error";
        } catch (const UploadError& error) {
            EXPECT_EQ(error.kind(), UploadError::Kind::redactionFailed);
            EXPECT_NE(QString::fromStdString(error.what()).indexOf(QStringLiteral("runaway")), -1) << error.what();
        }
        EXPECT_TRUE(uploadFilesLeft().isEmpty());
    }
}

TEST(SessionUpload, RealTranscriptsStayJsonUnderHostileRules) {
    test::TempHome home;
    // Rules that match structure: single characters, quotes, backslashes, the empty text, runs without
    // white space, fixed-length pieces that cut escapes apart.
    const std::vector<RedactRules> ruleSets = {
        ConfigService::defaultRules(), rulesOf({"."}),    rulesOf({"\""}),        rulesOf({"\\\\"}), rulesOf({"z*"}),
        rulesOf({"[^\\s]+"}),          rulesOf({".{3}"}), rulesOf({"(?i)u\\w*"}),
    };
    QDirIterator samples(test::samplesDir(), {QStringLiteral("*.jsonl")}, QDir::Files, QDirIterator::Subdirectories);
    int files = 0;
    while (samples.hasNext()) {
        const QString path = samples.next();
        ++files;
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        QList<QByteArray> lines = file.readAll().split('\n');
        lines.removeAll(QByteArray());
        for (const RedactRules& rules : ruleSets) {
            const auto prepared = SessionUpload::prepare(kMetadata, path, {QStringLiteral("\"type\"")}, rules);
            QFile packed(prepared.url);
            ASSERT_TRUE(packed.open(QIODevice::ReadOnly));
            const std::optional<QByteArray> content = test::gunzip(packed.readAll());
            ASSERT_TRUE(content);
            QList<QByteArray> written = content->split('\n');
            written.removeFirst(); // the metadata line
            written.removeLast();
            ASSERT_EQ(written.size(), lines.size()) << path.toStdString();
            for (qsizetype i = 0; i < lines.size(); ++i) {
                if (json::accept(lines[i].toStdString())) {
                    EXPECT_TRUE(json::accept(written[i].toStdString()))
                        << path.toStdString() << " line " << i << " rule " << rules.front().pattern.toStdString()
                        << "\n"
                        << written[i].left(400).toStdString();
                }
            }
            prepared.discard();
        }
    }
    EXPECT_GT(files, 5);
}

TEST(SessionUpload, ConvertedCopilotSessionsArePreparedFromMemory) {
    test::TempHome home;
    for (const char* name : {"git-ai-copilot_session_simple.json", "copilot-chat-exporter-golden-patchlog.jsonl"}) {
        QFile file(test::samplesDir() + QStringLiteral("/copilot-chat/") + QString::fromUtf8(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << name;
        const std::optional<QByteArray> converted =
            convertCopilotSessionToJSONL(file.readAll(), QStringLiteral("cp-0123456789abcdef"));
        ASSERT_TRUE(converted) << name;
        const json metadata = {{"session_id", "cp-0123456789abcdef"}, {"provider", "copilot"}};
        const auto prepared = SessionUpload::prepare(metadata, *converted, {}, ConfigService::defaultRules());
        const Unpacked unpacked = unpack(prepared);
        EXPECT_EQ(unpacked.metadata, metadata);
        EXPECT_EQ(unpacked.body, *converted) << name;
        EXPECT_EQ(prepared.recordCount, converted->count('\n')) << name;
        prepared.discard();
    }
}
