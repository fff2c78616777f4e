/*
 * Turns the decoded reply into a UsernameResponse; the values stand in the struct's field order,
 * because aggregate initialisation matches them by position.
 */
#include "api/UsernameResponse.h"

#include <nlohmann/json.hpp>

#include "records/JsonFields.h"

namespace pellix {

UsernameResponse UsernameResponse::fromJson(const nlohmann::json& json) {
    const nlohmann::json& object = json_fields::object(json, "username reply");
    return {json_fields::requiredText(object, "username"), json_fields::requiredText(object, "profile_url"),
            json_fields::optionalText(object, "warning")};
}

} // namespace pellix
