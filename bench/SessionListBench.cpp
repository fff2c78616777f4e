// Shows the session list over a generated home of 2,000 sessions, offscreen: the first page laid out, one
// keystroke of search text re-filtering and laying out the page, and pages loaded up to 500 rows (all of
// them, one step at 450 rows and the slowest step, each with the new rows that then scroll into view), each
// beside the same run's page query alone. A missing figure or a missed target fails the run.
// Run: build/bench/session_list_bench

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLayout>
#include <QScrollBar>
#include <cstdio>
#include <functional>
#include <map>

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

    // Load more as the load-more row does, 50 at a time up to 500. Before each step the list is scrolled down
    // to just above that row, as the user has it when the row comes into view (the row itself stays out of view,
    // so only the bench asks for pages); that scroll is not timed. What the user then waits for is timed: the
    // step, and the rows it added coming into view as the list scrolls on by one screen.
    std::map<int, double> stepMs; // the mean time of the step that grows the page from `key` rows
    double growTotal = 0;
    KeyedRowList* rows = list->list();
    QScrollBar* bar = rows->verticalScrollBar();
    const auto scrollToLoadMore = [&] {
        for (int pass = 0; pass < 3; ++pass) { // rows made on the way change the range
            const int footerTop = rows->footer() ? rows->footer()->y() : rows->widget()->height();
            bar->setValue(std::max(0, footerTop - rows->viewport()->height() - 8));
            settle();
        }
    };
    for (int repeat = 0; repeat < kRepeats; ++repeat) {
        state.setSessionDisplayLimit(AppState::pageSize);
        settle();
        for (int limit = 2 * AppState::pageSize; limit <= 500; limit += AppState::pageSize) {
            scrollToLoadMore();
            QElapsedTimer timer;
            timer.start();
            state.setSessionDisplayLimit(limit);
            settle();
            bar->setValue(bar->value() + rows->viewport()->height());
            settle();
            const double ms = static_cast<double>(timer.nsecsElapsed()) / 1e6;
            stepMs[limit - AppState::pageSize] += ms / kRepeats;
            growTotal += ms / kRepeats;
        }
    }
    figures.set("load more to 500", growTotal);
    figures.set("load more step at 450", stepMs.at(450));
    double slowest = 0;
    for (const auto& [from, ms] : stepMs) {
        slowest = std::max(slowest, ms);
    }
    figures.set("load more step, slowest", slowest);
    std::printf("rows after load more: %lld, made: %d\n", static_cast<long long>(list->list()->rowIds().size()),
                list->list()->madeRowCount());
    const auto backToFirstPage = [&] { state.setSessionDisplayLimit(AppState::pageSize); };
    const auto growPages = [&] {
        for (int limit = 2 * AppState::pageSize; limit <= 500; limit += AppState::pageSize) {
            state.setSessionDisplayLimit(limit);
            (void)state.sessionPage();
        }
    };
    list.reset();
    settle();
    figures.set("page query (500)", meanMs(growPages, backToFirstPage));

    figures.show("Page query, first page", "page query (50)", "ms");
    figures.below("First page shown", "first page shown", "ms", 50);
    figures.show("Page query, one keystroke", "page query after a keystroke", "ms");
    figures.below("One keystroke shown", "keystroke shown", "ms", 16);
    figures.show("Page queries, 50 to 500", "page query (500)", "ms");
    figures.show("Load more to 500 rows", "load more to 500", "ms");
    figures.below("One load more step at 450 rows", "load more step at 450", "ms", 16);
    figures.below("Slowest load more step up to 500 rows", "load more step, slowest", "ms", 16);
    return figures.exitCode();
}
