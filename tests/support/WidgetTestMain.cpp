#include "support/TestEnvironment.h"

#include <QApplication>

#include <gmock/gmock.h>

// The main of the test programs that build widgets: the same hermetic
// environment as every test program, with a widget application (offscreen)
// in place of the core one.
int main(int argc, char **argv)
{
    corvane::testing::TestEnvironment environment;
    ::testing::InitGoogleMock(&argc, argv);
    QApplication application(argc, argv);
    environment.configureApplication();
    return RUN_ALL_TESTS();
}
