// Discovery hot paths on a generated home folder: the transcript quick scan, a scan without and with the
// metadata cache, against the time it takes just to read every transcript byte once.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <map>
#include <memory>
#include <string>

#include "GeneratedHome.h"
#include "discovery/CopilotSessionDiscovery.h"
#include "discovery/SessionDiscovery.h"
#include "discovery/SessionMetaCache.h"
#include "discovery/TranscriptQuickScan.h"
#include "settings/ConfigService.h"

using namespace pellix;

namespace {

bench::GeneratedHome* g_home = nullptr;

// Milliseconds from scan() to its completion, publication included.
double timedScan(SessionDiscovery& discovery) {
    QEventLoop loop;
    bool finished = false;
    QElapsedTimer timer;
    timer.start();
    discovery.scan([&] {
        finished = true;
        loop.quit();
    });
    if (!finished) {
        loop.exec();
    }
    return static_cast<double>(timer.nsecsElapsed()) / 1e6;
}

void removeCacheFile() {
    QFile::remove(SessionMetaCache::diskCachePath());
}

void BM_RawRead(benchmark::State& state) {
    qint64 bytes = 0;
    for (auto _ : state) {
        bytes += bench::readAllBytes(g_home->transcripts());
    }
    state.SetBytesProcessed(bytes);
}

void BM_QuickScan(benchmark::State& state) {
    qint64 bytes = 0;
    qint64 turns = 0;
    for (auto _ : state) {
        for (const QString& path : g_home->transcripts()) {
            turns += scanSessionFile(path).turns;
        }
        bytes += g_home->transcriptBytes();
    }
    benchmark::DoNotOptimize(turns);
    state.SetBytesProcessed(bytes);
}

void BM_CopilotDiscovery(benchmark::State& state) {
    qsizetype sessions = 0;
    for (auto _ : state) {
        sessions = discoverCopilotSessions(g_home->copilotStorageRoot()).size();
    }
    state.counters["sessions"] = static_cast<double>(sessions);
}

void BM_ColdScan(benchmark::State& state) {
    ConfigService config;
    qsizetype sessions = 0;
    for (auto _ : state) {
        removeCacheFile();
        SessionDiscovery discovery(config); // starts with no cache
        state.SetIterationTime(timedScan(discovery) / 1000.0);
        sessions = discovery.sessions().size();
        discovery.waitForCacheWrites();
    }
    state.counters["sessions"] = static_cast<double>(sessions);
}

void BM_WarmScan(benchmark::State& state) {
    ConfigService config;
    {
        removeCacheFile();
        SessionDiscovery first(config);
        timedScan(first);
        first.waitForCacheWrites();
    }
    SessionDiscovery discovery(config); // loads the cache the first scan wrote
    qsizetype sessions = 0;
    for (auto _ : state) {
        state.SetIterationTime(timedScan(discovery) / 1000.0);
        sessions = discovery.sessions().size();
        discovery.waitForCacheWrites();
    }
    state.counters["sessions"] = static_cast<double>(sessions);
}

BENCHMARK(BM_RawRead)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_QuickScan)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_CopilotDiscovery)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ColdScan)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(2.0);
BENCHMARK(BM_WarmScan)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(2.0);

// Keeps each benchmark's mean real time (ms) and throughput so the summary can relate them.
class RecordingReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            const std::string name = run.benchmark_name();
            m_milliseconds[name] = run.GetAdjustedRealTime();
            const auto bytes = run.counters.find("bytes_per_second");
            if (bytes != run.counters.end()) {
                m_bytesPerSecond[name] = bytes->second.value;
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    double milliseconds(const std::string& name) const {
        const auto it = m_milliseconds.find(name);
        return it == m_milliseconds.end() ? 0.0 : it->second;
    }
    double bytesPerSecond(const std::string& name) const {
        const auto it = m_bytesPerSecond.find(name);
        return it == m_bytesPerSecond.end() ? 0.0 : it->second;
    }

private:
    std::map<std::string, double> m_milliseconds;
    std::map<std::string, double> m_bytesPerSecond;
};

// Resident-set figures from /proc (kB); VmHWM is the peak since the last reset.
long statusKilobytes(const char* field) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) {
        return -1;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field)) {
            return line.mid(static_cast<qsizetype>(std::strlen(field))).trimmed().split(' ').first().toLong();
        }
    }
    return -1;
}

// Peak resident memory during one cold scan, and the resident memory just before it.
std::pair<long, long> measureScanPeak() {
    ConfigService config;
    removeCacheFile();
    auto discovery = std::make_unique<SessionDiscovery>(config);
    const long before = statusKilobytes("VmRSS:");
    QFile reset(QStringLiteral("/proc/self/clear_refs"));
    if (reset.open(QIODevice::WriteOnly)) {
        reset.write("5"); // resets VmHWM to the current resident size
        reset.close();
    }
    timedScan(*discovery);
    discovery->waitForCacheWrites();
    return {before, statusKilobytes("VmHWM:")};
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);

    QElapsedTimer generation;
    generation.start();
    bench::GeneratedHome home;
    g_home = &home;
    std::printf("Generated %lld transcripts (%.1f MB) in %s and %lld Copilot sessions in %.1f s\n",
                static_cast<long long>(home.transcripts().size()), home.transcriptBytes() / 1e6,
                qPrintable(home.projectsDir()), static_cast<long long>(home.copilotSessions().size()),
                generation.elapsed() / 1000.0);
    bench::readAllBytes(home.transcripts()); // the figures are for page-cached data

    RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto [before, peak] = measureScanPeak();

    const double raw = reporter.milliseconds("BM_RawRead/min_time:2.000");
    const double cold = reporter.milliseconds("BM_ColdScan/min_time:2.000/manual_time");
    std::printf("\nSummary\n");
    std::printf("  quick scan, one thread:      %.2f GB/s (target >= 1)\n",
                reporter.bytesPerSecond("BM_QuickScan/min_time:2.000") / 1e9);
    std::printf("  raw read of every byte:      %.1f ms\n", raw);
    std::printf("  cold scan (no cache):        %.1f ms, %.2f x the raw read (target <= 2)\n", cold,
                raw > 0 ? cold / raw : 0.0);
    std::printf("  warm scan (valid cache):     %.1f ms (target < 100)\n",
                reporter.milliseconds("BM_WarmScan/min_time:2.000/manual_time"));
    std::printf("  peak memory of a cold scan:  %.1f MB resident (%.1f MB before it, +%.1f MB)\n", peak / 1024.0,
                before / 1024.0, (peak - before) / 1024.0);
    benchmark::Shutdown();
    g_home = nullptr;
    return 0;
}
