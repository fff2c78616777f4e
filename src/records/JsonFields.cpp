/*
 * Turns members of a parsed JSON object into Qt and standard values, or throws DecodeError. Lookup
 * and type check are separate steps: present() treats a null member as an absent one, required()
 * makes that an error, and the converters check the type, taking the key just for the message. The
 * public readers pair one lookup with one converter.
 */
#include "records/JsonFields.h"

#include <cmath>
#include <limits>

namespace pellix::json_fields {

namespace {

// The pointer leads into `object` and is good only while that value lives unchanged. On a JSON
// value that is not an object, find() gives end(), so the key counts as absent.
const nlohmann::json* present(const nlohmann::json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) {
        return nullptr;
    }
    return &*it;
}

const nlohmann::json& required(const nlohmann::json& object, const char* key) {
    const nlohmann::json* value = present(object, key);
    if (!value) {
        throw DecodeError(std::string("missing key \"") + key + "\"");
    }
    return *value;
}

// Being [[noreturn]], it lets integer() end in this call without a return value.
[[noreturn]] void wrongType(const char* key, const char* expected) {
    throw DecodeError(std::string("\"") + key + "\" is not " + expected);
}

QString text(const nlohmann::json& value, const char* key) {
    if (!value.is_string()) {
        wrongType(key, "a string");
    }
    return QString::fromStdString(value.get_ref<const std::string&>());
}

qint64 integer(const nlohmann::json& value, const char* key) {
    if (const std::optional<qint64> number = wholeNumber(value)) {
        return *number;
    }
    wrongType(key, "a signed 64-bit integer");
}

bool boolean(const nlohmann::json& value, const char* key) {
    if (!value.is_boolean()) {
        wrongType(key, "a boolean");
    }
    return value.get<bool>();
}

} // namespace

std::optional<qint64> wholeNumber(const nlohmann::json& value) {
    // Unsigned values must be tested first: is_number_integer() is true for them as well, and
    // reading 9223372036854775808 as qint64 there would not keep its value.
    if (value.is_number_unsigned()) {
        const auto unsignedValue = value.get<std::uint64_t>();
        if (unsignedValue > static_cast<std::uint64_t>(std::numeric_limits<qint64>::max())) {
            return std::nullopt;
        }
        return static_cast<qint64>(unsignedValue);
    }
    if (value.is_number_integer()) {
        return value.get<qint64>();
    }
    // 2.0 equals its truncated value and gives 2, while 1.5 does not and falls through to none.
    // The range test has to precede the cast, which is undefined for a double that does not fit.
    if (value.is_number_float()) {
        const double number = value.get<double>();
        // 2^63 itself does not fit, so the upper bound is exclusive.
        if (std::isfinite(number) && std::trunc(number) == number && number >= -9223372036854775808.0 &&
            number < 9223372036854775808.0) {
            return static_cast<qint64>(number);
        }
    }
    return std::nullopt;
}

// Hands back its own argument, so a caller can check and bind in one expression; nothing is
// copied.
const nlohmann::json& object(const nlohmann::json& value, const char* what) {
    if (!value.is_object()) {
        throw DecodeError(std::string(what) + " is not a JSON object");
    }
    return value;
}

QString requiredText(const nlohmann::json& object, const char* key) {
    return text(required(object, key), key);
}

std::optional<QString> optionalText(const nlohmann::json& object, const char* key) {
    const nlohmann::json* value = present(object, key);
    return value ? std::optional<QString>(text(*value, key)) : std::nullopt;
}

qint64 requiredInt(const nlohmann::json& object, const char* key) {
    return integer(required(object, key), key);
}

std::optional<qint64> optionalInt(const nlohmann::json& object, const char* key) {
    const nlohmann::json* value = present(object, key);
    return value ? std::optional<qint64>(integer(*value, key)) : std::nullopt;
}

bool requiredBool(const nlohmann::json& object, const char* key) {
    return boolean(required(object, key), key);
}

std::optional<bool> optionalBool(const nlohmann::json& object, const char* key) {
    const nlohmann::json* value = present(object, key);
    return value ? std::optional<bool>(boolean(*value, key)) : std::nullopt;
}

} // namespace pellix::json_fields
