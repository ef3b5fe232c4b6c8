#pragma once

#include <QString>
#include <QStringView>

namespace corvane::text {

// Number of user-perceived characters (extended grapheme clusters).
qsizetype graphemeCount(QStringView text);

// The first `count` user-perceived characters; a shorter text is kept whole.
QString graphemePrefix(const QString &text, qsizetype count);

// Trims white space and line breaks, Unicode ones included, from both ends.
QString trimmed(const QString &text);

// The text as valid UTF-16: every unpaired surrogate becomes U+FFFD, so that
// pattern matching and UTF-8 conversion see every other character as it is.
QString wellFormed(const QString &text);

} // namespace corvane::text
