// Prepares a generated 100 MB transcript with the built-in rules and, in the same run, compresses the same
// transcript with `pigz -6` on as many cores as the preparation may use; compares the size of the upload with
// `gzip -6` of the very same redacted bytes; then prepares a 1 GB transcript in a fresh process and reports
// how far its peak resident memory rose. A missing figure or a missed target fails the run.
// Run: build/bench/session_upload_bench (on fewer cores: taskset -c 0,1 build/bench/session_upload_bench)

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstring>
#include <fstream>
#include <string>
#include <zlib.h>

#include "Figures.h"
#include "TranscriptGenerator.h"
#include "discovery/SessionUpload.h"
#include "settings/ConfigService.h"

using namespace pellix;

namespace {

constexpr qint64 kTranscriptBytes = 100'000'000;
constexpr qint64 kLargeTranscriptBytes = 1'000'000'000;

const nlohmann::json kMetadata = {{"session_id", "bench"}, {"provider", "claude"}, {"title", "benchmark"}};

// A scratch folder for the transcripts and the upload files, removed at exit.
QTemporaryDir& scratch() {
    static QTemporaryDir dir = [] {
        QTemporaryDir made(QDir::tempPath() + QStringLiteral("/pellix-upload-bench-XXXXXX"));
        // The upload files land in the temporary folder: keep them in here too.
        qputenv("TMPDIR", QFile::encodeName(made.path()));
        return made;
    }();
    return dir;
}

const QString& transcript() {
    static const QString path = [] {
        const QString file = scratch().path() + QStringLiteral("/transcript.jsonl");
        bench::TranscriptGenerator().writeFile(file, kTranscriptBytes);
        return file;
    }();
    return path;
}

double seconds(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

int cores() {
    return std::max(1, QThread::idealThreadCount());
}

// Runs `program` on `input` with its output into `output`; the elapsed seconds, or none when it failed.
std::optional<double> compress(const QString& program, const QStringList& arguments, const QString& input,
                               const QString& output) {
    QProcess process;
    process.setStandardInputFile(input);
    process.setStandardOutputFile(output);
    const auto start = std::chrono::steady_clock::now();
    process.start(program, arguments);
    if (!process.waitForFinished(-1) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        return std::nullopt;
    }
    return seconds(std::chrono::steady_clock::now() - start);
}

void BM_Pigz6(benchmark::State& state) {
    const QString output = scratch().path() + QStringLiteral("/pigz.gz");
    for (auto _ : state) {
        const auto elapsed =
            compress(QStringLiteral("pigz"),
                     {QStringLiteral("-6"), QStringLiteral("-p"), QString::number(cores()), QStringLiteral("-c")},
                     transcript(), output);
        if (!elapsed) {
            state.SkipWithError("pigz failed (is it installed? scripts/setup.sh installs it)");
            return;
        }
        state.SetIterationTime(*elapsed);
    }
    state.SetBytesProcessed(state.iterations() * QFileInfo(transcript()).size());
    QFile::remove(output);
}

// The content of a gzip file, written to `output`; false when it is not valid gzip.
bool gunzipTo(const QString& input, const QString& output) {
    gzFile in = gzopen(QFile::encodeName(input).constData(), "rb");
    QFile out(output);
    if (in == nullptr || !out.open(QIODevice::WriteOnly)) {
        if (in != nullptr) {
            gzclose(in);
        }
        return false;
    }
    std::vector<char> buffer(1 << 20);
    int got = 0;
    while ((got = gzread(in, buffer.data(), unsigned(buffer.size()))) > 0) {
        out.write(buffer.data(), got);
    }
    return gzclose(in) == Z_OK && got == 0;
}

// The same without redaction rules: what reading, splitting and compressing cost by themselves.
void BM_PrepareUploadNoRules(benchmark::State& state) {
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const SessionUpload::Prepared prepared = SessionUpload::prepare(kMetadata, transcript(), {}, RedactRules{});
        state.SetIterationTime(seconds(std::chrono::steady_clock::now() - start));
        prepared.discard();
    }
    state.SetBytesProcessed(state.iterations() * QFileInfo(transcript()).size());
}

void BM_PrepareUpload(benchmark::State& state) {
    const QString input = transcript();
    const RedactRules& rules = ConfigService::defaultRules();
    SessionUpload::Prepared last;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const SessionUpload::Prepared prepared = SessionUpload::prepare(kMetadata, input, {}, rules);
        state.SetIterationTime(seconds(std::chrono::steady_clock::now() - start));
        last.discard();
        last = prepared;
    }
    state.SetBytesProcessed(state.iterations() * QFileInfo(input).size());
    state.counters["records"] = double(last.recordCount);
    state.counters["redactions"] = double(last.redactions);
    state.counters["gzip_bytes"] = double(last.gzipBytes);
    // The same redacted bytes through gzip -6, for the size.
    const QString redacted = scratch().path() + QStringLiteral("/redacted.jsonl");
    const QString gzipped = scratch().path() + QStringLiteral("/redacted.gz");
    if (gunzipTo(last.url, redacted) &&
        compress(QStringLiteral("gzip"), {QStringLiteral("-6"), QStringLiteral("-c")}, redacted, gzipped)) {
        state.counters["gzip6_bytes"] = double(QFileInfo(gzipped).size());
    }
    last.discard();
    QFile::remove(redacted);
    QFile::remove(gzipped);
}

