// Prepares a generated 100 MB transcript with the built-in rules and, in the same run, compresses the same
// file with `gzip -6`; then prepares a 1 GB transcript and reports how far the peak resident memory rose.
// Run: build/bench/session_upload_bench

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <chrono>
#include <fstream>
#include <string>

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

// Mean of the baseline runs, for the ratio that the preparation reports.
double g_gzipSeconds = 0;

void BM_Gzip6(benchmark::State& state) {
    const QString input = transcript();
    const QString output = scratch().path() + QStringLiteral("/baseline.gz");
    double total = 0;
    for (auto _ : state) {
        QProcess gzip;
        gzip.setStandardOutputFile(output);
        const auto start = std::chrono::steady_clock::now();
        gzip.start(QStringLiteral("gzip"), {QStringLiteral("-6"), QStringLiteral("-c"), input});
        gzip.waitForFinished(-1);
        const double elapsed = seconds(std::chrono::steady_clock::now() - start);
        if (gzip.exitCode() != 0) {
            state.SkipWithError("gzip failed");
            return;
        }
        state.SetIterationTime(elapsed);
        total += elapsed;
    }
    g_gzipSeconds = total / double(state.iterations());
    state.SetBytesProcessed(state.iterations() * QFileInfo(input).size());
    state.counters["gzip_bytes"] = double(QFileInfo(output).size());
    QFile::remove(output);
}

void BM_PrepareUpload(benchmark::State& state) {
    const QString input = transcript();
    const RedactRules& rules = ConfigService::defaultRules();
    double total = 0;
    SessionUpload::Prepared last;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const SessionUpload::Prepared prepared = SessionUpload::prepare(kMetadata, input, {}, rules);
        const double elapsed = seconds(std::chrono::steady_clock::now() - start);
        state.SetIterationTime(elapsed);
        total += elapsed;
        last = prepared;
        prepared.discard();
    }
    state.SetBytesProcessed(state.iterations() * QFileInfo(input).size());
    state.counters["records"] = double(last.recordCount);
    state.counters["redactions"] = double(last.redactions);
    state.counters["gzip_bytes"] = double(last.gzipBytes);
    if (g_gzipSeconds > 0) {
        state.counters["x_gzip6"] = total / double(state.iterations()) / g_gzipSeconds;
    }
}

// Resident set figures of this process from /proc, in bytes.
qint64 statusField(const std::string& name) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(name + ":", 0) == 0) {
            return std::stoll(line.substr(name.size() + 1)) * 1024;
        }
    }
    return -1;
}

void BM_PeakMemory1GB(benchmark::State& state) {
    const QString input = scratch().path() + QStringLiteral("/large.jsonl");
    bench::TranscriptGenerator().writeFile(input, kLargeTranscriptBytes);
    const RedactRules& rules = ConfigService::defaultRules();
    for (auto _ : state) {
        // Start the peak afresh, so that it tells what the preparation itself adds.
        std::ofstream("/proc/self/clear_refs") << "5";
        const qint64 before = statusField("VmRSS");
        const auto start = std::chrono::steady_clock::now();
        const SessionUpload::Prepared prepared = SessionUpload::prepare(kMetadata, input, {}, rules);
        state.SetIterationTime(seconds(std::chrono::steady_clock::now() - start));
        const qint64 peak = statusField("VmHWM");
        state.counters["peak_growth_MB"] = double(peak - before) / 1e6;
        state.counters["records"] = double(prepared.recordCount);
        prepared.discard();
    }
    state.SetBytesProcessed(state.iterations() * QFileInfo(input).size());
    QFile::remove(input);
}

} // namespace

BENCHMARK(BM_Gzip6)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(BM_PrepareUpload)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(BM_PeakMemory1GB)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

BENCHMARK_MAIN();
