#include "support/TestEnvironment.h"

#include <QGuiApplication>

#include <gmock/gmock.h>

// The main of the platform's GUI tests: the same hermetic environment as
// every test program, with a GUI application (offscreen) in place of the
// core one.
int main(int argc, char **argv)
{
    corvane::testing::TestEnvironment environment;
    ::testing::InitGoogleMock(&argc, argv);
    QGuiApplication application(argc, argv);
    environment.configureApplication();
    return RUN_ALL_TESTS();
}
