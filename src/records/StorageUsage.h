#pragma once

#include <QString>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <vector>

namespace pellix {

struct StorageCategory {
    QString name;
    qint64 bytes = 0;
    QString human;
    qint64 percent = 0;

    static StorageCategory fromJson(const nlohmann::json& json);
};

// The account's storage quota and its use. No categories and an empty list of them are different values.
struct StorageUsage {
    qint64 usedBytes = 0;
    QString used;
    qint64 limitBytes = 0;
    QString limit;
    std::optional<std::vector<StorageCategory>> categories;

    static StorageUsage fromJson(const nlohmann::json& json);
};

} // namespace pellix
