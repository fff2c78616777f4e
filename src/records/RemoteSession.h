#pragma once

#include <QString>
#include <nlohmann/json_fwd.hpp>
#include <optional>

namespace pellix {

// A session held by the service. Timestamps stay the service's text until someone compares them.
struct RemoteSession {
    QString nanoid;
    QString sessionID;
    QString provider;
    QString slug;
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
    static RemoteSession fromJson(const nlohmann::json& json);
};

} // namespace pellix
