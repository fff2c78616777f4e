/*
 * Checks that readInParallel runs its callback for each index from 0 to count - 1, returns pairs
 * of index and value, and keeps the number of simultaneous calls within the width.
 */
#include "discovery/ParallelReads.h"

#include <QThread>
#include <gtest/gtest.h>
#include <set>

using namespace pellix;

namespace {

struct WidthCase {
    qsizetype count;
    int width;
    // The smaller of count and width: 5 items at width 8 can reach 5 at most.
    int expectedPeak;
};

class ParallelReads : public ::testing::TestWithParam<WidthCase> {};

TEST_P(ParallelReads, ReadsEveryItemOnceWithNoMoreThanTheWidthAtATime) {
    const auto [count, width, expectedPeak] = GetParam();
    QThreadPool pool;
    pool.setMaxThreadCount(8);
    std::atomic<int> running{0};
    std::atomic<int> peak{0};
    const auto results = readInParallel<qsizetype>(pool, count, width, [&](qsizetype index) {
        const int now = ++running;
        int seen = peak.load();
        // A failed exchange loads the current peak into seen, so the loop ends once this count is
        // stored or another thread has stored one at least as high.
        while (now > seen && !peak.compare_exchange_weak(seen, now)) {
        }
        QThread::msleep(2); // keep the reads overlapping
        --running;
        return index * 10;
    });
    ASSERT_EQ(results.size(), count);
    std::set<qsizetype> indices;
    for (const auto& [index, value] : results) {
        EXPECT_EQ(value, index * 10);
        indices.insert(index);
    }
    EXPECT_EQ(static_cast<qsizetype>(indices.size()), count);
    EXPECT_LE(peak.load(), expectedPeak);
    if (count > 0) {
        EXPECT_GE(peak.load(), 1);
    }
}

INSTANTIATE_TEST_SUITE_P(Widths, ParallelReads,
                         ::testing::Values(WidthCase{20, 2, 2}, WidthCase{5, 8, 5}, WidthCase{40, 8, 8},
                                           WidthCase{0, 4, 0}, WidthCase{3, 1, 1}));

TEST(ParallelReadsOrder, StartsReadsInListOrder) {
    QThreadPool pool;
    QMutex mutex;
    QList<qsizetype> started;
    // At width 1 a read starts only after the one before it has ended, so the order of the appends
    // is the order of the starts.
    readInParallel<int>(pool, 12, 1, [&](qsizetype index) {
        QMutexLocker lock(&mutex);
        started.append(index);
        return 0;
    });
    QList<qsizetype> expected;
    for (qsizetype i = 0; i < 12; ++i) {
        expected.append(i);
    }
    EXPECT_EQ(started, expected);
}

} // namespace
