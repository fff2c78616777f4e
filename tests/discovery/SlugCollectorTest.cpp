/*
 * Checks that a collector fed a text in runs gathers the same slug values however the text is
 * split. valuesOf reads the whole text and serves as the yardstick, while collected hands the same
 * bytes to a fresh collector run by run. Fixed texts are cut once at each offset and then into
 * single bytes, random ones at random offsets. Results are compared as sets, so order and repeats
 * don't count.
 */
#include "discovery/SlugCollector.h"

#include <QByteArray>
#include <gtest/gtest.h>
#include <random>
#include <set>
#include <vector>

using namespace pellix;

namespace {

// The values behind every `"slug":"` of the whole text, found the plain way: each occurrence, then up to the
// next quote, values longer than a file name's left out.
std::set<QByteArray> valuesOf(const QByteArray& text) {
    const QByteArray member(SlugCollector::kMember.data(), qsizetype(SlugCollector::kMember.size()));
    std::set<QByteArray> values;
    // The search resumes one byte on, not after the value, since the quote that ends one member
    // can open the next: "slug":"slug":"fox" has members at 0 and 7, which give slug and fox.
    for (qsizetype at = text.indexOf(member); at >= 0; at = text.indexOf(member, at + 1)) {
        const qsizetype start = at + member.size();
        const qsizetype quote = text.indexOf('"', start);
        if (quote >= 0 && quote - start <= qsizetype(SlugCollector::kLongestValue)) {
            values.insert(text.sliced(start, quote - start));
        }
    }
    return values;
}

// The cuts are offsets in ascending order; a smaller one after a larger would make the unsigned
// length wrap. An offset of 0, or one at the end of the text, gives an empty run.
std::set<QByteArray> collected(const QByteArray& text, const std::vector<qsizetype>& cuts) {
    SlugCollector collector;
    qsizetype from = 0;
    for (qsizetype cut : cuts) {
        collector.add(text.constData() + from, std::size_t(cut - from));
        from = cut;
    }
    collector.add(text.constData() + from, std::size_t(text.size() - from));
    const std::vector<QByteArray> values = collector.values();
    return {values.begin(), values.end()};
}

QByteArray slugLine(const QByteArray& stem) {
    return R"({"type":"system","slug":")" + stem + "\"}\n";
}

} // namespace

TEST(SlugCollector, FindsEveryValueWhereverTheRunsAreCut) {
    const QByteArray longValue = QByteArray(qsizetype(SlugCollector::kLongestValue), 'v');
    const std::vector<std::pair<const char*, QByteArray>> cases{
        {"one member", slugLine("fox")},
        {"member name repeated", R"("slug":"slug":"fox")"},
        {"empty value", R"("slug":"")"},
        {"no closing quote", R"("slug":"open)"},
        {"blank after the colon", R"("slug": "owl")"},
        {"longest value kept, one more dropped", "\"slug\":\"" + longValue + "\"\"slug\":\"x" + longValue + "\""},
        {"values of several plans", slugLine("a") + slugLine("b") + slugLine("a") + slugLine("c")},
    };
    for (const auto& [name, text] : cases) {
        SCOPED_TRACE(name);
        const std::set<QByteArray> expected = valuesOf(text);
        EXPECT_EQ(collected(text, {}), expected);
        // Cut once at every place, and into single bytes.
        for (qsizetype cut = 0; cut <= text.size(); ++cut) {
            ASSERT_EQ(collected(text, {cut}), expected) << "cut at " << cut;
        }
        std::vector<qsizetype> everyByte(std::size_t(text.size()));
        for (qsizetype at = 0; at < text.size(); ++at) {
            // Starting at 0 makes the first run empty; the run after the last offset carries the
            // final byte.
            everyByte[std::size_t(at)] = at;
        }
        EXPECT_EQ(collected(text, everyByte), expected);
    }
    // Written-out values keep the test from resting on valuesOf alone.
    EXPECT_EQ(collected(R"("slug":"slug":"fox")", {}), (std::set<QByteArray>{"slug", "fox"}));
    EXPECT_EQ(collected(R"("slug":"open)", {}), std::set<QByteArray>{});
}

TEST(SlugCollector, RandomTextsAndRunsGiveWhatTheWholeTextGives) {
    std::mt19937 random(99);
    // Gives 0 to n - 1, so n must not be 0.
    auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random); };
    const std::vector<QByteArray> pieces{
        R"("slug":")", "\"", "fox", "fox-den", ":", "slug", "\n", QByteArray(700, 'w'), QByteArray(40, ' ')};
    for (int round = 0; round < 300; ++round) {
        QByteArray text;
        for (std::size_t n = pick(60); n > 0; --n) {
            text += pieces[pick(pieces.size())];
        }
        std::vector<qsizetype> cuts;
        // Even rounds step 1 to 9 bytes, odd ones 1 to 2000, enough to take a whole 700-byte piece
        // in one run.
        for (qsizetype at = 0; at < text.size(); at += qsizetype(1 + pick(round % 2 == 0 ? 9 : 2000))) {
            cuts.push_back(at);
        }
        ASSERT_EQ(collected(text, cuts), valuesOf(text)) << "round " << round;
    }
}
