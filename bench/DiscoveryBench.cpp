// Discovery hot paths on generated home folders of 500, 2,000 and 8,000 transcripts in folders of 40, and of
// 2,000 in folders of 4. A cold scan (no metadata cache) is set against a read of the very files it opens on
// as many threads as it reads with, both with the pages evicted from the page cache and with them cached; a
// warm scan includes loading the cache file; the memory of a cold scan is measured in a fresh process.
// Figures go into a summary beside their targets; a figure that is missing or a target that is missed fails
// the run. Run on fewer cores with: taskset -c 0,1 build/bench/discovery_bench
//
// Later scans (plans, skills and the whole rescan of one opening of the popover) run on the 2,000-transcript
// home with 200 plans and 50 skills. The later plan scan is set against the later session scan of a running
// program (no cache load), the two taken in turns on the same home and run.
//
// Options: --transcript-kb=N (size of each transcript, default 200), --quick (500 and 2,000 only).

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QThread>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <vector>

#include "Figures.h"
#include "GeneratedHome.h"
#include "TimedScan.h"
#include "discovery/CopilotSessionDiscovery.h"
#include "discovery/PlanDiscovery.h"
#include "discovery/SessionDiscovery.h"
#include "discovery/SessionMetaCache.h"
#include "discovery/SkillDiscovery.h"
#include "discovery/TranscriptQuickScan.h"
#include "settings/ConfigService.h"

using namespace pellix;

namespace {

const char kMemoryProbe[] = "--scan-memory-probe";

bench::GeneratedHome* g_home = nullptr;

using bench::timedScan;

void removeCacheFile() {
    QFile::remove(SessionMetaCache::diskCachePath());
}

// As many threads as a scan reads with.
int readThreads() {
    return std::min(8, std::max(1, QThread::idealThreadCount()));
}

double elapsedMs(const QElapsedTimer& timer) {
    return static_cast<double>(timer.nsecsElapsed()) / 1e6;
}

void readFiles(benchmark::State& state, bool evicted) {
    qint64 bytes = 0;
    for (auto _ : state) {
        if (evicted) {
            bench::evictFromPageCache(g_home->allFiles());
        } else {
            bench::readAllBytes(g_home->scanReads(), readThreads());
        }
        QElapsedTimer timer;
        timer.start();
        bytes += bench::readAllBytes(g_home->scanReads(), readThreads());
        state.SetIterationTime(elapsedMs(timer) / 1000.0);
    }
    state.SetBytesProcessed(bytes);
}

void coldScan(benchmark::State& state, bool evicted) {
    ConfigService config;
    qsizetype sessions = 0;
    for (auto _ : state) {
        removeCacheFile();
        if (evicted) {
            bench::evictFromPageCache(g_home->allFiles());
        } else {
            bench::readAllBytes(g_home->scanReads(), readThreads());
        }
        SessionDiscovery discovery(config); // starts with no cache
        state.SetIterationTime(timedScan(discovery) / 1000.0);
        sessions = discovery.sessions().size();
        discovery.waitForCacheWrites();
    }
    state.counters["sessions"] = static_cast<double>(sessions);
}

// A later scan of a running program, plus what loading the cache file costs, which the first scan of a
// program pays.
void warmScan(benchmark::State& state) {
    ConfigService config;
    removeCacheFile();
    {
        SessionDiscovery first(config);
        timedScan(first);
        first.waitForCacheWrites();
    }
    SessionDiscovery discovery(config); // loads the cache the first scan wrote
    timedScan(discovery);
    qsizetype sessions = 0;
    double loadTotal = 0;
    double scanTotal = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        const ScanCache loaded = SessionMetaCache::loadDiskCache();
        const double load = elapsedMs(timer);
        benchmark::DoNotOptimize(loaded.size());
        const double scan = timedScan(discovery);
        state.SetIterationTime((load + scan) / 1000.0);
        loadTotal += load;
        scanTotal += scan;
        sessions = discovery.sessions().size();
        discovery.waitForCacheWrites();
    }
    state.counters["sessions"] = static_cast<double>(sessions);
    state.counters["load_ms"] = loadTotal / static_cast<double>(state.iterations());
    state.counters["scan_ms"] = scanTotal / static_cast<double>(state.iterations());
}

