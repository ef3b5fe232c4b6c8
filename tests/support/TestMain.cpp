#include "support/TestEnvironment.h"

#include <QCoreApplication>

#include <gmock/gmock.h>

namespace {

// Fails a test that leaves the time zone or a locale changed, and puts them
// back so that the tests after it run as they would alone.
class TimeZoneAndLocaleCheck final : public ::testing::EmptyTestEventListener {
public:
    void OnTestStart(const ::testing::TestInfo &) override
    {
        m_before = corvane::testing::TimeZoneAndLocale::current();
    }

    void OnTestEnd(const ::testing::TestInfo &) override
    {
        const QString changes = corvane::testing::TimeZoneAndLocale::current().changesSince(m_before);
        if (changes.isEmpty())
            return;
        ADD_FAILURE() << "The test left " << changes.toStdString()
                      << " changed; change them through a ScopedTimeZoneAndLocale.";
        m_before.restore();
    }

private:
    corvane::testing::TimeZoneAndLocale m_before;
};

} // namespace

// The main of every test program: a hermetic environment, a core application
// (model tests need no widgets), then GoogleTest, which checks that no test
// leaves the time zone or a locale changed.
int main(int argc, char **argv)
{
    corvane::testing::TestEnvironment environment;
    // GoogleTest takes its own flags out of argv before Qt copies the arguments.
    ::testing::InitGoogleMock(&argc, argv);
    QCoreApplication application(argc, argv);
    environment.configureApplication();
    ::testing::UnitTest::GetInstance()->listeners().Append(new TimeZoneAndLocaleCheck);
    return RUN_ALL_TESTS();
}
