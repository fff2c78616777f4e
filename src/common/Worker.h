#pragma once

#include <QObject>
#include <QThreadPool>
#include <functional>
#include <type_traits>
#include <utility>

#include "common/MainThread.h"

namespace pellix {

// Runs blocking work (file scans, requests, compression) on the shared pool.
void runInBackground(std::function<void()> work);

// Runs `work` on the shared pool and hands its result to `done` on the main thread; the result is dropped
// when `context` (an object of the main thread, taken as a guard on the calling thread) is gone by then.
template <typename Work, typename Done>
void runInBackground(QObject* context, Work&& work, Done&& done) {
    QPointer<QObject> guard(context);
    runInBackground([guard, work = std::forward<Work>(work), done = std::forward<Done>(done)]() mutable {
        using Result = std::invoke_result_t<Work&>;
        if constexpr (std::is_void_v<Result>) {
            work();
            invokeOn(guard, [done = std::move(done)]() mutable { done(); });
        } else {
            Result result = work();
            invokeOn(guard,
                     [done = std::move(done), result = std::move(result)]() mutable { done(std::move(result)); });
        }
    });
}

} // namespace pellix
