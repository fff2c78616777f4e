#pragma once

#include <QString>
#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

#include "records/DecodeError.h"

namespace pellix::json_fields {

// Strict readers for the service's JSON objects: a required key must be present and not null, an
// optional key is none when absent or null, and a present value of the wrong type fails either way.

const nlohmann::json& object(const nlohmann::json& value, const char* what);

// The value of a JSON number that is whole and fits a signed 64-bit integer, also when written with a zero
// fraction ("2.0"); none for anything else (1.5, strings, numbers beyond 64 bits).
std::optional<qint64> wholeNumber(const nlohmann::json& value);

QString requiredText(const nlohmann::json& object, const char* key);
std::optional<QString> optionalText(const nlohmann::json& object, const char* key);
qint64 requiredInt(const nlohmann::json& object, const char* key);
std::optional<qint64> optionalInt(const nlohmann::json& object, const char* key);
bool requiredBool(const nlohmann::json& object, const char* key);
std::optional<bool> optionalBool(const nlohmann::json& object, const char* key);

// Each element decoded by `T::fromJson`; one bad element fails the whole array.
template <typename T>
std::vector<T> arrayOf(const nlohmann::json& array, const char* key) {
    if (!array.is_array()) {
        throw DecodeError(std::string("\"") + key + "\" is not an array");
    }
    std::vector<T> result;
    result.reserve(array.size());
    for (const auto& element : array) {
        result.push_back(T::fromJson(element));
    }
    return result;
}

template <typename T>
std::vector<T> requiredArray(const nlohmann::json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) {
        throw DecodeError(std::string("missing key \"") + key + "\"");
    }
    return arrayOf<T>(*it, key);
}

template <typename T>
std::optional<std::vector<T>> optionalArray(const nlohmann::json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) {
        return std::nullopt;
    }
    return arrayOf<T>(*it, key);
}

} // namespace pellix::json_fields
