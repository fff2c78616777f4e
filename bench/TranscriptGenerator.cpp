#include "TranscriptGenerator.h"

#include <QFile>
#include <cstring>
#include <iterator>
#include <stdexcept>

namespace pellix::bench {

QByteArray TranscriptGenerator::nextLine() {
    QByteArray line;
    switch (m_turn++ % 3) {
    case 0:
        line = userLine();
        break;
    case 1:
        line = assistantLine();
        break;
    default:
        line = toolResultLine();
        break;
    }
    line += '\n';
    return line;
}

QByteArray TranscriptGenerator::generate(qsizetype targetBytes) {
    QByteArray out;
    out.reserve(targetBytes + 100000);
    while (out.size() < targetBytes) {
        out += nextLine();
    }
    return out;
}

void TranscriptGenerator::writeFile(const QString& path, qint64 targetBytes) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        throw std::runtime_error("cannot create " + path.toStdString());
    }
    qint64 written = 0;
    QByteArray buffer;
    while (written < targetBytes) {
        buffer += nextLine();
        if (buffer.size() >= 0x100000 || written + buffer.size() >= targetBytes) {
            if (file.write(buffer) != buffer.size()) {
                throw std::runtime_error("cannot write " + path.toStdString());
            }
            written += buffer.size();
            buffer.clear();
        }
    }
}

QByteArray TranscriptGenerator::alnum(int length, const char* alphabet) {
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

QByteArray TranscriptGenerator::token() {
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

QByteArray TranscriptGenerator::words(int count) {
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

QByteArray TranscriptGenerator::code(int lines) {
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

QByteArray TranscriptGenerator::envelope(const char* type, const QByteArray& message) {
    return QByteArray("{\"parentUuid\":\"") + alnum(8, "0123456789abcdef") +
           "-4d2c-9f1e-0c6b2a3f7e11\",\"isSidechain\":false,\"userType\":\"external\","
           "\"cwd\":\"/home/dev/work/project\",\"sessionId\":\"5b0e7c1a-2f44-4a8e-b0f3-9d6f0e1c2a77\","
           "\"version\":\"1.0.33\",\"type\":\"" +
           type + "\",\"message\":" + message + ",\"timestamp\":\"2024-06-01T10:22:33.123Z\"}";
}

QByteArray TranscriptGenerator::userLine() {
    return envelope("user", "{\"role\":\"user\",\"content\":\"" + words(10 + uniform(60)) + "\"}");
}

QByteArray TranscriptGenerator::assistantLine() {
    return envelope("assistant", "{\"role\":\"assistant\",\"model\":\"claude-sonnet\",\"content\":[{\"type\":"
                                 "\"text\",\"text\":\"" +
                                     words(20 + uniform(150)) + "\\n\\n```\\n" + code(2 + uniform(20)) +
                                     "```\"},{\"type\":\"tool_use\",\"name\":\"Bash\",\"input\":{\"command\":"
                                     "\"grep -rn config src/ | head -50\"}}]}");
}

QByteArray TranscriptGenerator::toolResultLine() {
    const int size = chance(10) ? 400 + uniform(1500) : 10 + uniform(120);
    return envelope("user", "{\"role\":\"user\",\"content\":[{\"type\":\"tool_result\",\"tool_use_id\":\"toolu_" +
                                alnum(24) + "\",\"content\":\"" + code(size) + "\"}]}");
}

} // namespace pellix::bench
