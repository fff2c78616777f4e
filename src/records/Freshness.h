#pragma once

#include <optional>

#include "records/CleanupWarning.h"
#include "records/RemoteTimestamp.h"
#include "records/TimePoint.h"

namespace pellix::freshness {

// The rules shared by every merged item: `Item` has `local` and `remote` optionals, the local record a
// `modified` time and the remote record an `updatedAt` text.

template <typename Item>
bool isStale(const Item& item) {
    if (!item.local || !item.remote) {
        return false;
    }
    const auto remoteTime = parseRemoteTimestamp(item.remote->updatedAt);
    return !remoteTime || item.local->modified > *remoteTime;
}

template <typename Item>
bool needsPush(const Item& item) {
    return item.local && (!item.remote || isStale(item));
}

template <typename Item>
TimePoint modified(const Item& item) {
    if (item.local) {
        return item.local->modified;
    }
    if (item.remote) {
        if (auto time = parseRemoteTimestamp(item.remote->updatedAt)) {
            return *time;
        }
    }
    return TimePoint::distantPast();
}

// By the age of a local-only item's file: 28 days or more is urgent, from 25 days approaching.
template <typename Item>
std::optional<CleanupWarning> cleanupWarning(const Item& item, TimePoint now) {
    if (!item.local || item.remote) {
        return std::nullopt;
    }
    const double ageDays = (item.local->modified.secondsSinceEpoch() - now.secondsSinceEpoch()) / -86400.0;
    if (ageDays >= 28.0) {
        return CleanupWarning::urgent;
    }
    if (!(ageDays >= 25.0)) { // also a NaN age and a future time
        return std::nullopt;
    }
    return CleanupWarning::approaching;
}

} // namespace pellix::freshness
