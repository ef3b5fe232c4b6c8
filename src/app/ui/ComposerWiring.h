#pragma once

#include "features/composer/TaskComposerModel.h"

class QWidget;

namespace corvane {

class AppModel;
class IntegrationService;
class NewTaskSheet;
class PersonalRunnerLookup;
class ScreenContext;

// The "New task" sheet as the shell presents it: the composer over the
// model's services and task view model (which must exist), following the
// model's GitHub, profile and coding agent connection changes. The model and
// the context must outlive the sheet.
NewTaskSheet *makeNewTaskSheet(AppModel &model, ScreenContext &context, TaskComposerInputs inputs,
                               QWidget *parent = nullptr);

// What the model offers the composer: its services, the task view model,
// the defaults and the GitHub start, over the sheet's own reads.
TaskComposerEnvironment taskComposerEnvironmentOf(AppModel &model, IntegrationService *integrations,
                                                  PersonalRunnerLookup *runner);

} // namespace corvane
