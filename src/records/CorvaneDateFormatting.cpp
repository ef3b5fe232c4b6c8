/*
 * Turns ISO 8601 text into instants and words instants for display through ICU, with Qt's own
 * formatting as the fallback. parseDate tries five fixed forms, each with a fresh TimestampReader
 * that only moves forward. relativeText compares calendar days in the given zone to choose an ICU
 * skeleton. abbreviatedDateText and abbreviatedDateFormat both start from ICU's medium Gregorian
 * date; one formats with it, the other translates its pattern into Qt's letters. The only state
 * kept between calls is the pattern cache in bestPattern, guarded by a mutex.
 */
#include "records/CorvaneDateFormatting.h"

#include <QDateTime>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>

#include <unicode/datefmt.h>
#include <unicode/dtptngen.h>
#include <unicode/gregocal.h>
#include <unicode/locid.h>
#include <unicode/simpletz.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <memory>

namespace corvane::CorvaneDateFormatting {

namespace {

// Reads one ISO 8601 form by hand: every character is checked, the whole
// text must be used, and each field must be in its range.
class TimestampReader {
public:
    // The text is viewed, not copied, so it must outlive the reader.
    explicit TimestampReader(QStringView text) : m_text(text) {}

    bool atEnd() const { return m_position == m_text.size(); }

    // The position moves only on a match, which lets zone() try "Z", "+" and "-" in turn at the
    // same place.
    bool literal(char16_t character)
    {
        if (m_position < m_text.size() && m_text[m_position] == character) {
            ++m_position;
            return true;
        }
        return false;
    }

    // Exactly `count` ASCII digits.
    std::optional<int> digits(int count)
    {
        if (m_position + count > m_text.size())
            return std::nullopt;
        int value = 0;
        for (int i = 0; i < count; ++i) {
            const char16_t c = m_text[m_position + i].unicode();
            if (c < u'0' || c > u'9')
                return std::nullopt;
            value = value * 10 + (c - u'0');
        }
        // Moves only once all digits have passed, so a failed call consumes nothing.
        m_position += count;
        return value;
    }

    // One to nine digits after the decimal point, as nanoseconds.
    std::optional<std::chrono::nanoseconds> fraction()
    {
        qint64 nanoseconds = 0;
        int count = 0;
        while (m_position < m_text.size()) {
            const char16_t c = m_text[m_position].unicode();
            if (c < u'0' || c > u'9')
                break;
            // A tenth digit refuses the text instead of being cut off.
            if (count == 9)
                return std::nullopt;
            nanoseconds = nanoseconds * 10 + (c - u'0');
            ++count;
            ++m_position;
        }
        if (count == 0)
            return std::nullopt;
        // Scales to nine digits: ".123" arrives here as 123 with a count of 3, and six more
        // factors of ten make 123000000 nanoseconds.
        for (int i = count; i < 9; ++i)
            nanoseconds *= 10;
        return std::chrono::nanoseconds(nanoseconds);
    }

