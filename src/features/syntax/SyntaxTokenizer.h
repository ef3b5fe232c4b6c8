#pragma once

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QStringView>

namespace corvane {

// What a token of a line of code is. What lies between tokens is plain code.
enum class SyntaxTokenKind { comment, string, number, keyword };

// A range of a line in UTF-16 units and what it is.
struct SyntaxToken {
    qsizetype location = 0;
    qsizetype length = 0;
    SyntaxTokenKind kind = SyntaxTokenKind::keyword;
    friend bool operator==(const SyntaxToken &, const SyntaxToken &) = default;
};

// What a view counts as a comment, a string, a number and a keyword. A word
// is a run of letters of any script, digits and "_", read by code point; a
// lone surrogate is plain code.
struct SyntaxRules {
    // Each opens a comment that runs to the end of the line.
    QStringList lineComments;
    // "/*" opens a comment that the next "*/" closes, or the end of the line.
    // The close is looked for from the opener's star, so "/*/" is whole.
    bool blockComments = false;
    // Each character opens a string that the same character closes; a
    // backslash takes the character after it into the string.
    QString quotes;
    // An unclosed string runs to the end of the line. Otherwise its quote is
    // plain code and the scan goes on right after it.
    bool unclosedStringsRunToEnd = false;
    // A word may start with a digit or another number sign ("²"), and is a
    // number when it is a whole decimal ("42", "3.14"; "1if" is neither
    // number nor keyword). Otherwise those are plain code and a letter after
    // one starts a word ("1if" is "1" and "if").
    bool numbers = false;
    // Whole words only. With `caseInsensitiveKeywords` the set holds them
    // lower-case and a word matches in any case.
    QSet<QString> keywords;
    bool caseInsensitiveKeywords = false;
};

// The tokens of one line, in position order, never overlapping and never
// cutting a surrogate pair. Nothing carries over from the line before and
// nothing in the line ends it early. Safe on any thread; never fails.
QList<SyntaxToken> tokenizeSyntaxLine(QStringView line, const SyntaxRules &rules);

} // namespace corvane
