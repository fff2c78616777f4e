// Titles from long first prompts of code: the tag strip over a prompt full of "std::vector<int>" whose opening
// tags are never closed, by itself and inside the quick scan of a transcript that starts with that prompt.

#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "discovery/TranscriptQuickScan.h"

using namespace pellix;

namespace {

// About `bytes` of C++ with a template argument on every line, and one tag pair near the end.
QString codePrompt(qsizetype bytes) {
    QString text = QStringLiteral("Why does this not build?\n");
    for (int line = 0; text.size() < bytes; ++line) {
        text += QStringLiteral("    std::vector<int> values%1 = compute<std::vector<int>>(input, %1);\n").arg(line);
    }
    text += QStringLiteral("<system-reminder>ignore</system-reminder>\n");
    return text;
}

void BM_TitleFromCodePrompt(benchmark::State& state) {
    const QString prompt = codePrompt(state.range(0));
    for (auto _ : state) {
        benchmark::DoNotOptimize(titleFromPrompt(prompt));
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BM_QuickScanOfCodePrompt(benchmark::State& state) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("code.jsonl"));
    const nlohmann::json line = {
        {"type", "user"}, {"message", {{"role", "user"}, {"content", codePrompt(state.range(0)).toStdString()}}}};
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(QByteArray::fromStdString(line.dump() + "\n")) < 0) {
        throw std::runtime_error("cannot write the transcript");
    }
    file.close();
    for (auto _ : state) {
        benchmark::DoNotOptimize(scanSessionFile(path));
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

} // namespace

BENCHMARK(BM_TitleFromCodePrompt)->Arg(500 * 1024)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QuickScanOfCodePrompt)->Arg(500 * 1024)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
