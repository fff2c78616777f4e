#pragma once

#include <QString>
#include <nlohmann/json_fwd.hpp>
#include <optional>

namespace pellix {

// The state of a data-export job; `status` is "pending", "building", "ready" or "failed".
struct ExportStatus {
    QString token;
    QString status;
    QString format;
    std::optional<qint64> fileSize;
    std::optional<qint64> sessionCount;
    std::optional<qint64> planCount;
    QString requestedAt;
    std::optional<QString> completedAt;
    QString expiresAt;
    std::optional<QString> downloadURL;
    std::optional<QString> error;

    static ExportStatus fromJson(const nlohmann::json& json);
};

} // namespace pellix
