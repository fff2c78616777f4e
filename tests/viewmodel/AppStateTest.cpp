#include <gtest/gtest.h>

#include "support/gui/AppStateFixture.h"

namespace pellix {
namespace {

TEST(AppStateTest, StartsWithTheInitialValues) {
    test::AppStateFixture fixture;
    AppState& state = fixture.state();
    EXPECT_EQ(state.selectedTab(), AppState::Tab::sessions);
    EXPECT_FALSE(state.isLoading());
    EXPECT_FALSE(state.isScreenshotMode());
    EXPECT_EQ(state.sessionDisplayLimit(), 50);
}

} // namespace
} // namespace pellix
