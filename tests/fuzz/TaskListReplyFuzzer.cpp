// Successive task list replies read the way a poll reads them (each task's
// text cut out of the reply, a task the last replies brought unchanged taken
// as the record read then) must give what decoding each whole reply gives:
// the same tasks, or a failure with the same message.
#include "FuzzSupport.h"

#include "features/tasks/private/TaskListDecoder.h"
#include "features/tasks/private/TaskServiceReplies.h"

#include <QList>

#include <optional>

namespace {

using namespace corvane;

struct Outcome {
    std::optional<QList<TaskDTO>> tasks;
    QString failure;
};

template <typename Read>
Outcome outcomeOf(Read read)
{
    try {
        return {read(), {}};
    } catch (const Error &error) {
        return {std::nullopt, error.errorDescription()};
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Up to four replies in a row, apart by a record separator byte.
    const QList<QByteArray> replies = QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)).split('\x1e');
    TaskListDecoder decoder;
    for (qsizetype i = 0; i < std::min<qsizetype>(replies.size(), 4); ++i) {
        const QByteArray &reply = replies[i];
        const Outcome polled = outcomeOf([&] { return decoder.decode(json::PaddedReply(reply)); });
        const Outcome whole = outcomeOf([&] { return JSONCodec<TaskListResponse>::decode(reply).tasks; });
        fuzz::check(polled.tasks.has_value() == whole.tasks.has_value(),
                    "a polled reply fails exactly when the whole reply fails", polled.failure + whole.failure);
        if (whole.tasks)
            fuzz::check(*polled.tasks == *whole.tasks, "a polled reply reads as the whole reply");
        else
            fuzz::check(polled.failure == whole.failure, "a polled reply fails with the whole reply's message",
                        polled.failure + QStringLiteral(" / ") + whole.failure);
    }
    return 0;
}
