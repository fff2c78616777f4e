#include "discovery/TranscriptQuickScan.h"

#include <QFile>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <unicode/regex.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "discovery/TextPrefix.h"

namespace pellix {

namespace {

constexpr std::string_view kUserTypeMarker = R"("type":"user")";
constexpr std::string_view kAssistantRoleMarker = R"("role":"assistant")";
constexpr std::string_view kToolResultMarker = R"("tool_result")";
constexpr std::string_view kSidechainMarker = R"("isSidechain":true)";
constexpr qsizetype kTitleLength = 100;
constexpr size_t kChunkSize = 65536;

bool contains(std::string_view haystack, std::string_view needle) {
    return ::memmem(haystack.data(), haystack.size(), needle.data(), needle.size()) != nullptr;
}

enum Marker : unsigned { userType = 1, assistantRole = 2, toolResult = 4, sidechain = 8 };

bool markerAt(const char* at, size_t left, std::string_view marker) {
    return left >= marker.size() && std::memcmp(at, marker.data(), marker.size()) == 0;
}

// Which markers occur anywhere in `line`, in one pass: every marker begins with a double quote, so only
// the quotes need a closer look, and long runs of text between them are skipped at memchr speed.
unsigned findMarkers(std::string_view line) {
    unsigned found = 0;
    const char* at = line.data();
    const char* const end = at + line.size();
    while ((at = static_cast<const char*>(std::memchr(at, '"', static_cast<size_t>(end - at)))) != nullptr) {
        const auto left = static_cast<size_t>(end - at);
        if (left < kUserTypeMarker.size()) {
            break; // the shortest marker no longer fits
        }
        switch (at[1]) {
        case 't':
            if (markerAt(at, left, kUserTypeMarker)) {
                found |= userType;
            } else if (markerAt(at, left, kToolResultMarker)) {
                found |= toolResult;
            }
            break;
        case 'r':
            if (markerAt(at, left, kAssistantRoleMarker)) {
                found |= assistantRole;
            }
            break;
        case 'i':
            if (markerAt(at, left, kSidechainMarker)) {
                found |= sidechain;
            }
            break;
        default:
            break;
        }
        ++at;
    }
    return found;
}

QString toQString(const nlohmann::json& string) {
    const auto& bytes = string.get_ref<const std::string&>();
    return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

// The prompt text of a user message: its string content, or the text elements of an all-object array
// joined with line feeds.
std::optional<QString> candidateText(const nlohmann::json& message) {
    const auto content = message.find("content");
    if (content == message.end()) {
        return std::nullopt;
    }
    if (content->is_string()) {
        return toQString(*content);
    }
    if (!content->is_array()) {
        return std::nullopt;
    }
    QStringList texts;
    for (const auto& element : *content) {
        if (!element.is_object()) {
            return std::nullopt;
        }
        const auto type = element.find("type");
        const auto text = element.find("text");
        if (type != element.end() && type->is_string() && type->get_ref<const std::string&>() == "text" &&
            text != element.end() && text->is_string()) {
            texts.append(toQString(*text));
        }
    }
    if (texts.isEmpty()) {
        return std::nullopt;
    }
    return texts.join(QLatin1Char('\n'));
}

} // namespace

const icu::RegexPattern& systemTagRegex() {
    static const std::unique_ptr<icu::RegexPattern> pattern = [] {
        UErrorCode status = U_ZERO_ERROR;
        UParseError parseError{};
        std::unique_ptr<icu::RegexPattern> compiled(icu::RegexPattern::compile(
            icu::UnicodeString::fromUTF8("<[a-zA-Z_-]+>[\\s\\S]*?</[a-zA-Z_-]+>"), 0, parseError, status));
        if (U_FAILURE(status) || !compiled) {
            // The pattern is a constant: failing to compile it is a programming error.
            throw std::logic_error("system tag pattern does not compile");
        }
        return compiled;
    }();
    return *pattern;
}

namespace {

bool isTagNameChar(QChar c) {
    const char16_t u = c.unicode();
    return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || u == u'_' || u == u'-';
}

// Where a tag name starting at `at` ends, when it is followed by ">": the index after the ">", else -1.
qsizetype tagEnd(QStringView text, qsizetype at) {
    qsizetype i = at;
    while (i < text.size() && isTagNameChar(text.at(i))) {
        ++i;
    }
    return i > at && i < text.size() && text.at(i) == u'>' ? i + 1 : -1;
}

// The earliest closing tag ("</name>") at or after a position. Positions are asked in rising order, so the
// search never goes back over text it has already passed: the whole strip stays linear.
class ClosingTags {
public:
    explicit ClosingTags(QStringView text) : m_text(text) {}

