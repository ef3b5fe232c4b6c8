// Tests that change the time zone and the locales, some without putting them
// back. CTest runs them through the shared test main (see CMakeLists.txt)
// and expects it to fail the leaking ones and repair what they left.
#include "support/TestEnvironment.h"

#include <QLocale>

#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <ctime>

namespace corvane::testing {
namespace {

const TimeZoneAndLocale &atStart()
{
    static const TimeZoneAndLocale settings = TimeZoneAndLocale::current();
    return settings;
}

TEST(TimeZoneAndLocaleProbe, RecordsTheSettingsAtStart)
{
    atStart();
}

TEST(TimeZoneAndLocaleProbe, LeavesTheTimeZoneChanged)
{
    qputenv("TZ", "Asia/Kathmandu");
    tzset();
}

TEST(TimeZoneAndLocaleProbe, LeavesTheLocalesChanged)
{
    QLocale::setDefault(QLocale(QLocale::Turkish, QLocale::Turkey));
    const char *current = std::setlocale(LC_ALL, nullptr);
    std::setlocale(LC_ALL, std::strcmp(current, "C") == 0 ? "C.UTF-8" : "C");
}

TEST(TimeZoneAndLocaleProbe, FindsThemAsTheyWereAtStart)
{
    EXPECT_EQ(TimeZoneAndLocale::current().changesSince(atStart()), QString());
}

TEST(TimeZoneAndLocaleProbe, PutsBackWhatAScopedChangeChanged)
{
    {
        ScopedTimeZoneAndLocale settings;
        settings.setTimeZone("Asia/Kathmandu");
        settings.setDefaultLocale(QLocale(QLocale::Turkish, QLocale::Turkey));
        ASSERT_TRUE(settings.setCLocale(std::strcmp(std::setlocale(LC_ALL, nullptr), "C") == 0 ? "C.UTF-8" : "C"));
        EXPECT_EQ(qgetenv("TZ"), QByteArray("Asia/Kathmandu"));
        EXPECT_EQ(QLocale().language(), QLocale::Turkish);
        EXPECT_NE(TimeZoneAndLocale::current().changesSince(atStart()), QString());
    }
    EXPECT_EQ(TimeZoneAndLocale::current().changesSince(atStart()), QString());
}

} // namespace
} // namespace corvane::testing
