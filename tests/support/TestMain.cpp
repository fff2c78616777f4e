#include <QCoreApplication>
#include <gtest/gtest.h>

#include "support/TestProcess.h"

// Every test program gets an application object, so queued calls and timers work.
int main(int argc, char** argv) {
    pellix::test::TestProcess process;
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return process.run();
}
