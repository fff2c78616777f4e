/*
 * Fills a temporary home folder with synthetic chat sessions and offers helpers that read those
 * files or push them out of the page cache. The constructor saves and redirects the environment,
 * then runs one writer for project transcripts and one for Copilot sessions. Both draw ids and
 * text from a generator with a fixed seed, build the JSON by joining strings, and store it through
 * writeFile, which also sets the file times. Along the way they record the paths, which allFiles
 * later combines for callers. The JSON is never escaped, so the text put into it has to be free of
 * quotes and raw line breaks.
 */
#include "GeneratedHome.h"

#include <QDir>
#include <QFile>
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace pellix::bench {

namespace {

// All generated files carry this modification time, so the index's "fileMtime" matches.
constexpr time_t kModified = 1709294400; // 2024-03-01 12:00:00 UTC

// The words go into JSON strings as they are, so a new one must not contain a quote, a backslash
// or a control character. Changing the list also changes the generated content and its sizes.
const char* const kWords[] = {"the",    "build",   "fails",  "because", "module", "import",   "test",    "value",
                              "return", "const",   "struct", "error",   "should", "handle",   "config",  "path",
                              "queue",  "thread",  "render", "layout",  "parser", "token",    "stream",  "cache",
                              "index",  "session", "folder", "branch",  "commit", "refactor", "request", "reply"};

// A small, fast, deterministic generator.
class Random {
public:
    // This kind of shift generator never leaves a state of zero. The added 1 keeps seed 0 usable,
    // as its state then starts at 1.
    explicit Random(uint64_t seed) : m_state(seed * 0x9E3779B97F4A7C15ull + 1) {}
    uint64_t next() {
        m_state ^= m_state << 13;
        m_state ^= m_state >> 7;
        m_state ^= m_state << 17;
        return m_state;
    }
    // Gives 0 to n - 1. n must be positive: zero would divide by zero, and a negative value would
    // turn into a huge unsigned divisor.
    int below(int n) { return static_cast<int>(next() % static_cast<uint64_t>(n)); }

private:
    uint64_t m_state;
};

// Words and an occasional escaped line break, safe inside a JSON string.
QByteArray prose(Random& random, int bytes) {
    QByteArray text;
    text.reserve(bytes + 16);
    // Whole words are added until the size is reached, so the text can run over a little. For 40
    // bytes, the last word may start at 39 and, with eight letters and a two-character break, end
    // at 49, which still fits the 16 spare bytes.
    while (text.size() < bytes) {
        text += kWords[random.below(sizeof(kWords) / sizeof(kWords[0]))];
        text += random.below(12) == 0 ? "\\n" : " ";
    }
    return text;
}

QByteArray uuid(Random& random) {
    // The zero padding fixes the length at 24 characters (16 hex digits, "-4", 6 hex digits), even
    // when a draw is small.
    return QByteArray::number(static_cast<qulonglong>(random.next()), 16).rightJustified(16, '0') + "-4" +
           QByteArray::number(static_cast<qulonglong>(random.next() % 0xFFFFFF), 16).rightJustified(6, '0');
}

void writeFile(const QString& path, const QByteArray& content) {
    // Sections 0 to -2 are the path without its last part, so "/a/b/c.json" creates "/a/b".
    QDir().mkpath(path.section(QLatin1Char('/'), 0, -2));
    QFile file(path);
    // A short write counts as a failure too, so a benchmark never runs over a truncated file.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(content) != content.size()) {
        throw std::runtime_error("cannot write " + path.toStdString());
    }
    // Closing comes before setting the times, because buffered data written afterwards would move
    // the modification time away from kModified.
    file.close();
    struct timespec times[2] = {{kModified, 0}, {kModified, 0}};
    ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0);
}

