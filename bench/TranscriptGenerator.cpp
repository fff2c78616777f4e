#include "TranscriptGenerator.h"

#include <QFile>
#include <stdexcept>

namespace pellix::bench {

namespace {

const char* const kAlnum = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
const char* const kUrlSafe = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
const char* const kUpperDigits = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
const char* const kHex = "0123456789abcdef";

const char* const kWords[] = {
    "the",      "function", "returns", "value",   "when",   "test",     "fails",    "build",  "cache",  "module",
    "import",   "config",   "server",  "request", "handle", "error",    "update",   "branch", "commit", "merge",
    "file",     "path",     "line",    "parser",  "token",  "session",  "upload",   "folder", "thread", "queue",
    "refactor", "rename",   "check",   "schema",  "index",  "database", "migrate",  "deploy", "review", "please",
    "could",    "you",      "make",    "this",    "faster", "without",  "breaking", "the",    "API",    "again",
};

const char* const kCode[] = {
    "def load_config(path):\n    with open(path) as f:\n        return toml.load(f)\n",
    "for (const auto& item : items) {\n    if (item.isStale()) {\n        queue.push(item);\n    }\n}\n",
    "export async function fetchUser(id: string) {\n  const res = await fetch(`/api/users/${id}`);\n  return "
    "res.json();\n}\n",
    "fn main() {\n    let args: Vec<String> = std::env::args().collect();\n    println!(\"{:?}\", args);\n}\n",
    "SELECT id, name FROM users WHERE created_at > NOW() - INTERVAL '7 days' ORDER BY id;\n",
    "if err != nil {\n\treturn fmt.Errorf(\"open %s: %w\", path, err)\n}\n",
};

// Appends `text` as the inside of a JSON string.
void appendEscaped(QByteArray& out, const QByteArray& text) {
    for (const char c : text) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            out += c;
        }
    }
}

} // namespace

TranscriptGenerator::TranscriptGenerator(std::uint64_t seed) : m_state(seed * 0x9E3779B97F4A7C15ull + 1) {}

