/*
 * Starts pushes on threads of their own and gathers the outcomes on the calling thread, which
 * blocks until the started ones have ended. Workers share only the `finished` queue, guarded by
 * the mutex; the counters and the result belong to the caller.
 */
#include "sync/PushGroup.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace pellix {

std::vector<PushOutcome> runPushGroup(std::vector<std::function<PushOutcome()>> pushes, int limit,
                                      std::stop_token stop) {
    std::mutex mutex;
    std::condition_variable finishedChanged;
    std::deque<PushOutcome> finished;
    std::vector<std::thread> threads;
    std::vector<PushOutcome> outcomes;
    size_t next = 0;
    int running = 0;

    for (;;) {
        while (running < limit && next < pushes.size() && !stop.stop_requested()) {
            // Capturing the locals by reference relies on the joins below, which come before the
            // return.
            threads.emplace_back([&, push = std::move(pushes[next])] {
                PushOutcome outcome = push();
                std::lock_guard lock(mutex);
                finished.push_back(std::move(outcome));
                finishedChanged.notify_all();
            });
            ++next;
            ++running;
        }
        // Nothing is in flight and nothing more may start; a limit of 0 also ends here, with no
        // outcomes.
        if (running == 0) {
            break;
        }
        std::unique_lock lock(mutex);
        finishedChanged.wait(lock, [&] { return !finished.empty(); });
        while (!finished.empty()) {
            outcomes.push_back(std::move(finished.front()));
            finished.pop_front();
            --running;
        }
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    return outcomes;
}

} // namespace pellix
