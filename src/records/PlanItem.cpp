/*
 * Picks the name a plan is shown under and leaves the freshness questions to the shared templates,
 * which read `local` and `remote`.
 */
#include "records/PlanItem.h"

#include "records/Freshness.h"

namespace pellix {

QString PlanItem::displayName() const {
    if (local && local->title) {
        return *local->title; // even when empty
    }
    // A local plan without a title takes the service's title before its own file name.
    if (remote) {
        return remote->title;
    }
    if (local) {
        return local->name;
    }
    return QStringLiteral("Untitled");
}

bool PlanItem::isStale() const {
    return freshness::isStale(*this);
}

bool PlanItem::needsPush() const {
    return freshness::needsPush(*this);
}

TimePoint PlanItem::modified() const {
    return freshness::modified(*this);
}

std::optional<CleanupWarning> PlanItem::cleanupWarning(TimePoint now) const {
    return freshness::cleanupWarning(*this, now);
}

} // namespace pellix
