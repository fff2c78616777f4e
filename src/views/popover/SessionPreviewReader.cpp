/*
 * Extracts the first prompt and the first answer after it from a session file.
 * readSessionPreview() picks the parser by provider: line-based transcripts are scanned from a
 * bounded head, while a Copilot file is read whole or not at all. Both parsers report failure as a
 * SessionPreview with empty fields, so callers need no separate error path. File access goes
 * through readUpTo(), which bounds the bytes held in memory.
 */
#include "views/popover/SessionPreviewReader.h"

#include <QFile>
#include <nlohmann/json.hpp>

#include "discovery/CopilotSessionReader.h"
#include "discovery/FileSystem.h"
#include "discovery/TextPrefix.h"
#include "discovery/TranscriptQuickScan.h"
#include "views/popover/ListText.h"

namespace pellix {

namespace sessionpreview {

namespace {

// Up to `limit` bytes from the start of a regular file.
std::optional<QByteArray> readUpTo(const QString& path, qint64 limit) {
    // A fifo or a device named like a transcript would block the reader or never end.
    const std::optional<fs::FileAttributes> attributes = fs::fileAttributes(path);
    if (!attributes || !attributes->isRegularFile) {
        return std::nullopt;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    QByteArray bytes = file.read(limit);
    // read() returns an empty array on an error as well as for an empty file; only error() tells
    // them apart.
    if (file.error() != QFileDevice::NoError) {
        return std::nullopt;
    }
    return bytes;
}

} // namespace

std::optional<QByteArray> readHead(const QString& path, qint64 limit) {
    std::optional<QByteArray> head = readUpTo(path, limit);
    if (!head) {
        return std::nullopt;
    }
    // The limit may fall inside a character; that character goes, the rest of the head stays readable.
    head->truncate(withoutCutCharacter(*head).size());
    return head;
}

std::optional<QByteArray> readWhole(const QString& path, qint64 limit) {
    // One byte past the limit tells a file that is larger (or grew while being read) from one that fits.
    std::optional<QByteArray> content = readUpTo(path, limit + 1);
    // With a limit of 100, up to 101 bytes are requested: a file of 100 bytes is returned, one of
    // 101 or more is refused instead of being cut.
    if (!content || content->size() > limit) {
        return std::nullopt;
    }
    return content;
}

} // namespace sessionpreview

namespace {

using nlohmann::json;

QString excerpt(const QString& text) {
    return firstCharacters(text, sessionpreview::excerptCharacters);
}

// The cleaned text of one transcript line's message and its role; none for a line that carries no text.
struct LineMessage {
    std::string role;
    QString text;
};

// Each missing or wrongly typed part ends in nullopt, so the caller can skip the line and go on
// with the next.
std::optional<LineMessage> messageOf(QByteArrayView line) {
    // The last argument turns exceptions off; bad JSON yields a discarded value, which is not an
    // object. The final line of a head cut at the limit usually drops out this way.
    const json parsed = json::parse(line.begin(), line.end(), nullptr, false);
    if (!parsed.is_object()) {
        return std::nullopt;
    }
    const auto message = parsed.find("message");
    if (message == parsed.end() || !message->is_object()) {
        return std::nullopt;
    }
    const auto role = message->find("role");
    if (role == message->end() || !role->is_string()) {
        return std::nullopt;
    }
    const auto content = message->find("content");
    // A message without content passes a null pointer on. Text that is empty after system tags and
    // outer white space are removed counts as no message, so it cannot take the place of the real
    // prompt.
    const QString text =
        trimWhitespaceAndNewlines(stripSystemTags(extractTextContent(content == message->end() ? nullptr : &*content)));
    if (text.isEmpty()) {
        return std::nullopt;
    }
    return LineMessage{role->get<std::string>(), text};
}

} // namespace

SessionPreview parseSessionPreview(const QString& path) {
    SessionPreview preview;
    const std::optional<QByteArray> head = sessionpreview::readHead(path, sessionpreview::transcriptHeadBytes);
    // A cut last character was already removed by readHead(), so invalid UTF-8 here lies in the
    // file itself and gives an empty preview.
    if (!head || !QByteArrayView(*head).isValidUtf8()) {
        return preview;
    }
    const QByteArrayView text(*head);
    for (qsizetype start = 0; start < text.size();) {
        qsizetype end = text.indexOf('\n', start);
        if (end < 0) {
            end = text.size();
        }
        const QByteArrayView line = text.sliced(start, end - start);
        // Steps past the newline. For "ab\ncd" the lines start at 0 and 3; the last one has no
        // newline, so `end` is 5 and `start` becomes 6, which ends the loop.
        start = end + 1;
        if (line.isEmpty()) {
            continue;
        }
        const std::optional<LineMessage> message = messageOf(line);
        if (!message) {
            continue;
        }
        // Only the first user message with text is kept; later ones fall through without effect.
        // Assistant messages before it are skipped, and the first one after it ends the scan. If
        // the head holds no answer, the prompt is returned alone.
        if (message->role == "user" && !preview.userPrompt) {
            preview.userPrompt = excerpt(message->text);
        } else if (message->role == "assistant" && preview.userPrompt) {
            preview.assistantResponse = excerpt(message->text);
            return preview;
        }
    }
    return preview;
}

SessionPreview parseCopilotPreview(const QString& path) {
    SessionPreview preview;
    const std::optional<QByteArray> content = sessionpreview::readWhole(path, sessionpreview::copilotFileBytes);
    if (!content) {
        return preview;
    }
    const std::vector<json> requests = parseCopilotRequests(*content);
    if (requests.empty()) {
        return preview;
    }
    // Only the first request counts. Its prompt and answer are read independently, so either may
    // be present without the other.
    const json& first = requests.front();
    if (const auto message = first.find("message"); message != first.end() && message->is_object()) {
        if (const auto text = message->find("text"); text != message->end() && text->is_string()) {
            preview.userPrompt = excerpt(QString::fromStdString(text->get<std::string>()));
        }
    }
    const auto response = first.find("response");
    const QString answer = response == first.end() ? QString() : copilotResponseText(*response);
    if (!answer.isEmpty()) {
        preview.assistantResponse = excerpt(answer);
    }
    return preview;
}

SessionPreview readSessionPreview(const LocalSession& local) {
    // Every provider other than Copilot is read as a transcript with one JSON object per line.
    return local.provider == kCopilotProvider ? parseCopilotPreview(local.path) : parseSessionPreview(local.path);
}

} // namespace pellix
