// Shows the session list over a generated home of 2,000 sessions, offscreen: the first page laid out, one
// keystroke of search text re-filtering and laying out the page, and pages loaded up to 500 rows, each
// beside the same run's page query alone. A missing figure or a missed target fails the run.
// Run: build/bench/session_list_bench

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLayout>
#include <cstdio>
#include <functional>

#include "Figures.h"
#include "GeneratedHome.h"
#include "discovery/SessionDiscovery.h"
#include "theme/Palette.h"
#include "viewmodel/AppState.h"
#include "views/kit/KeyedRowList.h"
#include "views/popover/SessionListView.h"

using namespace pellix;

namespace {

constexpr int kRepeats = 15;

// Everything queued for the widgets (layouts, deferred deletes) is handled, as before the next frame.
void settle() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

// The mean time of `work` in milliseconds; `reset` runs untimed before each repetition.
double meanMs(const std::function<void()>& work, const std::function<void()>& reset = {}) {
    double total = 0;
    for (int i = 0; i < kRepeats; ++i) {
        if (reset) {
            reset();
            settle();
        }
        QElapsedTimer timer;
        timer.start();
        work();
        total += static_cast<double>(timer.nsecsElapsed()) / 1e6;
    }
    return total / kRepeats;
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    bench::GeneratedHomeOptions options;
    options.projectFolders = 50;
    options.transcriptsPerFolder = 40;
    options.transcriptBytes = 4 * 1024;
    options.indexedFolders = 25;
    options.copilotWorkspaces = 0;
    options.copilotSessions = 0;
    bench::GeneratedHome home(options);
    QApplication app(argc, argv);

    AppState state(false);
    bool scanned = false;
    state.sessionDiscovery().scan([&] { scanned = true; });
    while (!scanned) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    const auto sessions = state.sessionDiscovery().sessions().size();
    std::printf("%lld sessions in the generated home\n", static_cast<long long>(sessions));

    bench::Figures figures;
    const Catppuccin::Palette theme = Catppuccin::frappe();

    figures.set("page query (50)", meanMs([&] { (void)state.sessionPage(); }));
    std::unique_ptr<SessionListView> list;
    figures.set("first page shown", meanMs(
                                        [&] {
                                            list = std::make_unique<SessionListView>(state, theme);
                                            list->resize(420, 330);
                                            list->show();
                                            list->layout()->activate();
                                            settle();
                                        },
                                        [&] { list.reset(); }));

    list.reset(); // the queries alone: nothing listens
    settle();
    const QStringList keystrokes = {QStringLiteral("s"), QStringLiteral("se"), QStringLiteral("ses"),
                                    QStringLiteral("s"), QStringLiteral("")};
    int next = 0;
    figures.set("page query after a keystroke", meanMs([&] {
                    state.setSearchText(keystrokes.at(next++ % keystrokes.size()));
                    (void)state.sessionPage();
                }));
    list = std::make_unique<SessionListView>(state, theme);
    list->resize(420, 330);
    list->show();
    settle();
    next = 0;
    figures.set("keystroke shown", meanMs([&] {
                    state.setSearchText(keystrokes.at(next++ % keystrokes.size()));
                    settle();
                }));
    state.setSearchText({});
    settle();

    // Load more as the load-more row does: 50 at a time up to 500.
    const auto growPages = [&](bool lay) {
        for (int limit = 2 * AppState::pageSize; limit <= 500; limit += AppState::pageSize) {
            state.setSessionDisplayLimit(limit);
            if (lay) {
                settle();
            } else {
                (void)state.sessionPage();
            }
        }
    };
    const auto backToFirstPage = [&] { state.setSessionDisplayLimit(AppState::pageSize); };
    // The load-more row sits below the visible part of the list, so only the bench asks for pages here.
    figures.set("load more to 500", meanMs([&] { growPages(true); }, backToFirstPage));
    std::printf("rows after load more: %lld\n", static_cast<long long>(list->list()->rowIds().size()));
    list.reset();
    settle();
    figures.set("page query (500)", meanMs([&] { growPages(false); }, backToFirstPage));

    figures.show("Page query, first page", "page query (50)", "ms");
    figures.below("First page shown", "first page shown", "ms", 50);
    figures.show("Page query, one keystroke", "page query after a keystroke", "ms");
    figures.below("One keystroke shown", "keystroke shown", "ms", 16);
    figures.show("Page queries, 50 to 500", "page query (500)", "ms");
    figures.show("Load more to 500 rows", "load more to 500", "ms");
    return figures.exitCode();
}
