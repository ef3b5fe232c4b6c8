#pragma once

#include <QList>
#include <QStringView>
#include <QtGlobal>

class QRegularExpression;

namespace corvane {

// One syntax token of a diff's code line: a range in UTF-16 units of the
// line's text and what it is. The tokenizer is language-neutral on purpose:
// it colours strings, line comments, a few keywords and numbers of any file.
struct NativeCodeToken {
    enum class Kind { comment, string, number, keyword };

    qint64 location = 0;
    qint64 length = 0;
    Kind kind = Kind::keyword;

    // Only this many UTF-16 units at the start of a line are tokenized; the
    // rest of an overlong line (a minified file) stays in its base colour, so
    // one such line costs no more than a screenful of ordinary ones.
    static constexpr qsizetype maximumTokenizedLength = 4096;

    // The one compiled expression, built on first use and shared by every
    // thread; it is immutable once built.
    static const QRegularExpression &pattern();

    // The tokens of one line (without its diff marker), in position order.
    // Safe on any thread; never fails.
    static QList<NativeCodeToken> tokenize(QStringView text);

    friend bool operator==(const NativeCodeToken &, const NativeCodeToken &) = default;
};

} // namespace corvane
