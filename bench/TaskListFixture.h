#pragma once

#include <QByteArray>

namespace corvane::bench {

// A task list reply ({"tasks":[...]}) of `count` generated tasks, about a
// kilobyte each, with every field of the summary used, some optional fields
// null or missing, escapes and non-ASCII text. The same count gives the same
// bytes.
QByteArray taskListReply(int count);

} // namespace corvane::bench