// A Claude Code transcript in the assistant's compact JSON: a summary, then turns of user prompts,
// assistant text and tool use, tool results, and now and then an inline sidechain.
QByteArray transcript(Random& random, const QByteArray& sessionId, const QByteArray& cwd, const QByteArray& prompt,
                      qint64 targetBytes, int& messages) {
    const QByteArray envelope = R"("isSidechain":false,"userType":"external","cwd":")" + cwd + R"(","sessionId":")" +
                                sessionId + R"(","version":"2.1.29","gitBranch":"main",)";
    QByteArray out;
    out.reserve(targetBytes + 8192);
    out += R"({"type":"summary","summary":")" + prose(random, 40) + R"(","leafUuid":")" + uuid(random) + "\"}\n";
    QByteArray parent = "null";
    // Appends one record and makes its id the parent of the next, so the records form a single
    // chain that starts at null. The summary and the sidechain records are appended to out
    // directly and leave this chain alone.
    auto line = [&](const QByteArray& body) {
        const QByteArray id = uuid(random);
        out += R"({"parentUuid":)" + parent + "," + envelope + body + R"(,"uuid":")" + id +
               R"(","timestamp":"2024-03-01T12:00:00.000Z"})" + "\n";
        parent = "\"" + id + "\"";
    };
    messages = 0;
    bool first = true;
    // The size is checked between records, never inside one, so the result ends on a whole line at
    // or somewhat above the target. If the summary alone reaches the target, no prompt is written
    // and messages stays 0.
    while (out.size() < targetBytes) {
        // The first user record carries the caller's prompt, the same text that writeProjects puts
        // into the index as firstPrompt.
        const QByteArray text = first ? prompt : prose(random, 60 + random.below(400));
        first = false;
        line(R"("type":"user","message":{"role":"user","content":")" + text + "\"}");
        ++messages;
        const int steps = 1 + random.below(4);
        // A step is an assistant record and its tool result, tied together by toolId. A full turn
        // of three steps therefore adds 1 + 3 * 2 = 7 messages. Reaching the target size ends the
        // turn early, but not between a tool use and its result.
        for (int step = 0; step < steps && out.size() < targetBytes; ++step) {
            const QByteArray toolId = "toolu_" + uuid(random);
            line(
                R"("type":"assistant","message":{"id":"msg_)" + uuid(random) +
                R"(","type":"message","role":"assistant","model":"claude-sonnet-4","content":[{"type":"text","text":")" +
                prose(random, 200 + random.below(1500)) + R"("},{"type":"tool_use","id":")" + toolId +
                R"(","name":"Read","input":{"file_path":")" + cwd + R"(/src/main.cpp"}}],"stop_reason":null,)" +
                R"("usage":{"input_tokens":12,"output_tokens":340}})");
            ++messages;
            line(R"("type":"user","message":{"role":"user","content":[{"tool_use_id":")" + toolId +
                 R"(","type":"tool_result","content":")" + prose(random, 500 + random.below(4000)) +
                 R"("}]},"toolUseResult":{"type":"text"})");
            ++messages;
        }
        // About one turn in ten is followed by a sidechain record. It is not counted in messages,
        // so the messageCount in the index leaves it out.
        if (random.below(10) == 0) {
            out += R"({"parentUuid":null,"isSidechain":true,"type":"user","message":{"role":"user","content":")" +
                   prose(random, 200) + "\"}}\n";
        }
    }
    return out;
}

// The prompt must already be fit for a JSON string. Timestamps move on by one minute per index, so
// request 2 carries 1709294520000.
QByteArray copilotRequest(Random& random, int index, const QByteArray& prompt) {
    return R"({"requestId":"request_)" + uuid(random) + R"(","message":{"text":")" + prompt +
           R"(","parts":[]},"variableData":{"variables":[]},"response":[{"value":")" + prose(random, 1500) +
           R"(","supportThemeIcons":false,"supportHtml":false},{"kind":"inlineReference","inlineReference":{"path":"/x"}},{"value":")" +
           prose(random, 600) + R"("}],"responseId":"response_)" + uuid(random) +
           R"(","isCanceled":false,"agent":{"id":"github.copilot.editsAgent"},"timestamp":)" +
           QByteArray::number(1709294400000LL + index * 60000) + R"(,"modelId":"copilot/gpt-4o"})";
}

} // namespace

GeneratedHome::GeneratedHome(const GeneratedHomeOptions& options) {
    if (!m_dir.isValid()) {
        throw std::runtime_error("cannot create a temporary folder");
    }
    // A variable that was not set is saved as nullopt rather than as an empty value, so the
    // destructor knows whether to restore it or to unset it. m_dir already exists at this point,
    // so it was placed using the original TMPDIR.
    for (const char* name : {"HOME", "TMPDIR", "XDG_CONFIG_HOME"}) {
        m_savedEnvironment[name] =
            qEnvironmentVariableIsSet(name) ? std::optional<QByteArray>(qgetenv(name)) : std::nullopt;
    }
    // TMPDIR is about to name this folder, and code that creates temporary files expects it to
    // exist.
    QDir().mkpath(home() + QStringLiteral("/tmp"));
    qputenv("HOME", QFile::encodeName(home()));
    qputenv("TMPDIR", QFile::encodeName(home() + QStringLiteral("/tmp")));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home() + QStringLiteral("/.config")));
    writeProjects(options);
    writeCopilot(options);
}

