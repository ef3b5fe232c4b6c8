/*
 * Round-trips the same bytes as an object holding the tasks, as a bare list and as a single task,
 * so one input can reach whichever shape it fits.
 */
#include "RecordRoundTrip.h"

#include "records/TaskDTO.h"

#include <QList>

namespace {

// The task list as the task service receives it.
struct TaskListReply {
    QList<corvane::TaskDTO> tasks;

    static constexpr auto jsonFields()
    {
        return std::tuple{corvane::json::required("tasks", &TaskListReply::tasks)};
    }
    // The round trip compares its two decodes with this.
    friend bool operator==(const TaskListReply &, const TaskListReply &) = default;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    using namespace corvane;
    const QByteArrayView input = fuzz::bytes(data, size);
    fuzz::checkRoundTrip<TaskListReply>(input, "TaskListReply");
    fuzz::checkRoundTrip<QList<TaskDTO>>(input, "QList<TaskDTO>");
    fuzz::checkRoundTrip<TaskDTO>(input, "TaskDTO");
    return 0;
}
