#pragma once

#include <QString>
#include <nlohmann/json_fwd.hpp>
#include <optional>

namespace pellix {

// The signed-in account as the service reports it.
struct Account {
    QString fingerprint;
    std::optional<QString> username;
    std::optional<QString> profileURL;

    static Account fromJson(const nlohmann::json& json);
};

} // namespace pellix
