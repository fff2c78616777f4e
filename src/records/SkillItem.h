#pragma once

#include <QString>
#include <optional>

#include "records/LocalSkill.h"
#include "records/RemoteSkill.h"
#include "records/TimePoint.h"

namespace pellix {

// One skill known locally, on the service, or both; `id` is the skill's folder name.
struct SkillItem {
    QString id;
    std::optional<LocalSkill> local;
    std::optional<RemoteSkill> remote;

    QString displayName() const;
    bool isStale() const;
    bool needsPush() const;
    TimePoint modified() const;
};

} // namespace pellix
