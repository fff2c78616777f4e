#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <gtest/gtest.h>

#include "support/EventLoop.h"
#include "support/gui/AppStateFixture.h"

namespace pellix {
namespace {

using test::spinUntil;

// The built program, signed in over a temporary home, against a service that answers neither the start-up's
// account fetch nor the update check.
TEST(Program, EndsWithinACoupleOfSecondsOfATerminationSignalWhileCallsWait) {
    test::AppStateFixture fixture;
    const auto silent = test::FakeReply::slow(std::chrono::minutes(5));
    fixture.service().script("GET", "/api/v1/account/me", silent, -1);
    fixture.service().script("GET", "/api/v1/version", silent, -1);

    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // No desktop bus: notifications fall back to the tray, and nothing outside the test is reached.
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=/nonexistent"));
    program.setProcessEnvironment(environment);
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    program.start(QStringLiteral(PELLIX_PROGRAM_PATH), {});
    ASSERT_TRUE(program.waitForStarted(10000));
    ASSERT_TRUE(spinUntil(
        [&] {
            return fixture.service().count("GET", "/api/v1/account/me") == 1 &&
                   fixture.service().count("GET", "/api/v1/version") == 1;
        },
        std::chrono::seconds(20)));

    QElapsedTimer quitting;
    quitting.start();
    program.terminate();
    ASSERT_TRUE(program.waitForFinished(10000)) << "still running after 10 s";
    EXPECT_LT(quitting.elapsed(), 2500);
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
}

} // namespace
} // namespace pellix
