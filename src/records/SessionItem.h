#pragma once

#include <QString>
#include <optional>

#include "records/CleanupWarning.h"
#include "records/LocalSession.h"
#include "records/RemoteSession.h"
#include "records/TimePoint.h"

namespace pellix {

// One session known locally, on the service, or both; `id` is provider ":" session id.
struct SessionItem {
    QString id;
    std::optional<LocalSession> local;
    std::optional<RemoteSession> remote;

    QString displayName() const;
    QString provider() const;
    bool isStale() const;
    bool needsPush() const;
    TimePoint modified() const;
    std::optional<CleanupWarning> cleanupWarning(TimePoint now = TimePoint::now()) const;
};

} // namespace pellix
