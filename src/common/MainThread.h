#pragma once

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <utility>

namespace pellix {

// Queues `fn` to run on the thread of `context` (the main thread for every observable object).
// When `context` is destroyed before the call is delivered, the call is dropped.
template <typename Fn>
void invokeOn(QObject* context, Fn&& fn) {
    QMetaObject::invokeMethod(context, std::forward<Fn>(fn), Qt::QueuedConnection);
}

} // namespace pellix
