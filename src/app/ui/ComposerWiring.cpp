/*
 * Assembles what the new-task sheet and its composer need from the application model. Most entries
 * are callbacks that query the model when called, while services and view models are taken once,
 * as the environment is built. Parts that may be absent, such as integrations, the personal
 * runner, the session and local agents, are left empty when their source is null.
 * makeNewTaskSheet() passes the composer's environment as a factory, then connects the sheet to
 * the model's change signals.
 */
#include "app/ui/ComposerWiring.h"

#include "app/model/AppModel.h"
#include "context/WorkspaceContext.h"
#include "core/SessionProvider.h"
#include "features/composer/ui/NewTaskSheet.h"
#include "records/PersonalRunnerFeatureFlags.h"

namespace corvane {

namespace {

// The coding agents of the model, when it can run tasks here.
std::optional<TaskComposerLocalAgents> localAgentsOf(AppModel &model)
{
    // No local execution service means no agents at all, rather than callbacks with nothing behind
    // them.
    if (!model.localWork().localExecutionService())
        return std::nullopt;
    return TaskComposerLocalAgents{
        .loadConnections = [&model] { return model.localWork().localAgentConnections(); },
        .setDefaultProvider = [&model](LocalExecutionProviderKind kind) { model.localWork().setDefaultLocalExecutionProvider(kind); },
    };
}

} // namespace

// Both pointers may be null. The model's task view model must already exist, because the
// environment is built from the object it points to.
TaskComposerEnvironment taskComposerEnvironmentOf(AppModel &model, IntegrationService *integrations,
                                                  PersonalRunnerLookup *runner)
{
    std::optional<TaskComposerIntegrationReads> reads;
    if (integrations)
        reads = TaskComposerIntegrationReads::of(*integrations);
    // Stays an empty function without a runner, so a user of the environment must test it before
    // calling; sessionUserID below follows the same rule.
    std::function<QCoro::Task<std::optional<PersonalRunnerDTO>>()> loadRunner;
    if (runner)
        loadRunner = personalRunnerReadOf(*runner);
    std::function<QCoro::Task<std::optional<QString>>()> sessionUserID;
    // The provider is looked up once and its pointer captured, but the user id is asked for on
    // each call, so a later change of user is seen.
    if (SessionProvider *session = model.sessionProvider())
        sessionUserID = [session] { return session->currentUserId(); };
    return TaskComposerEnvironment{
        .defaults = model.defaults(),
        .viewModel = *model.tasksViewModel(),
        .integrations = std::move(reads),
        .loadPersonalRunner = std::move(loadRunner),
        .isPersonalRunnerUIEnabled = [] { return PersonalRunnerFeatureFlags::isSettingsUIEnabled(); },
        .workspaceMembersService = model.workspaceMembersService(),
        .selectedWorkspaceID = [&model] { return model.workspaceContext().selectedWorkspaceID(); },
        .sessionUserID = std::move(sessionUserID),
        .userProfile = [&model] { return model.userProfile(); },
        .repositoryContext = &model.repositoryContext(),
        .startGitHubConnection = [&model] { return model.gitHubConnection().startGitHubConnection(); },
        .cancelCodexConnection = [&model] { model.cancelCodexConnection(); },
        .localAgents = localAgentsOf(model),
    };
}

NewTaskSheet *makeNewTaskSheet(AppModel &model, ScreenContext &context, TaskComposerInputs inputs, QWidget *parent)
{
    // The composer entry is a function because the integration service and the runner lookup are
    // its arguments, supplied by whoever calls it. The connection states and errors are callbacks
    // too, so each refresh can read them anew.
    NewTaskSheetEnvironment environment{
        .apiClient = model.apiClient(),
        .composer =
            [&model](IntegrationService *integrations, PersonalRunnerLookup *runner) {
                return taskComposerEnvironmentOf(model, integrations, runner);
            },
        .webHost = model.webHost(),
        .gitHubConnectionError = [&model] { return model.onboarding().onboardingGitHubConnectionError(); },
        .codexConnectionState = [&model] { return model.onboarding().onboardingChatGPTConnectionState(); },
        .codexConnectionError = [&model] { return model.onboarding().onboardingChatGPTConnectionError(); },
        .connectCodex = [&model] { return model.connectCodex(); },
        .cancelCodexConnection = [&model] { model.cancelCodexConnection(); },
        .connectClaudeCode = [&model](CancellationToken cancellation) { return model.localWork().connectClaudeCode(cancellation); },
    };
    auto *sheet = new NewTaskSheet(context, std::move(environment), std::move(inputs), parent);
    QObject::connect(&model, &AppModel::changed, sheet, &NewTaskSheet::refresh);
    // The Codex connection state and error come from the onboarding object, so its changes also
    // refresh the agent connection, which a plain model change does not. Naming the sheet as
    // context ends the connection with it, so the captured pointer is not used afterwards.
    QObject::connect(&model.onboarding(), &AppOnboarding::changed, sheet, [sheet] {
        sheet->refresh();
        sheet->refreshAgentConnection();
    });
    return sheet;
}

} // namespace corvane