GeneratedHome::~GeneratedHome() {
    // The destructor body runs before m_dir is destroyed, so the variables stop pointing into the
    // folder before it is deleted.
    for (const auto& [name, value] : m_savedEnvironment) {
        if (value) {
            qputenv(name.constData(), *value);
        } else {
            qunsetenv(name.constData());
        }
    }
}

QString GeneratedHome::home() const {
    return m_dir.path();
}

QString GeneratedHome::projectsDir() const {
    return home() + QStringLiteral("/.claude/projects");
}

QString GeneratedHome::copilotStorageRoot() const {
    return home() + QStringLiteral("/.config/Code/User/workspaceStorage");
}

void GeneratedHome::writeProjects(const GeneratedHomeOptions& options) {
    // One generator runs through all folders in order. An additional draw anywhere shifts the ids,
    // texts and sizes of everything generated after it.
    Random random(42);
    for (int f = 0; f < options.projectFolders; ++f) {
        const QByteArray cwd = "/home/dev/projects/app" + QByteArray::number(f);
        // The folder name is cwd with its slashes turned into dashes, so the two have to be
        // changed together.
        const QString folder = projectsDir() + QStringLiteral("/-home-dev-projects-app%1").arg(f);
        QByteArray entries;
        for (int t = 0; t < options.transcriptsPerFolder; ++t) {
            const QByteArray sessionId = uuid(random);
            // The number tells sessions apart: folder 3, transcript 7 becomes "Session 3007".
            // Numbers stay unique up to 1000 transcripts per folder.
            const QByteArray prompt = "Session " + QByteArray::number(f * 1000 + t) + ": " + prose(random, 80);
            int messages = 0;
            const QByteArray content = transcript(random, sessionId, cwd, prompt, options.transcriptBytes, messages);
            const QString path = folder + QLatin1Char('/') + QString::fromLatin1(sessionId) + QStringLiteral(".jsonl");
            writeFile(path, content);
            m_transcripts.append(path);
            m_transcriptBytes += content.size();
            // Folders without an index contribute their transcripts here, indexed ones just their
            // index file below. With the default options that makes 25 * 40 transcripts and 25
            // index files, 1025 paths.
            if (f >= options.indexedFolders) {
                m_scanReads.append(path);
            }
            if (!entries.isEmpty()) {
                entries += ",";
            }
            // fileMtime is in milliseconds while kModified is in seconds, hence the factor of
            // 1000. messageCount comes from the transcript just generated, so the entry has to be
            // built after it.
            entries +=
                R"({"sessionId":")" + sessionId + R"(","fullPath":")" + QFile::encodeName(path) + R"(","fileMtime":)" +
                QByteArray::number(static_cast<qint64>(kModified) * 1000) + R"(,"firstPrompt":")" + prompt +
                R"(","messageCount":)" + QByteArray::number(messages) +
                R"(,"created":"2024-03-01T11:00:00.000Z","modified":"2024-03-01T12:00:00.000Z","gitBranch":"main","projectPath":")" +
                cwd + R"(","isSidechain":false})";
        }
        if (f < options.indexedFolders) {
            writeFile(folder + QStringLiteral("/sessions-index.json"),
                      R"({"version":1,"entries":[)" + entries + R"(],"originalPath":")" + cwd + "\"}");
            m_scanReads.append(folder + QStringLiteral("/sessions-index.json"));
        }
    }
}

