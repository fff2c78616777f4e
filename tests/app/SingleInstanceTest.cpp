#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QSignalSpy>
#include <QSysInfo>
#include <QTemporaryDir>
#include <atomic>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <thread>

#include "app/SingleInstance.h"
#include "support/EventLoop.h"

namespace pellix {
namespace {

using test::spinUntil;

TEST(SingleInstance, SecondCopyHandsOverAndTheFirstOpensItsPopover) {
    QTemporaryDir folder;
    SingleInstance first(folder.path());
    ASSERT_EQ(first.start(), SingleInstance::Role::primary);
    QSignalSpy requests(&first, &SingleInstance::activationRequested);

    for (int copy = 1; copy <= 2; ++copy) {
        SingleInstance later(folder.path());
        EXPECT_EQ(later.start(), SingleInstance::Role::secondary);
        EXPECT_TRUE(spinUntil([&] { return requests.size() == copy; }));
    }
    EXPECT_TRUE(QFile::exists(first.socketPath()));
}

TEST(SingleInstance, LeftoversOfACrashedCopyDoNotBlockTheNextStart) {
    QTemporaryDir folder;
    SingleInstance probe(folder.path());
    // A lock file naming a process that no longer runs, and a socket file nobody listens on.
    {
        QFile lock(probe.lockPath());
        ASSERT_TRUE(lock.open(QIODevice::WriteOnly));
        lock.write("999999999\ncorvane-pellix\n" + QSysInfo::machineHostName().toUtf8() + "\n");
    }
    QFile(probe.socketPath()).open(QIODevice::WriteOnly);

    EXPECT_EQ(probe.start(), SingleInstance::Role::primary);
    SingleInstance later(folder.path());
    QSignalSpy requests(&probe, &SingleInstance::activationRequested);
    EXPECT_EQ(later.start(), SingleInstance::Role::secondary);
    EXPECT_TRUE(spinUntil([&] { return requests.size() == 1; }));
}

TEST(SingleInstance, ARunningCopyThatDoesNotListenIsReportedNotJoined) {
    QTemporaryDir folder;
    SingleInstance first(folder.path());
    ASSERT_EQ(first.start(), SingleInstance::Role::primary);
    // Its socket is gone (removed by hand): a second start must neither take over nor wait for ever.
    QLocalServer::removeServer(first.socketPath());
    QFile::remove(first.socketPath());
    SingleInstance later(folder.path());
    later.setHandOffTimeout(200);
    EXPECT_EQ(later.start(), SingleInstance::Role::unreachable);
}

TEST(SingleInstance, AStartWhileTheFirstCopyQuitsBecomesTheNewFirstCopy) {
    QTemporaryDir folder;
    auto first = std::make_unique<SingleInstance>(folder.path());
    ASSERT_EQ(first->start(), SingleInstance::Role::primary);
    first->stopListening();
    std::atomic<bool> starting{false};
    std::optional<SingleInstance::Role> role;
    std::thread second([&] {
        SingleInstance later(folder.path());
        later.setHandOffTimeout(10000);
        starting = true;
        role = later.start();
    });
    ASSERT_TRUE(spinUntil([&] { return starting.load(); }));
    first.reset(); // the quitting copy ends
    second.join();
    EXPECT_EQ(role, SingleInstance::Role::primary);
}

TEST(SingleInstance, UnusableFolderFails) {
    EXPECT_EQ(SingleInstance(QStringLiteral("/nonexistent/corvane")).start(), SingleInstance::Role::failed);
}

} // namespace
} // namespace pellix
