#include "discovery/CopilotSessionReader.h"

#include "common/Utf16.h"
#include "discovery/CopilotPatchLog.h"
#include "discovery/Utf8.h"

#include <limits>
#include <memory>
#include <set>
#include <string>
#include <unicode/brkiter.h>
#include <unicode/regex.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace pellix {
namespace {

using nlohmann::json;

constexpr qsizetype promptKeyCharacters = 100;

// The first `count` user-perceived characters (extended grapheme clusters) of `text`.
QString firstCharacters(const QString& text, qsizetype count) {
    // A text of at most `count` UTF-16 units cannot hold more than `count` characters.
    if (text.size() <= count) {
        return text;
    }
    thread_local std::unique_ptr<icu::BreakIterator> iterator = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> created(
            icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        return U_SUCCESS(status) ? std::move(created) : nullptr;
    }();
    if (!iterator) {
        return text.left(count);
    }
    const auto length = static_cast<int32_t>(std::min<qsizetype>(text.size(), std::numeric_limits<int32_t>::max()));
    const icu::UnicodeString alias(false, utf16Units(text), length);
    iterator->setText(alias);
    int32_t position = 0;
    for (qsizetype n = 0; n < count; ++n) {
        const int32_t next = iterator->next();
        if (next == icu::BreakIterator::DONE) {
            return text;
        }
        position = next;
    }
    return text.left(position);
}

// The prompt of a request when it is a non-empty text.
const std::string* nonEmptyPrompt(const json& request) {
    if (!request.is_object()) {
        return nullptr;
    }
    const auto message = request.find("message");
    if (message == request.end() || !message->is_object()) {
        return nullptr;
    }
    const auto text = message->find("text");
    if (text == message->end() || !text->is_string() || text->get_ref<const std::string&>().empty()) {
        return nullptr;
    }
    return &text->get_ref<const std::string&>();
}

// The requests array of a replayed session object, or null.
json* sessionRequests(json& session) {
    if (!session.is_object()) {
        return nullptr;
    }
    const auto requests = session.find("requests");
    return requests != session.end() && requests->is_array() ? &requests.value() : nullptr;
}

enum class PartKind { text, thinking, other };

PartKind partKind(const json& part) {
    const auto kind = part.find("kind");
    if (kind == part.end() || !kind->is_string()) {
        return PartKind::text;
    }
    const auto& name = kind->get_ref<const std::string&>();
    if (name.empty() || name == "none") {
        return PartKind::text;
    }
    return name == "thinking" ? PartKind::thinking : PartKind::other;
}

const std::string* partValue(const json& part) {
    const auto value = part.find("value");
    return value != part.end() && value->is_string() ? &value->get_ref<const std::string&>() : nullptr;
}

QString fromUtf8(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

std::unique_ptr<icu::RegexPattern> compilePattern(const char* pattern) {
    UErrorCode status = U_ZERO_ERROR;
    UParseError parseError{};
    std::unique_ptr<icu::RegexPattern> compiled(
        icu::RegexPattern::compile(icu::UnicodeString::fromUTF8(pattern), 0, parseError, status));
    return U_SUCCESS(status) ? std::move(compiled) : nullptr;
}

// Parentheses left empty, or holding only commas and at most one final "and", each with optional white
// space around it. Written so that the blanks around the commas can be split in one way only: the plain
// form \((?:\s*,\s*)*(?:\s*and\s*)?\) matches the same texts, but ICU backtracks exponentially over it,
// and "(  ,  ,  ,  ,  ,  ,  ,  ,  ,  ,  ,  ,  x)" alone takes it seconds.
const icu::RegexPattern* emptyParenthesesPattern() {
    static const std::unique_ptr<icu::RegexPattern> pattern =
        compilePattern(R"re(\((?:(?:\s*,)+\s*(?:and\s*)?|\s*and\s*)?\))re");
    return pattern.get();
}

// A run of two or more commas with optional white space between them.
const icu::RegexPattern* commaRunPattern() {
    static const std::unique_ptr<icu::RegexPattern> pattern = compilePattern(R"re(,(\s*,)+)re");
    return pattern.get();
}

icu::UnicodeString replaceAll(const icu::RegexPattern* pattern, const icu::UnicodeString& text,
                              const icu::UnicodeString& replacement) {
    if (pattern == nullptr) {
        return text;
    }
    UErrorCode status = U_ZERO_ERROR;
    // The matcher refers to `text` without copying it.
    std::unique_ptr<icu::RegexMatcher> matcher(pattern->matcher(text, status));
    if (U_FAILURE(status)) {
        return text;
    }
    icu::UnicodeString replaced = matcher->replaceAll(replacement, status);
    return U_SUCCESS(status) ? replaced : text;
}

// Where ICU's multi-line "^" matches: at the start, and after a line terminator, but neither at the end
// nor between the two characters of a CR LF.
bool isLineStart(const char16_t* text, int32_t length, int32_t position) {
    if (position == 0) {
        return length > 0;
    }
    if (position >= length) {
        return false;
    }
    const char16_t previous = text[position - 1];
    if (previous == u'\r') {
        return text[position] != u'\n';
    }
    return (previous >= 0x0A && previous <= 0x0C) || previous == 0x85 || previous == 0x2028 || previous == 0x2029;
}

bool isSpace(char16_t c) {
    return u_isUWhiteSpace(c);
}

// Replaces every match of (?m)^(\s*[-*]\s*)\n with nothing, giving what ICU gives, in linear time: ICU
// rescans the rest of a run of blank lines from each of its line starts, so 30,000 blank lines take it
// seconds. From a line start, \s* can only end where the white space ends, so every line start of one run
// of white space succeeds or fails alike; a match ends after the last line feed of the white space that
// follows the marker.
icu::UnicodeString removeMarkerOnlyLines(const icu::UnicodeString& input) {
    const char16_t* text = input.getBuffer();
    const int32_t length = input.length();
    icu::UnicodeString output;
    int32_t copied = 0;
    int32_t position = 0;
    while (position < length) {
        if (!isLineStart(text, length, position)) {
            ++position;
            continue;
        }
        int32_t marker = position;
        while (marker < length && isSpace(text[marker])) {
            ++marker;
        }
        if (marker < length && (text[marker] == u'-' || text[marker] == u'*')) {
            int32_t lastLineFeed = -1;
            for (int32_t n = marker + 1; n < length && isSpace(text[n]); ++n) {
                if (text[n] == u'\n') {
                    lastLineFeed = n;
                }
            }
            if (lastLineFeed >= 0) {
                output.append(text, copied, position - copied);
                copied = lastLineFeed + 1;
                position = copied;
                continue;
            }
        }
        position = marker + 1;
    }
    output.append(text, copied, length - copied);
    return output;
}

} // namespace

std::vector<json> parseCopilotRequests(QByteArrayView content) {
    json document = json::parse(content.begin(), content.end(), nullptr, false);
    if (document.is_object()) {
        if (const auto requests = document.find("requests");
            requests != document.end() && requests->is_array() && !requests->empty()) {
            bool allObjects = true;
            for (const json& request : *requests) {
                allObjects = allObjects && request.is_object();
            }
            if (allObjects) {
                auto& list = requests->get_ref<json::array_t&>();
                return std::vector<json>(std::make_move_iterator(list.begin()), std::make_move_iterator(list.end()));
            }
        }
    }
    document = nullptr;

    std::vector<json> result;
    if (!isValidUtf8(content)) {
        return result;
    }
    json session = replayCopilotPatchLog(content);
    json* requests = sessionRequests(session);
    if (requests == nullptr) {
        return result;
    }
    std::set<QString> seen;
    for (json& request : *requests) {
        const std::string* prompt = nonEmptyPrompt(request);
        if (prompt == nullptr) {
            continue;
        }
        if (seen.insert(firstCharacters(fromUtf8(*prompt), promptKeyCharacters)).second) {
            result.push_back(std::move(request));
        }
    }
    return result;
}

QString copilotResponseText(const json& parts) {
    if (!parts.is_array()) {
        return {};
    }
    std::string joined;
    for (const json& part : parts) {
        if (!part.is_object() || partKind(part) == PartKind::other) {
            continue;
        }
        if (const std::string* value = partValue(part)) {
            joined += *value;
        }
    }
    return fromUtf8(joined);
}

json copilotAssistantBlocks(const json& parts) {
    json blocks = json::array();
    if (!parts.is_array()) {
        return blocks;
    }
    std::string thinking;
    std::string text;
    const auto flush = [&] {
        if (!thinking.empty()) {
            blocks.push_back({{"type", "thinking"}, {"thinking", std::move(thinking)}});
            thinking.clear();
        }
        if (!text.empty()) {
            blocks.push_back({{"type", "text"}, {"text", cleanInlineRefGaps(fromUtf8(text)).toStdString()}});
            text.clear();
        }
    };
    for (const json& part : parts) {
        if (!part.is_object()) {
            continue;
        }
        const std::string* value = partValue(part);
        if (value == nullptr || value->empty()) {
            continue;
        }
        switch (partKind(part)) {
        case PartKind::thinking:
            if (!text.empty()) {
                flush();
            }
            thinking += *value;
            break;
        case PartKind::text:
            if (!thinking.empty()) {
                flush();
            }
            text += *value;
            break;
        case PartKind::other:
            break;
        }
    }
    flush();
    return blocks;
}

QString cleanInlineRefGaps(const QString& text) {
    icu::UnicodeString current(utf16Units(text), static_cast<int32_t>(text.size()));
    current = replaceAll(emptyParenthesesPattern(), current, icu::UnicodeString());
    current = removeMarkerOnlyLines(current);
    current = replaceAll(commaRunPattern(), current, icu::UnicodeString(u","));
    return QString(reinterpret_cast<const QChar*>(current.getBuffer()), current.length());
}

QString inferCopilotModel(const json& request) {
    if (!request.is_object()) {
        return QStringLiteral("copilot");
    }
    if (const auto modelId = request.find("modelId"); modelId != request.end() && modelId->is_string()) {
        const auto& id = modelId->get_ref<const std::string&>();
        if (!id.empty()) {
            const auto slash = id.rfind('/');
            return fromUtf8(slash == std::string::npos ? id : id.substr(slash + 1));
        }
    }
    if (const auto agent = request.find("agent"); agent != request.end() && agent->is_object()) {
        if (const auto id = agent->find("id"); id != agent->end() && id->is_string()) {
            const auto& name = id->get_ref<const std::string&>();
            if (name == "github.copilot" || name == "github.copilot.agent") {
                return QStringLiteral("gpt-4o");
            }
        }
    }
    return QStringLiteral("copilot");
}

QByteArrayView withoutCutCharacter(QByteArrayView head) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(head.data());
    const qsizetype size = head.size();
    qsizetype start = size;
    while (start > 0 && size - start < 3 && (bytes[start - 1] & 0xC0) == 0x80) {
        --start;
    }
    if (start == 0) {
        return head;
    }
    const unsigned char lead = bytes[start - 1];
    const qsizetype expected = lead > 0xF4 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 1;
    const qsizetype present = size - (start - 1);
    if (expected > 1 && present < expected) {
        return head.first(start - 1);
    }
    return head;
}

CopilotHeadMeta copilotHeadMeta(QByteArrayView head) {
    CopilotHeadMeta meta;
    const QByteArrayView text = withoutCutCharacter(head);
    if (!isValidUtf8(text)) {
        return meta;
    }
    json session = replayCopilotPatchLog(text);
    const json* requests = sessionRequests(session);
    if (requests == nullptr) {
        return meta;
    }
    for (const json& request : *requests) {
        const std::string* prompt = nonEmptyPrompt(request);
        if (prompt == nullptr) {
            continue;
        }
        if (!meta.title) {
            meta.title = firstCharacters(fromUtf8(*prompt), kCopilotTitleCharacters);
        }
        ++meta.turns;
    }
    return meta;
}

} // namespace pellix
