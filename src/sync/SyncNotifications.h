#pragma once

#include <QString>
#include <optional>
#include <vector>

#include "sync/PushOutcome.h"
#include "sync/UserNotifier.h"

namespace pellix::SyncNotifications {

inline const QString title = QStringLiteral("corvane.pellix");
inline const QString threadIdentifier = QStringLiteral("corvane.pellix.sync");

// "Pushed: A", "Pushed 2 sessions: A, B", "Pushed 1 session, 5 plans"; `successes` is not empty.
QString formatSuccessBody(const std::vector<PushOutcome>& successes);
// The one project that every success with a project shares; none when there are none or several.
std::optional<QString> formatProjectSubtitle(const std::vector<PushOutcome>& successes);
// "Failed to push: A" or "3 items failed to push"; `failures` is not empty.
QString formatErrorBody(const std::vector<PushOutcome>& failures);

// The notifications that sum up one automatic pass, in the order they are posted: the successes first,
// then the failures, each only when there is one and its switch is on.
std::vector<UserNotification> forOutcomes(const std::vector<PushOutcome>& outcomes, bool notifyOnSuccess,
                                          bool notifyOnError);

} // namespace pellix::SyncNotifications
