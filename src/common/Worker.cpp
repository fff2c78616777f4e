/*
 * Hands work to Qt's global pool, where it may queue.
 */
#include "common/Worker.h"

#include <QRunnable>

namespace pellix {

void runInBackground(std::function<void()> work) {
    QThreadPool::globalInstance()->start(std::move(work));
}

} // namespace pellix
