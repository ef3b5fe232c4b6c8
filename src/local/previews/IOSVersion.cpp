/*
 * Reads, prints and orders dotted version numbers, and picks one out of a build-settings line.
 * Such a line is split into key and value, and the value loses its outer blanks and quotes before
 * it takes the same strict parse as other text. One bad piece empties the whole result, so a
 * caller never gets a half-read version.
 */
#include "IOSVersion.h"

#include <QStringList>

#include <limits>

namespace corvane {

using namespace Qt::Literals::StringLiterals;

namespace {

// A decimal integer with an optional sign and nothing else: no blank, no
// second sign, no digits of other scripts, no overflow.
std::optional<qint64> decimalInteger(QStringView piece)
{
    qsizetype index = 0;
    bool negative = false;
    if (!piece.isEmpty() && (piece.at(0) == u'+' || piece.at(0) == u'-')) {
        negative = piece.at(0) == u'-';
        index = 1;
    }
    // Catches both the empty piece and a lone sign, which would otherwise pass the loop unread and
    // count as 0.
    if (index == piece.size())
        return std::nullopt;
    // Accumulated as a negative number so that the 64-bit minimum fits.
    qint64 value = 0;
    for (; index < piece.size(); ++index) {
        const char16_t character = piece.at(index).unicode();
        if (character < u'0' || character > u'9')
            return std::nullopt;
        const qint64 digit = character - u'0';
        // Tested before the multiplication, since signed overflow is undefined. Division rounds
        // toward zero: at value -922337203685477580 the digit 8 gives that same limit and passes,
        // landing on the minimum, while 9 gives -922337203685477579 and is refused.
        if (value < (std::numeric_limits<qint64>::min() + digit) / 10)
            return std::nullopt;
        value = value * 10 - digit;
    }
    if (negative)
        return value;
    // The minimum has no positive counterpart, so 9223372036854775808 is accepted with a minus
    // sign only.
    if (value == std::numeric_limits<qint64>::min())
        return std::nullopt;
    return -value;
}

bool isBlank(QChar character)
{
    return character.isSpace();
}

QStringView trimmedOf(QStringView text, bool (*drop)(QChar))
{
    qsizetype first = 0;
    qsizetype last = text.size();
    while (first < last && drop(text.at(first)))
        ++first;
    // Stops at first, so a text made up wholly of dropped characters gives an empty view, not a
    // negative length.
    while (last > first && drop(text.at(last - 1)))
        --last;
    return text.mid(first, last - first);
}

bool isQuote(QChar character)
{
    return character == u'"' || character == u'\'';
}

} // namespace

std::optional<IOSVersion> IOSVersion::parse(QStringView text)
{
    IOSVersion version;
    // Empty pieces are kept, so "17." and "17..2" fail on theirs.
    for (const QStringView piece : text.split(u'.')) {
        const std::optional<qint64> component = decimalInteger(piece);
        if (!component)
            return std::nullopt;
        version.components.append(*component);
    }
    if (version.components.isEmpty())
        return std::nullopt;
    return version;
}

QString IOSVersion::text() const
{
    QStringList pieces;
    pieces.reserve(components.size());
    for (const qint64 component : components)
        pieces.append(QString::number(component));
    return pieces.join(u'.');
}

int IOSVersion::compare(const IOSVersion &a, const IOSVersion &b)
{
    const qsizetype count = std::max(a.components.size(), b.components.size());
    for (qsizetype index = 0; index < count; ++index) {
        // For 17 against 17.0.1 the pairs are 17/17, 0/0 and 0/1, so the result is -1.
        const qint64 left = index < a.components.size() ? a.components.at(index) : 0;
        const qint64 right = index < b.components.size() ? b.components.at(index) : 0;
        if (left != right)
            return left < right ? -1 : 1;
    }
    return 0;
}

std::optional<IOSVersion> highestVersion(const QList<IOSVersion> &versions)
{
    std::optional<IOSVersion> highest;
    for (const IOSVersion &version : versions) {
        if (!highest || version > *highest)
            highest = version;
    }
    return highest;
}

std::optional<IOSVersion> deploymentTargetVersion(QStringView buildSettingLine)
{
    static const QString key = u"IPHONEOS_DEPLOYMENT_TARGET"_s;
    // The spaced form is tried first because a conditional key holds a "=" of its own: in
    // "IPHONEOS_DEPLOYMENT_TARGET[sdk=iphoneos*] = 16.4" a search for the bare sign would cut
    // inside the brackets.
    qsizetype separator = buildSettingLine.indexOf(u" = ");
    qsizetype separatorLength = 3;
    if (separator < 0) {
        separator = buildSettingLine.indexOf(u'=');
        separatorLength = 1;
    }
    if (separator < 0)
        return std::nullopt;
    const QStringView name = trimmedOf(buildSettingLine.first(separator), isBlank);
    // A conditional setting ("IPHONEOS_DEPLOYMENT_TARGET[sdk=iphoneos*]")
    // counts as well; the letter case must match.
    if (name != key && !name.startsWith(key + u'['))
        return std::nullopt;
    // Blanks go first so that the quotes are outermost when their turn comes. Blanks inside the
    // quotes stay and make the parse fail.
    const QStringView value =
        trimmedOf(trimmedOf(buildSettingLine.sliced(separator + separatorLength), isBlank), isQuote);
    return IOSVersion::parse(value);
}

} // namespace corvane
