#pragma once

#include <QObject>
#include <QString>
#include <exception>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

#include "viewmodel/AppState.h"
#include "views/settings/SettingsText.h"

namespace pellix {

// What a request made for a settings control came back with: the call's value, or the description of its
// failure as the control shows it. A call without a result gives std::monostate.
template <typename Value>
struct RequestOutcome {
    std::optional<Value> value;
    std::optional<QString> error;

    bool failed() const { return error.has_value(); }
};

// Runs the blocking `call` (a service request, given the client) on one of AppState's tasks and hands its
// outcome to `done` on the main thread, unless `context` is gone by then. Requests that must finish even when
// their control is closed pass the long-lived AppState as the context and reach their widgets through QPointer.
template <typename Call, typename Done>
void runRequest(AppState& appState, QObject* context, Call call, Done done) {
    using Result = std::invoke_result_t<Call&, APIClient&>;
    using Value = std::conditional_t<std::is_void_v<Result>, std::monostate, Result>;
    appState.runWithClient(
        context,
        [call = std::move(call)](APIClient& api) mutable {
            RequestOutcome<Value> outcome;
            try {
                if constexpr (std::is_void_v<Result>) {
                    call(api);
                    outcome.value = std::monostate{};
                } else {
                    outcome.value = call(api);
                }
            } catch (const std::exception& failure) {
                outcome.error = failureMessage(failure);
            } catch (...) {
                outcome.error = QStringLiteral("Unknown error");
            }
            return outcome;
        },
        std::move(done));
}

} // namespace pellix
