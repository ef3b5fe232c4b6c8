/*
 * Measures and cuts text at grapheme boundaries instead of UTF-16 units, and replaces unpaired
 * surrogates; no function keeps state between calls.
 */
#include "Text.h"

#include <QTextBoundaryFinder>

namespace corvane::text {

qsizetype graphemeCount(QStringView text)
{
    if (text.isEmpty())
        return 0;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.data(), text.size());
    qsizetype count = 0;
    while (finder.toNextBoundary() != -1)
        ++count;
    return count;
}

QString graphemePrefix(const QString &text, qsizetype count)
{
    if (count <= 0)
        return {};
    if (text.size() <= count)
        return text; // every grapheme is at least one UTF-16 unit
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype seen = 0;
    qsizetype position = 0;
    // Each boundary found ends one grapheme: for "e", U+0301, "x" and a count of 1, the first
    // boundary is 2, so the letter keeps its accent.
    while (seen < count) {
        position = finder.toNextBoundary();
        if (position == -1)
            return text;
        ++seen;
    }
    return text.left(position);
}

QString trimmed(const QString &text)
{
    return text.trimmed();
}

QString wellFormed(const QString &text)
{
    if (QStringView(text).isValidUtf16())
        return text;
    QString result = text;
    for (qsizetype i = 0; i < result.size(); ++i) {
        const QChar c = result.at(i);
        // A valid pair is stepped over whole, so its low half is not taken for a stray; high,
        // high, low becomes U+FFFD and an intact pair.
        if (c.isHighSurrogate() && i + 1 < result.size() && result.at(i + 1).isLowSurrogate())
            ++i;
        else if (c.isSurrogate())
            result[i] = QChar::ReplacementCharacter;
    }
    return result;
}

} // namespace corvane::text
