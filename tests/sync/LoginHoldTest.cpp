#include <gtest/gtest.h>

#include <QSettings>
#include <functional>
#include <memory>

#include "support/EventLoop.h"
#include "sync/ServiceStack.h"
#include "sync/SyncService.h"

namespace pellix {
namespace {

const std::string kChallenge = "/api/v1/account/challenge";

// The engine over the real client and the fake service, after a destroyed account: the key is registered, no
// token is held and the logins on demand are held, as the next start finds them.
class LoginHoldTest : public ::testing::Test, protected test::ServiceStack {
protected:
    LoginHoldTest() {
        SyncService::Options options;
        options.preferences = preferences;
        start({}, options);
        engine->holdLoginOnDemand();
    }

    bool finish(const QFuture<void>& future) {
        return test::spinUntil([&] { return future.isFinished(); }, std::chrono::milliseconds(10000));
    }

    // Runs `push` and checks that it signed the key in and that nothing holds the logins any more, also at the
    // next start.
    void expectPushEndsTheHold(const std::function<QFuture<void>()>& push) {
        // While held, a request that finds no token does not sign up.
        ASSERT_TRUE(finish(engine->refreshRemote()));
        ASSERT_EQ(service.count("POST", kChallenge), 0u);
        ASSERT_TRUE(engine->isLoginOnDemandHeld());

        ASSERT_TRUE(finish(push()));
        EXPECT_FALSE(engine->isLoginOnDemandHeld());
        EXPECT_EQ(service.count("POST", kChallenge), 1u);
        EXPECT_TRUE(auth->currentHasToken());
        EXPECT_FALSE(preferences->value(SyncService::accountDestroyedKey).toBool());
    }

    std::shared_ptr<QSettings> preferences =
        std::make_shared<QSettings>(home.file("preferences.ini"), QSettings::IniFormat);
};

TEST_F(LoginHoldTest, ManualPlanPushEndsTheHold) {
    LocalPlan local;
    local.id = "release.md";
    local.name = "release";
    local.path = home.write(".claude/plans/release.md", "# Release\n\nTag and publish.\n");
    local.modified = TimePoint(1'717'200'000);
    const PlanItem item{local.id, local, std::nullopt};
    expectPushEndsTheHold([&] { return engine->pushPlan(item, {}, std::nullopt, std::nullopt); });
    EXPECT_EQ(service.plans().size(), 1u);
    // The refresh that ends the push shows the plan as pushed.
    ASSERT_EQ(plans->plans().size(), 1u);
    EXPECT_TRUE(plans->plans().front().remote.has_value());
}

TEST_F(LoginHoldTest, SkillPushEndsTheHold) {
    LocalSkill local;
    local.id = "review";
    local.name = "review";
    local.path = home.file(".claude/skills/review");
    local.skillMDPath = home.write(".claude/skills/review/SKILL.md", "---\ndescription: Reviews\n---\nBody\n");
    local.files = {{"SKILL.md", local.skillMDPath, 0}};
    const SkillItem item{"review", local, std::nullopt};
    expectPushEndsTheHold([&] { return engine->pushSkill(item, std::nullopt); });
    EXPECT_EQ(service.skills().size(), 1u);
}

} // namespace
} // namespace pellix
