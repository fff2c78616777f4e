/*
 * Decodes a push reply line by line and picks the two specially handled failures out of the error
 * text. fromLine() parses the bytes and passes the value to fromJson(), whose DecodeError it turns
 * into none. failure() builds an event of the same shape, so isError() and the prefix readers work
 * on it too.
 */
#include "records/PushEvent.h"

#include <QByteArray>
#include <nlohmann/json.hpp>

#include "records/JsonFields.h"

namespace pellix {

using namespace json_fields;

PushEventPlan PushEventPlan::fromJson(const nlohmann::json& json) {
    const auto& o = object(json, "push event plan");
    return {requiredText(o, "nanoid"), requiredText(o, "name"), requiredText(o, "url"), requiredInt(o, "version"),
            requiredBool(o, "created")};
}

PushEvent PushEvent::fromJson(const nlohmann::json& json) {
    const auto& o = object(json, "push event");
    PushEvent e;
    e.step = requiredText(o, "step");
    e.detail = optionalText(o, "detail");
    e.error = optionalText(o, "error");
    e.nanoid = optionalText(o, "nanoid");
    e.url = optionalText(o, "url");
    e.version = optionalInt(o, "version");
    e.changed = optionalBool(o, "changed");
    e.projectNanoid = optionalText(o, "project_nanoid");
    e.projectLabel = optionalText(o, "project_label");
    e.plans = optionalArray<PushEventPlan>(o, "plans");
    return e;
}

std::optional<PushEvent> PushEvent::fromLine(const QByteArray& line) {
    // The final `false` turns parse exceptions off; malformed text, an empty line included, comes
    // back as a discarded value.
    const auto parsed = nlohmann::json::parse(line.begin(), line.end(), nullptr, false);
    if (parsed.is_discarded()) {
        return std::nullopt;
    }
    // Well-formed JSON can still fail here: `[]` is no object, and `{}` lacks "step".
    try {
        return fromJson(parsed);
    } catch (const DecodeError&) {
        return std::nullopt;
    }
}

PushEvent PushEvent::failure(const QString& message) {
    PushEvent e;
    e.step = errorStep;
    e.error = message;
    return e;
}

namespace {
// With the prefix "rate_limited:", "rate_limited:30" gives "30", and the bare prefix gives an
// empty text, not none.
std::optional<QString> afterPrefix(const std::optional<QString>& text, const QString& prefix) {
    if (text && text->startsWith(prefix)) {
        return text->mid(prefix.size());
    }
    return std::nullopt;
}
} // namespace

std::optional<QString> PushEvent::rateLimitDetail() const {
    return isError() ? afterPrefix(error, rateLimitedPrefix) : std::nullopt;
}

std::optional<QString> PushEvent::quotaMessage() const {
    return isError() ? afterPrefix(error, quotaExceededPrefix) : std::nullopt;
}

} // namespace pellix
