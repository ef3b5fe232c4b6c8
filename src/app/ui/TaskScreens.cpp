/*
 * Gathers the application model's services into the bundles a task screen takes and builds the
 * screen from them, linked to the model's change signal.
 */
#include "app/ui/TaskScreens.h"

#include "app/model/AppModel.h"
#include "records/UserProfileDTO.h"

#include <QPointer>

namespace corvane::taskScreens {

TaskDetailServices detailServicesOf(AppModel &model)
{
    // Held weakly because the callback is kept with the services: once the model is gone, or while
    // it has no profile, the answer is nullopt.
    const QPointer<AppModel> app(&model);
    return TaskDetailServices{
        .actions = &model.taskDetailActions(),
        .goals = model.goalsViewModel(),
        .members = model.workspaceMembersService(),
        .currentUserID = [app]() -> std::optional<QString> {
            if (!app || !app->userProfile())
                return std::nullopt;
            return app->userProfile()->userId;
        },
    };
}

TaskScreenServices servicesOf(AppModel &model)
{
    return TaskScreenServices{
        .detail = detailServicesOf(model),
        .defaults = model.defaults(),
        .activation = model.activation(),
        .releases = model.releaseService(),
    };
}

TasksView *make(AppModel &model, ScreenContext &context, TasksViewModel &viewModel, TasksViewOptions options)
{
    auto *screen = new TasksView(context, viewModel, servicesOf(model), std::move(options));
    // With the screen as receiver, deleting it ends this connection.
    QObject::connect(&model, &AppModel::changed, screen, &TasksView::refreshUserProfile);
    return screen;
}

} // namespace corvane::taskScreens