const char kMemoryProbe[] = "--upload-memory-probe";

// Child mode: prepares the 1 GB transcript named on the command line in a process that has done nothing
// else, and prints how far the peak resident set rose, in bytes.
int memoryProbe(const char* input) {
    const RedactRules& rules = ConfigService::defaultRules();
    bench::resetPeakResident();
    const long long before = bench::residentBytes("VmRSS");
    const SessionUpload::Prepared prepared =
        SessionUpload::prepare(kMetadata, QString::fromLocal8Bit(input), {}, rules);
    const long long peak = bench::residentBytes("VmHWM");
    prepared.discard();
    if (before < 0 || peak < 0) {
        return 1;
    }
    std::printf("%lld\n", peak - before);
    return 0;
}

std::optional<double> uploadMemoryInFreshProcess() {
    const QString input = scratch().path() + QStringLiteral("/large.jsonl");
    bench::TranscriptGenerator().writeFile(input, kLargeTranscriptBytes);
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(kMemoryProbe), input});
    const bool ran = child.waitForFinished(-1) && child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0;
    QFile::remove(input);
    bool ok = false;
    const double bytes = child.readAllStandardOutput().trimmed().toDouble(&ok);
    return ran && ok ? std::optional(bytes / 1e6) : std::nullopt;
}

} // namespace

BENCHMARK(BM_Pigz6)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(BM_PrepareUpload)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(BM_PrepareUploadNoRules)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

int main(int argc, char** argv) {
    if (argc > 2 && std::strcmp(argv[1], kMemoryProbe) == 0) {
        return memoryProbe(argv[2]);
    }
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    bench::Figures figures;
    bench::RecordingReporter reporter(figures);
    std::printf("%d cores; transcript of %.0f MB\n", cores(), QFileInfo(transcript()).size() / 1e6);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    if (const auto megabytes = uploadMemoryInFreshProcess()) {
        figures.set("memory", *megabytes);
    }
    std::printf("\nSummary (%d cores; times in ms)\n", cores());
    figures.ratioAtMost("upload preparation / pigz -6 on the same cores", "BM_PrepareUpload", "BM_Pigz6", 1.5);
    figures.show("upload preparation without redaction rules", "BM_PrepareUploadNoRules", "ms");
    figures.show("pigz -6", "BM_Pigz6", "ms");
    figures.ratioAtMost("upload size / gzip -6 of the same redacted bytes", "BM_PrepareUpload.gzip_bytes",
                        "BM_PrepareUpload.gzip6_bytes", 1.01);
    figures.below("peak memory growth preparing 1 GB, fresh process", "memory", "MB", 64);
    benchmark::Shutdown();
    return figures.exitCode();
}
