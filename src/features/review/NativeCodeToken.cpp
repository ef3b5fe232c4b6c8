#include "features/review/NativeCodeToken.h"

#include <QRegularExpression>

namespace corvane {

namespace {

// Strings (three quote kinds, backslash escapes), "//" and "#" comments to
// the end of the line, 24 whole-word keywords and whole-word decimals, tried
// in that order at each position.
const QString patternSource = QStringLiteral(
    R"re((?:\"(?:\\.|[^\"\\])*\"|'(?:\\.|[^'\\])*'|`(?:\\.|[^`\\])*`)|//.*$|#.*$|)re"
    R"re(\b(?:import|export|const|let|var|func|return|class|struct|enum|if|else|for|in|async|await|public|)re"
    R"re(private|guard|switch|case|nil|true|false)\b|\b\d+(?:\.\d+)?\b)re");

NativeCodeToken::Kind kindOf(QStringView match)
{
    if (match.startsWith(u"//") || match.startsWith(u'#'))
        return NativeCodeToken::Kind::comment;
    const QChar first = match.front();
    if (first == u'"' || first == u'\'' || first == u'`')
        return NativeCodeToken::Kind::string;
    if (first.isDigit())
        return NativeCodeToken::Kind::number;
    return NativeCodeToken::Kind::keyword;
}

} // namespace

const QRegularExpression &NativeCodeToken::pattern()
{
    // A function-local static is initialised once, thread-safely.
    static const QRegularExpression expression = [] {
        QRegularExpression built(patternSource, QRegularExpression::MultilineOption |
                                                    QRegularExpression::UseUnicodePropertiesOption);
        Q_ASSERT_X(built.isValid(), "NativeCodeToken::pattern", "the fixed pattern must compile");
        if (!built.isValid())
            qFatal("NativeCodeToken: the fixed pattern does not compile");
        built.optimize();
        return built;
    }();
    return expression;
}

QList<NativeCodeToken> NativeCodeToken::tokenize(QStringView text)
{
    QList<NativeCodeToken> tokens;
    if (text.isEmpty())
        return tokens;
    const QStringView subject = text.first(qMin(text.size(), maximumTokenizedLength));
    QRegularExpressionMatchIterator matches = pattern().globalMatch(subject);
    while (matches.hasNext()) {
        const QRegularExpressionMatch match = matches.next();
        if (match.capturedLength() <= 0)
            continue;
        tokens.append(NativeCodeToken{.location = match.capturedStart(),
                                      .length = match.capturedLength(),
                                      .kind = kindOf(match.capturedView())});
    }
    return tokens;
}

} // namespace corvane