    // "Z" or "+HH:MM" / "-HH:MM".
    std::optional<std::chrono::minutes> zone()
    {
        if (literal(u'Z'))
            return std::chrono::minutes(0);
        int sign = 0;
        if (literal(u'+'))
            sign = 1;
        else if (literal(u'-'))
            sign = -1;
        else
            return std::nullopt;
        const std::optional<int> hours = digits(2);
        if (!hours || *hours > 23 || !literal(u':'))
            return std::nullopt;
        const std::optional<int> minutes = digits(2);
        if (!minutes || *minutes > 59)
            return std::nullopt;
        // The sign covers hours and minutes together: "-05:30" gives -330. read() subtracts this
        // offset to reach UTC.
        return std::chrono::minutes(sign * (*hours * 60 + *minutes));
    }

private:
    QStringView m_text;
    qsizetype m_position = 0;
};

enum class Form {
    zonedWithFraction,
    zoned,
    localWithFraction,
    local,
    localMinutes,
};

// Reads the text in exactly one form. The digit counts fix only the shape; the ranges of date and
// time are checked once the whole text has been consumed.
std::optional<Instant> read(QStringView text, Form form)
{
    using namespace std::chrono;
    TimestampReader reader(text);
    const auto year = reader.digits(4);
    if (!year || !reader.literal(u'-'))
        return std::nullopt;
    const auto month = reader.digits(2);
    if (!month || !reader.literal(u'-'))
        return std::nullopt;
    const auto day = reader.digits(2);
    if (!day || !reader.literal(u'T'))
        return std::nullopt;
    const auto hour = reader.digits(2);
    if (!hour || !reader.literal(u':'))
        return std::nullopt;
    const auto minute = reader.digits(2);
    if (!minute)
        return std::nullopt;

    // Stays 0 for localMinutes, the one form without seconds.
    std::optional<int> second = 0;
    nanoseconds fraction{0};
    if (form != Form::localMinutes) {
        if (!reader.literal(u':') || !(second = reader.digits(2)))
            return std::nullopt;
        if (form == Form::zonedWithFraction || form == Form::localWithFraction) {
            if (!reader.literal(u'.'))
                return std::nullopt;
            const auto digits = reader.fraction();
            if (!digits)
                return std::nullopt;
            fraction = *digits;
        }
    }
    minutes offset{0};
    if (form == Form::zonedWithFraction || form == Form::zoned) {
        const auto zone = reader.zone();
        if (!zone)
            return std::nullopt;
        offset = *zone;
    }
    // Refusing leftover text also keeps the forms apart: "2024-05-01T09:30:00Z" read as
    // Form::local stops before the "Z" and fails here.
    if (!reader.atEnd())
        return std::nullopt;

    const year_month_day date{std::chrono::year(*year), std::chrono::month(unsigned(*month)),
                              std::chrono::day(unsigned(*day))};
    // ok() refuses a day the month lacks, such as February 30. Hour 24 and the leap second 60 are
    // refused as well.
    if (!date.ok() || *hour > 23 || *minute > 59 || *second > 59)
        return std::nullopt;
    // Whole seconds first, which every four-digit year fits; the instant's
    // own ticks (nanoseconds) reach only from 1677 to 2262, and a timestamp
    // outside that is refused rather than wrapped around.
    const seconds whole = sys_days(date).time_since_epoch() + hours(*hour) + minutes(*minute) + seconds(*second) - offset;
    using Ticks = Instant::duration;
    const Ticks::rep perSecond = duration_cast<Ticks>(seconds(1)).count();
    Ticks::rep wholeTicks = 0;
    Ticks::rep ticks = 0;
    // Before 1970 the fraction is taken from the next second down, so that
    // the first instant of the range does not overflow on the way there.
    const bool borrow = whole.count() < 0 && fraction.count() > 0;
    // For "1969-12-31T23:59:59.5Z" whole is -1 and the fraction 500000000. Borrowing gives 0 whole
    // seconds and 500000000 - 1000000000, so -500000000 nanosecond ticks, the same sum without
    // first going a full second down.
    const Ticks::rep fractionTicks = duration_cast<Ticks>(fraction).count() - (borrow ? perSecond : 0);
    // Both builtins return true on overflow, which turns an instant out of range into none.
    if (__builtin_mul_overflow(whole.count() + (borrow ? 1 : 0), perSecond, &wholeTicks)
        || __builtin_add_overflow(wholeTicks, fractionTicks, &ticks))
        return std::nullopt;
    return Instant(Ticks(ticks));
}

// ICU's UDate is a double counting milliseconds since 1970; finer ticks are cut toward zero.
double toUDate(Instant instant)
{
    return double(std::chrono::duration_cast<std::chrono::milliseconds>(instant.time_since_epoch()).count());
}

// Both types hold UTF-16, so the buffer can be reinterpreted. The length is passed because
// getBuffer() does not promise a terminating null.
QString toQString(const icu::UnicodeString &text)
{
    return QString(reinterpret_cast<const QChar *>(text.getBuffer()), text.length());
}

icu::Locale toICULocale(const QLocale &locale)
{
    // Qt's C locale stands for no language or region, so it is mapped by hand to ICU's closest
    // equivalent.
    if (locale.language() == QLocale::C)
        return icu::Locale("en_US_POSIX");
    UErrorCode status = U_ZERO_ERROR;
    const QByteArray tag = locale.bcp47Name().toLatin1();
    icu::Locale converted = icu::Locale::forLanguageTag(tag.constData(), status);
    // If the language tag cannot be converted, the underscore name ("de_DE") is tried instead.
    if (U_FAILURE(status) || converted.isBogus())
        return icu::Locale(locale.name().toLatin1().constData());
    return converted;
}

std::unique_ptr<icu::TimeZone> toICUTimeZone(const QTimeZone &timeZone, Instant instant)
{
    const QByteArray id = timeZone.id();
    std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(id.constData())));
    icu::UnicodeString resolved;
    zone->getID(resolved);
    // createTimeZone answers an unrecognised name with the zone "Etc/Unknown", not with null, so
    // the resolved name has to be compared.
    if (resolved != icu::UnicodeString(u"Etc/Unknown"))
        return zone;
    // Qt's fixed-offset zones ("UTC+02:00") have no ICU name.
    const QDateTime at = QDateTime::fromMSecsSinceEpoch(qint64(toUDate(instant)), QTimeZone::utc());
    // Qt gives the offset in seconds and ICU takes milliseconds: 7200 becomes 7200000 for two
    // hours. The offset is the one in force at `instant`, and the resulting zone has no daylight
    // saving changes.
    return std::make_unique<icu::SimpleTimeZone>(timeZone.offsetFromUtc(at) * 1000,
                                                 icu::UnicodeString::fromUTF8(id.constData()));
}

