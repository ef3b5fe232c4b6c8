#pragma once

#include "features/syntax/SyntaxTokenizer.h"

#include <QList>
#include <QStringView>
#include <QtGlobal>

namespace corvane {

// One syntax token of a diff's code line: a range in UTF-16 units of the
// line's text and what it is. The tokenizer is language-neutral on purpose:
// it colours strings, line comments, a few keywords and numbers of any file.
struct NativeCodeToken {
    using Kind = SyntaxTokenKind;

    qint64 location = 0;
    qint64 length = 0;
    Kind kind = Kind::keyword;

    // Only this many UTF-16 units at the start of a line are tokenized (one
    // fewer where the bound would cut a surrogate pair); the rest of an
    // overlong line (a minified file) stays in its base colour, so one such
    // line costs no more than a screenful of ordinary ones.
    static constexpr qsizetype maximumTokenizedLength = 4096;

    // The diff's rules: strings in three quote kinds (an unclosed quote is
    // plain code), "//" and "#" comments to the end of the line, 24
    // case-sensitive whole-word keywords and whole-word decimals. Built on
    // first use and shared by every thread; immutable.
    static const SyntaxRules &rules();

    // The tokens of one line (without its diff marker), in position order.
    // Safe on any thread; never fails.
    static QList<NativeCodeToken> tokenize(QStringView text);

    friend bool operator==(const NativeCodeToken &, const NativeCodeToken &) = default;
};

} // namespace corvane
