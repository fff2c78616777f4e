#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QThread>
#include <QTimer>
#include <chrono>
#include <functional>

namespace pellix::test {

// Runs the main thread's event loop until `done` holds or `timeout` has passed; returns `done()`.
inline bool spinUntil(const std::function<bool()>& done,
                      std::chrono::milliseconds timeout = std::chrono::milliseconds(5000)) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() >= timeout.count()) {
            return done();
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::usleep(200);
    }
    return true;
}

// Runs the event loop for `duration`, for checks that something does not happen.
inline void spinFor(std::chrono::milliseconds duration) {
    spinUntil([] { return false; }, duration);
}

// Runs one scan of a discovery service and waits for its completion; false when it did not end within 10 s,
// a guard against a scan that never ends.
template <typename Discovery>
bool scanAndWait(Discovery& discovery) {
    QEventLoop loop;
    bool finished = false;
    discovery.scan([&] {
        finished = true;
        loop.quit();
    });
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    if (!finished) {
        loop.exec();
    }
    return finished;
}

} // namespace pellix::test
