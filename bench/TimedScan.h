#pragma once

#include <QElapsedTimer>
#include <QEventLoop>

namespace pellix::bench {

// Milliseconds from scan() to its completion, publication included (for plans: the first publication, the
// project search and the second publication). Runs the event loop meanwhile.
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

} // namespace pellix::bench
