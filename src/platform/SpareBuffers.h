#pragma once

#include <QByteArray>

namespace corvane {

// The zero bytes a reply's buffer holds after its last byte, so that a JSON
// parser that reads ahead in blocks can parse the reply where it lies.
inline constexpr qsizetype replyPadding = 64;

} // namespace corvane

namespace corvane::spareBuffers {

// Buffers of large replies that are gone, kept for the next reply of about
// their size: a list polled every few seconds would otherwise have the
// system hand out and clear megabytes of fresh memory each time. Each thread
// keeps its own few.

// A buffer whose size is `size`, one given back on this thread if one is
// large enough, else a new one.
QByteArray take(qsizetype size);

// Keeps `buffer` for a later take() on this thread, unless it is shared,
// small or larger than any list reply; the oldest kept one goes when the
// pool is full.
void giveBack(QByteArray &&buffer);

} // namespace corvane::spareBuffers
