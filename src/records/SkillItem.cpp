/*
 * Picks a skill's display name from its optional records and leaves staleness, push and time to
 * the freshness functions.
 */
#include "records/SkillItem.h"

#include "records/Freshness.h"

namespace pellix {

QString SkillItem::displayName() const {
    // Unlike a session's, an empty service title gives way to the local name.
    if (remote && !remote->title.isEmpty()) {
        return remote->title;
    }
    if (local) {
        return local->name;
    }
    if (remote) {
        return remote->name;
    }
    return QStringLiteral("Untitled");
}

bool SkillItem::isStale() const {
    return freshness::isStale(*this);
}

bool SkillItem::needsPush() const {
    return freshness::needsPush(*this);
}

TimePoint SkillItem::modified() const {
    return freshness::modified(*this);
}

} // namespace pellix
