/*
 * Answers what callers ask about a session from whichever of its two optional records is present,
 * and hands staleness, push, time and cleanup questions to the freshness functions.
 */
#include "records/SessionItem.h"

#include "records/Freshness.h"

namespace pellix {

QString SessionItem::displayName() const {
    if (remote) {
        return remote->title; // even when empty: the service's title wins
    }
    if (local && local->title) {
        return *local->title;
    }
    return QStringLiteral("Untitled");
}

QString SessionItem::provider() const {
    // The local record wins here, the reverse of displayName(); with neither record the answer is
    // kClaudeProvider.
    if (local) {
        return local->provider;
    }
    if (remote) {
        return remote->provider;
    }
    return kClaudeProvider;
}

bool SessionItem::isStale() const {
    return freshness::isStale(*this);
}

bool SessionItem::needsPush() const {
    return freshness::needsPush(*this);
}

TimePoint SessionItem::modified() const {
    return freshness::modified(*this);
}

// A session that also has a service record goes on to freshness whatever its provider is.
std::optional<CleanupWarning> SessionItem::cleanupWarning(TimePoint now) const {
    // Only Claude Code cleans up its old transcripts.
    if (local && !remote && local->provider != kClaudeProvider) {
        return std::nullopt;
    }
    return freshness::cleanupWarning(*this, now);
}

} // namespace pellix
