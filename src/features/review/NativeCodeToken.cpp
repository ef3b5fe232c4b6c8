/*
 * Turns the start of one diff code line into syntax tokens by running the general line tokenizer
 * over it with a single fixed rule set. The text is bounded first, then tokenized, and each result
 * is copied into the review feature's own token type. The rule set is the only state that calls
 * share.
 */
#include "features/review/NativeCodeToken.h"

namespace corvane {

const SyntaxRules &NativeCodeToken::rules()
{
    // A function-local static is initialised once, thread-safely.
    static const SyntaxRules diffRules{
        .lineComments = {QStringLiteral("//"), QStringLiteral("#")},
        .quotes = QStringLiteral("\"'`"),
        .unclosedStringsRunToEnd = false,
        .numbers = true,
        .keywords = {QStringLiteral("import"),  QStringLiteral("export"), QStringLiteral("const"),
                     QStringLiteral("let"),     QStringLiteral("var"),    QStringLiteral("func"),
                     QStringLiteral("return"),  QStringLiteral("class"),  QStringLiteral("struct"),
                     QStringLiteral("enum"),    QStringLiteral("if"),     QStringLiteral("else"),
                     QStringLiteral("for"),     QStringLiteral("in"),     QStringLiteral("async"),
                     QStringLiteral("await"),   QStringLiteral("public"), QStringLiteral("private"),
                     QStringLiteral("guard"),   QStringLiteral("switch"), QStringLiteral("case"),
                     QStringLiteral("nil"),     QStringLiteral("true"),   QStringLiteral("false")},
        .caseInsensitiveKeywords = false,
    };
    return diffRules;
}

QList<NativeCodeToken> NativeCodeToken::tokenize(QStringView text)
{
    // A 5000-unit line is cut to 4096, or to 4095 when units 4095 and 4096 form a surrogate pair.
    // The size test has to come first: text[length] exists only when the line was cut, and empty
    // text would be read at -1.
    qsizetype length = qMin(text.size(), maximumTokenizedLength);
    // A pair cut in two would leave its first half as a character of its own.
    if (length < text.size() && text[length - 1].isHighSurrogate() && text[length].isLowSurrogate())
        --length;
    QList<NativeCodeToken> tokens;
    // Only the end is cut off, so a position in the shortened text is the same in the full line.
    const QList<SyntaxToken> found = tokenizeSyntaxLine(text.first(length), rules());
    tokens.reserve(found.size());
    for (const SyntaxToken &token : found)
        tokens.append(NativeCodeToken{.location = token.location, .length = token.length, .kind = token.kind});
    return tokens;
}

} // namespace corvane
