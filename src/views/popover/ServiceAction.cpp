/*
 * Attaches a continuation to a running future that reports its failure and then notifies the
 * control.
 */
#include "views/popover/ServiceAction.h"

#include <QPointer>

#include "viewmodel/AppState.h"
#include "views/popover/FailureText.h"

namespace pellix {

void followServiceAction(QFuture<void> work, AppState& appState, QObject* owner, std::function<void(bool failed)> ended,
                         const QString& failurePrefix) {
    AppState* state = &appState;
    QPointer<QObject> guard(owner);
    // Taking the future itself, not its result, lets this run after a failure too. `state` as
    // context makes it run in that object's thread.
    work.then(state, [state, guard, ended = std::move(ended), failurePrefix](QFuture<void> done) {
        const std::optional<QString> failure = failureText(done);
        if (failure) {
            state->setError(failurePrefix + *failure);
        }
        if (guard && ended) {
            ended(failure.has_value());
        }
    });
}

} // namespace pellix
