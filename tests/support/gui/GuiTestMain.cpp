#include <QApplication>
#include <gtest/gtest.h>

// Widget tests need a QApplication; it runs on the offscreen platform that CTest sets.
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