void GeneratedHome::writeCopilot(const GeneratedHomeOptions& options) {
    // Without workspaces there is nowhere to put a session, and the modulo that picks one below
    // would divide by zero.
    if (options.copilotWorkspaces <= 0) {
        return;
    }
    Random random(7);
    for (int w = 0; w < options.copilotWorkspaces; ++w) {
        writeFile(copilotStorageRoot() + QStringLiteral("/ws%1/workspace.json").arg(w),
                  R"({"folder":"file:///home/dev/projects/ws)" + QByteArray::number(w) + "\"}\n");
    }
    for (int s = 0; s < options.copilotSessions; ++s) {
        // Sessions are dealt out to the workspaces in turn: with 10 workspaces, session 23 lands
        // in ws3.
        const QString folder =
            copilotStorageRoot() + QStringLiteral("/ws%1/chatSessions").arg(s % options.copilotWorkspaces);
        const int requests = 3 + random.below(8);
        const QByteArray header =
            R"("version":3,"requesterUsername":"dev","responderUsername":"GitHub Copilot","initialLocation":"panel",)"
            R"("sessionId":")" +
            uuid(random) + R"(","creationDate":1709294400000,"isImported":false)";
        QByteArray content;
        QString path;
        if (s % 2 == 0) {
            QByteArray list;
            for (int r = 0; r < requests; ++r) {
                // Question numbers combine session and request, so request 2 of session 4 asks
                // "Copilot question 402". A session has 3 to 10 requests, so the numbers of two
                // sessions do not overlap.
                list +=
                    (r ? "," : "") + copilotRequest(random, r, "Copilot question " + QByteArray::number(s * 100 + r));
            }
            content = "{" + header + R"(,"requests":[)" + list + "]}";
            path = folder + QStringLiteral("/%1.json").arg(s);
        } else {
            // A patch log: the session object with its first request, then pushed requests and response
            // parts, and a title set at the end.
            content = R"({"kind":0,"v":{)" + header + R"(,"requests":[)" +
                      copilotRequest(random, 0, "Copilot question " + QByteArray::number(s * 100)) + "]}}\n";
            for (int r = 1; r < requests; ++r) {
                content += R"({"kind":2,"k":["requests"],"v":[)" +
                           copilotRequest(random, r, "Copilot question " + QByteArray::number(s * 100 + r)) + "]}\n";
                // This record adds to the response of request r, which exists only because the
                // record before it has just pushed that request. The two must stay in this order.
                content += R"({"kind":2,"k":["requests",)" + QByteArray::number(r) + R"(,"response"],"v":[{"value":")" +
                           prose(random, 300) + "\"}]}\n";
            }
            content += R"({"kind":1,"k":["customTitle"],"v":"Generated )" + QByteArray::number(s) + "\"}\n";
            path = folder + QStringLiteral("/%1.jsonl").arg(s);
        }
        writeFile(path, content);
        m_copilotSessions.append(path);
    }
}

QStringList GeneratedHome::allFiles() const {
    QStringList files = m_transcripts + m_copilotSessions;
    for (const QString& path : m_scanReads) {
        // The transcripts in m_scanReads are already part of m_transcripts. Skipping them by their
        // suffix leaves the index files and keeps paths from being listed twice.
        if (!path.endsWith(QStringLiteral(".jsonl"))) {
            files.append(path);
        }
    }
    return files;
}

qint64 readAllBytes(const QStringList& paths, int threads) {
    std::atomic<qsizetype> next{0};
    std::atomic<qint64> total{0};
    std::vector<std::thread> readers;
    // A thread count of zero or less still gets one reader, so the files are read in any case.
    for (int t = 0; t < std::max(1, threads); ++t) {
        readers.emplace_back([&] {
            // Each increment hands out an index once, so no two threads read the same file. A
            // thread stops when its index is past the end, and slow files do not hold up the
            // others.
            for (qsizetype at = next++; at < paths.size(); at = next++) {
                total += readAllBytes(QStringList{paths.at(at)});
            }
        });
    }
    // The readers use next, total and paths by reference, so they must all finish before the sum
    // is returned and the locals go away.
    for (std::thread& reader : readers) {
        reader.join();
    }
    return total;
}

// Files that cannot be opened are skipped. Offset 0 with length 0 makes the advice cover the whole
// file, and it is a request to the kernel, not a guarantee.
void evictFromPageCache(const QStringList& paths) {
    for (const QString& path : paths) {
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            continue;
        }
        // Dirty pages cannot be dropped.
        ::fdatasync(fd);
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
        ::close(fd);
    }
}

qint64 readAllBytes(const QStringList& paths) {
    std::vector<char> buffer(65536);
    qint64 total = 0;
    for (const QString& path : paths) {
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            continue;
        }
        ssize_t got = 0;
        // A read error ends the file just as its end does, and the bytes read so far still count.
        // Since unopened files are skipped as well, a caller notices either case only by comparing
        // the total with the expected size.
        while ((got = ::read(fd, buffer.data(), buffer.size())) > 0) {
            total += got;
        }
        ::close(fd);
    }
    return total;
}

} // namespace pellix::bench