struct CalendarDay {
    int32_t year;
    int32_t month;
    int32_t day;
    friend bool operator==(const CalendarDay &, const CalendarDay &) = default;
};

// ICU counts months from 0, which does not matter while these days are only compared with one
// another. A failure is left in `status` for the caller to check before using the result.
CalendarDay dayOf(icu::Calendar &calendar, UErrorCode &status)
{
    return CalendarDay{calendar.get(UCAL_EXTENDED_YEAR, status), calendar.get(UCAL_MONTH, status),
                       calendar.get(UCAL_DATE, status)};
}

// The locale's pattern for a skeleton. Building a pattern generator costs a
// quarter of a millisecond, too much for a feed of a hundred entries, so the
// patterns (fixed locale data) are kept; formatters and calendars are not.
std::optional<icu::UnicodeString> bestPattern(const icu::Locale &locale, const char16_t *skeleton)
{
    static QMutex mutex;
    static QHash<QByteArray, icu::UnicodeString> patterns;
    const QByteArray key = QByteArray(locale.getName()) + '/' + QStringView(skeleton).toLatin1();
    // Held through lookup, building and insertion, so two threads wanting the same new pattern do
    // not both build it. Failures are not stored, and the next call tries again.
    const QMutexLocker locker(&mutex);
    if (const auto found = patterns.constFind(key); found != patterns.cend())
        return *found;
    UErrorCode status = U_ZERO_ERROR;
    const std::unique_ptr<icu::DateTimePatternGenerator> generator(
        icu::DateTimePatternGenerator::createInstance(locale, status));
    if (U_FAILURE(status))
        return std::nullopt;
    const icu::UnicodeString pattern = generator->getBestPattern(icu::UnicodeString(skeleton), status);
    if (U_FAILURE(status))
        return std::nullopt;
    patterns.insert(key, pattern);
    return pattern;
}

} // namespace

std::optional<Instant> parseDate(const QString &text)
{
    // No text fits two forms, since each must use the text to its end; the order decides only how
    // soon the match is found.
    for (const Form form : {Form::zonedWithFraction, Form::zoned, Form::localWithFraction, Form::local,
                            Form::localMinutes}) {
        if (const std::optional<Instant> instant = read(text, form))
            return instant;
    }
    return std::nullopt;
}

QString relativeText(const QString &text, Instant now, const QLocale &locale, const QTimeZone &timeZone)
{
    const std::optional<Instant> instant = parseDate(text);
    if (!instant)
        return unknownTimeText.toString();

    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale icuLocale = toICULocale(locale);
    const std::unique_ptr<icu::TimeZone> zone = toICUTimeZone(timeZone, *instant);
    const UDate when = toUDate(*instant);

    // Days and years in the Gregorian calendar, all against the given `now`
    // so that one call never mixes two clocks.
    icu::GregorianCalendar calendar(zone->clone(), icuLocale, status);
    calendar.setTime(when, status);
    const CalendarDay instantDay = dayOf(calendar, status);
    calendar.setTime(toUDate(now), status);
    const CalendarDay today = dayOf(calendar, status);
    // Must come after `today` is read, as it moves the same calendar. Stepping by a calendar day
    // carries over months and years (January 1 to December 31) and holds on days of 23 or 25
    // hours.
    calendar.add(UCAL_DATE, -1, status);
    const CalendarDay yesterday = dayOf(calendar, status);

    // Formats the entry's instant, not `now`. None means that the pattern or the formatter failed,
    // and leads to the Qt fallback below.
    const auto format = [&](const char16_t *skeleton) -> std::optional<QString> {
        const std::optional<icu::UnicodeString> pattern = bestPattern(icuLocale, skeleton);
        if (!pattern)
            return std::nullopt;
        UErrorCode formatStatus = U_ZERO_ERROR;
        icu::SimpleDateFormat formatter(*pattern, icuLocale, formatStatus);
        if (U_FAILURE(formatStatus))
            return std::nullopt;
        formatter.setTimeZone(*zone);
        icu::UnicodeString formatted;
        formatter.format(when, formatted);
        return toQString(formatted);
    };

    std::optional<QString> result;
    // In a skeleton "j" asks for the locale's own hour style, so the same entry reads "9:30 PM" or
    // "21:30". A failed status skips all three branches and leaves the result empty.
    if (U_SUCCESS(status) && instantDay == today)
        result = format(u"jmm");
    else if (U_SUCCESS(status) && instantDay == yesterday) {
        if (const std::optional<QString> time = format(u"jmm"))
            result = yesterdayPrefix.toString() + *time;
    } else if (U_SUCCESS(status)) {
        // Later days land here too: tomorrow's entry shows month, day and time. The year appears
        // only when it differs from today's in the given zone.
        result = format(instantDay.year == today.year ? u"MMMdjmm" : u"yMMMdjmm");
    }
    if (result)
        return *result;
    // Without the locale data, still show the time rather than nothing.
    const QDateTime fallback = QDateTime::fromMSecsSinceEpoch(qint64(when), timeZone);
    return locale.toString(fallback, QLocale::ShortFormat);
}

