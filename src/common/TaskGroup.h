#pragma once

#include <QObject>
#include <QPointer>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <type_traits>
#include <utility>

#include "common/MainThread.h"

namespace pellix {

// Background tasks that belong to one owner, which cancels them and waits for them before the services they
// use go away. Each task runs on a thread of its own: a task blocked on the network neither holds a thread of
// the shared pool (scans, previews) nor the application's exit.
class TaskGroup {
public:
    TaskGroup();
    // Cancels every task and waits for it.
    ~TaskGroup();
    TaskGroup(const TaskGroup&) = delete;
    TaskGroup& operator=(const TaskGroup&) = delete;

    // Runs `work` with the group's stop on a thread of its own; once the group is cancelled nothing starts.
    void start(std::function<void(std::stop_token)> work);

    // Runs `work` on a thread of its own and hands its result to `done` on the main thread; the result is
    // dropped when `context` (an object of the main thread) is gone by then or the group was cancelled.
    template <typename Work, typename Done>
    void start(QObject* context, Work work, Done done) {
        QPointer<QObject> guard(context);
        start([guard, work = std::move(work), done = std::move(done)](std::stop_token stop) mutable {
            using Result = std::invoke_result_t<Work&>;
            if constexpr (std::is_void_v<Result>) {
                work();
                deliver(guard, stop, [done = std::move(done)]() mutable { done(); });
            } else {
                deliver(guard, stop, [done = std::move(done), result = work()]() mutable { done(std::move(result)); });
            }
        });
    }

    // Asks every task to stop; stopToken() tells them. What blocks a task (a request, a wait) is the owner's
    // to end.
    void cancel();
    bool isCancelled() const;
    std::stop_token stopToken() const;

    // Waits until no task runs; false when `timeout` has passed first.
    bool waitFor(std::chrono::milliseconds timeout) const;
    void wait() const;

private:
    template <typename Fn>
    static void deliver(const QPointer<QObject>& guard, std::stop_token stop, Fn&& fn) {
        invokeOn(guard, [stop, fn = std::forward<Fn>(fn)]() mutable {
            if (!stop.stop_requested()) {
                fn();
            }
        });
    }

    // Shared with the threads, so the count outlives the group for as long as the last thread needs it.
    struct State {
        mutable std::mutex mutex;
        mutable std::condition_variable idle;
        int running = 0;
        std::stop_source stop;
    };
    std::shared_ptr<State> m_state;
};

} // namespace pellix
