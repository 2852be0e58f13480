// The splash closes itself a second after it is shown.
#include <gtest/gtest.h>

#include <QTimer>

#include "TFSplashScreen.h"
#include "TestModalAnswer.h"

TEST(SplashScreen, ClosesItselfAfterItsTimer) {
    TFSplashScreen splash;
    EXPECT_EQ(splash.size(), QSize(800, 500));
    EXPECT_FALSE(splash.tShow->isActive());
    EXPECT_EQ(splash.tShow->interval(), 1000);

    // Nobody answers: only the splash's own timer can end the modal show with its close.
    for (int show = 0; show < 2; show++) {
        TestModalAnswer nobody([](QWidget*) {});
        EXPECT_EQ(splash.ShowModal(), TFFormPadrao::ModalCancel);
        EXPECT_TRUE(nobody.Answered());
        EXPECT_FALSE(splash.isVisible());
    }
}
