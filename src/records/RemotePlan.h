#pragma once

#include <QString>
#include <nlohmann/json_fwd.hpp>
#include <optional>

namespace pellix {

// A plan held by the service; `name` is the plan's file name including ".md".
struct RemotePlan {
    QString nanoid;
    QString name;
    QString title;
    QString privacy;
    std::optional<QString> expiresAt;
    qint64 versions = 0;
    QString url;
    QString createdAt;
    QString updatedAt;
    std::optional<QString> projectNanoid;
    std::optional<QString> projectLabel;

    const QString& id() const { return nanoid; }
    static RemotePlan fromJson(const nlohmann::json& json);
};

} // namespace pellix
