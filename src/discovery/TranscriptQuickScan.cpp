#include "discovery/TranscriptQuickScan.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <unicode/regex.h>
#include <utility>

#include "discovery/FileSystem.h"
#include "discovery/MarkerSearch.h"
#include "discovery/SlugCollector.h"
#include "discovery/TextPrefix.h"

namespace pellix {

namespace {

constexpr qsizetype kTitleLength = 100;
constexpr size_t kChunkSize = 65536;

bool contains(std::string_view haystack, std::string_view needle) {
    return ::memmem(haystack.data(), haystack.size(), needle.data(), needle.size()) != nullptr;
}

// The markers found in a line, one bit each.
constexpr unsigned userType = 1;
constexpr unsigned assistantRole = 2;
constexpr unsigned toolResult = 4;
constexpr unsigned sidechain = 8;

bool markerAt(const char* at, size_t left, std::string_view marker) {
    return left >= marker.size() && std::memcmp(at, marker.data(), marker.size()) == 0;
}

// The marker that begins at `at`, with `left` bytes from there to the end of what is known, or 0.
unsigned markerAt(const char* at, size_t left) {
    switch (left > 1 ? at[1] : 0) {
    case 't':
        return markerAt(at, left, kUserTypeMarker) ? userType : markerAt(at, left, kToolResultMarker) ? toolResult : 0;
    case 'r':
        return markerAt(at, left, kAssistantRoleMarker) ? assistantRole : 0;
    case 'i':
        return markerAt(at, left, kSidechainMarker) ? sidechain : 0;
    default:
        return 0;
    }
}

// The marker rule for a line holding the markers `found`.
bool countsAsTurn(unsigned found) {
    return !(found & sidechain) && (((found & userType) && !(found & toolResult)) || (found & assistantRole));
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
    // Without these bytes no member can be called "message": a key spells a letter otherwise than as itself
    // only with a \u escape. Such lines (summaries, file snapshots) are skipped unparsed.
    if (!contains(line, R"("message")") && !contains(line, R"(\u)")) {
        return;
    }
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
    const unsigned found =
        (contains(line, kUserTypeMarker) ? userType : 0) | (contains(line, kAssistantRoleMarker) ? assistantRole : 0) |
        (contains(line, kToolResultMarker) ? toolResult : 0) | (contains(line, kSidechainMarker) ? sidechain : 0);
    if (countsAsTurn(found)) {
        ++m_result.turns;
    }
}

namespace {

// The marker rule over runs of bytes instead of single lines: the line feeds and marker candidates of a run
// are found in one vector pass and walked in file order, and a line that spans runs keeps the markers seen so
// far in it.
class MarkerCounter {
public:
    // Takes `size` bytes that continue those taken before; returns how many of them belong to the unfinished
    // last line.
    size_t add(const char* data, size_t size);
    qint64 turns() const { return m_turns; }

private:
    // Searched and walked a stretch at a time, so that the bit maps stay small and in cache.
    static constexpr size_t kStretch = 4096;

    unsigned m_line = 0; // the markers found so far in the unfinished line
    qint64 m_turns = 0;
};

size_t MarkerCounter::add(const char* data, size_t size) {
    uint64_t lineFeeds[kStretch / 64];
    uint64_t candidates[kStretch / 64];
    size_t lineStart = 0;
    for (size_t from = 0; from < size; from += kStretch) {
        const size_t count = std::min(kStretch, size - from);
        findMarkerCandidates(data + from, count, size - from, lineFeeds, candidates);
        for (size_t w = 0; 64 * w < count; ++w) {
            for (uint64_t bits = lineFeeds[w] | candidates[w]; bits != 0; bits &= bits - 1) {
                const int bit = std::countr_zero(bits);
                const size_t at = from + 64 * w + size_t(bit);
                if ((lineFeeds[w] >> bit) & 1) {
                    m_turns += countsAsTurn(m_line) ? 1 : 0;
                    m_line = 0;
                    lineStart = at + 1;
                } else {
                    // A marker cut off at the end is looked at again with the bytes that follow.
                    m_line |= markerAt(data + at, size - at);
                }
            }
        }
    }
    return size - lineStart;
}

// Feeds the complete lines of the file at `path` to `scanner` until it has a title; then, unless `untilTitle`,
// counts the turns of the remaining lines by their markers and returns them. `slugs`, when given, sees every
// byte read; `complete` tells whether the read reached the end of the file.
qint64 scanLines(const QString& path, TranscriptLineScanner& scanner, bool untilTitle, SlugCollector* slugs = nullptr,
                 bool* complete = nullptr) {
    if (complete != nullptr) {
        *complete = false;
    }
    fs::ReadingFile file(path);
    if (!file.isOpen()) {
        return 0;
    }
    // The unfinished tail of the previous chunk stays at the front; the next chunk is read right after it,
    // so a line that spans chunks is joined without a copy of the whole line per chunk. Every byte is read
    // into before it is looked at, so the buffer is never cleared.
    size_t capacity = kChunkSize + kMarkerOverhang;
    auto buffer = std::make_unique_for_overwrite<char[]>(capacity);
    size_t held = 0;
    MarkerCounter counter;
    bool titled = false;
    for (;;) {
        if (capacity - held < kChunkSize) {
            capacity = std::max(2 * capacity, held + kChunkSize);
            auto grown = std::make_unique_for_overwrite<char[]>(capacity);
            std::memcpy(grown.get(), buffer.get(), held);
            buffer = std::move(grown);
        }
        const qint64 got = file.read(buffer.get() + held, qint64(kChunkSize));
        if (got <= 0) {
            if (complete != nullptr) {
                *complete = got == 0;
            }
            break; // end of file, or a read error: the unfinished last line is never examined
        }
        if (slugs != nullptr) {
            slugs->add(buffer.get() + held, static_cast<size_t>(got));
        }
        const char* data = buffer.get();
        const size_t end = held + static_cast<size_t>(got);
        size_t lineStart = 0;
        // Line feeds can only be in the new bytes; the held tail has none.
        for (size_t searchFrom = held; !titled;) {
            const void* found = std::memchr(data + searchFrom, '\n', end - searchFrom);
            if (!found) {
                break;
            }
            const size_t newline = static_cast<size_t>(static_cast<const char*>(found) - data);
            scanner.addLine(std::string_view(data + lineStart, newline - lineStart));
            lineStart = newline + 1;
            searchFrom = lineStart;
            titled = scanner.result().title.has_value();
        }
        if (titled && untilTitle) {
            break;
        }
        if (titled) {
            // Of the unfinished line only what a marker begun in it may still need is kept; the counter
            // holds what it has shown so far.
            lineStart = end - std::min(counter.add(data + lineStart, end - lineStart), kMarkerOverhang);
        }
        held = end - lineStart;
        if (lineStart > 0 && held > 0) {
            std::memmove(buffer.get(), data + lineStart, held);
        }
    }
    return counter.turns();
}

} // namespace

QuickScanResult scanSessionFile(const QString& path, SlugCollector* slugs, bool* complete) {
    TranscriptLineScanner scanner;
    const qint64 counted = scanLines(path, scanner, false, slugs, complete);
    QuickScanResult result = scanner.result();
    result.turns += counted;
    return result;
}

std::optional<QString> scanTitlePrompt(const QString& path) {
    TranscriptLineScanner scanner;
    scanLines(path, scanner, true);
    return scanner.titlePrompt();
}

} // namespace pellix
