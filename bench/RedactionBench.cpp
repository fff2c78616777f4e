// Redaction throughput over a generated 100 MB transcript with the twenty built-in rules, on one thread:
// the production path (rules compiled once per upload, literal prefilter) against the naive path (every rule
// compiled and run over every line), with a check that both give byte-identical output.

#include <QByteArray>
#include <QList>
#include <QString>
#include <benchmark/benchmark.h>
#include <cstdio>

#include "TranscriptGenerator.h"
#include "discovery/RedactionService.h"
#include "settings/ConfigService.h"

using namespace pellix;

namespace {

constexpr qsizetype kTargetBytes = 100 * 1000 * 1000;

struct Corpus {
    QByteArray bytes;
    QList<QByteArray> lines;
};

// The corpus is built on the first call and shared by both benchmarks, so they redact the same
// lines.
const Corpus& corpus() {
    static const Corpus c = [] {
        Corpus result;
        result.bytes = bench::TranscriptGenerator().generate(kTargetBytes);
        result.lines = result.bytes.split('\n');
        // Splitting text that ends in a line break leaves an empty last piece: "a\nb\n" gives "a",
        // "b" and "". Dropping it keeps an additional empty line out of the output.
        if (!result.lines.isEmpty() && result.lines.last().isEmpty()) {
            result.lines.removeLast();
        }
        return result;
    }();
    return c;
}

// Output and count of each path's last iteration outlive the benchmarks here, so that main can
// compare them.
QByteArray g_productionOutput;
QByteArray g_naiveOutput;
long long g_productionCount = 0;
long long g_naiveCount = 0;

// Runs redact over each line and rebuilds the text with line breaks. Output and count restart in
// every iteration, so they describe one pass. Converting to QString and back is inside the timed
// loop for both paths.
template <typename Redact>
void redactCorpus(benchmark::State& state, Redact&& redact, QByteArray& output, long long& count) {
    const Corpus& data = corpus();
    for (auto _ : state) {
        output.clear();
        output.reserve(data.bytes.size());
        count = 0;
        for (const QByteArray& line : data.lines) {
            const RedactionResult result = redact(QString::fromUtf8(line));
            if (!result.ok()) {
                state.SkipWithError(result.error->message().toUtf8().constData());
                return;
            }
            count += result.count;
            output += result.result.toUtf8();
            output += '\n';
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * data.bytes.size());
    // The library multiplies this per-iteration amount by the iterations and divides by the time:
    // 100 MB at 2 seconds per iteration shows as 50 MB/s.
    state.counters["MB/s"] =
        benchmark::Counter(double(data.bytes.size()) / 1e6, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["redactions"] = double(count);
}

// The rules are compiled before the timed loop starts, so the measured time covers redaction
// alone.
void BM_RedactProduction(benchmark::State& state) {
    // One compiled rule list per upload, as the upload preparation uses it.
    RedactionService::Compiled compiled(ConfigService::defaultRules());
    redactCorpus(
        state, [&](const QString& line) { return compiled.redact(line); }, g_productionOutput, g_productionCount);
}

void BM_RedactNaive(benchmark::State& state) {
    const QList<RedactRule>& rules = ConfigService::defaultRules();
    redactCorpus(
        state,
        [&](const QString& line) {
            RedactionService::Compiled perLine(rules);
            perLine.setPrefilterEnabled(false);
            return perLine.redact(line);
        },
        g_naiveOutput, g_naiveCount);
}

} // namespace

// Fixed iteration counts keep the library from choosing its own number of passes over the large
// corpus.
BENCHMARK(BM_RedactProduction)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_RedactNaive)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    // Generating the corpus here keeps that work out of the first benchmark.
    const Corpus& data = corpus();
    std::printf("corpus: %.1f MB in %lld lines\n", double(data.bytes.size()) / 1e6, (long long)data.lines.size());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // When a filter selects just one of the benchmarks, the other output stays empty and there is
    // nothing to compare, so the program returns 0. A difference in text or count returns 1.
    if (!g_productionOutput.isEmpty() && !g_naiveOutput.isEmpty()) {
        const bool identical = g_productionOutput == g_naiveOutput && g_productionCount == g_naiveCount;
        std::printf("outputs identical: %s (%lld redactions, %.1f MB out)\n", identical ? "yes" : "NO",
                    g_productionCount, double(g_productionOutput.size()) / 1e6);
        return identical ? 0 : 1;
    }
    return 0;
}
