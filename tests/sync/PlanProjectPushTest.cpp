#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "support/EventLoop.h"
#include "sync/ServiceStack.h"
#include "sync/SyncService.h"

namespace pellix {
namespace {

constexpr double kFileTime = 1'717'200'000; // 2024-06-01

const QString kPlan = QStringLiteral("fuzzy-otter.md");

// The engine over the real client and the fake service, with one plan whose slug a transcript names.
class PlanProjectPushTest : public ::testing::Test, protected test::ServiceStack {
protected:
    PlanProjectPushTest() {
        start({}, SyncService::Options{});
        test::setModificationTime(home.write(".claude/plans/" + kPlan, "# Otter\n\nSteps.\n"), kFileTime);
        test::setModificationTime(home.write(".claude/projects/-Users-me-projects-acme/s1.jsonl",
                                             "{\"type\":\"user\",\"slug\":\"fuzzy-otter\"}\n"),
                                  kFileTime);
    }

    const PlanItem* plan() const {
        for (const PlanItem& item : plans->plans()) {
            if (item.id == kPlan) {
                return &item;
            }
        }
        return nullptr;
    }

    // Pushes the plan as its row shows it and gives the project label the service received.
    std::string pushedLabel() {
        const PlanItem* item = plan();
        if (!item) {
            ADD_FAILURE() << "no plan row";
            return {};
        }
        const QFuture<void> push = engine->pushPlan(*item, {}, std::nullopt, std::nullopt);
        EXPECT_TRUE(test::spinUntil([&] { return push.isFinished(); }, std::chrono::milliseconds(10000)));
        for (const auto& record : service.plans()) {
            if (record.value("name", "") == kPlan.toStdString()) {
                return record.value("project_label", "<none>");
            }
        }
        ADD_FAILURE() << "the service holds no such plan";
        return {};
    }
};

// The transcripts that name the plan move to another project folder while the program runs: the next plan
// scan shows the new project, and the push sends that one rather than the project the plan was first found in.
TEST_F(PlanProjectPushTest, APushAfterTheTranscriptsMovedSendsTheirNewProject) {
    ASSERT_TRUE(test::scanAndWait(*plans));
    ASSERT_NE(plan(), nullptr);
    ASSERT_EQ(plan()->local->project.toStdString(), "acme");
    EXPECT_EQ(pushedLabel(), "acme");

    ASSERT_TRUE(QDir().mkpath(home.file(".claude/projects/-Users-me-projects-beta")));
    ASSERT_TRUE(QFile::rename(home.file(".claude/projects/-Users-me-projects-acme/s1.jsonl"),
                              home.file(".claude/projects/-Users-me-projects-beta/s1.jsonl")));
    ASSERT_TRUE(test::scanAndWait(*plans));
    ASSERT_NE(plan(), nullptr);
    EXPECT_EQ(plan()->local->project.toStdString(), "beta");
    EXPECT_EQ(pushedLabel(), "beta");
}

} // namespace
} // namespace pellix
