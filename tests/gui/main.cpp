#include <QApplication>

#include <gtest/gtest.h>

// The window tests need a QApplication; without a display they run on Qt's offscreen platform
// (also when the test list is read at build time, outside CTest's environment).
int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