// The first scan of a fresh program with a valid cache file: cache load, index files parsed once.
void firstWarmScan(benchmark::State& state) {
    ConfigService config;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        SessionDiscovery discovery(config);
        timedScan(discovery);
        state.SetIterationTime(elapsedMs(timer) / 1000.0);
        discovery.waitForCacheWrites();
    }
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

// CPU time of the whole process (every thread), in milliseconds.
double processCpuMs() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    const auto ms = [](const timeval& t) { return static_cast<double>(t.tv_sec) * 1e3 + t.tv_usec / 1e3; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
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
    double cpuTotal = 0;
    for (auto _ : state) {
        const double cpuBefore = processCpuMs();
        state.SetIterationTime(timedScan(discovery) / 1000.0);
        cpuTotal += processCpuMs() - cpuBefore;
        placed = plansWithProject(discovery);
    }
    state.counters["placed"] = static_cast<double>(placed);
    state.counters["cpu_ms"] = cpuTotal / static_cast<double>(state.iterations());
    state.SetBytesProcessed(state.iterations() * g_home->transcriptBytes());
}

constexpr int kSkills = 50;

// 50 global skills, each a SKILL.md with front matter and three further files, one in a sub-folder.
void prepareSkills() {
    static bool prepared = false;
    if (prepared) {
        return;
    }
    prepared = true;
    const QString root = g_home->home() + QStringLiteral("/.claude/skills");
    for (int i = 0; i < kSkills; ++i) {
        const QString folder = root + QStringLiteral("/bench-skill-%1").arg(i);
        QDir().mkpath(folder + QStringLiteral("/scripts"));
        const auto write = [&folder](const QString& name, const QByteArray& bytes) {
            QFile file(folder + QLatin1Char('/') + name);
            if (file.open(QIODevice::WriteOnly)) {
                file.write(bytes);
            }
        };
        write(QStringLiteral("SKILL.md"), "---\ndescription: Skill " + QByteArray::number(i) +
                                              "\nargument-hint: [path]\n---\n# Skill\n\n" + QByteArray(2000, 'x') +
                                              "\n");
        write(QStringLiteral("README.md"), QByteArray(1000, 'r'));
        write(QStringLiteral("reference.md"), QByteArray(4000, 'f'));
        write(QStringLiteral("scripts/run.sh"), "#!/bin/sh\necho run\n");
    }
}

// What one opening of the popover rescans when nothing has changed: sessions, then plans, then skills, as the
// program chains them, after the program's start has scanned sessions and plans once. Wall time, and the CPU
// time of all threads.
void BM_OpeningRescan(benchmark::State& state) {
    preparePlans();
    prepareSkills();
    ConfigService config;
    SessionDiscovery sessions(config);
    PlanDiscovery plans(sessions.transcriptSlugs());
    SkillDiscovery skills;
    timedScan(sessions);
    timedScan(plans);
    sessions.waitForCacheWrites();
    // CPU time of all threads, for the whole and for each scan.
    double cpu[4] = {0, 0, 0, 0};
    for (auto _ : state) {
        const double start = processCpuMs();
        double ms = timedScan(sessions);
        const double afterSessions = processCpuMs();
        ms += timedScan(plans);
        const double afterPlans = processCpuMs();
        ms += timedScan(skills);
        const double end = processCpuMs();
        cpu[0] += end - start;
        cpu[1] += afterSessions - start;
        cpu[2] += afterPlans - afterSessions;
        cpu[3] += end - afterPlans;
        state.SetIterationTime(ms / 1000.0);
        sessions.waitForCacheWrites();
    }
    const auto perIteration = [&state](double total) { return total / static_cast<double>(state.iterations()); };
    state.counters["cpu_ms"] = perIteration(cpu[0]);
    state.counters["sessions_cpu_ms"] = perIteration(cpu[1]);
    state.counters["plans_cpu_ms"] = perIteration(cpu[2]);
    state.counters["skills_cpu_ms"] = perIteration(cpu[3]);
    state.counters["plans_placed"] = static_cast<double>(plansWithProject(plans));
    state.counters["skills"] = static_cast<double>(skills.skills().size());
}

