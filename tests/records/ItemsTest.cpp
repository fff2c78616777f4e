/*
 * Checks how an item made of an optional local copy and an optional service copy answers questions
 * about freshness, cleanup, name and provider. One table of times drives a session and a plan side
 * by side, so both item types must follow the same freshness rules. Local times enter as seconds
 * since the epoch and service times as text, so timestamp parsing is exercised on the way. The
 * cleanup tests pass `now` in, which keeps their results independent of the clock.
 */
#include "records/PlanItem.h"
#include "records/SessionItem.h"
#include "records/SkillItem.h"

#include <gtest/gtest.h>
#include <optional>

using namespace pellix;

namespace {

constexpr double kNoon = 1709294400.0; // 2024-03-01 12:00:00 UTC
constexpr double kDay = 86400.0;

// Leaves the title unset, which the display name tests rely on to reach "Untitled".
LocalSession localSession(double modified, QString provider = kClaudeProvider) {
    LocalSession s;
    s.id = "abc";
    s.provider = provider;
    s.modified = TimePoint(modified);
    return s;
}

// `updatedAt` is passed through as text, so a case can hand over something that does not parse.
RemoteSession remoteSession(QString updatedAt, QString title = "remote") {
    RemoteSession r;
    r.nanoid = "n";
    r.sessionID = "abc";
    r.provider = "claude";
    r.title = title;
    r.updatedAt = updatedAt;
    return r;
}

// An empty optional means that side of the item is absent. `modified` is the time the item should
// report: the local time if there is a local copy, otherwise the parsed service time.
struct FreshnessCase {
    const char* name;
    std::optional<double> localModified;
    std::optional<const char*> remoteUpdated;
    bool stale;
    bool needsPush;
    double modified;
};

class Freshness : public ::testing::TestWithParam<FreshnessCase> {};

TEST_P(Freshness, FollowsTheRules) {
    const auto& c = GetParam();
    // Both items start with neither side; the blocks below fill in only the sides the case names.
    SessionItem item{"claude:abc", std::nullopt, std::nullopt};
    PlanItem plan{"a.md", std::nullopt, std::nullopt};
    if (c.localModified) {
        item.local = localSession(*c.localModified);
        plan.local = LocalPlan{"a.md", "/p/a.md", "a", std::nullopt, "", 1, TimePoint(*c.localModified)};
    }
    if (c.remoteUpdated) {
        item.remote = remoteSession(*c.remoteUpdated);
        plan.remote = RemotePlan{};
        plan.remote->updatedAt = *c.remoteUpdated;
    }
    EXPECT_EQ(item.isStale(), c.stale);
    EXPECT_EQ(item.needsPush(), c.needsPush);
    EXPECT_DOUBLE_EQ(item.modified().secondsSinceEpoch(), c.modified);
    EXPECT_EQ(plan.isStale(), c.stale);
    EXPECT_EQ(plan.needsPush(), c.needsPush);
    EXPECT_DOUBLE_EQ(plan.modified().secondsSinceEpoch(), c.modified);
}

// A local copy is stale once it is later than the service's time, even by half a second. The
// fraction must survive parsing: if ".250" were dropped, a local time of noon + 0.25 would look
// newer and the equal case would turn stale. Unparseable service text counts as the distant past,
// so even a local copy 1e6 seconds before noon is stale. The case names become test names, so they
// must be unique and hold only letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, Freshness,
    ::testing::Values(FreshnessCase{"EqualTimes", kNoon, "2024-03-01 12:00:00", false, false, kNoon},
                      FreshnessCase{"LocalHalfSecondLater", kNoon + 0.5, "2024-03-01T12:00:00Z", true, true,
                                    kNoon + 0.5},
                      FreshnessCase{"LocalOlder", kNoon - 10, "2024-03-01T12:00:00Z", false, false, kNoon - 10},
                      FreshnessCase{"FractionalServiceTimeEqual", kNoon + 0.25, "2024-03-01T12:00:00.250Z", false,
                                    false, kNoon + 0.25},
                      FreshnessCase{"UnparseableServiceTime", kNoon - 1e6, "garbage", true, true, kNoon - 1e6},
                      FreshnessCase{"LocalOnly", kNoon, std::nullopt, false, true, kNoon},
                      FreshnessCase{"ServiceOnly", std::nullopt, "2024-03-01 12:00:00", false, false, kNoon},
                      FreshnessCase{"ServiceOnlyUnparseable", std::nullopt, "2024-03-01", false, false,
                                    TimePoint::distantPast().secondsSinceEpoch()}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CleanupWarnings, ByAgeOfALocalOnlyItem) {
    const TimePoint now(kNoon);
    struct Case {
        double ageDays;
        std::optional<CleanupWarning> expected;
    };
    // The limits are inclusive at the lower end: 25 days up to just under 28 is approaching, 28
    // and more is urgent. 24.9 gives nothing, and neither does -3, a modification time in the
    // future.
    for (const Case& c :
         {Case{24.0, std::nullopt}, Case{24.9, std::nullopt}, Case{25.0, CleanupWarning::approaching},
          Case{27.0, CleanupWarning::approaching}, Case{27.99, CleanupWarning::approaching},
          Case{28.0, CleanupWarning::urgent}, Case{40.0, CleanupWarning::urgent}, Case{-3.0, std::nullopt}}) {
        // Turns an age into a time before `now`; 25 days is kNoon - 2,160,000 seconds.
        const double modified = kNoon - c.ageDays * kDay;
        PlanItem plan{"a.md", LocalPlan{"a.md", "", "a", std::nullopt, "", 0, TimePoint(modified)}, std::nullopt};
        EXPECT_EQ(plan.cleanupWarning(now), c.expected) << c.ageDays;
        SessionItem session{"claude:abc", localSession(modified), std::nullopt};
        EXPECT_EQ(session.cleanupWarning(now), c.expected) << c.ageDays;
    }
}

TEST(CleanupWarnings, OnlyLocalOnlyClaudeSessions) {
    const TimePoint now(kNoon);
    // Thirty days is past the urgent limit, so each missing warning below comes from the provider
    // or the sides present and not from the age.
    const double old = kNoon - 30 * kDay;
    EXPECT_EQ((SessionItem{"copilot:cp-1", localSession(old, kCopilotProvider), std::nullopt}.cleanupWarning(now)),
              std::nullopt);
    EXPECT_EQ((SessionItem{"claude:abc", localSession(old), remoteSession("2020-01-01 00:00:00")}.cleanupWarning(now)),
              std::nullopt);
    EXPECT_EQ((SessionItem{"claude:abc", std::nullopt, remoteSession("2020-01-01 00:00:00")}.cleanupWarning(now)),
              std::nullopt);
    EXPECT_EQ((SessionItem{"claude:abc", localSession(old), std::nullopt}.cleanupWarning(now)), CleanupWarning::urgent);
}

// The service's title wins whenever a service copy exists, even if it is empty. "Untitled" needs a
// missing title, not an empty one.
TEST(DisplayNames, Sessions) {
    LocalSession titled = localSession(kNoon);
    titled.title = "local title";
    EXPECT_EQ((SessionItem{"k", titled, remoteSession("", "")}.displayName()), QString(""));
    EXPECT_EQ((SessionItem{"k", titled, remoteSession("", "svc")}.displayName()), QString("svc"));
    EXPECT_EQ((SessionItem{"k", titled, std::nullopt}.displayName()), QString("local title"));
    EXPECT_EQ((SessionItem{"k", localSession(kNoon), std::nullopt}.displayName()), QString("Untitled"));
}

TEST(DisplayNames, Plans) {
    LocalPlan local{"a.md", "/p/a.md", "a", std::nullopt, "", 0, TimePoint(kNoon)};
    RemotePlan remote;
    remote.title = "remote title";
    EXPECT_EQ((PlanItem{"a.md", local, std::nullopt}.displayName()), QString("a"));
    EXPECT_EQ((PlanItem{"a.md", local, remote}.displayName()), QString("remote title"));
    // An empty local title still wins over the service's title. Before this assignment the
    // service's title is used, and "a" from the local plan serves only when there is no service
    // copy.
    local.title = "";
    EXPECT_EQ((PlanItem{"a.md", local, remote}.displayName()), QString(""));
    EXPECT_EQ((PlanItem{"a.md", std::nullopt, std::nullopt}.displayName()), QString("Untitled"));
}

// Unlike a session, a skill skips an empty service title: it falls back to the local name, then to
// the service's name.
TEST(DisplayNames, Skills) {
    LocalSkill local;
    local.name = "lint";
    RemoteSkill remote;
    remote.name = "lint-remote";
    remote.title = "";
    EXPECT_EQ((SkillItem{"lint", local, remote}.displayName()), QString("lint"));
    EXPECT_EQ((SkillItem{"lint", std::nullopt, remote}.displayName()), QString("lint-remote"));
    remote.title = "Linting";
    EXPECT_EQ((SkillItem{"lint", local, remote}.displayName()), QString("Linting"));
}

// An empty provider on the service copy is returned as it is; the Claude default applies only when
// both sides are absent.
TEST(SessionProvider, LocalThenRemoteThenClaude) {
    RemoteSession remote = remoteSession("");
    remote.provider = "";
    EXPECT_EQ((SessionItem{"k", localSession(0, kCopilotProvider), remote}.provider()), kCopilotProvider);
    EXPECT_EQ((SessionItem{"k", std::nullopt, remote}.provider()), QString(""));
    EXPECT_EQ((SessionItem{"k", std::nullopt, std::nullopt}.provider()), kClaudeProvider);
}

} // namespace
