// Discovery hot paths on a generated home folder: the transcript quick scan, a scan without and with the
// metadata cache, against the time it takes just to read every transcript byte once; and a plan scan whose
// project search has to read every transcript.

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <fcntl.h>
#include <map>
#include <memory>
#include <string>
#include <sys/stat.h>

#include "GeneratedHome.h"
#include "discovery/CopilotSessionDiscovery.h"
#include "discovery/PlanDiscovery.h"
#include "discovery/SessionDiscovery.h"
#include "discovery/SessionMetaCache.h"
#include "discovery/TranscriptQuickScan.h"
#include "settings/ConfigService.h"

using namespace pellix;

namespace {

bench::GeneratedHome* g_home = nullptr;

// Milliseconds from scan() to its completion, publication included (for plans: the first publication, the
// project search and the second publication).
template <typename Discovery>
double timedScan(Discovery& discovery) {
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

constexpr int kPlans = 200;

// 200 plans, of which every second one is named by the "slug" member of one transcript spread over the home and
// the rest by none. The unnamed plans are never placed, so every scan reads every transcript to its end. The
// named transcripts get one line appended and keep their modification time, so the session index still vouches
// for them; this runs after the session benchmarks, which therefore see the home as generated.
void preparePlans() {
    static bool prepared = false;
    if (prepared) {
        return;
    }
    prepared = true;
    const QString plansDir = g_home->home() + QStringLiteral("/.claude/plans");
    QDir().mkpath(plansDir);
    const QStringList& transcripts = g_home->transcripts();
    const qsizetype stride = transcripts.size() / (kPlans / 2);
    for (int i = 0; i < kPlans; ++i) {
        const QByteArray stem = "bench-plan-" + QByteArray::number(i);
        QFile plan(plansDir + QLatin1Char('/') + QString::fromLatin1(stem) + QStringLiteral(".md"));
        if (plan.open(QIODevice::WriteOnly)) {
            plan.write("# Plan " + QByteArray::number(i) + "\n\n## Steps\n\n1. Read the code.\n2. Change it.\n");
        }
        if (i % 2 != 0) {
            continue;
        }
        const QString transcript = transcripts[(i / 2) * stride + (i / 2) % stride];
        const QByteArray native = QFile::encodeName(transcript);
        struct stat before {};
        ::stat(native.constData(), &before);
        QFile file(transcript);
        if (file.open(QIODevice::Append)) {
            file.write(R"({"type":"system","subtype":"turn_duration","slug":")" + stem + "\"}\n");
            file.close();
        }
        const struct timespec times[2] = {before.st_atim, before.st_mtim};
        ::utimensat(AT_FDCWD, native.constData(), times, 0);
    }
}

qsizetype plansWithProject(const PlanDiscovery& discovery) {
    qsizetype placed = 0;
    for (const PlanItem& item : discovery.plans()) {
        placed += item.local && !item.local->project.isEmpty() ? 1 : 0;
    }
    return placed;
}

// The first scan of the process: no project is known, all 200 plans are searched for.
void BM_PlanScanFirst(benchmark::State& state) {
    preparePlans();
    qsizetype placed = 0;
    for (auto _ : state) {
        PlanDiscovery discovery;
        state.SetIterationTime(timedScan(discovery) / 1000.0);
        placed = plansWithProject(discovery);
    }
    state.counters["plans"] = kPlans;
    state.counters["placed"] = static_cast<double>(placed);
    state.SetBytesProcessed(state.iterations() * g_home->transcriptBytes());
}

// Every later scan: the 100 placed plans come from memory, the 100 unplaced ones are searched for again.
void BM_PlanScanLater(benchmark::State& state) {
    preparePlans();
    PlanDiscovery discovery;
    timedScan(discovery);
    qsizetype placed = 0;
    for (auto _ : state) {
        state.SetIterationTime(timedScan(discovery) / 1000.0);
        placed = plansWithProject(discovery);
    }
    state.counters["placed"] = static_cast<double>(placed);
    state.SetBytesProcessed(state.iterations() * g_home->transcriptBytes());
}

BENCHMARK(BM_RawRead)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_QuickScan)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_CopilotDiscovery)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ColdScan)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(2.0);
BENCHMARK(BM_WarmScan)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(2.0);
BENCHMARK(BM_PlanScanFirst)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(2.0);
BENCHMARK(BM_PlanScanLater)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(2.0);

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
    std::printf("  plan scan, 200 plans, half never found, first:  %.1f ms\n",
                reporter.milliseconds("BM_PlanScanFirst/min_time:2.000/manual_time"));
    std::printf("  plan scan, the same, later (100 remembered):   %.1f ms\n",
                reporter.milliseconds("BM_PlanScanLater/min_time:2.000/manual_time"));
    std::printf("  peak memory of a cold scan:  %.1f MB resident (%.1f MB before it, +%.1f MB)\n", peak / 1024.0,
                before / 1024.0, (peak - before) / 1024.0);
    benchmark::Shutdown();
    g_home = nullptr;
    return 0;
}