// Later scans of a running program with nothing changed, sessions and plans taken in turns so that both meet
// the same state of the machine; each figure is the median of its scans.
void BM_LaterScansInTurn(benchmark::State& state) {
    preparePlans();
    ConfigService config;
    SessionDiscovery sessions(config);
    PlanDiscovery plans(sessions.transcriptSlugs());
    timedScan(sessions);
    timedScan(plans);
    sessions.waitForCacheWrites();
    std::vector<double> sessionMs;
    std::vector<double> planMs;
    for (auto _ : state) {
        const double session = timedScan(sessions);
        sessions.waitForCacheWrites();
        const double plan = timedScan(plans);
        sessionMs.push_back(session);
        planMs.push_back(plan);
        state.SetIterationTime((session + plan) / 1000.0);
    }
    const auto median = [](std::vector<double> values) {
        std::sort(values.begin(), values.end());
        return values.empty() ? 0.0 : values[values.size() / 2];
    };
    state.counters["sessions_ms"] = median(sessionMs);
    state.counters["plans_ms"] = median(planMs);
}

// A skill rescan with nothing changed.
void BM_SkillRescan(benchmark::State& state) {
    prepareSkills();
    SkillDiscovery skills;
    timedScan(skills);
    double cpuTotal = 0;
    for (auto _ : state) {
        const double cpuBefore = processCpuMs();
        state.SetIterationTime(timedScan(skills) / 1000.0);
        cpuTotal += processCpuMs() - cpuBefore;
    }
    state.counters["cpu_ms"] = cpuTotal / static_cast<double>(state.iterations());
}

// Child mode: one cold scan of the home that HOME names, in a process that has done nothing else; prints the
// growth of the peak resident set in bytes.
int memoryProbe(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ConfigService config;
    removeCacheFile();
    auto discovery = std::make_unique<SessionDiscovery>(config);
    bench::resetPeakResident();
    const long long before = bench::residentBytes("VmRSS");
    timedScan(*discovery);
    discovery->waitForCacheWrites();
    const long long peak = bench::residentBytes("VmHWM");
    if (before < 0 || peak < 0) {
        return 1;
    }
    std::printf("%lld\n", peak - before);
    return 0;
}

std::optional<double> scanMemoryInFreshProcess() {
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(kMemoryProbe)});
    if (!child.waitForFinished(-1) || child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0) {
        return std::nullopt;
    }
    bool ok = false;
    const double bytes = child.readAllStandardOutput().trimmed().toDouble(&ok);
    return ok ? std::optional(bytes / 1e6) : std::nullopt;
}

struct Layout {
    std::string name;
    int transcripts;
    int perFolder;
    bool extras; // quick scan, Copilot and plan benchmarks
};

