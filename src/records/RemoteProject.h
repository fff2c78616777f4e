#pragma once

#include <QString>
#include <nlohmann/json_fwd.hpp>
#include <optional>

namespace pellix {

// A project on the service, grouping sessions and plans.
struct RemoteProject {
    QString nanoid;
    QString label;
    QString privacy;
    std::optional<QString> description;
    qint64 sessions = 0;
    qint64 plans = 0;
    QString url;
    QString createdAt;
    QString updatedAt;

    const QString& id() const { return nanoid; }
    static RemoteProject fromJson(const nlohmann::json& json);
};

} // namespace pellix
