#pragma once

#include <QString>
#include <nlohmann/json_fwd.hpp>
#include <optional>

namespace pellix {

// The service's answer to a new public username.
struct UsernameResponse {
    QString username;
    // The public profile address.
    QString profileURL;
    std::optional<QString> warning;

    static UsernameResponse fromJson(const nlohmann::json& json);
};

} // namespace pellix
