#include <gtest/gtest.h>

#include <QSet>

#include "sync/SyncNotifications.h"

namespace pellix {
namespace {

PushOutcome session(const QString& name, const QString& project = {}, bool success = true) {
    return PushOutcome{name, project, true, success};
}

PushOutcome plan(const QString& name, const QString& project = {}, bool success = true) {
    return PushOutcome{name, project, false, success};
}

std::vector<PushOutcome> sessions(int count) {
    std::vector<PushOutcome> list;
    for (int i = 0; i < count; ++i) {
        list.push_back(session(QStringLiteral("S%1").arg(i)));
    }
    return list;
}

TEST(SyncNotificationsTest, SuccessBodyByCountAndKind) {
    struct Case {
        std::vector<PushOutcome> outcomes;
        QString body;
    };
    const std::vector<Case> cases = {
        {{session("A")}, "Pushed: A"},
        {{plan("A")}, "Pushed: A"},
        {{session("A"), session("B")}, "Pushed 2 sessions: A, B"},
        {{plan("A"), plan("B"), plan("C")}, "Pushed 3 plans: A, B, C"},
        {{session("")}, "Pushed: "},
        {sessions(4), "Pushed 4 sessions"},
        {{session("A"), plan("B")}, "Pushed 1 session, 1 plan"},
        {{session("A"), plan("B"), session("C")}, "Pushed 2 sessions, 1 plan"},
        {{plan("1"), plan("2"), session("A"), plan("3"), plan("4"), plan("5")}, "Pushed 1 session, 5 plans"},
        {{plan("1"), plan("2"), plan("3"), plan("4")}, "Pushed 4 plans"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SyncNotifications::formatSuccessBody(c.outcomes), c.body);
    }
}

TEST(SyncNotificationsTest, SubtitleIsTheOneSharedProject) {
    using SyncNotifications::formatProjectSubtitle;
    EXPECT_EQ(formatProjectSubtitle({session("A", "p"), plan("B", ""), session("C", "p")}), QString("p"));
    EXPECT_EQ(formatProjectSubtitle({session("A", "p"), session("B", "q")}), std::nullopt);
    EXPECT_EQ(formatProjectSubtitle({session("A"), plan("B")}), std::nullopt);
}

TEST(SyncNotificationsTest, ErrorBodyByCount) {
    EXPECT_EQ(SyncNotifications::formatErrorBody({session("A", "", false)}), "Failed to push: A");
    EXPECT_EQ(SyncNotifications::formatErrorBody({session("A", "", false), plan("B", "", false)}),
              "2 items failed to push");
}

TEST(SyncNotificationsTest, SuccessesComeFirstAndFailuresNeverCarryASubtitle) {
    const std::vector<PushOutcome> outcomes = {session("A", "p"), session("B", "p", false), plan("C", "p")};
    const auto posted = SyncNotifications::forOutcomes(outcomes, true, true);
    ASSERT_EQ(posted.size(), 2u);
    EXPECT_EQ(posted[0].title, "corvane.pellix");
    EXPECT_EQ(posted[0].subtitle, QString("p"));
    EXPECT_EQ(posted[0].body, "Pushed 1 session, 1 plan");
    EXPECT_EQ(posted[1].title, "corvane.pellix");
    EXPECT_EQ(posted[1].subtitle, std::nullopt);
    EXPECT_EQ(posted[1].body, "Failed to push: B");
    QSet<QString> identifiers;
    for (const UserNotification& notification : posted) {
        EXPECT_EQ(notification.threadIdentifier, "corvane.pellix.sync");
        EXPECT_EQ(notification.identifier.size(), 36);
        identifiers.insert(notification.identifier);
    }
    EXPECT_EQ(identifiers.size(), 2);
}

TEST(SyncNotificationsTest, SwitchesAndEmptyPassesDecideWhatIsPosted) {
    const std::vector<PushOutcome> outcomes = {session("A"), session("B", "", false)};
    EXPECT_TRUE(SyncNotifications::forOutcomes({}, true, true).empty());
    const auto errorsOnly = SyncNotifications::forOutcomes(outcomes, false, true);
    ASSERT_EQ(errorsOnly.size(), 1u);
    EXPECT_EQ(errorsOnly[0].body, "Failed to push: B");
    const auto successesOnly = SyncNotifications::forOutcomes(outcomes, true, false);
    ASSERT_EQ(successesOnly.size(), 1u);
    EXPECT_EQ(successesOnly[0].body, "Pushed: A");
    EXPECT_TRUE(SyncNotifications::forOutcomes(outcomes, false, false).empty());
}

} // namespace
} // namespace pellix
