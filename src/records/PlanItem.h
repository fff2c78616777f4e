#pragma once

#include <QString>
#include <optional>

#include "records/CleanupWarning.h"
#include "records/LocalPlan.h"
#include "records/RemotePlan.h"
#include "records/TimePoint.h"

namespace pellix {

// One plan known locally, on the service, or both; `id` is the file name with ".md".
struct PlanItem {
    QString id;
    std::optional<LocalPlan> local;
    std::optional<RemotePlan> remote;

    QString displayName() const;
    bool isStale() const;
    bool needsPush() const;
    TimePoint modified() const;
    std::optional<CleanupWarning> cleanupWarning(TimePoint now = TimePoint::now()) const;
};

} // namespace pellix
