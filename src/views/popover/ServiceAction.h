#pragma once

#include <QFuture>
#include <QObject>
#include <QString>
#include <functional>

namespace pellix {

class AppState;

// Follows a service action that a control started: when `work` ends, its failure (with `failurePrefix` in
// front) goes to the popover's error banner, then `ended` runs with whether it failed, but only while
// `owner` still exists. The action is not cancelled when its control goes away; the banner still hears of it.
void followServiceAction(QFuture<void> work, AppState& appState, QObject* owner, std::function<void(bool failed)> ended,
                         const QString& failurePrefix = {});

} // namespace pellix
