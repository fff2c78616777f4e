/*
 * Turns the requests of one Copilot session into transcript lines in a single pass over the vector
 * parseCopilotRequests returns. The prompt decides whether a request gives anything; its user line
 * goes out first, and the assistant line follows with the same time when the response yields
 * blocks. Each line is built as a JSON object and passes through encodeJSONObjectLine, which
 * reports an encoding failure as no value, so a line that cannot be encoded is left out without
 * ending the conversion.
 */
#include "discovery/CopilotConverter.h"

#include "discovery/CopilotJson.h"
#include "discovery/CopilotSessionReader.h"

#include <string>
#include <vector>

namespace pellix {
namespace {

using nlohmann::json;

// 9999-12-31T23:59:59Z, the last instant the four-digit year of the format can hold.
constexpr std::int64_t lastFormattableSecond = 253402300799;

// The quoted Z is literal text, so the conversion to UTC has to come first; without it a local
// time would be labelled as UTC.
std::string formatTime(const QDateTime& time) {
    return time.toUTC().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'")).toStdString();
}

// The request's own time, when "timestamp" holds a positive whole number of milliseconds.
std::optional<std::string> requestTime(const json& request) {
    const auto timestamp = request.find("timestamp");
    if (timestamp == request.end()) {
        return std::nullopt;
    }
    const auto milliseconds = copilotWholeNumber(*timestamp);
    // The sign is checked before the division, so 1 to 999 ms are accepted and give
    // 1970-01-01T00:00:00Z; 1700000000999 ms gives second 1700000000, written as
    // 2023-11-14T22:13:20Z.
    if (!milliseconds || *milliseconds <= 0) {
        return std::nullopt;
    }
    // Dropping the fraction of the second, so 999 ms past a second stays in that second.
    const std::int64_t seconds = *milliseconds / 1000;
    if (seconds > lastFormattableSecond) {
        return std::nullopt;
    }
    return formatTime(QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC));
}

// The pointer leads into the request, so it is valid only while that request stays alive and
// unchanged. An empty prompt still counts: it gives a non-null pointer and so a user line with
// empty text.
const std::string* promptOf(const json& request) {
    const auto message = request.find("message");
    if (message == request.end() || !message->is_object()) {
        return nullptr;
    }
    const auto text = message->find("text");
    return text != message->end() && text->is_string() ? &text->get_ref<const std::string&>() : nullptr;
}

} // namespace

std::optional<QByteArray> convertCopilotSessionToJSONL(QByteArrayView content, const QString& sessionID) {
    return convertCopilotSessionToJSONL(content, sessionID, QDateTime::currentDateTimeUtc());
}

std::optional<QByteArray> convertCopilotSessionToJSONL(QByteArrayView content, const QString& sessionID,
                                                       const QDateTime& now) {
    const std::vector<json> requests = parseCopilotRequests(content);
    if (requests.empty()) {
        return std::nullopt;
    }
    // Formatted once, so the requests of one conversion that lack a usable time share the same
    // fallback.
    const std::string fallbackTime = formatTime(now);
    const std::string session = sessionID.toStdString();

    QByteArray result;
    for (std::size_t position = 0; position < requests.size(); ++position) {
        const json& request = requests[position];
        const std::string* prompt = promptOf(request);
        if (prompt == nullptr) {
            continue;
        }
        const std::string time = requestTime(request).value_or(fallbackTime);
        const std::string userID = session + "-user-" + std::to_string(position);
        // From position 1 on the provider is null here and encodeJSONObjectLine removes the key,
        // so one initializer serves both cases.
        json user = {
            {"type", "user"},
            {"uuid", userID},
            {"timestamp", time},
            {"sessionId", session},
            {"provider", position == 0 ? json("copilot") : json(nullptr)},
            {"message",
             {{"role", "user"}, {"id", userID}, {"content", json::array({{{"type", "text"}, {"text", *prompt}}})}}},
        };
        if (const auto line = encodeJSONObjectLine(std::move(user))) {
            result += *line;
            result += '\n';
        }

        const auto response = request.find("response");
        // One item that is not an object rejects the whole response; the user line already added
        // stays.
        if (response == request.end() || !isArrayOfObjects(*response)) {
            continue;
        }
        json blocks = copilotAssistantBlocks(*response);
        if (blocks.empty()) {
            continue;
        }
        const std::string assistantID = session + "-assistant-" + std::to_string(position);
        json assistant = {
            {"type", "assistant"},
            {"uuid", assistantID},
            {"timestamp", time},
            {"sessionId", session},
            {"message",
             {{"role", "assistant"},
              {"id", assistantID},
              {"model", inferCopilotModel(request).toStdString()},
              {"content", std::move(blocks)}}},
        };
        if (const auto line = encodeJSONObjectLine(std::move(assistant))) {
            result += *line;
            result += '\n';
        }
    }
    if (result.isEmpty()) {
        return std::nullopt;
    }
    return result;
}

// The object is taken by value, so erasing the provider does not touch a caller's copy.
std::optional<QByteArray> encodeJSONObjectLine(json object) {
    if (!object.is_object()) {
        return std::nullopt;
    }
    if (const auto provider = object.find("provider"); provider != object.end() && provider->is_null()) {
        object.erase(provider);
    }
    try {
        // Compact, non-ASCII as UTF-8, and a string that is not UTF-8 fails instead of being altered.
        const std::string text = object.dump(-1, ' ', false, json::error_handler_t::strict);
        return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
    } catch (const json::exception&) {
        return std::nullopt;
    }
}

} // namespace pellix
