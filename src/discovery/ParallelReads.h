#pragma once

#include <QList>
#include <QMutex>
#include <QSemaphore>
#include <QThread>
#include <QThreadPool>
#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <utility>

namespace pellix {

// How many transcript reads a scan keeps under way: one per core, up to where the disk stops gaining.
inline int parallelReadWidth() {
    return std::min(8, std::max(1, QThread::idealThreadCount()));
}

// Reads the items 0 to count - 1 with `read` on `pool`, at most `width` at a time, starting them in index
// order, each exactly once. Returns (index, result) pairs in the order the reads finished. Blocks the
// calling thread until every read is done, so it must never be called from a thread of `pool`.
template <typename Result>
QList<std::pair<qsizetype, Result>> readInParallel(QThreadPool& pool, qsizetype count, int width,
                                                   std::function<Result(qsizetype)> read) {
    struct Shared {
        std::atomic<qsizetype> next{0};
        QMutex mutex;
        QList<std::pair<qsizetype, Result>> results;
        QSemaphore finished;
    };
    const int workers = static_cast<int>(std::min<qsizetype>(std::max(width, 1), count));
    if (workers <= 0) {
        return {};
    }
    auto shared = std::make_shared<Shared>();
    shared->results.reserve(count);
    // Each worker takes the next unread index as soon as its previous read is done, which keeps exactly
    // `workers` reads going until the list runs out.
    for (int w = 0; w < workers; ++w) {
        pool.start([shared, count, read] {
            for (qsizetype index = shared->next++; index < count; index = shared->next++) {
                Result result = read(index);
                QMutexLocker lock(&shared->mutex);
                shared->results.append({index, std::move(result)});
            }
            shared->finished.release();
        });
    }
    shared->finished.acquire(workers);
    return std::move(shared->results);
}

// Runs `work` on `pool` while the calling thread goes on with something else; `take` waits for it and gives its
// result. The handle waits for the work when it goes, so the work never outlives what the caller lent it.
// `work` must not wait for other tasks of `pool`.
template <typename Result>
class ReadBeside {
public:
    ReadBeside(QThreadPool& pool, std::function<Result()> work) : m_shared(std::make_shared<Shared>()) {
        pool.start([shared = m_shared, work = std::move(work)] {
            shared->result = work();
            shared->done.release();
        });
    }
    ReadBeside(const ReadBeside&) = delete;
    ReadBeside& operator=(const ReadBeside&) = delete;
    ~ReadBeside() { wait(); }

    Result take() {
        wait();
        return std::move(m_shared->result);
    }

private:
    struct Shared {
        Result result{};
        QSemaphore done;
    };

    void wait() {
        if (!m_waited) {
            m_shared->done.acquire();
            m_waited = true;
        }
    }

    std::shared_ptr<Shared> m_shared;
    bool m_waited = false;
};

} // namespace pellix
