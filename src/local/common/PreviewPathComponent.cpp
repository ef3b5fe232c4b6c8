/*
 * Builds a folder name by walking the text one user-perceived character at a time, then trimming
 * and shortening the result. A character of several code points, such as an emoji with a modifier,
 * becomes a single "-".
 */
#include "PreviewPathComponent.h"

#include "platform/Text.h"

#include <QTextBoundaryFinder>

namespace corvane {

using namespace Qt::Literals::StringLiterals;

namespace {

// The first code point of a user-perceived character decides, so a letter
// with combining marks stays whole.
bool isLetterOrNumber(QStringView character)
{
    char32_t first = character.at(0).unicode();
    // A surrogate pair is joined before the test. The size check comes before at(1), which would
    // otherwise read past a lone surrogate.
    if (character.at(0).isHighSurrogate() && character.size() > 1 && character.at(1).isLowSurrogate())
        first = QChar::surrogateToUcs4(character.at(0), character.at(1));
    return QChar::isLetterOrNumber(first);
}

bool isTrimmed(QChar character)
{
    return character == u'-' || character == u'_';
}

} // namespace

QString sanitizedPreviewPathComponent(const QString &text)
{
    QString replaced;
    replaced.reserve(text.size());
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    for (qsizetype end = finder.toNextBoundary(); end != -1; end = finder.toNextBoundary()) {
        const QStringView character = QStringView(text).mid(start, end - start);
        start = end;
        if (character.isEmpty())
            continue;
        if (character == u"-" || character == u"_" || isLetterOrNumber(character))
            replaced += character;
        else
            replaced += u'-';
    }
    // Trimming follows the replacement so that a "-" made from a symbol goes too: " a b!" became
    // "-a-b-", which leaves first 1 and last 4, so "a-b".
    qsizetype first = 0;
    qsizetype last = replaced.size();
    while (first < last && isTrimmed(replaced.at(first)))
        ++first;
    while (last > first && isTrimmed(replaced.at(last - 1)))
        --last;
    if (first == last)
        return u"preview"_s;
    // Cut after trimming, so a cut name may end in "-" or "_".
    return text::graphemePrefix(replaced.mid(first, last - first), 80);
}

} // namespace corvane
