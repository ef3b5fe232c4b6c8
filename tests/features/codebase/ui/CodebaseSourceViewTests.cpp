/*
 * Checks the steps that turn a file's text into coloured, numbered rows. codebaseSyntaxLanguage
 * picks a name, a keyword set and a case rule from the file's language and path;
 * tokenizeCodebaseLine takes the last two and cuts one line into tokens; CodebaseSourceView splits
 * the content into lines and paints them. The first two are tested with tables and random lines,
 * the view by counting pixels of a colour in rendered pictures, by its line and token counters,
 * and by mouse drags. Tests build their own views and share no state but the application's
 * clipboard.
 */
#include "features/codebase/CodebaseBrowserRecords.h"
#include "features/codebase/ui/CodebaseSourceView.h"
#include "features/codebase/ui/CodebaseSyntax.h"
#include "support/WidgetTesting.h"
#include "ui/kit/CorvanePalette.h"

#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QRandomGenerator>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

namespace corvane {
namespace {

using namespace Qt::StringLiterals;
using Kind = CodebaseSyntaxTokenKind;

// There is no default case, so a compiler can warn when a kind is added without a name here. A
// value outside the four falls through to an empty name, which would show in a failed comparison
// as a token starting with a colon.
QString kindName(Kind kind)
{
    switch (kind) {
    case Kind::text:
        return u"text"_s;
    case Kind::comment:
        return u"comment"_s;
    case Kind::string:
        return u"string"_s;
    case Kind::keyword:
        return u"keyword"_s;
    }
    return {};
}

// "kind:value" per token, joined by " | ", so a table row reads as the
// tokens it expects.
QString describe(const QList<CodebaseSyntaxToken> &tokens)
{
    QStringList parts;
    for (const CodebaseSyntaxToken &token : tokens)
        parts.append(kindName(token.kind) + u':' + token.value);
    return parts.join(u" | "_s);
}

// Puts the token values back together with nothing between them. Comparing the result with the
// input line proves that the tokenizer dropped, doubled and changed no character, whatever kinds
// it chose.
QString joined(const QList<CodebaseSyntaxToken> &tokens)
{
    QString line;
    for (const CodebaseSyntaxToken &token : tokens)
        line += token.value;
    return line;
}

// The language and path are the input, the last three fields the expected choice. An absent
// language and a blank one are different inputs that must lead to the same fallback.
struct LanguageCase {
    const char *label;
    std::optional<QString> language;
    QString path;
    QString name;
    QSet<QString> keywords;
    bool caseInsensitive;
};

TEST(CodebaseSyntaxLanguage, ChoosesTheKeywordListFromTheLanguageThenTheExtension)
{
    // A language is trimmed and lowercased first and beats the extension: "  PYTHON \n" with a.js
    // gives python. Blank, absent or "text" in any case hands over to the extension, so "TEXT"
    // with db/schema.SQL gives sql. An unlisted name such as kotlin is kept as the name but
    // borrows the script keywords. Only a dot in the last path part counts; in v1.2/LICENSE the
    // dot belongs to the folder, so the name is text.
    const QList<LanguageCase> cases = {
        {"python in capitals with spaces", u"  PYTHON \n"_s, u"a.js"_s, u"python"_s, codebaseKeywords::python(), false},
        {"swift by name", u"Swift"_s, u"README"_s, u"swift"_s, codebaseKeywords::swift(), false},
        {"sql by name is case-insensitive", u"sql"_s, u"x.py"_s, u"sql"_s, codebaseKeywords::sql(), true},
        {"javascript in any case", u"JavaScript"_s, u"x.py"_s, u"javascript"_s, codebaseKeywords::script(), false},
        {"any other name keeps the script list", u"kotlin"_s, u"x.py"_s, u"kotlin"_s, codebaseKeywords::script(),
         false},
        {"text in capitals falls back to the extension", u"TEXT"_s, u"db/schema.SQL"_s, u"sql"_s,
         codebaseKeywords::sql(), true},
        {"only spaces fall back to the extension", u"   "_s, u"app/main.Py"_s, u"python"_s,
         codebaseKeywords::python(), false},
        {"absent language, tsx in capitals", std::nullopt, u"web/App.TSX"_s, u"typescript"_s,
         codebaseKeywords::script(), false},
        {"mjs", std::nullopt, u"tool.mjs"_s, u"javascript"_s, codebaseKeywords::script(), false},
        {"swift extension", std::nullopt, u"Sources/App.swift"_s, u"swift"_s, codebaseKeywords::swift(), false},
        {"a file named Makefile", std::nullopt, u"Makefile"_s, u"text"_s, codebaseKeywords::script(), false},
        {"a path that ends in a dot", std::nullopt, u"notes."_s, u"text"_s, codebaseKeywords::script(), false},
        {"a folder with a dot, a file without", std::nullopt, u"v1.2/LICENSE"_s, u"text"_s,
         codebaseKeywords::script(), false},
        {"an empty path", std::nullopt, QString(), u"text"_s, codebaseKeywords::script(), false},
    };
    for (const LanguageCase &c : cases) {
        const CodebaseSyntaxLanguage chosen = codebaseSyntaxLanguage(c.language, c.path);
        EXPECT_EQ(chosen.name, c.name) << c.label;
        EXPECT_EQ(chosen.keywords, c.keywords) << c.label;
        EXPECT_EQ(chosen.caseInsensitive, c.caseInsensitive) << c.label;
    }
}

TEST(CodebaseSyntaxLanguage, KeepsTheFourListsAsSized)
{
    // A set drops duplicates, so these sizes count distinct words. They catch a word added or
    // lost, but not one swapped for another.
    EXPECT_EQ(codebaseKeywords::python().size(), 12);
    EXPECT_EQ(codebaseKeywords::swift().size(), 12);
    EXPECT_EQ(codebaseKeywords::sql().size(), 11);
    EXPECT_EQ(codebaseKeywords::script().size(), 19);
}

// The tokens field is written in the form describe() returns, so a row states both the cuts and
// the kinds.
struct TokenCase {
    const char *label;
    QString language;
    QString line;
    QString tokens;
};

TEST(CodebaseLineTokenizer, CutsALineIntoTextCommentsStringsAndKeywords)
{
    // The mark that opens first wins: in '# //' x the quote comes first and the comment signs are
    // string, while in // it's "x" the comment swallows the quotes. Text before a comment keeps
    // its trailing space, hence the two spaces in front of some separators. Digits and underscores
    // differ: 1if still yields the keyword if, but if_ and _if do not. An empty line gives one
    // empty text token, not an empty list.
    const QList<TokenCase> cases = {
        {"an empty line", u"text"_s, QString(), u"text:"_s},
        {"a line comment after code", u"text"_s, u"x = 1 // note"_s, u"text:x = 1  | comment:// note"_s},
        {"a hash anywhere, even inside a word", u"swift"_s, u"a#b"_s, u"text:a | comment:#b"_s},
        {"a closed block comment", u"text"_s, u"a /* b */ c"_s, u"text:a  | comment:/* b */ | text: c"_s},
        {"an open block comment", u"text"_s, u"a /* b"_s, u"text:a  | comment:/* b"_s},
        {"slash star slash closes itself", u"text"_s, u"/*/ x"_s, u"comment:/*/ | text: x"_s},
        {"escaped quotes stay in the string", u"text"_s, uR"(s = "a \"b\" c"; )"_s,
         uR"(text:s =  | string:"a \"b\" c" | text:; )"_s},
        {"an escaped backslash ends nothing", u"text"_s, uR"("a\\" x)"_s, uR"(string:"a\\" | text: x)"_s},
        {"a trailing backslash leaves the string open", u"text"_s, uR"(x "ab\)"_s, uR"(text:x  | string:"ab\)"_s},
        {"an apostrophe runs to the end", u"text"_s, u"don't if"_s, u"text:don | string:'t if"_s},
        {"comment markers inside a string", u"python"_s, u"'# //' x"_s, u"string:'# //' | text: x"_s},
        {"a quote inside a comment", u"text"_s, u"// it's \"x\""_s, u"comment:// it's \"x\""_s},
        {"keywords as whole words only", u"text"_s, u"if iffy for2 if_ _if"_s,
         u"keyword:if | text: iffy for2 if_ _if"_s},
        {"a digit does not join the word after it", u"text"_s, u"1if"_s, u"text:1 | keyword:if"_s},
        {"script list is case-sensitive", u"text"_s, u"If if"_s, u"text:If  | keyword:if"_s},
        {"sql keywords in any case keep their case", u"sql"_s, u"SELECT Select select x"_s,
         u"keyword:SELECT | text:  | keyword:Select | text:  | keyword:select | text: x"_s},
        {"python's capitalised constants", u"python"_s, u"None none True true"_s,
         u"keyword:None | text: none  | keyword:True | text: true"_s},
        {"a letter of another script joins a word", u"text"_s, u"éif if"_s, u"text:éif  | keyword:if"_s},
        {"a carriage return stays as text", u"text"_s, u"return\r"_s, u"keyword:return | text:\r"_s},
    };
    for (const TokenCase &c : cases) {
        // With an empty path there is no extension to fall back on, so the language "text" ends up
        // with the case-sensitive script keywords.
        const CodebaseSyntaxLanguage syntax = codebaseSyntaxLanguage(c.language, QString());
        const QList<CodebaseSyntaxToken> tokens = tokenizeCodebaseLine(c.line, syntax.keywords, syntax.caseInsensitive);
        EXPECT_EQ(describe(tokens), c.tokens) << c.label;
        // Independent of the expected string above: a mistake copied into the table could hide a
        // lost character there, but not here.
        EXPECT_EQ(joined(tokens), c.line) << c.label;
    }
}

TEST(CodebaseLineTokenizer, RejoinsRandomLinesExactly)
{
    // Characters that open, close or escape something, letters of two
    // scripts, digits, an emoji (a surrogate pair) and a lone surrogate.
    const QList<QString> pieces = {u"/"_s, u"*"_s, u"#"_s,  u"\""_s, u"'"_s,      u"\\"_s,
                                   u" "_s, u"\t"_s, u"if"_s, u"_"_s,  u"a"_s,      u"9"_s,
                                   u"é"_s, u"ж"_s, u"😀"_s, QString(QChar(0xD800)), u"SELECT"_s, u"\r"_s};
    // A fixed seed makes the same lines come up on every run, so a failing line can be reproduced.
    QRandomGenerator random(30);
    const QList<CodebaseSyntaxLanguage> languages = {codebaseSyntaxLanguage(u"sql"_s, QString()),
                                                     codebaseSyntaxLanguage(u"python"_s, QString()),
                                                     codebaseSyntaxLanguage(std::nullopt, u"a.ts"_s)};
    for (int round = 0; round < 2000; ++round) {
        QString line;
        // Gives 0 to 23 pieces, so the empty line is possible too. A piece may be several
        // characters, as SELECT is, and the line can be longer than 23.
        const int length = random.bounded(24);
        for (int i = 0; i < length; ++i)
            line += pieces[random.bounded(int(pieces.size()))];
        // Rounds take turns through the three languages: round 0 is sql, 1 python, 2 the script
        // list, 3 sql again. That covers both the case-insensitive and the case-sensitive path.
        const CodebaseSyntaxLanguage &syntax = languages[round % languages.size()];
        const QList<CodebaseSyntaxToken> tokens = tokenizeCodebaseLine(line, syntax.keywords, syntax.caseInsensitive);
        ASSERT_EQ(joined(tokens), line) << line.toStdString();
        for (qsizetype i = 0; i < tokens.size(); ++i) {
            // An empty token is accepted only for an empty line; elsewhere it would be a run that
            // stands for nothing.
            ASSERT_FALSE(tokens[i].value.isEmpty() && !line.isEmpty()) << line.toStdString();
            // Plain text is never split in two runs side by side.
            if (i > 0) {
                ASSERT_FALSE(tokens[i].kind == Kind::text && tokens[i - 1].kind == Kind::text) << line.toStdString();
            }
        }
    }
}

TEST(CodebaseSyntaxPalette, UsesTheSourceColoursOfEachScheme)
{
    const CodebaseSyntaxPalette dark = CodebaseSyntaxPalette::forScheme(ColorScheme::dark);
    const CodebaseSyntaxPalette light = CodebaseSyntaxPalette::forScheme(ColorScheme::light);
    // Literal values pin part of the palette, so a changed colour has to be changed here as well.
    // The line number colour is only held to be the same in both schemes.
    EXPECT_EQ(dark.codeBackground, QColor(36, 36, 38));
    EXPECT_EQ(light.codeBackground, QColor(247, 247, 248));
    EXPECT_EQ(dark.lineNumber, light.lineNumber);
    EXPECT_EQ(dark.keyword, QColor(194, 180, 255));
    EXPECT_EQ(light.string, QColor(154, 90, 41));
}

// ---- the view

CodebaseBrowserFile textFile(std::optional<QString> content, std::optional<QString> language = std::nullopt,
                             QString path = u"src/app.ts"_s)
{
    // Designated initialisers must follow the order in which the fields are declared. With no
    // language passed, the path's extension is the only hint to the language.
    return CodebaseBrowserFile{.repositoryId = u"repo-1"_s,
                               .branch = u"main"_s,
                               .path = std::move(path),
                               .kind = u"text"_s,
                               .language = std::move(language),
                               .content = std::move(content)};
}

// Each line holds a keyword, a string and a comment. Each also ends in a line feed, so the view
// counts one more, empty line: 100,000 here become 100,001 there.
QString numberedLines(int count)
{
    QString content;
    for (int i = 1; i <= count; ++i)
        content += u"const value"_s + QString::number(i) + u" = \"line\"; // note\n"_s;
    return content;
}

// Counts the pixels whose red, green and blue each lie within the tolerance: with 12, a red of 194
// accepts 182 to 206. The area is clipped to the picture first, because code rows can be wider
// than it. QRect's right and bottom are inclusive, so an area outside the picture runs no loop and
// counts 0.
int pixelsOfColour(const QImage &image, const QRect &area, const QColor &colour, int tolerance = 12)
{
    int count = 0;
    const QRect clipped = area.intersected(image.rect());
    for (int y = clipped.top(); y <= clipped.bottom(); ++y) {
        for (int x = clipped.left(); x <= clipped.right(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            if (std::abs(pixel.red() - colour.red()) <= tolerance
                && std::abs(pixel.green() - colour.green()) <= tolerance
                && std::abs(pixel.blue() - colour.blue()) <= tolerance)
                ++count;
        }
    }
    return count;
}

TEST(CodebaseSourceView, SplitsTheContentIntoNumberedLinesAsSent)
{
    struct Case {
        const char *label;
        std::optional<QString> content;
        QStringList lines;
    };
    // Only the line feed separates lines, and a final one opens a last empty line: "a\nb\n" is
    // three lines. Content that is absent or empty still gives one line, so the view has a row to
    // number.
    const QList<Case> cases = {
        {"absent content", std::nullopt, {QString()}},
        {"empty content", QString(), {QString()}},
        {"a trailing line feed", u"a\nb\n"_s, {u"a"_s, u"b"_s, QString()}},
        {"carriage returns stay", u"a\r\nb"_s, {u"a\r"_s, u"b"_s}},
        {"equal lines stay apart", u"x\nx\n\nx"_s, {u"x"_s, u"x"_s, QString(), u"x"_s}},
    };
    for (const Case &c : cases) {
        CodebaseSourceView view(textFile(c.content));
        // Must stop the test on a mismatch, since the loop below indexes the expected lines by the
        // view's count.
        ASSERT_EQ(view.lineCount(), c.lines.size()) << c.label;
        for (int i = 0; i < view.lineCount(); ++i)
            EXPECT_EQ(view.lineText(i), c.lines[i]) << c.label << " line " << i;
    }
}

TEST(CodebaseSourceView, DrawsOnItsOwnBackgroundWithColouredTokensInBothSchemes)
{
    for (const ColorScheme scheme : {ColorScheme::dark, ColorScheme::light}) {
        // One subject per line: row 0 has keywords and a string, row 1 a comment, row 2 neither,
        // so a colour found in the wrong row is a real mix-up.
        CodebaseSourceView view(textFile(u"import x from \"yellow paint\"\n// a note\nplain words"_s));
        view.setPalette(CorvanePalette::palette(scheme));
        const QImage image = testing::renderWidget(view, QSize(640, 240));
        const CodebaseSyntaxPalette colours = CodebaseSyntaxPalette::forScheme(scheme);
        EXPECT_EQ(image.pixelColor(2, 2), colours.codeBackground);
        // Moves the left edge past the number column, so the digits cannot add to the count.
        const QRect keywordLine = view.lineRect(0).adjusted(view.codeColumnX(), 0, 0, 0);
        EXPECT_GT(pixelsOfColour(image, keywordLine, colours.keyword), 5);
        EXPECT_GT(pixelsOfColour(image, keywordLine, colours.string), 5);
        const QRect commentLine = view.lineRect(1).adjusted(view.codeColumnX(), 0, 0, 0);
        EXPECT_GT(pixelsOfColour(image, commentLine, colours.comment), 5);
        // Where none may be found the tolerance is halved to 6, so blended edges of the comment's
        // glyphs are less likely to pass for the keyword colour.
        EXPECT_EQ(pixelsOfColour(image, commentLine, colours.keyword, 6), 0);
        // Numbers sit in their column, before the code.
        const QRect numbers(view.lineRect(2).left(), view.lineRect(2).top(), view.codeColumnX(),
                            view.rowHeight());
        EXPECT_GT(pixelsOfColour(image, numbers, colours.lineNumber), 3);
        EXPECT_EQ(pixelsOfColour(image, view.lineRect(2).adjusted(view.codeColumnX(), 0, 0, 0), colours.keyword, 6),
                  0);
    }
}

TEST(CodebaseSourceView, TokenizesOnlyTheRowsInViewOfAHundredThousandLines)
{
    CodebaseSourceView view(textFile(numberedLines(100000)));
    ASSERT_EQ(view.lineCount(), 100001);
    testing::renderWidget(view, QSize(800, 600));
    // A render may paint more than once; each paint takes one screenful.
    const qsizetype screenful = 600 / view.rowHeight() + 2;
    EXPECT_EQ(view.lastPaintedLines().first, 0);
    EXPECT_LE(view.lastPaintedLines().second, screenful);
    EXPECT_GT(view.tokenizedLineCount(), 0);
    EXPECT_LE(view.tokenizedLineCount(), 3 * screenful);

    // At the end the last rows are drawn, still only a screenful.
    view.verticalScrollBar()->setValue(view.verticalScrollBar()->maximum());
    // The counter keeps running over the view's life, so the second render is measured as a
    // difference. The first render had to come earlier, to give the scroll bar its range.
    const qsizetype before = view.tokenizedLineCount();
    testing::renderWidget(view, QSize(800, 600));
    EXPECT_EQ(view.lastPaintedLines().second, 100001);
    EXPECT_LE(view.tokenizedLineCount() - before, 3 * screenful);
}

TEST(CodebaseSourceView, ScrollsLongLinesSidewaysInsteadOfWrapping)
{
    CodebaseSourceView view(textFile(u"short\n"_s + QString(2000, u'x')));
    testing::renderWidget(view, QSize(500, 200));
    EXPECT_GT(view.horizontalScrollBar()->maximum(), 1000);
    // Two lines still take two rows, which fit in 200 pixels; a wrapped second line would need
    // room to scroll down.
    EXPECT_EQ(view.verticalScrollBar()->maximum(), 0);
}

TEST(CodebaseSourceView, DrawsTheFarEndOfAVeryLongLineWhenScrolledThere)
{
    // A minified line of 200,000 characters whose last token is a string.
    CodebaseSourceView view(textFile(u"x="_s + QString(200000, u'a') + u" \"the end\""_s));
    view.setPalette(CorvanePalette::palette(ColorScheme::light));
    const CodebaseSyntaxPalette colours = CodebaseSyntaxPalette::forScheme(ColorScheme::light);
    QImage image = testing::renderWidget(view, QSize(600, 200));
    // The rectangle is limited to the visible 600 by 200 pixels and used for both pictures, before
    // and after scrolling sideways.
    const QRect line = view.lineRect(0).intersected(QRect(0, 0, 600, 200));
    EXPECT_EQ(pixelsOfColour(image, line, colours.string), 0);

    // The maximum is known only after the first render has laid the line out.
    view.horizontalScrollBar()->setValue(view.horizontalScrollBar()->maximum());
    image = testing::renderWidget(view, QSize(600, 200));
    EXPECT_GT(pixelsOfColour(image, line, colours.string), 10);
    // The closing string is 9 characters, so the tail of the long run before it is in view too.
    // That run starts far left of the window and must still be drawn where it is visible.
    EXPECT_GT(pixelsOfColour(image, line, colours.text), 10);
}

TEST(CodebaseSourceView, SelectsCodeOfOneLineButNotItsNumber)
{
    CodebaseSourceView view(textFile(u"let first = 1\nlet second = 2"_s));
    view.resize(500, 200);
    view.show();
    // Dragging goes through real mouse events, so the view is shown and exposed here rather than
    // just rendered.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    const QRect line = view.lineRect(0);
    const int y = line.center().y();
    // A drag from the number column selects nothing.
    QTest::mousePress(view.viewport(), Qt::LeftButton, {}, QPoint(line.left() + 10, y));
    // The drag ends 60 pixels inside the code, yet selects nothing: where the button went down
    // decides.
    QTest::mouseMove(view.viewport(), QPoint(view.codeColumnX() + 60, y));
    QTest::mouseRelease(view.viewport(), Qt::LeftButton, {}, QPoint(view.codeColumnX() + 60, y));
    EXPECT_TRUE(view.selectedText().isEmpty());

    // A drag over the code, ending on the next line, stays on its line.
    QTest::mousePress(view.viewport(), Qt::LeftButton, {}, QPoint(view.codeColumnX() + 1, y));
    // Starting 1 pixel into the code takes in the first letter. The pointer then goes down to row
    // 1 near the right edge, and the selection must run to the end of row 0 and stop there.
    QTest::mouseMove(view.viewport(), QPoint(view.width() - 30, view.lineRect(1).center().y()));
    QTest::mouseRelease(view.viewport(), Qt::LeftButton, {}, QPoint(view.width() - 30, view.lineRect(1).center().y()));
    EXPECT_EQ(view.selectedText(), u"let first = 1"_s);
    QTest::keyClick(&view, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), u"let first = 1"_s);
}

} // namespace
} // namespace corvane
