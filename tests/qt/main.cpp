// The window shell's tests: one QApplication on Qt's offscreen platform, so that the tests never
// depend on a display, and no window of the developer's desktop is ever shown.
#include <gtest/gtest.h>

#include <QApplication>

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // A window a test closes must not end the application the next test runs in.
    QApplication::setQuitOnLastWindowClosed(false);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
