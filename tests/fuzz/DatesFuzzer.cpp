// parseDate against a reference reading of the accepted forms, and
// relativeText in a few locales and zones: an accepted text yields its
// instant exactly, a refused one none; relativeText words every accepted
// instant and says "Unknown time" for every other text.

#include "FuzzSupport.h"

#include "records/CorvaneDateFormatting.h"

#include <QLocale>
#include <QTimeZone>

#include <array>
#include <chrono>
#include <cstdint>
#include <limits>
#include <optional>

namespace {

using corvane::CorvaneDateFormatting::Instant;
// The reference builds its instants from nanosecond counts and checks them against the int64_t
// range, so a different tick would silently change what it compares.
static_assert(std::is_same_v<Instant::duration, std::chrono::nanoseconds>);

// The reference reading: "YYYY-MM-DDTHH:MM", optionally followed by ":SS",
// then optionally ".F" (1 to 9 digits), then optionally "Z" or "+HH:MM" /
// "-HH:MM" (only after the seconds); ASCII digits only; the whole text.
struct Reference {
    // A text can be well formed yet too far from 1970 for a 64-bit nanosecond clock; the middle
    // value keeps that case apart from a refusal. The instant field carries a result only with the
    // last value.
    enum class Outcome { refused, unrepresentable, instant };
    // Because this is the default, every "return {}" in readReference means refused.
    Outcome outcome = Outcome::refused;
    Instant instant;
};

// Reads a text strictly left to right. A failed number() doesn't rewind, so the caller must give
// up at that point, as readReference does.
class Cursor {
public:
    explicit Cursor(const QString &text) : m_text(text) {}