void registerLayout(const Layout& layout) {
    const std::string n = layout.name;
    benchmark::RegisterBenchmark((n + "/read_cached").c_str(), [](benchmark::State& s) { readFiles(s, false); })
        ->Unit(benchmark::kMillisecond)
        ->UseManualTime()
        ->Iterations(5);
    benchmark::RegisterBenchmark((n + "/cold_cached").c_str(), [](benchmark::State& s) { coldScan(s, false); })
        ->Unit(benchmark::kMillisecond)
        ->UseManualTime()
        ->Iterations(5);
    benchmark::RegisterBenchmark((n + "/read_evicted").c_str(), [](benchmark::State& s) { readFiles(s, true); })
        ->Unit(benchmark::kMillisecond)
        ->UseManualTime()
        ->Iterations(3);
    benchmark::RegisterBenchmark((n + "/cold_evicted").c_str(), [](benchmark::State& s) { coldScan(s, true); })
        ->Unit(benchmark::kMillisecond)
        ->UseManualTime()
        ->Iterations(3);
    benchmark::RegisterBenchmark((n + "/warm").c_str(), warmScan)
        ->Unit(benchmark::kMillisecond)
        ->UseManualTime()
        ->Iterations(20);
    benchmark::RegisterBenchmark((n + "/first_warm").c_str(), firstWarmScan)
        ->Unit(benchmark::kMillisecond)
        ->UseManualTime()
        ->Iterations(3);
    if (layout.extras) {
        benchmark::RegisterBenchmark((n + "/quick_scan").c_str(), BM_QuickScan)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(3);
        benchmark::RegisterBenchmark((n + "/copilot").c_str(), BM_CopilotDiscovery)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(10);
        benchmark::RegisterBenchmark((n + "/plans_first").c_str(), BM_PlanScanFirst)
            ->Unit(benchmark::kMillisecond)
            ->UseManualTime()
            ->Iterations(3);
        benchmark::RegisterBenchmark((n + "/plans_later").c_str(), BM_PlanScanLater)
            ->Unit(benchmark::kMillisecond)
            ->UseManualTime()
            ->Iterations(20);
        benchmark::RegisterBenchmark((n + "/later_in_turn").c_str(), BM_LaterScansInTurn)
            ->Unit(benchmark::kMillisecond)
            ->UseManualTime()
            ->Iterations(60);
        benchmark::RegisterBenchmark((n + "/skills_later").c_str(), BM_SkillRescan)
            ->Unit(benchmark::kMillisecond)
            ->UseManualTime()
            ->Iterations(20);
        benchmark::RegisterBenchmark((n + "/opening").c_str(), BM_OpeningRescan)
            ->Unit(benchmark::kMillisecond)
            ->UseManualTime()
            ->Iterations(20);
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], kMemoryProbe) == 0) {
        return memoryProbe(argc, argv);
    }
    qint64 transcriptKb = 200;
    bool quick = false;
    std::vector<char*> rest;
    for (int i = 0; i < argc; ++i) {
        if (std::strncmp(argv[i], "--transcript-kb=", 16) == 0) {
            transcriptKb = std::atoll(argv[i] + 16);
        } else if (std::strcmp(argv[i], "--quick") == 0) {
            quick = true;
        } else {
            rest.push_back(argv[i]);
        }
    }
    int restCount = static_cast<int>(rest.size());
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&restCount, rest.data());

    bench::Figures figures;
    bench::RecordingReporter reporter(figures);
    std::vector<Layout> layouts = {{"few-500", 500, 40, false},
                                   {"few-2000", 2000, 40, true},
                                   {"many-2000", 2000, 4, false},
                                   {"few-8000", 8000, 40, false}};
    if (quick) {
        layouts.pop_back();
    }
    std::printf("Reading on %d threads (%d cores available to this process), transcripts of %lld KB\n", readThreads(),
                QThread::idealThreadCount(), static_cast<long long>(transcriptKb));
    for (const Layout& layout : layouts) {
        bench::GeneratedHomeOptions options;
        options.projectFolders = layout.transcripts / layout.perFolder;
        options.transcriptsPerFolder = layout.perFolder;
        options.indexedFolders = options.projectFolders / 2;
        options.transcriptBytes = transcriptKb * 1024;
        options.copilotWorkspaces = layout.extras ? 10 : 0;
        QElapsedTimer generation;
        generation.start();
        bench::GeneratedHome home(options);
        g_home = &home;
        // The scans measure Claude Code's folders only; the Copilot reader has its own benchmark.
        QDir().mkpath(home.home() + QStringLiteral("/.qx"));
        QFile settings(home.home() + QStringLiteral("/.qx/config.toml"));
        if (settings.open(QIODevice::WriteOnly)) {
            settings.write("[providers]\ncopilot = false\n");
        }
        settings.close();
        bench::evictFromPageCache(home.allFiles()); // writes everything back once
        std::printf("\n%s: %lld transcripts (%.1f MB) in %d folders, %lld files for a cold scan to open (%.1f s)\n",
                    layout.name.c_str(), static_cast<long long>(home.transcripts().size()),
                    home.transcriptBytes() / 1e6, options.projectFolders,
                    static_cast<long long>(home.scanReads().size()), generation.elapsed() / 1000.0);
        std::fflush(stdout);
        registerLayout(layout);
        benchmark::RunSpecifiedBenchmarks(&reporter);
        benchmark::ClearRegisteredBenchmarks();
        if (layout.name == "few-8000" || (quick && layout.name == "few-2000")) {
            if (const auto megabytes = scanMemoryInFreshProcess()) {
                figures.set("memory", *megabytes);
            }
        }
        figures.set(layout.name + "/cold_cached_per_transcript",
                    figures.get(layout.name + "/cold_cached").value_or(0) / layout.transcripts);
        figures.set(layout.name + "/cold_evicted_per_transcript",
                    figures.get(layout.name + "/cold_evicted").value_or(0) / layout.transcripts);
        g_home = nullptr;
    }

    const std::string large = quick ? "few-2000" : "few-8000";
    std::printf("\nSummary (%d cores, %d reading threads; times in ms)\n", QThread::idealThreadCount(), readThreads());
    for (const Layout& layout : layouts) {
        const std::string& n = layout.name;
        figures.ratioAtMost(n + ": cold scan / read, pages evicted", n + "/cold_evicted", n + "/read_evicted", 1.3);
        figures.ratioAtMost(n + ": cold scan / read, pages cached", n + "/cold_cached", n + "/read_cached", 1.3);
    }
    figures.ratioAtMost("linearity: per transcript, " + large + " / few-500, cached",
                        large + "/cold_cached_per_transcript", "few-500/cold_cached_per_transcript", 1.1);
    figures.ratioAtMost("linearity: per transcript, " + large + " / few-500, evicted",
                        large + "/cold_evicted_per_transcript", "few-500/cold_evicted_per_transcript", 1.1);
    figures.ratioAtMost("folders of 4 / folders of 40 (2,000), cold, evicted", "many-2000/cold_evicted",
                        "few-2000/cold_evicted", 1.2);
    figures.ratioAtMost("folders of 4 / folders of 40 (2,000), cold, cached", "many-2000/cold_cached",
                        "few-2000/cold_cached", 1.2);
    figures.below("warm scan at " + large.substr(4) + ", cache load included", large + "/warm", "ms", 20);
    figures.show("first scan of a fresh program with a valid cache, " + large.substr(4), large + "/first_warm", "ms");
    figures.show("peak memory growth of a cold scan, fresh process, " + large.substr(4), "memory", "MB");
    figures.show("quick scan of every transcript, one thread (few-2000)", "few-2000/quick_scan", "ms");
    figures.show("plan scan, 200 plans, first (few-2000)", "few-2000/plans_first", "ms");
    figures.below("plan scan, later, nothing changed (few-2000)", "few-2000/plans_later", "ms", 20);
    figures.show("plan scan, later, CPU of all threads (few-2000)", "few-2000/plans_later.cpu_ms", "ms");
    figures.show("session scan, later, of a running program (few-2000)", "few-2000/warm.scan_ms", "ms");
    figures.show("  in turn with plan scans, median", "few-2000/later_in_turn.sessions_ms", "ms");
    figures.show("plan scan, later, in turn with session scans, median", "few-2000/later_in_turn.plans_ms", "ms");
    figures.ratioAtMost("plan scan, later / session scan, later, in turn (few-2000)", "few-2000/later_in_turn.plans_ms",
                        "few-2000/later_in_turn.sessions_ms", 1.1);
    figures.show("skill scan, later, 50 skills, nothing changed (few-2000)", "few-2000/skills_later", "ms");
    figures.show("skill scan, later, CPU of all threads (few-2000)", "few-2000/skills_later.cpu_ms", "ms");
    figures.show("rescan of one opening (sessions, plans, skills), nothing changed (few-2000)", "few-2000/opening",
                 "ms");
    figures.below("rescan of one opening, CPU of all threads (few-2000)", "few-2000/opening.cpu_ms", "ms", 30);
    figures.show("  of it the session scan", "few-2000/opening.sessions_cpu_ms", "ms");
    figures.show("  of it the plan scan", "few-2000/opening.plans_cpu_ms", "ms");
    figures.show("  of it the skill scan", "few-2000/opening.skills_cpu_ms", "ms");
    benchmark::Shutdown();
    return figures.exitCode();
}
