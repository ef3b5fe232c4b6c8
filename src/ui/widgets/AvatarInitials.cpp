/*
 * Splits the trimmed name into words and joins leading graphemes of the first and last, so "anna
 * maria berg" gives "AB".
 */
#include "ui/widgets/AvatarInitials.h"

#include "platform/Text.h"

#include <QStringList>
#include <QStringView>

namespace corvane {

namespace {

constexpr QStringView noInitials = u"?";

QStringList wordsOf(const QString &text)
{
    QStringList words;
    qsizetype start = 0;
    // Runs one step past the end, so the last word closes in the same branch; the size test comes
    // first and keeps at() in range.
    for (qsizetype i = 0; i <= text.size(); ++i) {
        if (i < text.size() && text.at(i) != u' ' && text.at(i) != u'\t')
            continue;
        // Adjacent separators leave i equal to start, so no empty word is added.
        if (i > start)
            words.append(text.mid(start, i - start));
        start = i + 1;
    }
    return words;
}

} // namespace

QString avatarInitials(const QString &name)
{
    const QStringList words = wordsOf(text::trimmed(name));
    if (words.isEmpty())
        return noInitials.toString();
    if (words.size() == 1)
        return text::graphemePrefix(words.constFirst(), 2).toUpper();
    // QString::toUpper is locale-independent and applies the special
    // (one-to-many) mappings.
    return (text::graphemePrefix(words.constFirst(), 1) + text::graphemePrefix(words.constLast(), 1)).toUpper();
}

} // namespace corvane
