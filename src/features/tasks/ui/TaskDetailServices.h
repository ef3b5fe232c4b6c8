#pragma once

#include <QString>

#include <functional>
#include <optional>

namespace corvane {

class GoalsViewModel;
class TaskDetailActions;
class WorkspaceMembersService;

// What the task detail pane asks of the application and reads from it
// besides its inputs and the screen context; the shell's, handed down by
// the task screen. Each may be empty (a test of a part alone), and each
// outlives the pane.
struct TaskDetailServices {
    // The local work, the previews and the review window.
    TaskDetailActions *actions = nullptr;
    // The projects the metadata row offers, and the workspace's members.
    GoalsViewModel *goals = nullptr;
    WorkspaceMembersService *members = nullptr;
    // The signed-in user's id; none signed out.
    std::function<std::optional<QString>()> currentUserID;
};

} // namespace corvane
