#pragma once

namespace corvane {

struct TaskDetailDTO;

// Which follow-up actions a task offers, decided from its detail alone. The
// detail pane and the review window compute it on every build; whether an
// offered action then succeeds is the service's call.
struct TaskActionAvailability {
    bool canGiveFeedback = false;
    bool canRetry = false;
    bool canTakeOver = false;
    bool canMerge = false;
    bool canPreview = false;

    // Pure and total. Walks the checks at most once, and asks the preview
    // for its address only when everything else already allows a preview.
    static TaskActionAvailability fromDetail(const TaskDetailDTO &detail);

    friend bool operator==(const TaskActionAvailability &, const TaskActionAvailability &) = default;
};

// Which lifecycle actions a task offers, decided from its detail alone.
struct TaskLifecycleAvailability {
    bool canStop = false;
    bool canArchive = false;
    bool canRestore = false;
    bool canDelete = false;

    // Pure and total; reads only the status, the executor and whether a pull
    // request is attached.
    static TaskLifecycleAvailability fromDetail(const TaskDetailDTO &detail);

    friend bool operator==(const TaskLifecycleAvailability &, const TaskLifecycleAvailability &) = default;
};

} // namespace corvane