    bool atEnd() const { return m_position == m_text.size(); }
    bool peek(char16_t c) const { return m_position < m_text.size() && m_text.at(m_position).unicode() == c; }
    bool take(char16_t c)
    {
        if (!peek(c))
            return false;
        ++m_position;
        return true;
    }
    bool digit(int &value)
    {
        if (m_position >= m_text.size())
            return false;
        // Comparing raw UTF-16 units keeps out the digits of other scripts, which a Unicode-aware
        // digit test would accept.
        const char16_t c = m_text.at(m_position).unicode();
        if (c < u'0' || c > u'9')
            return false;
        value = c - u'0';
        ++m_position;
        return true;
    }
    // Takes exactly count digits, so "7" fails where two are wanted and "007" leaves its last
    // digit for the next step to reject.
    bool number(int count, int &value)
    {
        value = 0;
        for (int i = 0; i < count; ++i) {
            int d = 0;
            if (!digit(d))
                return false;
            value = value * 10 + d;
        }
        return true;
    }

private:
    // A reference, not a copy: the text must outlive the cursor.
    const QString &m_text;
    qsizetype m_position = 0;
};

bool isLeap(int year)
{
    // 2024 and 2000 are leap years, 1900 is not; year 0, which four digits can spell, counts as
    // one.
    return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

// Needs a month from 1 to 12, since the month indexes the table.
int daysInMonth(int year, int month)
{
    static constexpr std::array<int, 12> days = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && isLeap(year) ? 29 : days[size_t(month - 1)];
}

// Days from 1970-01-01 to a proleptic Gregorian date, counted day by day
// per year and month: slow, but plainly right.
int64_t daysSinceEpoch(int year, int month, int day)
{
    int64_t days = 0;
    if (year >= 1970) {
        for (int y = 1970; y < year; ++y)
            days += isLeap(y) ? 366 : 365;
    } else {
        // Years before 1970 are counted down to their own 1 January, so months and days are added
        // forward in both cases. For 1969-12-31: -365 + 334 + 31 - 1 = -1.
        for (int y = year; y < 1970; ++y)
            days -= isLeap(y) ? 366 : 365;
    }
    for (int m = 1; m < month; ++m)
        days += daysInMonth(year, m);
    return days + day - 1;
}

Reference readReference(const QString &text)
{
    Cursor cursor(text);
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    if (!cursor.number(4, year) || !cursor.take(u'-') || !cursor.number(2, month) || !cursor.take(u'-')
        || !cursor.number(2, day) || !cursor.take(u'T') || !cursor.number(2, hour) || !cursor.take(u':')
        || !cursor.number(2, minute))
        return {};
    int64_t nanoseconds = 0;
    int offsetMinutes = 0;
    if (cursor.take(u':')) {
        if (!cursor.number(2, second))
            return {};
        if (cursor.take(u'.')) {
            int count = 0;
            int d = 0;
            // Stopping at ten digits is enough to notice that there are too many, and keeps a long
            // run of digits from overflowing the total.
            while (count < 10 && cursor.digit(d)) {
                nanoseconds = nanoseconds * 10 + d;
                ++count;
            }
            if (count == 0 || count > 9)
                return {};
            // Scales the fraction to nanoseconds: ".5" is read as 5 and multiplied by ten eight
            // times, giving 500000000.
            for (int i = count; i < 9; ++i)
                nanoseconds *= 10;
        }
        // The zone is looked for only inside the seconds branch, so "10:00Z" leaves its "Z" unread
        // and is refused at the end check.
        if (cursor.take(u'Z')) {
            offsetMinutes = 0;
        } else if (cursor.peek(u'+') || cursor.peek(u'-')) {
            // The comma expression consumes the "-" before yielding -1; the peeks above guarantee
            // that one of the signs is there.
            const int sign = cursor.take(u'+') ? 1 : (cursor.take(u'-'), -1);
            int offsetHours = 0, offsetMinute = 0;
            if (!cursor.number(2, offsetHours) || !cursor.take(u':') || !cursor.number(2, offsetMinute))
                return {};
            if (offsetHours > 23 || offsetMinute > 59)
                return {};
            offsetMinutes = sign * (offsetHours * 60 + offsetMinute);
        }
    }
    if (!cursor.atEnd())
        return {};
    // The month is tested first, and short-circuiting then keeps daysInMonth from indexing outside
    // its table. Second 60 is refused, so leap seconds are not accepted.
    if (month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month) || hour > 23 || minute > 59
        || second > 59)
        return {};

    // Local time minus its offset gives UTC: 12:00+02:00 becomes 10:00.
    const __int128 seconds = __int128(daysSinceEpoch(year, month, day)) * 86400 + hour * 3600 + minute * 60 + second
        - int64_t(offsetMinutes) * 60;
    // Year 9999 is about 2.5e20 nanoseconds, beyond 64 bits, hence the wider type until the range
    // is checked. The fraction is added before 1970 too: 23:59:59.5 on 1969-12-31 is -1 s + 0.5 s.
    const __int128 total = seconds * 1'000'000'000 + nanoseconds;
    if (total > std::numeric_limits<int64_t>::max() || total < std::numeric_limits<int64_t>::min())
        return {Reference::Outcome::unrepresentable, {}};
    return {Reference::Outcome::instant, Instant(std::chrono::nanoseconds(int64_t(total)))};
}

QString describe(const std::optional<Instant> &instant)
{
    return instant ? QString::number(instant->time_since_epoch().count()) + QStringLiteral(" ns") : QStringLiteral("none");
}

// An instant near `instant`, up to three days either way, picked by the
// input, without leaving the representable range.
Instant nearby(Instant instant, uint32_t pick)
{
    constexpr int64_t range = int64_t(3) * 86400 * 1'000'000'000;
    // Half-day steps plus whole minutes: pick 0 gives three days earlier, pick 6 gives six minutes
    // later.
    const int64_t offset = int64_t(pick % 7) * 43200 * int64_t(1'000'000'000) - range + int64_t(pick % 997) * 60'000'000'000;
    const int64_t base = instant.time_since_epoch().count();
    // The limits are compared with the offset moved to the other side, as computing base + offset
    // first could itself overflow.
    if ((offset > 0 && base > std::numeric_limits<int64_t>::max() - offset)
        || (offset < 0 && base < std::numeric_limits<int64_t>::min() - offset))
        return instant;
    return Instant(std::chrono::nanoseconds(base + offset));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    corvane::fuzz::ensureApplication();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    using namespace corvane;
    using namespace corvane::CorvaneDateFormatting;
    const QString text = fuzz::text(data, size);

    std::optional<Instant> parsed;
    try {
        parsed = parseDate(text);
    } catch (...) {
        fuzz::failUnexpected("parseDate");
    }
    const Reference reference = readReference(text);
    const QString detail = fuzz::printable(text) + QStringLiteral(": parsed ") + describe(parsed);
    switch (reference.outcome) {
    case Reference::Outcome::refused:
        fuzz::check(!parsed, "parseDate accepted a text outside the accepted forms", detail);
        break;
    case Reference::Outcome::instant:
        fuzz::check(parsed.has_value(), "parseDate refused a text of an accepted form", detail);
        // Dereferencing relies on the check above having stopped the run when parsed is empty.
        fuzz::check(*parsed == reference.instant, "parseDate read a different instant",
                    detail + QStringLiteral(", expected ") + describe(reference.instant));
        break;
    case Reference::Outcome::unrepresentable:
        // Outside the clock's range: any answer but a crash will do.
        break;
    }

    static const std::array<QLocale, 6> locales = {
        QLocale::c(),
        QLocale(QLocale::English, QLocale::UnitedStates),
        QLocale(QLocale::German, QLocale::Germany),
        QLocale(QLocale::Arabic, QLocale::Egypt),
        QLocale(QLocale::Japanese, QLocale::Japan),
        QLocale(QLocale::Persian, QLocale::Iran),
    };
    // Includes offsets that aren't whole hours (St John's, Kathmandu) and fixed ones far from UTC
    // on both sides.
    static const std::array<QTimeZone, 6> zones = {
        QTimeZone::utc(),
        QTimeZone("Europe/Berlin"),
        QTimeZone("America/St_Johns"),
        QTimeZone("Asia/Kathmandu"),
        QTimeZone(14 * 3600),
        QTimeZone(-12 * 3600),
    };
    // The fixed seed makes the choices depend on the text alone, so a failing input fails again
    // when replayed.
    const auto pick = uint32_t(qHash(text, 0));
    const Instant now = parsed ? nearby(*parsed, pick) : Instant(std::chrono::seconds(1'746'000'000));
    const QLocale &locale = locales[pick % locales.size()];
    // Both arrays hold six entries; dividing first keeps a locale from being tied to one zone.
    // Pick 50 gives locale 2 and zone 7 % 6 = 1.
    const QTimeZone &zone = zones[(pick / 7) % zones.size()];

    QString shown;
    try {
        shown = relativeText(text, now, locale, zone);
    } catch (...) {
        fuzz::failUnexpected("relativeText");
    }
    const QString where = detail + QStringLiteral(" in ") + locale.name() + QStringLiteral(" / ")
        + QString::fromUtf8(zone.id()) + QStringLiteral(": ") + fuzz::printable(shown);
    // Judged by parseDate's own answer, not the reference's, so the two functions must also agree
    // on unrepresentable instants.
    if (parsed) {
        fuzz::check(!shown.trimmed().isEmpty(), "relativeText shows nothing for an accepted timestamp", where);
        fuzz::check(shown != unknownTimeText, "relativeText calls an accepted timestamp unknown", where);
    } else {
        fuzz::check(shown == unknownTimeText, "relativeText words a refused timestamp", where);
    }
    return 0;
}
