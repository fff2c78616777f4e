#pragma once

#include <QSettings>
#include <gtest/gtest.h>
#include <memory>

#include "api/APIClient.h"
#include "support/EventLoop.h"
#include "support/gui/AppStateFixture.h"
#include "viewmodel/AppState.h"

namespace pellix::test {

// Has the service destroy the account of `state`'s key, as the settings window's Danger Zone asks it to; the
// clean-up in the view model (AppState::accountDestroyed) is left to the caller.
inline void destroyOnService(AppState& state) {
    bool done = false;
    bool destroyed = false;
    state.runWithClient(
        &state,
        [](APIClient& api) {
            try {
                api.destroyAccount();
                return true;
            } catch (...) {
                return false;
            }
        },
        [&](bool succeeded) {
            destroyed = succeeded;
            done = true;
        });
    ASSERT_TRUE(spinUntil([&] { return done; }));
    ASSERT_TRUE(destroyed);
}

// The program started again over the fixture's home, service and stored preferences (read afresh). It waits
// for the work its views started before it goes.
struct RestartedState {
    std::unique_ptr<AppState> state;

    explicit RestartedState(const AppStateFixture& fixture) {
        AppState::Options options = fixture.options();
        options.sync.preferences =
            std::make_shared<QSettings>(options.sync.preferences->fileName(), QSettings::IniFormat);
        state = std::make_unique<AppState>(false, options);
    }
    ~RestartedState() { AppStateFixture::finishViewWork(); }
    RestartedState(const RestartedState&) = delete;
    RestartedState& operator=(const RestartedState&) = delete;
};

} // namespace pellix::test
