#pragma once

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <utility>

namespace pellix {

// Queues `fn` to run on the main thread while `context`, an object of the main thread, still exists. The guard
// is read on the main thread, where such objects are destroyed, so a late call is dropped instead of reaching
// a destroyed object, however the destruction and the queueing interleave.
template <typename Fn>
void invokeOn(QPointer<QObject> context, Fn&& fn) {
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr) {
        return;
    }
    QMetaObject::invokeMethod(
        app,
        [context = std::move(context), fn = std::forward<Fn>(fn)]() mutable {
            if (context) {
                fn();
            }
        },
        Qt::QueuedConnection);
}

} // namespace pellix
