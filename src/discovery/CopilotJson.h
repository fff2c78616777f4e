#pragma once

#include <nlohmann/json.hpp>
#include <optional>

#include "records/JsonFields.h"

namespace pellix {

// Copilot Chat's writer puts whole numbers either way, "2" or "2.0".
inline std::optional<qint64> copilotWholeNumber(const nlohmann::json& value) {
    return json_fields::wholeNumber(value);
}

inline bool isArrayOfObjects(const nlohmann::json& value) {
    if (!value.is_array()) {
        return false;
    }
    for (const nlohmann::json& item : value) {
        if (!item.is_object()) {
            return false;
        }
    }
    return true;
}

} // namespace pellix
