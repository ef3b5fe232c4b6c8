#include "features/syntax/SyntaxTokenizer.h"

#include <QChar>

#include <utility>

namespace corvane {

namespace {

// The code point at `at` and how many UTF-16 units it takes.
std::pair<char32_t, qsizetype> codePointAt(QStringView line, qsizetype at)
{
    const QChar first = line[at];
    if (first.isHighSurrogate() && at + 1 < line.size() && line[at + 1].isLowSurrogate())
        return {QChar::surrogateToUcs4(first, line[at + 1]), 2};
    return {first.unicode(), 1};
}

bool startsWord(char32_t c)
{
    return c == U'_' || QChar::isLetter(c);
}

bool continuesWord(char32_t c)
{
    return c == U'_' || QChar::isLetterOrNumber(c);
}

bool continuesWordAt(QStringView line, qsizetype at)
{
    return at < line.size() && continuesWord(codePointAt(line, at).first);
}

// Where the run of code points that pass `test` from `at` ends.
template<typename Test>
qsizetype runEnd(QStringView line, qsizetype at, Test test)
{
    while (at < line.size()) {
        const auto [c, units] = codePointAt(line, at);
        if (!test(c))
            break;
        at += units;
    }
    return at;
}

// Just past the quote that closes the string opening at `at`, or -1 when the
// line ends first.
qsizetype closedStringEnd(QStringView line, qsizetype at)
{
    const QChar quote = line[at];
    for (qsizetype walk = at + 1; walk < line.size(); ++walk) {
        if (line[walk] == u'\\')
            ++walk;
        else if (line[walk] == quote)
            return walk + 1;
    }
    return -1;
}

// The end of the whole-word decimal starting at the digit at `at`, or -1
// when the word goes on past its digits. A fraction counts only when a word
// ends with it: "3.14abc" is the number "3" and the word "14abc".
qsizetype numberEnd(QStringView line, qsizetype at)
{
    const auto isDigit = [](char32_t c) { return QChar::isDigit(c); };
    const qsizetype whole = runEnd(line, at, isDigit);
    if (continuesWordAt(line, whole))
        return -1;
    if (whole < line.size() && line[whole] == u'.') {
        const qsizetype fraction = runEnd(line, whole + 1, isDigit);
        if (fraction > whole + 1 && !continuesWordAt(line, fraction))
            return fraction;
    }
    return whole;
}

bool isKeyword(QStringView word, const SyntaxRules &rules)
{
    if (rules.keywords.isEmpty())
        return false;
    // Looked up without copying the word, unless its case is folded.
    const QString raw = QString::fromRawData(word.data(), word.size());
    return rules.keywords.contains(rules.caseInsensitiveKeywords ? raw.toLower() : raw);
}

bool opensLineComment(QStringView rest, const SyntaxRules &rules)
{
    for (const QString &opener : rules.lineComments) {
        if (rest.startsWith(opener))
            return true;
    }
    return false;
}

} // namespace

QList<SyntaxToken> tokenizeSyntaxLine(QStringView line, const SyntaxRules &rules)
{
    QList<SyntaxToken> tokens;
    const qsizetype end = line.size();
    qsizetype at = 0;
    const auto take = [&](qsizetype tokenEnd, SyntaxTokenKind kind) {
        tokens.append(SyntaxToken{.location = at, .length = tokenEnd - at, .kind = kind});
        at = tokenEnd;
    };

    while (at < end) {
        const QStringView rest = line.sliced(at);
        if (opensLineComment(rest, rules)) {
            take(end, SyntaxTokenKind::comment);
            break;
        }
        if (rules.blockComments && rest.startsWith(u"/*")) {
            const qsizetype close = line.indexOf(u"*/", at + 1);
            take(close < 0 ? end : close + 2, SyntaxTokenKind::comment);
            continue;
        }
        if (rules.quotes.contains(rest.front())) {
            const qsizetype close = closedStringEnd(line, at);
            if (close >= 0)
                take(close, SyntaxTokenKind::string);
            else if (rules.unclosedStringsRunToEnd)
                take(end, SyntaxTokenKind::string);
            else
                ++at;
            continue;
        }
        const auto [c, units] = codePointAt(line, at);
        if (rules.numbers && QChar::isDigit(c)) {
            const qsizetype number = numberEnd(line, at);
            if (number >= 0)
                take(number, SyntaxTokenKind::number);
            else
                at = runEnd(line, at, continuesWord);
            continue;
        }
        if (startsWord(c) || (rules.numbers && QChar::isNumber(c))) {
            const qsizetype wordEnd = runEnd(line, at + units, continuesWord);
            if (isKeyword(line.sliced(at, wordEnd - at), rules))
                take(wordEnd, SyntaxTokenKind::keyword);
            else
                at = wordEnd;
            continue;
        }
        at += units;
    }
    return tokens;
}

} // namespace corvane
