#pragma once

#include <QLocale>
#include <QString>
#include <QStringView>
#include <QTimeZone>

#include <chrono>
#include <optional>

// The one place that reads the service's ISO 8601 timestamps and words them
// for display. Stateless; may be called from any thread.
namespace corvane::CorvaneDateFormatting {

using Instant = std::chrono::system_clock::time_point;

inline constexpr QStringView unknownTimeText = u"Unknown time";
inline constexpr QStringView yesterdayPrefix = u"Yesterday, ";

// The instant of a service timestamp, or none. Accepted, strictly and on the
// text as given: "2024-05-01T09:30:00.123Z" and "2024-05-01T09:30:00Z"
// (either with an offset such as "+02:00" instead of "Z"), and
// "2024-05-01T09:30:00.123", "2024-05-01T09:30:00" and "2024-05-01T09:30",
// which have no zone and are read as UTC. Fractions of one to nine digits.
// An instant outside what `Instant` holds (before 1677-09-21 or after
// 2262-04-11, as "0001-01-01T00:00:00Z") gives none.
std::optional<Instant> parseDate(const QString &text);

// The short text shown beside an entry: the locale's time of day for an
// instant on the day of `now`, "Yesterday, " and that time for the day
// before, otherwise month, day and time, with the year when it is not the
// year of `now`. Days and years are those of `timeZone`. "Unknown time" when
// the timestamp does not parse.
QString relativeText(const QString &text, Instant now = std::chrono::system_clock::now(),
                     const QLocale &locale = QLocale(), const QTimeZone &timeZone = QTimeZone::systemTimeZone());

// The locale's abbreviated date of the instant ("May 1, 2024" in English) in
// the Gregorian calendar, without the time, on the day of `timeZone`.
QString abbreviatedDateText(Instant instant, const QLocale &locale = QLocale(),
                            const QTimeZone &timeZone = QTimeZone::systemTimeZone());

// The same abbreviated date as a QDateTime format ("MMM d, yyyy" in
// English, "dd.MM.yyyy" in German), for a date field that must read as the
// dates around it do. The short format of `locale` when the locale data
// gives no pattern.
QString abbreviatedDateFormat(const QLocale &locale = QLocale());

} // namespace corvane::CorvaneDateFormatting
