#pragma once

#include <QFile>
#include <QString>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fcntl.h>
#include <functional>
#include <future>
#include <memory>
#include <thread>
#include <unistd.h>

namespace pellix::test {

// Runs `work` on a thread of its own and waits for it at most `limit`; true when it ended in time (an exception
// it threw is thrown here). A call that blocks for good must fail its test, not hang the whole program: when the
// limit passes, `unblock` is called (opening a FIFO's write end frees a reader stuck in open(), say) and the work
// gets a while longer, and false is returned once it ends. Work that does not end even then stops the program
// with a message, since the thread cannot be stopped any other way.
inline bool endsWithin(std::chrono::milliseconds limit, const std::function<void()>& work,
                       const std::function<void()>& unblock = {}) {
    auto ended = std::make_shared<std::promise<void>>();
    std::future<void> done = ended->get_future();
    std::thread worker([&work, ended] {
        try {
            work();
            ended->set_value();
        } catch (...) {
            ended->set_exception(std::current_exception());
        }
    });
    bool inTime = done.wait_for(limit) == std::future_status::ready;
    if (!inTime) {
        if (unblock) {
            unblock();
        }
        if (done.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
            std::fprintf(stderr, "Work under a deadline never ended, not even when unblocked; stopping.\n");
            std::fflush(stderr);
            std::_Exit(EXIT_FAILURE);
        }
    }
    worker.join();
    done.get();
    return inTime;
}

// An `unblock` for endsWithin: opens and closes the write end of the FIFO at `path`, so a reader waiting in
// open() goes on and then reads its end.
inline std::function<void()> freeingFifoReader(const QString& path) {
    return [native = QFile::encodeName(path)] {
        const int fd = ::open(native.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) {
            ::close(fd);
        }
    };
}

} // namespace pellix::test
