/*
 * Chooses the keyword set for a file, cuts one line at a time into runs of plain text, comment,
 * string or keyword, and gives the colour for each kind. codebaseSyntaxLanguage makes the choice,
 * from the given language name or else from the path, and its keywords and case flag are what
 * tokenizeCodebaseLine takes along with a line. The cutting itself is left to the shared scanner,
 * whose tokens are translated here while the gaps between them are filled in as text. No changing
 * state is kept between calls.
 */
#include "features/codebase/ui/CodebaseSyntax.h"

#include "features/syntax/SyntaxTokenizer.h"
#include "platform/Text.h"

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

// The path is cut at dots alone, not at slashes, so the last part is a real extension just when
// the file name itself has a dot. "src/App.TSX" gives "tsx" and so typescript; "Makefile" gives
// "makefile", which matches nothing and falls to text. Empty parts are skipped, so a path ending
// in a dot is judged by what stands before that dot.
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

// The rules tokenizeCodebaseLine states, as the scanner takes them.
SyntaxRules sourceViewRules(const QSet<QString> &keywords, bool caseInsensitive)
{
    // Built once and shared, since the rules are put together anew for each non-empty line.
    static const QStringList lineComments{QStringLiteral("//"), QStringLiteral("#")};
    return {.lineComments = lineComments,
            .blockComments = true,
            .quotes = QStringLiteral("\"'"),
            .unclosedStringsRunToEnd = true,
            .numbers = false,
            .keywords = keywords,
            .caseInsensitiveKeywords = caseInsensitive};
}

CodebaseSyntaxTokenKind kindOf(SyntaxTokenKind kind)
{
    switch (kind) {
    case SyntaxTokenKind::comment:
        return CodebaseSyntaxTokenKind::comment;
    case SyntaxTokenKind::string:
        return CodebaseSyntaxTokenKind::string;
    case SyntaxTokenKind::keyword:
        return CodebaseSyntaxTokenKind::keyword;
    case SyntaxTokenKind::number:
        // The source view's rules find no numbers.
        break;
    }
    return CodebaseSyntaxTokenKind::text;
}

} // namespace

// A given name wins over the path even when no list knows it: "rust" with the path "a.py" stays
// "rust" and takes the script list. " Python " becomes "python", while "text", a blank or an
// absent name hands the choice to the path.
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
    // TypeScript, JavaScript, text and unknown names all end here; they share one list but keep
    // their own names.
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
    // The first character not yet put into a token. For the line "return x" the scanner's keyword
    // covers 0 to 6, so this moves to 6 and the tail " x" is added as text after the loop. The
    // cuts need the scanner's tokens in ascending order and without overlap, or characters would
    // come out twice.
    qsizetype at = 0;
    for (const SyntaxToken &token : tokenizeSyntaxLine(line, sourceViewRules(keywords, caseInsensitive))) {
        if (token.location > at)
            tokens.append({line.sliced(at, token.location - at).toString(), CodebaseSyntaxTokenKind::text});
        tokens.append({line.sliced(token.location, token.length).toString(), kindOf(token.kind)});
        at = token.location + token.length;
    }
    if (at < line.size())
        tokens.append({line.sliced(at).toString(), CodebaseSyntaxTokenKind::text});
    return tokens;
}

// Dark is the one scheme tested for, so any other value takes the light colours.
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
    // Reached just for a value outside the enumerators, which is then drawn as plain text.
    return text;
}

} // namespace corvane