std::uint64_t TranscriptGenerator::next() {
    // splitmix64: fast and good enough for made-up text.
    std::uint64_t z = (m_state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

QByteArray TranscriptGenerator::pick(const char* alphabet, int length) {
    const int size = int(qstrlen(alphabet));
    QByteArray out(length, Qt::Uninitialized);
    for (int i = 0; i < length; ++i) {
        out[i] = alphabet[below(size)];
    }
    return out;
}

QByteArray TranscriptGenerator::token(int format) {
    switch (format) {
    case 0:
        return "sk-ant-api03-" + pick(kUrlSafe, 80);
    case 1:
        return "sk-" + pick(kAlnum, 48);
    case 2:
        return "AKIA" + pick(kUpperDigits, 16);
    case 3:
        return "ghp_" + pick(kAlnum, 36);
    case 4:
        return "glpat-" + pick(kUrlSafe, 20);
    case 5:
        return "xoxb-" + pick("0123456789", 12) + "-" + pick(kAlnum, 24);
    case 6:
        return "sk_live_" + pick(kAlnum, 24);
    case 7:
        return "AIza" + pick(kUrlSafe, 35);
    case 8:
        return "npm_" + pick(kAlnum, 36);
    case 9:
        return "pypi-" + pick(kUrlSafe, 60);
    case 10:
        return "hf_" + pick(kAlnum, 34);
    case 11:
        return "dop_v1_" + pick(kHex, 64);
    case 12:
        return "SG." + pick(kUrlSafe, 22) + "." + pick(kUrlSafe, 43);
    case 13:
        return "SK" + pick(kHex, 32);
    case 14:
        return "AGE-SECRET-KEY-1" + pick(kUpperDigits, 58);
    case 15:
        return "hvs." + pick(kUrlSafe, 90);
    case 16:
        return "postgres://app:" + pick(kAlnum, 16) + "@db.internal:5432/main";
    case 17:
        return "Authorization: Bearer " + pick(kUrlSafe, 40);
    case 18:
        return "-----BEGIN RSA PRIVATE KEY-----\n" + pick(kAlnum, 64) + "\n" + pick(kAlnum, 64) +
               "\n-----END RSA PRIVATE KEY-----";
    default:
        return "password = \"" + pick(kAlnum, 14) + "\"";
    }
}

QByteArray TranscriptGenerator::words(int count) {
    QByteArray out;
    for (int i = 0; i < count; ++i) {
        if (i > 0) {
            out += (below(12) == 0 ? ". " : " ");
        }
        out += kWords[below(int(std::size(kWords)))];
    }
    return out;
}

QByteArray TranscriptGenerator::prose(bool withToken) {
    QByteArray text = words(20 + below(120));
    if (withToken) {
        text += " " + token(below(kFormatCount)) + " " + words(5 + below(20));
    }
    return text;
}

QByteArray TranscriptGenerator::code() {
    QByteArray text;
    const int pieces = 1 + below(12);
    for (int i = 0; i < pieces; ++i) {
        text += kCode[below(int(std::size(kCode)))];
    }
    return text;
}

QByteArray TranscriptGenerator::toolOutput(bool withToken) {
    QByteArray text;
    const int lines = 5 + below(60);
    for (int i = 0; i < lines; ++i) {
        text += "src/" + words(1) + "/" + words(1) + ".cpp:" + QByteArray::number(below(900)) + ": " +
                words(4 + below(8)) + "\n";
        if (withToken && i == lines / 2) {
            text += "env: " + token(below(kFormatCount)) + "\n";
        }
    }
    return text;
}

QByteArray TranscriptGenerator::header(const char* type) {
    ++m_counter;
    return QByteArray("{\"parentUuid\":\"") + pick(kHex, 8) + "-" + pick(kHex, 4) +
           "\",\"isSidechain\":false,"
           "\"userType\":\"external\",\"cwd\":\"/home/dev/projects/app\",\"sessionId\":\"0f5e2c1a-7d3b-4e8f-9a6c-"
           "2b1d0e4f7a9c\",\"version\":\"1.0.80\",\"gitBranch\":\"main\",\"type\":\"" +
           type + "\",\"uuid\":\"" + pick(kHex, 8) + "-" + QByteArray::number(qulonglong(m_counter)) +
           "\",\"timestamp\":\"2025-08-01T10:" + QByteArray::number(10 + below(50)) + ":00.000Z\",";
}

QByteArray TranscriptGenerator::nextLine() {
    const bool withToken = below(12) == 0;
    QByteArray line;
    switch (below(4)) {
    case 0: {
        line = header("user") + "\"message\":{\"role\":\"user\",\"content\":\"";
        appendEscaped(line, prose(withToken));
        line += "\"}}";
        break;
    }
    case 1: {
        line = header("assistant") + "\"message\":{\"id\":\"msg_" + pick(kAlnum, 24) +
               "\",\"type\":\"message\",\"role\":\"assistant\",\"model\":\"claude-sonnet-4\",\"content\":[{\"type\":"
               "\"text\",\"text\":\"";
        appendEscaped(line, prose(withToken));
        line += "\"}],\"usage\":{\"input_tokens\":" + QByteArray::number(below(90000)) +
                ",\"output_tokens\":" + QByteArray::number(below(4000)) + "}}}";
        break;
    }
    case 2: {
        line = header("assistant") +
               "\"message\":{\"role\":\"assistant\",\"content\":[{\"type\":\"tool_use\","
               "\"id\":\"toolu_" +
               pick(kAlnum, 24) + "\",\"name\":\"Write\",\"input\":{\"file_path\":\"/home/dev/projects/app/src/" +
               words(1) + ".py\",\"content\":\"";
        QByteArray body = code();
        if (withToken) {
            body += "API_KEY = \"" + token(below(kFormatCount)) + "\"\n";
        }
        appendEscaped(line, body);
        line += "\"}}]}}";
        break;
    }
    default: {
        line = header("user") + "\"message\":{\"role\":\"user\",\"content\":[{\"tool_use_id\":\"toolu_" +
               pick(kAlnum, 24) + "\",\"type\":\"tool_result\",\"content\":\"";
        appendEscaped(line, toolOutput(withToken));
        line += "\",\"is_error\":false}]}}";
        break;
    }
    }
    line += '\n';
    return line;
}

QByteArray TranscriptGenerator::generate(qint64 bytes) {
    QByteArray out;
    out.reserve(bytes + 0x10000);
    while (out.size() < bytes) {
        out += nextLine();
    }
    return out;
}

void TranscriptGenerator::writeFile(const QString& path, qint64 bytes) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        throw std::runtime_error("cannot create " + path.toStdString());
    }
    QByteArray buffer;
    qint64 written = 0;
    while (written < bytes) {
        buffer += nextLine();
        if (buffer.size() >= 0x100000 || written + buffer.size() >= bytes) {
            if (file.write(buffer) != buffer.size()) {
                throw std::runtime_error("cannot write " + path.toStdString());
            }
            written += buffer.size();
            buffer.clear();
        }
    }
}

} // namespace pellix::bench
