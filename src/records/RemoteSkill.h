#pragma once

#include <QString>
#include <nlohmann/json_fwd.hpp>
#include <optional>

namespace pellix {

// A skill held by the service; `name` is the skill's folder name on disk.
struct RemoteSkill {
    QString nanoid;
    QString name;
    QString title;
    std::optional<QString> description;
    std::optional<QString> argumentHint;
    QString privacy;
    std::optional<QString> expiresAt;
    qint64 versions = 0;
    qint64 fileCount = 0;
    qint64 totalSize = 0;
    QString url;
    QString createdAt;
    QString updatedAt;
    std::optional<QString> projectNanoid;
    std::optional<QString> projectLabel;

    const QString& id() const { return nanoid; }
    static RemoteSkill fromJson(const nlohmann::json& json);
};

} // namespace pellix
