#include "support/TestEnvironment.h"

#include <QCoreApplication>

#include <gmock/gmock.h>

// The main of every test program: a hermetic environment, a core application
// (model tests need no widgets), then GoogleTest.
int main(int argc, char **argv)
{
    corvane::testing::TestEnvironment environment;
    // GoogleTest takes its own flags out of argv before Qt copies the arguments.
    ::testing::InitGoogleMock(&argc, argv);
    QCoreApplication application(argc, argv);
    environment.configureApplication();
    return RUN_ALL_TESTS();
}
