/*
 * These tests cover reading service timestamps into nanosecond instants, wording them relative to
 * a given moment, and deriving a date field's format from a locale. Text is parsed to an instant
 * first and only then shown in a zone and locale. The moment, locale and zone are passed in as
 * arguments, so the expected wording does not depend on the machine that runs the tests. Expected
 * instants are mostly built with one helper that counts from UTC midnight.
 */
#include "records/CorvaneDateFormatting.h"
#include "support/Printers.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <chrono>

using namespace corvane;
using namespace Qt::StringLiterals;
using namespace std::chrono;
using namespace std::chrono_literals;
namespace Dates = corvane::CorvaneDateFormatting;

namespace {

// Adds a time since midnight to a UTC calendar day; days before 1970 simply count negative. The
// sum is in nanoseconds, so a date outside the years 1677 to 2262 would overflow, and the limit
// cases use min() and max() instead.
Dates::Instant at(year_month_day date, nanoseconds time = 0ns)
{
    return time_point_cast<Dates::Instant::duration>(sys_days(date) + time);
}

TEST(CorvaneDateFormattingTest, ParsesTheServiceTimestampForms)
{
    // The zone of this machine must not matter.
    corvane::testing::ScopedTimeZoneAndLocale settings;
    // In March this zone is 13 hours ahead of UTC. If a text without a zone were read as local
    // time, 2025-03-01T10:15:30 would become 21:15:30 on 28 February and its row would fail.
    settings.setTimeZone("Pacific/Auckland");

    // An offset is subtracted to reach UTC: 10:15:30+02:00 is 08:15:30, and 00:15:30+02:00 falls
    // on the day before. Without a zone the text counts as UTC. Seconds may be missing only in the
    // form without a zone, so T10:15 is read and T10:15Z is refused. A fraction has one to nine
    // digits, and surrounding spaces, lower-case letters and full-width digits are refused.
    const struct {
        const char16_t *text;
        std::optional<Dates::Instant> instant;
    } cases[] = {
        {u"2025-03-01T10:15:30.123Z", at(2025y / 3 / 1, 10h + 15min + 30s + 123ms)},
        {u"2025-03-01T10:15:30Z", at(2025y / 3 / 1, 10h + 15min + 30s)},
        {u"2025-03-01T10:15:30+02:00", at(2025y / 3 / 1, 8h + 15min + 30s)},
        {u"2025-03-01T10:15:30.5-05:30", at(2025y / 3 / 1, 15h + 45min + 30s + 500ms)},
        {u"2025-03-01T00:15:30+02:00", at(2025y / 2 / 28, 22h + 15min + 30s)},
        {u"2025-03-01T10:15:30.123456789Z", at(2025y / 3 / 1, 10h + 15min + 30s + 123456789ns)},
        {u"2025-03-01T10:15:30.123", at(2025y / 3 / 1, 10h + 15min + 30s + 123ms)},
        {u"2025-03-01T10:15:30", at(2025y / 3 / 1, 10h + 15min + 30s)},
        {u"2025-03-01T10:15", at(2025y / 3 / 1, 10h + 15min)},
        {u"2024-02-29T00:00:00Z", at(2024y / 2 / 29)},
        {u"1969-12-31T23:59:59Z", at(1969y / 12 / 31, 23h + 59min + 59s)},
        {u"2025-03-01", std::nullopt},
        {u"", std::nullopt},
        {u"yesterday at noon", std::nullopt},
        {u" 2025-03-01T10:15:30Z", std::nullopt},
        {u"2025-03-01T10:15:30Z ", std::nullopt},
        {u"2025-03-01 10:15:30Z", std::nullopt},
        {u"2025-03-01t10:15:30z", std::nullopt},
        {u"2025-03-01T10:15:30+0200", std::nullopt},
        {u"2025-03-01T10:15Z", std::nullopt},
        {u"2025-03-01T10:15:30.Z", std::nullopt},
        {u"2025-03-01T10:15:30.1234567890Z", std::nullopt},
        {u"2025-02-29T10:15:30Z", std::nullopt},
        {u"2025-03-01T24:00:00Z", std::nullopt},
        {u"2025-03-01T10:15:60Z", std::nullopt},
        {u"2025-3-01T10:15:30Z", std::nullopt},
        {u"２０２５-03-01T10:15:30Z", std::nullopt},
        // The first and last instants the clock's type holds, and beyond.
        {u"1677-09-21T00:12:43.145224192Z", Dates::Instant::min()},
        {u"2262-04-11T23:47:16.854775807Z", Dates::Instant::max()},
        {u"2262-04-12T00:47:16.854775807+01:00", Dates::Instant::max()},
        {u"1677-09-21T00:12:43.145224191Z", std::nullopt},
        {u"2262-04-11T23:47:16.854775808Z", std::nullopt},
        {u"2262-04-11T23:47:16.854775807-00:01", std::nullopt},
        {u"1677-09-21T00:12:43", std::nullopt},
        {u"2262-04-11T23:48", std::nullopt},
        {u"0001-01-01T00:00:00Z", std::nullopt},
        {u"0000-01-01T00:00:00.000", std::nullopt},
        {u"9999-12-31T23:59:59.999999999Z", std::nullopt},
    };
    // At the limits the range applies to the instant after its offset, not to the written time.
    // 2262-04-12T00:47:16.854775807+01:00 is exactly the last instant and is read, while the last
    // instant's own clock time with -00:01 lies a minute beyond it and gives nothing.
    for (const auto &entry : cases) {
        SCOPED_TRACE(QString::fromUtf16(entry.text).toStdString());
        EXPECT_EQ(Dates::parseDate(QString::fromUtf16(entry.text)), entry.instant);
    }
}

TEST(CorvaneDateFormattingTest, WordsATimestampRelativeToTheGivenInstant)
{
    // Half an hour into the new year in UTC; still the old year's evening in
    // New York and the next morning in Tokyo. The machine's clock is years
    // away, so "today" and "yesterday" can only come from `now`.
    const Dates::Instant now = at(2025y / 1 / 1, 30min);
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    const QLocale german(QLocale::German, QLocale::Germany);
    const QTimeZone utc = QTimeZone::utc();
    const QTimeZone newYork("America/New_York");
    const QTimeZone tokyo("Asia/Tokyo");

    // The day is judged in the given zone. At this moment Tokyo is at 09:30 on 1 January, so 15:00
    // UTC on 31 December is 00:00 today there, and 14:59 UTC is yesterday. Other days get a date,
    // with the year only when it differs from the current year in that zone: 2 January 2025 has no
    // year in UTC but has one in New York, where it is still 2024.
    const struct {
        // The rows hold references, so the locales and zones must be named variables that outlive
        // the table.
        const QLocale &locale;
        const QTimeZone &zone;
        const char16_t *text;
        const char16_t *shown;
    } cases[] = {
        {english, utc, u"2025-01-01T00:10:00Z", u"12:10\u202FAM"},
        {english, utc, u"2024-12-31T23:50:00Z", u"Yesterday, 11:50\u202FPM"},
        {english, utc, u"2024-12-30T12:00:00Z", u"Dec 30, 2024, 12:00\u202FPM"},
        {english, utc, u"2025-01-02T09:05:00Z", u"Jan 2, 9:05\u202FAM"},
        {english, utc, u"2025-01-01T20:00:00", u"8:00\u202FPM"},
        {english, newYork, u"2025-01-01T00:10:00Z", u"7:10\u202FPM"},
        {english, newYork, u"2024-12-30T12:00:00Z", u"Yesterday, 7:00\u202FAM"},
        {english, newYork, u"2025-01-02T09:05:00Z", u"Jan 2, 2025, 4:05\u202FAM"},
        {german, utc, u"2025-01-01T00:10:00Z", u"00:10"},
        {german, utc, u"2024-12-31T23:50:00.000Z", u"Yesterday, 23:50"},
        {german, utc, u"2024-12-30T12:00:00Z", u"30. Dez. 2024, 12:00"},
        {german, utc, u"2025-06-15T15:05", u"15. Juni, 15:05"},
        {german, newYork, u"2024-12-31T23:50:00Z", u"18:50"},
        {german, newYork, u"2024-12-29T23:50:00Z", u"29. Dez., 18:50"},
        {german, tokyo, u"2024-12-31T23:50:00Z", u"08:50"},
        {german, tokyo, u"2024-12-31T14:59:00Z", u"Yesterday, 23:59"},
        {german, tokyo, u"2024-12-31T15:00:00Z", u"00:00"},
        {english, utc, u"2025-01-01", u"Unknown time"},
        {german, tokyo, u"", u"Unknown time"},
        {german, utc, u"not a time", u"Unknown time"},
        {english, utc, u"0001-01-01T00:00:00Z", u"Unknown time"},
        {german, tokyo, u"9999-12-31T23:59:59", u"Unknown time"},
    };
    for (const auto &entry : cases) {
        SCOPED_TRACE((entry.locale.name() + u' ' + QString::fromUtf8(entry.zone.id()) + u' '
                      + QString::fromUtf16(entry.text))
                         .toStdString());
        EXPECT_EQ(Dates::relativeText(QString::fromUtf16(entry.text), now, entry.locale, entry.zone),
                  QString::fromUtf16(entry.shown));
    }
}

// A date field written in the abbreviated date's own format reads exactly
// as the abbreviated date does, in each locale's order and punctuation.
TEST(CorvaneDateFormattingTest, GivesTheAbbreviatedDateAsAFormatForADateField)
{
    // The two-digit day is larger than 12, so a swapped day and month cannot go unnoticed.
    const QDate date(2026, 12, 28);
    // Midnight is taken in UTC and shown in UTC below; a zone behind UTC would show the 27th.
    const CorvaneDateFormatting::Instant midnight = system_clock::time_point(
        milliseconds(QDateTime(date, QTime(0, 0), QTimeZone::utc()).toMSecsSinceEpoch()));
    for (const char *name : {"C", "en_US", "en_GB", "de_DE", "fr_FR", "ja_JP"}) {
        SCOPED_TRACE(name);
        const QLocale locale(QString::fromLatin1(name));
        const QString format = CorvaneDateFormatting::abbreviatedDateFormat(locale);
        EXPECT_EQ(locale.toString(date, format), CorvaneDateFormatting::abbreviatedDateText(midnight, locale, QTimeZone::utc()))
            << format.toStdString();
    }
    // The loop only proves that format and text agree with each other; this fixes one format
    // outright.
    EXPECT_EQ(CorvaneDateFormatting::abbreviatedDateFormat(QLocale(u"en_US"_s)), u"MMM d, yyyy"_s);
}

TEST(CorvaneDateFormattingTest, ReadsAZoneGivenOnlyAsAnOffset)
{
    const Dates::Instant now = at(2025y / 1 / 1, 30min);
    // 22:10 UTC plus two hours is 00:10 on 1 January, and the given moment is 02:30 on that same
    // day, so only the time is shown.
    EXPECT_EQ(Dates::relativeText(u"2024-12-31T22:10:00Z"_s, now, QLocale(QLocale::German, QLocale::Germany),
                                  QTimeZone(2 * 3600)),
              u"00:10"_s);
}

} // namespace
