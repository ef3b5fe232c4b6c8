#pragma once

#include "ui/kit/ColorScheme.h"

#include <QColor>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringView>

#include <optional>

namespace corvane {

// What a run of one source line is coloured as.
enum class CodebaseSyntaxTokenKind { text, comment, string, keyword };

// A run of a line: its exact characters and what they are.
struct CodebaseSyntaxToken {
    QString value;
    CodebaseSyntaxTokenKind kind = CodebaseSyntaxTokenKind::text;
    friend bool operator==(const CodebaseSyntaxToken &, const CodebaseSyntaxToken &) = default;
};

// The keywords a file is coloured with, chosen from the service's language
// name or, failing that, the path's extension. `name` is the language the
// choice settled on; only the keyword set and the flag change the colouring.
struct CodebaseSyntaxLanguage {
    QString name;
    QSet<QString> keywords;
    // Keywords match whatever their case (the SQL list, stored lower-case).
    bool caseInsensitive = false;
    friend bool operator==(const CodebaseSyntaxLanguage &, const CodebaseSyntaxLanguage &) = default;
};

// The four keyword lists.
namespace codebaseKeywords {
QSet<QString> python();
QSet<QString> swift();
QSet<QString> sql();
// Every other language, the script languages and plain text alike.
QSet<QString> script();
} // namespace codebaseKeywords

// A present, non-blank language other than "text" names the language
// (trimmed, lower-cased); otherwise the path's last dot-separated part does.
CodebaseSyntaxLanguage codebaseSyntaxLanguage(const std::optional<QString> &language, QStringView path);

// Cuts one line into plain text, comments ("//" or "#" to the end, "/* */"
// within the line), quoted strings (double or single quotes, backslash
// escapes, unterminated ones run to the end) and whole-word keywords; a word
// starts at a letter or "_", and numbers are plain text. Nothing carries
// over from the line before. The values joined give back the line exactly;
// an empty line is one empty text token.
QList<CodebaseSyntaxToken> tokenizeCodebaseLine(QStringView line, const QSet<QString> &keywords,
                                                bool caseInsensitive);

// The source view's own colours, fixed per scheme: they are not the app's
// role colours, so code reads the same whatever the accent.
struct CodebaseSyntaxPalette {
    QColor text;
    QColor lineNumber;
    QColor comment;
    QColor string;
    QColor keyword;
    QColor codeBackground;

    static CodebaseSyntaxPalette forScheme(ColorScheme scheme);
    QColor color(CodebaseSyntaxTokenKind kind) const;
};

} // namespace corvane
