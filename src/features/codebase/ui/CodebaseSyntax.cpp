#include "features/codebase/ui/CodebaseSyntax.h"

#include "platform/Text.h"

#include <QChar>

namespace corvane {

namespace codebaseKeywords {

QSet<QString> python()
{
    return {QStringLiteral("def"),    QStringLiteral("class"), QStringLiteral("return"), QStringLiteral("if"),
            QStringLiteral("else"),   QStringLiteral("for"),   QStringLiteral("in"),     QStringLiteral("import"),
            QStringLiteral("from"),   QStringLiteral("None"),  QStringLiteral("True"),   QStringLiteral("False")};
}

QSet<QString> swift()
{
    return {QStringLiteral("import"), QStringLiteral("struct"), QStringLiteral("class"),   QStringLiteral("func"),
            QStringLiteral("let"),    QStringLiteral("var"),    QStringLiteral("guard"),   QStringLiteral("return"),
            QStringLiteral("if"),     QStringLiteral("else"),   QStringLiteral("private"), QStringLiteral("public")};
}

QSet<QString> sql()
{
    return {QStringLiteral("select"), QStringLiteral("from"),  QStringLiteral("where"), QStringLiteral("insert"),
            QStringLiteral("update"), QStringLiteral("delete"), QStringLiteral("join"), QStringLiteral("create"),
            QStringLiteral("table"),  QStringLiteral("and"),   QStringLiteral("or")};
}

QSet<QString> script()
{
    return {QStringLiteral("const"),     QStringLiteral("let"),    QStringLiteral("var"),
            QStringLiteral("function"),  QStringLiteral("return"), QStringLiteral("if"),
            QStringLiteral("else"),      QStringLiteral("for"),    QStringLiteral("while"),
            QStringLiteral("class"),     QStringLiteral("import"), QStringLiteral("from"),
            QStringLiteral("export"),    QStringLiteral("async"),  QStringLiteral("await"),
            QStringLiteral("true"),      QStringLiteral("false"),  QStringLiteral("null"),
            QStringLiteral("undefined")};
}

} // namespace codebaseKeywords

namespace {

QString languageFromPath(QStringView path)
{
    const QList<QStringView> parts = path.split(u'.', Qt::SkipEmptyParts);
    if (parts.isEmpty())
        return QStringLiteral("text");
    const QString last = parts.last().toString().toLower();
    if (last == u"ts" || last == u"tsx")
        return QStringLiteral("typescript");
    if (last == u"js" || last == u"jsx" || last == u"mjs" || last == u"cjs")
        return QStringLiteral("javascript");
    if (last == u"swift")
        return QStringLiteral("swift");
    if (last == u"py")
        return QStringLiteral("python");
    if (last == u"sql")
        return QStringLiteral("sql");
    return QStringLiteral("text");
}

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

} // namespace

CodebaseSyntaxLanguage codebaseSyntaxLanguage(const std::optional<QString> &language, QStringView path)
{
    QString name;
    if (language) {
        const QString given = text::trimmed(*language).toLower();
        if (!given.isEmpty() && given != u"text")
            name = given;
    }
    if (name.isEmpty())
        name = languageFromPath(path);

    if (name == u"python")
        return {.name = name, .keywords = codebaseKeywords::python(), .caseInsensitive = false};
    if (name == u"swift")
        return {.name = name, .keywords = codebaseKeywords::swift(), .caseInsensitive = false};
    if (name == u"sql")
        return {.name = name, .keywords = codebaseKeywords::sql(), .caseInsensitive = true};
    return {.name = name, .keywords = codebaseKeywords::script(), .caseInsensitive = false};
}

QList<CodebaseSyntaxToken> tokenizeCodebaseLine(QStringView line, const QSet<QString> &keywords,
                                                bool caseInsensitive)
{
    QList<CodebaseSyntaxToken> tokens;
    if (line.isEmpty()) {
        tokens.append(CodebaseSyntaxToken{});
        return tokens;
    }
    const qsizetype end = line.size();
    qsizetype at = 0;
    qsizetype pending = 0;
    const auto flush = [&] {
        if (pending < at)
            tokens.append({line.mid(pending, at - pending).toString(), CodebaseSyntaxTokenKind::text});
    };
    const auto take = [&](qsizetype tokenEnd, CodebaseSyntaxTokenKind kind) {
        flush();
        tokens.append({line.mid(at, tokenEnd - at).toString(), kind});
        at = tokenEnd;
        pending = tokenEnd;
    };

    while (at < end) {
        const QStringView rest = line.mid(at);
        const QChar first = rest[0];
        if (first == u'#' || rest.startsWith(u"//")) {
            take(end, CodebaseSyntaxTokenKind::comment);
            break;
        }
        if (rest.startsWith(u"/*")) {
            // Searching from the opener's slash lets "/*/" open and close.
            const qsizetype close = line.indexOf(u"*/", at + 1);
            take(close < 0 ? end : close + 2, CodebaseSyntaxTokenKind::comment);
            continue;
        }
        if (first == u'"' || first == u'\'') {
            qsizetype walk = at + 1;
            qsizetype stringEnd = end;
            while (walk < end) {
                if (line[walk] == u'\\') {
                    walk += 2;
                    continue;
                }
                if (line[walk] == first) {
                    stringEnd = walk + 1;
                    break;
                }
                ++walk;
            }
            take(stringEnd, CodebaseSyntaxTokenKind::string);
            continue;
        }
        const auto [codePoint, units] = codePointAt(line, at);
        if (startsWord(codePoint)) {
            qsizetype wordEnd = at + units;
            while (wordEnd < end) {
                const auto [next, nextUnits] = codePointAt(line, wordEnd);
                if (!continuesWord(next))
                    break;
                wordEnd += nextUnits;
            }
            const QStringView word = line.mid(at, wordEnd - at);
            const bool keyword = keywords.contains(caseInsensitive ? word.toString().toLower() : word.toString());
            if (keyword)
                take(wordEnd, CodebaseSyntaxTokenKind::keyword);
            else
                at = wordEnd;
            continue;
        }
        at += units;
    }
    flush();
    return tokens;
}

CodebaseSyntaxPalette CodebaseSyntaxPalette::forScheme(ColorScheme scheme)
{
    if (scheme == ColorScheme::dark)
        return {.text = QColor(245, 245, 247),
                .lineNumber = QColor(142, 142, 147),
                .comment = QColor(155, 179, 145),
                .string = QColor(224, 162, 110),
                .keyword = QColor(194, 180, 255),
                .codeBackground = QColor(36, 36, 38)};
    return {.text = QColor(28, 28, 30),
            .lineNumber = QColor(142, 142, 147),
            .comment = QColor(102, 117, 95),
            .string = QColor(154, 90, 41),
            .keyword = QColor(92, 82, 162),
            .codeBackground = QColor(247, 247, 248)};
}

QColor CodebaseSyntaxPalette::color(CodebaseSyntaxTokenKind kind) const
{
    switch (kind) {
    case CodebaseSyntaxTokenKind::text:
        return text;
    case CodebaseSyntaxTokenKind::comment:
        return comment;
    case CodebaseSyntaxTokenKind::string:
        return string;
    case CodebaseSyntaxTokenKind::keyword:
        return keyword;
    }
    return text;
}

} // namespace corvane
