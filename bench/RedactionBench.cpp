// Redaction throughput over a generated 100 MB transcript with the twenty built-in rules, on one thread:
// the production path (rules compiled once per upload, literal prefilter) against the naive path (every rule
// compiled and run over every line), with a check that both give byte-identical output.

#include <QByteArray>
#include <QList>
#include <QString>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstring>
#include <random>

#include "discovery/RedactionService.h"
#include "settings/ConfigService.h"

using namespace pellix;

namespace {

constexpr qsizetype kTargetBytes = 100 * 1000 * 1000;

class TranscriptGenerator {
public:
    QByteArray generate(qsizetype targetBytes) {
        QByteArray out;
        out.reserve(targetBytes + 100000);
        int turn = 0;
        while (out.size() < targetBytes) {
            switch (turn++ % 3) {
            case 0:
                out += userLine();
                break;
            case 1:
                out += assistantLine();
                break;
            default:
                out += toolResultLine();
                break;
            }
            out += '\n';
        }
        return out;
    }

private:
    std::mt19937 m_random{20240601};

    int uniform(int below) { return int(m_random() % unsigned(below)); }
    bool chance(int percent) { return uniform(100) < percent; }

    QByteArray alnum(int length, const char* alphabet = nullptr) {
        static const char kDefault[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
        const char* set = alphabet ? alphabet : kDefault;
        const int size = int(std::strlen(set));
        QByteArray s;
        s.reserve(length);
        for (int i = 0; i < length; ++i) {
            s += set[uniform(size)];
        }
        return s;
    }

    // A made-up credential in the format of one of the built-in rules.
    QByteArray token() {
        static const char kHex[] = "0123456789abcdef";
        static const char kUpper[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
        switch (uniform(20)) {
        case 0:
            return "sk-ant-api03-" + alnum(80);
        case 1:
            return "sk-" + alnum(48);
        case 2:
            return "AKIA" + alnum(16, kUpper);
        case 3:
            return "ghp_" + alnum(36);
        case 4:
            return "glpat-" + alnum(20);
        case 5:
            return "xoxb-" + alnum(12, "0123456789") + "-" + alnum(24);
        case 6:
            return "sk_live_" + alnum(24);
        case 7:
            return "AIza" + alnum(35);
        case 8:
            return "npm_" + alnum(36);
        case 9:
            return "pypi-" + alnum(60);
        case 10:
            return "hf_" + alnum(34);
        case 11:
            return "dop_v1_" + alnum(64, kHex);
        case 12:
            return "SG." + alnum(22) + "." + alnum(43);
        case 13:
            return "SK" + alnum(32, kHex);
        case 14:
            return "AGE-SECRET-KEY-1" + alnum(58, kUpper);
        case 15:
            return "hvs." + alnum(90);
        case 16:
            return "postgres://app:" + alnum(12) + "@db.internal:5432/app";
        case 17:
            return "Authorization: Bearer " + alnum(40);
        case 18:
            return "-----BEGIN OPENSSH PRIVATE KEY-----\\n" + alnum(70) + "\\n" + alnum(70) +
                   "\\n-----END OPENSSH PRIVATE KEY-----";
        default:
            return "password=" + alnum(14);
        }
    }

    QByteArray words(int count) {
        static const char* const kWords[] = {
            "the",   "build",  "fails", "when",   "we",      "run",    "tests", "on",      "linux",  "please",
            "check", "config", "file",  "output", "session", "server", "value", "returns", "error",  "function",
            "line",  "should", "use",   "key",    "token",   "secret", "path",  "project", "update", "request",
            "query", "cache",  "loop",  "thread", "result",  "—",      "naïve", "café",    "🙂",   "api"};
        QByteArray s;
        for (int i = 0; i < count; ++i) {
            if (i > 0) {
                s += ' ';
            }
            s += kWords[uniform(int(std::size(kWords)))];
            if (chance(1)) {
                s += ' ' + token();
            }
        }
        return s;
    }

    QByteArray code(int lines) {
        static const char* const kCode[] = {
            "    for (int i = 0; i < count; ++i) {\\n",
            "        total += values[i] * weight;\\n",
            "    }\\n",
            "def load(path):\\n    with open(path) as f:\\n        return json.load(f)\\n",
            "const url = `${base}/api/v1/items?page=${page}`;\\n",
            "    if err != nil {\\n        return fmt.Errorf(\\\"read %s: %w\\\", path, err)\\n    }\\n",
            "SELECT id, name FROM users WHERE created_at > NOW() - INTERVAL '7 days';\\n",
            "  \\\"dependencies\\\": {\\\"react\\\": \\\"^18.2.0\\\", \\\"typescript\\\": \\\"5.4.5\\\"},\\n",
            "2024-06-01T10:22:33Z INFO  request completed status=200 duration_ms=12\\n",
            "    let password_hint = config.get(\\\"hint\\\").unwrap_or_default();\\n",
        };
        QByteArray s;
        for (int i = 0; i < lines; ++i) {
            s += kCode[uniform(int(std::size(kCode)))];
            if (chance(2)) {
                s += "export API_TOKEN=" + token() + "\\n";
            }
        }
        return s;
    }

    QByteArray envelope(const char* type, const QByteArray& message) {
        return QByteArray("{\"parentUuid\":\"") + alnum(8, "0123456789abcdef") +
               "-4d2c-9f1e-0c6b2a3f7e11\",\"isSidechain\":false,\"userType\":\"external\","
               "\"cwd\":\"/home/dev/work/project\",\"sessionId\":\"5b0e7c1a-2f44-4a8e-b0f3-9d6f0e1c2a77\","
               "\"version\":\"1.0.33\",\"type\":\"" +
               type + "\",\"message\":" + message + ",\"timestamp\":\"2024-06-01T10:22:33.123Z\"}";
    }

    QByteArray userLine() {
        return envelope("user", "{\"role\":\"user\",\"content\":\"" + words(10 + uniform(60)) + "\"}");
    }

    QByteArray assistantLine() {
        return envelope("assistant", "{\"role\":\"assistant\",\"model\":\"claude-sonnet\",\"content\":[{\"type\":"
                                     "\"text\",\"text\":\"" +
                                         words(20 + uniform(150)) + "\\n\\n```\\n" + code(2 + uniform(20)) +
                                         "```\"},{\"type\":\"tool_use\",\"name\":\"Bash\",\"input\":{\"command\":"
                                         "\"grep -rn config src/ | head -50\"}}]}");
    }

    QByteArray toolResultLine() {
        const int size = chance(10) ? 400 + uniform(1500) : 10 + uniform(120);
        return envelope("user", "{\"role\":\"user\",\"content\":[{\"type\":\"tool_result\",\"tool_use_id\":\"toolu_" +
                                    alnum(24) + "\",\"content\":\"" + code(size) + "\"}]}");
    }
};

struct Corpus {
    QByteArray bytes;
    QList<QByteArray> lines;
};

const Corpus& corpus() {
    static const Corpus c = [] {
        Corpus result;
        result.bytes = TranscriptGenerator().generate(kTargetBytes);
        result.lines = result.bytes.split('\n');
        if (!result.lines.isEmpty() && result.lines.last().isEmpty()) {
            result.lines.removeLast();
        }
        return result;
    }();
    return c;
}

QByteArray g_productionOutput;
QByteArray g_naiveOutput;
long long g_productionCount = 0;
long long g_naiveCount = 0;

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
    state.counters["MB/s"] =
        benchmark::Counter(double(data.bytes.size()) / 1e6, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["redactions"] = double(count);
}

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

BENCHMARK(BM_RedactProduction)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_RedactNaive)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    const Corpus& data = corpus();
    std::printf("corpus: %.1f MB in %lld lines\n", double(data.bytes.size()) / 1e6, (long long)data.lines.size());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (!g_productionOutput.isEmpty() && !g_naiveOutput.isEmpty()) {
        const bool identical = g_productionOutput == g_naiveOutput && g_productionCount == g_naiveCount;
        std::printf("outputs identical: %s (%lld redactions, %.1f MB out)\n", identical ? "yes" : "NO",
                    g_productionCount, double(g_productionOutput.size()) / 1e6);
        return identical ? 0 : 1;
    }
    return 0;
}