QString abbreviatedDateText(Instant instant, const QLocale &locale, const QTimeZone &timeZone)
{
    const UDate when = toUDate(instant);
    // The locale's conventions with the Gregorian calendar, so that the date
    // shown is the date written.
    icu::Locale gregorian = toICULocale(locale);
    UErrorCode status = U_ZERO_ERROR;
    // Without this keyword a locale may bring its own calendar; Thai would show the Buddhist year,
    // 2567 for 2024.
    gregorian.setKeywordValue("calendar", "gregorian", status);
    const std::unique_ptr<icu::DateFormat> formatter(
        icu::DateFormat::createDateInstance(icu::DateFormat::kMedium, gregorian));
    if (!formatter)
        return locale.toString(QDateTime::fromMSecsSinceEpoch(qint64(when), timeZone).date(), QLocale::ShortFormat);
    // The formatter takes ownership of the zone, hence release().
    formatter->adoptTimeZone(toICUTimeZone(timeZone, instant).release());
    icu::UnicodeString formatted;
    formatter->format(when, formatted);
    return toQString(formatted);
}

QString abbreviatedDateFormat(const QLocale &locale)
{
    icu::Locale gregorian = toICULocale(locale);
    UErrorCode status = U_ZERO_ERROR;
    gregorian.setKeywordValue("calendar", "gregorian", status);
    const std::unique_ptr<icu::DateFormat> formatter(
        icu::DateFormat::createDateInstance(icu::DateFormat::kMedium, gregorian));
    // A null formatter casts to null as well, so the one check below covers both a failed creation
    // and a formatter that has no pattern to give.
    const auto *simple = dynamic_cast<const icu::SimpleDateFormat *>(formatter.get());
    if (!simple)
        return locale.dateFormat(QLocale::ShortFormat);
    icu::UnicodeString icuPattern;
    simple->toPattern(icuPattern);
    const QString pattern = toQString(icuPattern);

    // The pattern's fields in QDateTime's letters; its literal text quoted,
    // as QDateTime reads quotes as ICU does. A field QDateTime has no letter
    // for (an era) is left out with the space before it.
    QString format;
    qsizetype i = 0;
    while (i < pattern.size()) {
        const QChar c = pattern.at(i);
        if (c == u'\'') {
            // Copies the quoted text with its quotes. A doubled quote, ICU's literal apostrophe,
            // passes through as an empty pair, and an unclosed quote takes the rest of the
            // pattern.
            const qsizetype end = pattern.indexOf(u'\'', i + 1);
            format += pattern.mid(i, end < 0 ? pattern.size() - i : end - i + 1);
            i = end < 0 ? pattern.size() : end + 1;
            continue;
        }
        // ICU reserves only ASCII letters for fields, so separators and letters such as those in
        // "y年M月d日" are copied as they are.
        if (!c.isLetter() || c.unicode() > 0x7f) {
            format += c;
            ++i;
            continue;
        }
        // A field is a run of one repeated letter, and its length selects the style.
        qsizetype run = 1;
        while (i + run < pattern.size() && pattern.at(i + run) == c)
            ++run;
        i += run;
        switch (c.unicode()) {
        case u'y':
            // ICU's single "y" is the full year, but QDateTime knows only "yy" and "yyyy": "MMM d,
            // y" becomes "MMM d, yyyy".
            format += run == 2 ? QStringLiteral("yy") : QStringLiteral("yyyy");
            break;
        case u'M':
        case u'L':
            // QDateTime has no month longer than "MMMM", so longer runs are capped; "L", ICU's
            // standalone month, uses the same letters.
            format += QString(std::min<qsizetype>(run, 4), u'M');
            break;
        case u'd':
            format += QString(std::min<qsizetype>(run, 2), u'd');
            break;
        case u'E':
        case u'c':
            format += run >= 4 ? QStringLiteral("dddd") : QStringLiteral("ddd");
            break;
        default:
            if (format.endsWith(u' '))
                format.chop(1);
            break;
        }
    }
    // Removes the space that a left-out first field leaves behind: "G y" has become " yyyy" by
    // now.
    return format.trimmed();
}

} // namespace corvane::CorvaneDateFormatting
