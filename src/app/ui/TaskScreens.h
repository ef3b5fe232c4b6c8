#pragma once

#include "features/tasks/ui/TasksView.h"

namespace corvane {

class AppModel;
class ScreenContext;

// The task screens over the application model: what they take from it, and
// the screen as the main window shows it. The model outlives every screen.
namespace taskScreens {

// The detail pane's services: the model's actions, projects and members,
// and the signed-in user.
TaskDetailServices detailServicesOf(AppModel &model);
TaskScreenServices servicesOf(AppModel &model);

// A task screen that follows the model's profile; the caller owns it.
TasksView *make(AppModel &model, ScreenContext &context, TasksViewModel &viewModel, TasksViewOptions options = {});

} // namespace taskScreens

} // namespace corvane
