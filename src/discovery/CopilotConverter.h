#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QString>
#include <nlohmann/json.hpp>
#include <optional>

namespace pellix {

// Rewrites a Copilot Chat session file (either form) as transcript lines of the shape Claude Code writes,
// for upload: per request with a prompt, one "user" line and, when its response gives content blocks, one
// "assistant" line. "uuid" values carry the request's position in parseCopilotRequests, gaps included;
// only the line of request 0 carries "provider": "copilot". Timestamps are RFC 3339 UTC with whole
// seconds; a request without a usable "timestamp" gets the time of the conversion.
// The result is UTF-8 text, every line ending in a line feed; none when the file gives no line.
std::optional<QByteArray> convertCopilotSessionToJSONL(QByteArrayView content, const QString& sessionID);

// The same with the conversion's time given, for callers that must control the clock.
std::optional<QByteArray> convertCopilotSessionToJSONL(QByteArrayView content, const QString& sessionID,
                                                       const QDateTime& now);

// One JSON object as one compact line of UTF-8 (no line feed at its end). A "provider" whose value is
// null is left out. "/" is written as it is, so redaction rules see addresses unchanged. None when the
// value is not an object or holds a string that is not valid UTF-8.
std::optional<QByteArray> encodeJSONObjectLine(nlohmann::json object);

} // namespace pellix
