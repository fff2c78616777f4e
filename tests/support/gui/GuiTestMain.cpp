#include <QApplication>
#include <gtest/gtest.h>

#include "support/TestProcess.h"

// Widget tests need a QApplication. CTest sets the offscreen platform; the test listing at build time and a
// program started by hand get it here, so no display is ever needed.
int main(int argc, char** argv) {
    pellix::test::TestProcess process;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return process.run();
}