    // Start and end of the closing tag, or none when no closing tag follows `from`.
    std::optional<std::pair<qsizetype, qsizetype>> from(qsizetype from) {
        if (m_found && m_found->first >= from) {
            return m_found;
        }
        if (m_exhausted) {
            return std::nullopt;
        }
        for (qsizetype at = std::max(from, m_searched); (at = m_text.indexOf(u"</", at)) >= 0; ++at) {
            if (const qsizetype end = tagEnd(m_text, at + 2); end >= 0) {
                m_searched = at + 1;
                m_found = std::pair(at, end);
                return m_found;
            }
        }
        m_exhausted = true;
        return std::nullopt;
    }

private:
    QStringView m_text;
    qsizetype m_searched = 0;
    std::optional<std::pair<qsizetype, qsizetype>> m_found;
    bool m_exhausted = false;
};

} // namespace

// Removes what systemTagRegex matches, with the same leftmost, shortest matches, in one pass: the pattern
// itself scans to the end of the text from every opening tag that is never closed, which takes minutes on a
// long prompt of code full of "<int>".
QString stripSystemTags(const QString& text) {
    if (!text.contains(QLatin1Char('<'))) {
        return text;
    }
    const QStringView view(text);
    ClosingTags closing(view);
    QString out;
    qsizetype kept = 0;
    for (qsizetype at = 0; (at = view.indexOf(u'<', at)) >= 0;) {
        const qsizetype opened = tagEnd(view, at + 1);
        if (opened < 0) {
            ++at;
            continue;
        }
        const auto close = closing.from(opened);
        if (!close) {
            break; // every later opening tag ends later still, so none of them is closed either
        }
        out += view.sliced(kept, at - kept);
        kept = close->second;
        at = kept;
    }
    if (kept == 0) {
        return text;
    }
    out += view.sliced(kept);
    return out;
}

std::optional<QString> titleFromPrompt(const QString& prompt) {
    const QString cleaned = trimWhitespaceAndNewlines(stripSystemTags(prompt));
    if (cleaned.isEmpty()) {
        return std::nullopt;
    }
    return firstCharacters(cleaned, kTitleLength);
}

void TranscriptLineScanner::addLine(std::string_view line) {
    if (line.empty()) {
        return;
    }
    if (m_result.title) {
        markerRule(line);
    } else if (!contains(line, kSidechainMarker)) {
        jsonRule(line);
    }
}

void TranscriptLineScanner::jsonRule(std::string_view line) {
    const nlohmann::json record = nlohmann::json::parse(line.begin(), line.end(), nullptr, false);
    if (!record.is_object()) {
        return; // also what a parse error gives
    }
    const auto message = record.find("message");
    if (message == record.end() || !message->is_object()) {
        return;
    }
    const auto role = message->find("role");
    if (role == message->end() || !role->is_string()) {
        return;
    }
    const std::string& roleName = role->get_ref<const std::string&>();
    if (roleName == "assistant") {
        ++m_result.turns;
    } else if (roleName == "user") {
        ++m_result.turns;
        if (auto candidate = candidateText(*message)) {
            m_result.title = titleFromPrompt(*candidate);
            if (m_result.title) {
                m_titlePrompt = std::move(candidate);
            }
        }
    }
}

void TranscriptLineScanner::markerRule(std::string_view line) {
    const unsigned found = findMarkers(line);
    if (found & sidechain) {
        return;
    }
    if (((found & userType) && !(found & toolResult)) || (found & assistantRole)) {
        ++m_result.turns;
    }
}

namespace {

// Feeds the complete lines of the file at `path` to `scanner`, to the end or, with `untilTitle`, until the
// scanner has a title.
void scanLines(const QString& path, TranscriptLineScanner& scanner, bool untilTitle) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return;
    }
#ifdef POSIX_FADV_SEQUENTIAL
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
#endif
    // The unfinished tail of the previous chunk stays at the front; the next chunk is read right after it,
    // so a line that spans chunks is joined without a copy of the whole line per chunk.
    std::vector<char> buffer(kChunkSize);
    size_t held = 0;
    for (;;) {
        if (buffer.size() - held < kChunkSize) {
            buffer.resize(held + kChunkSize);
        }
        const ssize_t got = ::read(fd, buffer.data() + held, kChunkSize);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            break; // end of file, or a read error: the unfinished last line is never examined
        }
        const char* data = buffer.data();
        const size_t end = held + static_cast<size_t>(got);
        size_t lineStart = 0;
        // Line feeds can only be in the new bytes; the held tail has none.
        size_t searchFrom = held;
        while (const void* found = std::memchr(data + searchFrom, '\n', end - searchFrom)) {
            const size_t newline = static_cast<size_t>(static_cast<const char*>(found) - data);
            scanner.addLine(std::string_view(data + lineStart, newline - lineStart));
            lineStart = newline + 1;
            searchFrom = lineStart;
            if (untilTitle && scanner.result().title) {
                ::close(fd);
                return;
            }
        }
        held = end - lineStart;
        if (lineStart > 0 && held > 0) {
            std::memmove(buffer.data(), data + lineStart, held);
        }
    }
    ::close(fd);
}

} // namespace

QuickScanResult scanSessionFile(const QString& path) {
    TranscriptLineScanner scanner;
    scanLines(path, scanner, false);
    return scanner.result();
}

std::optional<QString> scanTitlePrompt(const QString& path) {
    TranscriptLineScanner scanner;
    scanLines(path, scanner, true);
    return scanner.titlePrompt();
}

} // namespace pellix
