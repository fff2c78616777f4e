/*
 * Starts several SingleInstance objects over one folder within this process and checks the role
 * each one gets. The first holds a lock file and listens on a socket; a later one hands over
 * through that socket, which the first reports as activationRequested once the event loop runs,
 * hence the spinUntil() waits. Other tests start over a crashed copy's leftovers, beside a copy
 * that no longer listens, and while a copy quits. The last ones check which default folder is
 * chosen, and that a start without a usable folder fails.
 */
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QSignalSpy>
#include <QSysInfo>
#include <QTemporaryDir>
#include <atomic>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "app/SingleInstance.h"
#include "support/EventLoop.h"
#include "support/TempHome.h"

namespace pellix {
namespace {

using test::spinUntil;

TEST(SingleInstance, SecondCopyHandsOverAndTheFirstOpensItsPopover) {
    QTemporaryDir folder;
    SingleInstance first(folder.path());
    ASSERT_EQ(first.start(), SingleInstance::Role::primary);
    QSignalSpy requests(&first, &SingleInstance::activationRequested);

    // Each later copy ends with its turn of the loop. The count must match exactly, 1 and then 2,
    // so a start that asked twice could overshoot it.
    for (int copy = 1; copy <= 2; ++copy) {
        SingleInstance later(folder.path());
        EXPECT_EQ(later.start(), SingleInstance::Role::secondary);
        EXPECT_TRUE(spinUntil([&] { return requests.size() == copy; }));
    }
    // The later copies have ended by now, and must not have taken the first one's socket file with
    // them.
    EXPECT_TRUE(QFile::exists(first.socketPath()));
}

TEST(SingleInstance, LeftoversOfACrashedCopyDoNotBlockTheNextStart) {
    QTemporaryDir folder;
    SingleInstance probe(folder.path());
    // A lock file naming a process that no longer runs, and a socket file nobody listens on.
    {
        QFile lock(probe.lockPath());
        ASSERT_TRUE(lock.open(QIODevice::WriteOnly));
        // Process ID, application name and host name on a line each, as Qt's QLockFile writes
        // them. The host must be this machine, because a process ID can only be checked for life
        // on its own host.
        lock.write("999999999\ncorvane-pellix\n" + QSysInfo::machineHostName().toUtf8() + "\n");
    }
    // An ordinary empty file will do: a Unix socket cannot be bound to a path that exists, so
    // start() has to clear it away before it can listen.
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
    // The first copy still holds its lock, so the later one can neither become primary nor reach
    // anyone to hand over to.
    QFile::remove(first.socketPath());
    SingleInstance later(folder.path());
    later.setHandOffTimeout(200);
    EXPECT_EQ(later.start(), SingleInstance::Role::unreachable);
}

TEST(SingleInstance, AStartWhileTheFirstCopyQuitsBecomesTheNewFirstCopy) {
    QTemporaryDir folder;
    auto first = std::make_unique<SingleInstance>(folder.path());
    ASSERT_EQ(first->start(), SingleInstance::Role::primary);
    // The state in the middle of quitting: nobody answers on the socket, but the lock is held
    // until the object is destroyed.
    first->stopListening();
    std::atomic<bool> starting{false};
    std::optional<SingleInstance::Role> role;
    // start() blocks while it waits for the first copy, so it needs a thread of its own; this one
    // has to end that copy meanwhile.
    std::thread second([&] {
        SingleInstance later(folder.path());
        later.setHandOffTimeout(10000);
        // Set before start() is called, so the first copy may end just before the call or during
        // its wait. Both orders must give the primary role.
        starting = true;
        role = later.start();
    });
    ASSERT_TRUE(spinUntil([&] { return starting.load(); }));
    first.reset(); // the quitting copy ends
    second.join();
    // The join puts the thread's write to role before this read, so the optional needs no lock.
    EXPECT_EQ(role, SingleInstance::Role::primary);
}

// Uses lstat, so a link is measured itself and not its target. The mask drops the file type and
// keeps the permission, set-ID and sticky bits; if the call fails, the zeroed struct gives 0.
mode_t modeOf(const QString& path) {
    struct stat info {};
    ::lstat(QFile::encodeName(path).constData(), &info);
    return info.st_mode & 07777;
}

// The folder a start looks for first without a runtime folder: in the temporary folder, which other users reach.
QString sharedFolder() {
    return QDir::tempPath() + QStringLiteral("/corvane-pellix-") + QString::number(::getuid());
}

TEST(SingleInstance, WithoutARuntimeFolderAPrivateFolderInTheTemporaryFolderIsMadeAndKept) {
    test::TempHome home;
    qunsetenv("XDG_RUNTIME_DIR");
    const QString shared = sharedFolder();
    // The first turn makes the folder; the second must accept the one it finds.
    for (int start = 1; start <= 2; ++start) {
        QString passedOver;
        EXPECT_EQ(SingleInstance::defaultFolder(&passedOver), shared) << start;
        EXPECT_EQ(passedOver, QString()) << start;
        EXPECT_EQ(modeOf(shared), 0700u) << start;
    }
}

TEST(SingleInstance, ASharedFolderThatIsNotPrivatelyOursIsPassedOverForOneInTheCache) {
    struct Case {
        const char* name;
        // Puts the unsuitable thing at `shared` and returns whether that worked. `elsewhere` is a
        // free path in the temporary home, for a plant that needs a target.
        std::function<bool(const QString& shared, const QString& elsewhere)> plant;
        // The reason expected in the message, after the folder's path and a space.
        QString said;
        bool needsRoot = false; // only root can give a folder away
    };
    const Case cases[] = {
        {"open to others",
         [](const QString& shared, const QString&) {
             // The umask can narrow the mode given to mkdir but not the one given to chmod, so the
             // 0755 is certain.
             return ::mkdir(QFile::encodeName(shared), 0700) == 0 && ::chmod(QFile::encodeName(shared), 0755) == 0;
         },
         QStringLiteral("has mode 0755, not 0700")},
        {"a link to a private folder",
         [](const QString& shared, const QString& elsewhere) {
             // The target is private and ours, so a check that followed the link would wrongly
             // accept it.
             return ::mkdir(QFile::encodeName(elsewhere), 0700) == 0 &&
                    ::symlink(QFile::encodeName(elsewhere), QFile::encodeName(shared)) == 0;
         },
         QStringLiteral("is a link")},
        {"a file",
         [](const QString& shared, const QString&) {
             QFile file(shared);
             return file.open(QIODevice::WriteOnly);
         },
         QStringLiteral("is not a folder")},
        {"another user's",
         [](const QString& shared, const QString&) {
             // The mode stays 0700, so the owner is the only thing wrong with it.
             return ::mkdir(QFile::encodeName(shared), 0700) == 0 &&
                    ::chown(QFile::encodeName(shared), 65534, 65534) == 0;
         },
         QStringLiteral("belongs to another user (user id 65534)"), true},
    };
    for (const Case& c : cases) {
        if (c.needsRoot && ::geteuid() != 0) {
            continue;
        }
        test::TempHome home;
        qunsetenv("XDG_RUNTIME_DIR");
        const QString shared = sharedFolder();
        ASSERT_TRUE(c.plant(shared, home.path() + QStringLiteral("/elsewhere"))) << c.name;
        const mode_t planted = modeOf(shared);

        QString passedOver;
        const QString own = home.path() + QStringLiteral("/.cache/corvane-pellix");
        EXPECT_EQ(SingleInstance::defaultFolder(&passedOver), own) << c.name;
        EXPECT_EQ(passedOver, shared + QLatin1Char(' ') + c.said) << c.name;
        EXPECT_EQ(modeOf(own), 0700u) << c.name;
        EXPECT_EQ(modeOf(shared), planted) << c.name << ": what was there is left as it was";

        // Every start of the user finds the same folder, and so the running copy.
        testing::internal::CaptureStderr();
        // Without an argument the constructor picks the default folder itself and reports the one
        // it passed over on stderr, so the capture has to surround it.
        SingleInstance first;
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  QStringLiteral("CorvanePellix: %1, so the running copy's lock is kept in %2 instead.\n")
                      .arg(passedOver, own)
                      .toStdString())
            << c.name;
        ASSERT_EQ(first.start(), SingleInstance::Role::primary) << c.name;
        EXPECT_EQ(first.lockPath(), own + QStringLiteral("/corvane-pellix.lock")) << c.name;
        QSignalSpy requests(&first, &SingleInstance::activationRequested);
        SingleInstance later;
        EXPECT_EQ(later.start(), SingleInstance::Role::secondary) << c.name;
        EXPECT_TRUE(spinUntil([&] { return requests.size() == 1; })) << c.name;
    }
}

TEST(SingleInstance, NoPrivateFolderAnywhereFails) {
    test::TempHome home;
    qunsetenv("XDG_RUNTIME_DIR");
    const QString shared = sharedFolder();
    ASSERT_EQ(::mkdir(QFile::encodeName(shared), 0700), 0);
    ::chmod(QFile::encodeName(shared), 0755);
    const QString own = home.path() + QStringLiteral("/.cache/corvane-pellix");
    // The cache folder is the second choice, so it must be unsuitable too. Access for the group
    // alone, 0750, is enough to refuse it.
    QDir().mkpath(own);
    ::chmod(QFile::encodeName(own), 0750);
    QString passedOver;
    EXPECT_EQ(SingleInstance::defaultFolder(&passedOver), QString());
    // The reasons stand in the order the folders were tried, joined by a semicolon.
    EXPECT_EQ(passedOver,
              shared + QStringLiteral(" has mode 0755, not 0700; ") + own + QStringLiteral(" has mode 0750, not 0700"));
    EXPECT_EQ(SingleInstance().start(), SingleInstance::Role::failed);
}

TEST(SingleInstance, UnusableFolderFails) {
    // A folder named by the caller has no fallback: the start fails instead of moving to the
    // cache.
    EXPECT_EQ(SingleInstance(QStringLiteral("/nonexistent/corvane")).start(), SingleInstance::Role::failed);
}

} // namespace
} // namespace pellix
