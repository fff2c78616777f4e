// The application on a generated home of 2,000 Claude Code sessions: the time from the program's start to its
// tray icon shown and the resident memory once load() has finished (both in a fresh process of their own), and
// one filtered, sorted page of the session list over 10,000 items; each beside the same run's scan of that home.

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QSystemTrayIcon>
#include <QTimer>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstring>
#include <memory>

#include "Figures.h"
#include "GeneratedHome.h"
#include "TimedScan.h"
#include "app/AppDelegate.h"
#include "discovery/SessionDiscovery.h"
#include "discovery/SessionMetaCache.h"
#include "settings/ConfigService.h"

using namespace pellix;

namespace {

constexpr char kStartupProbe[] = "--startup-probe";
constexpr int kPageItems = 10000;

void nameApplication() {
    QCoreApplication::setOrganizationName(QStringLiteral("CorvanePellix"));
    QCoreApplication::setApplicationName(QStringLiteral("CorvanePellix"));
}

// Runs the event loop until `done` holds; false after `timeoutMs`.
template <typename Done>
bool waitUntil(Done done, int timeoutMs) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMs) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// Child mode: starts the application as main() does, over the home that HOME names, and prints the
// milliseconds from entry to the tray icon shown, then the resident set (bytes) once load() has finished.
int startupProbe(int argc, char** argv) {
    QElapsedTimer sinceStart;
    sinceStart.start();
    nameApplication();
    QApplication app(argc, argv);
    AppDelegate delegate;
    delegate.applicationDidFinishLaunching();
    if (!delegate.statusItem() || !delegate.statusItem()->isVisible()) {
        return 1;
    }
    const double startMs = static_cast<double>(sinceStart.nsecsElapsed()) / 1e6;
    if (!waitUntil([&] { return !delegate.appState()->isLoading(); }, 600000)) {
        return 1;
    }
    const double loadMs = static_cast<double>(sinceStart.nsecsElapsed()) / 1e6;
    std::printf("%f %f %lld\n", startMs, loadMs, bench::residentBytes("VmRSS"));
    return 0;
}

struct Startup {
    double startMs;
    double loadMs;
    double residentMb;
};

std::optional<Startup> startupInFreshProcess() {
    QProcess child;
    child.setProcessChannelMode(QProcess::SeparateChannels);
    child.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(kStartupProbe)});
    if (!child.waitForFinished(-1) || child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0) {
        return std::nullopt;
    }
    const QList<QByteArray> fields = child.readAllStandardOutput().trimmed().split(' ');
    if (fields.size() != 3) {
        return std::nullopt;
    }
    return Startup{fields[0].toDouble(), fields[1].toDouble(), fields[2].toDouble() / 1e6};
}

// Milliseconds of one session scan without the metadata cache, as the first start after an upgrade does it.
double coldScanMs() {
    QFile::remove(SessionMetaCache::diskCachePath());
    ConfigService config;
    SessionDiscovery discovery(config);
    const double ms = bench::timedScan(discovery);
    discovery.waitForCacheWrites();
    return ms;
}

// 10,000 sessions over 40 projects and three branches, every third one on the service (some of those older
// than the file on disk), with titles drawn from a few topics.
QList<SessionItem> manySessions() {
    static const char* const topics[] = {"deploy the staging cluster", "refactor the parser", "fix flaky tests",
                                         "Deploy notes for release",   "write the migration", "review pull request"};
    static const char* const branches[] = {"main", "dev", "feature/search"};
    QList<SessionItem> items;
    items.reserve(kPageItems);
    for (int i = 0; i < kPageItems; ++i) {
        SessionItem item;
        item.id = QStringLiteral("session-%1").arg(i, 5, 10, QLatin1Char('0'));
        LocalSession local;
        local.id = item.id;
        local.provider = kClaudeProvider;
        local.path = QStringLiteral("/home/u/.claude/projects/p%1/%2.jsonl").arg(i % 40).arg(item.id);
        local.project = QStringLiteral("project-%1").arg(i % 40);
        local.title = QStringLiteral("%1 #%2").arg(QLatin1String(topics[i % 6])).arg(i);
        local.turnCount = 3 + i % 50;
        local.fileSize = 4096 + i;
        local.modified = TimePoint(1.7e9 + i * 60.0);
        local.gitBranch = QString::fromLatin1(branches[i % 3]);
        item.local = local;
        if (i % 3 == 0) {
            RemoteSession remote;
            remote.nanoid = QStringLiteral("n%1").arg(i);
            remote.sessionID = item.id;
            remote.provider = kClaudeProvider;
            remote.title = *local.title;
            remote.privacy = QStringLiteral("private");
            remote.createdAt = QStringLiteral("2023-11-14 22:13:20");
            remote.updatedAt =
                i % 2 == 0 ? QStringLiteral("2030-01-01 00:00:00") : QStringLiteral("2023-11-14 22:13:20");
            item.remote = remote;
        }
        items.push_back(std::move(item));
    }
    return items;
}

AppState* g_state = nullptr;

void BM_SessionPage(benchmark::State& state) {
    g_state->setSearchText(QStringLiteral("deploy"));
    g_state->setSelectedBranch(QStringLiteral("main"));
    g_state->setSyncFilter(AppState::SyncFilter::unpushed);
    g_state->setSortOrder(AppState::SortOrder::name);
    int total = 0;
    qsizetype shown = 0;
    for (auto _ : state) {
        const AppState::SessionPage page = g_state->sessionPage();
        total = page.total;
        shown = page.items.size();
        benchmark::DoNotOptimize(page);
    }
    state.counters["matching"] = total;
    state.counters["shown"] = static_cast<double>(shown);
}

} // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], kStartupProbe) == 0) {
        return startupProbe(argc, argv);
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    nameApplication();
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);

    bench::Figures figures;
    bench::GeneratedHomeOptions options;
    options.projectFolders = 50;
    options.transcriptsPerFolder = 40;
    options.transcriptBytes = 32 * 1024;
    options.copilotSessions = 0;
    bench::GeneratedHome home(options);
    std::printf("Generated home: %lld sessions, %.1f MB of transcripts\n",
                static_cast<long long>(home.transcripts().size()), home.transcriptBytes() / 1e6);

    // The child inherits HOME and the other folders pointed into the generated home.
    if (const std::optional<Startup> startup = startupInFreshProcess()) {
        figures.set("start", startup->startMs);
        figures.set("load", startup->loadMs);
        figures.set("rss", startup->residentMb);
    }
    figures.set("scan", coldScanMs());

    AppState appState(false);
    appState.sessionDiscovery().setSessions(manySessions());
    g_state = &appState;
    benchmark::RegisterBenchmark("page", BM_SessionPage)->Unit(benchmark::kMillisecond);
    bench::RecordingReporter reporter(figures);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    std::printf("\nApplication on the generated home:\n");
    figures.show("one session scan of the home, no cache", "scan", "ms");
    figures.show("start to tray icon shown", "start", "ms");
    figures.show("start to the end of load() (scans of sessions and plans)", "load", "ms");
    figures.below("resident memory once load() has finished", "rss", "MB", 120);
    figures.below("one filtered, sorted page over 10,000 sessions", "page", "ms", 5);
    figures.show("sessions matching the page's filters", "page.matching", "");
    return figures.exitCode();
}
