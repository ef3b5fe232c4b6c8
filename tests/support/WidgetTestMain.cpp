#include "support/TestEnvironment.h"

#include <QApplication>

#include <gmock/gmock.h>

// The main of the test programs that build widgets: the same hermetic
// environment as every test program, with a widget application (offscreen)
// in place of the core one. A program built with CORVANE_TEST_SCREEN_WIDTH
// and CORVANE_TEST_SCREEN_HEIGHT runs on a screen of that size, however it
// is started.
int main(int argc, char **argv)
{
    corvane::testing::TestEnvironment environment;
#if defined(CORVANE_TEST_SCREEN_WIDTH) && defined(CORVANE_TEST_SCREEN_HEIGHT)
    environment.useOffscreenScreen(CORVANE_TEST_SCREEN_WIDTH, CORVANE_TEST_SCREEN_HEIGHT);
#endif
    ::testing::InitGoogleMock(&argc, argv);
    QApplication application(argc, argv);
    environment.configureApplication();
    return RUN_ALL_TESTS();
}
