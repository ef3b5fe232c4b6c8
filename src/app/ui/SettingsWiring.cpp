/*
 * Connects the app model to the Settings screen in both directions. Going out, two builders gather
 * the model's values, services and actions into environment structs, mostly as lambdas that call
 * the model when the screen asks. Coming back, makeSettingsView creates the view with that
 * environment and then connects the model's change signals to it. The lambdas hold the model by
 * reference and keep no copy of its state.
 */
#include "app/ui/SettingsWiring.h"

#include "app/model/AppModel.h"
#include "app/model/ServiceIntegrations.h"
#include "features/settings/ui/SettingsPlaceholderView.h"
#include "local/runner/PersonalRunnerService.h"

namespace corvane {

SettingsAppearanceActions settingsAppearanceActionsOf(AppModel &model)
{
    // defaults is read once, here; contentZoom asks the model at each call, so it gives the zoom
    // of that moment.
    return SettingsAppearanceActions{.defaults = model.defaults(),
                                     .contentZoom = [&model] { return model.contentZoom(); },
                                     .zoomIn = [&model] { model.zoomIn(); },
                                     .zoomOut = [&model] { model.zoomOut(); },
                                     .resetZoom = [&model] { model.resetZoom(); }};
}

SettingsEnvironment settingsEnvironmentOf(AppModel &model)
{
    // Entries wrapped in a lambda are looked up at each call and so follow a model whose value
    // changes. The bare ones, such as workspaceContext and urlOpener, are evaluated once, while
    // the struct is built.
    SettingsScreenEnvironment screen{
        .apiClient = [&model] { return model.apiClient(); },
        .workspaceContext = model.workspaceContext(),
        .integrationRefreshID = [&model] { return model.integrationRefreshID(); },
        .urlOpener = model.urlOpener(),
        .integrationService =
            [&model]() -> IntegrationService * {
                // dynamic_cast gives null both for a null service and for one of another type, so
                // callers get a null pointer in either case.
                auto *integrations = dynamic_cast<ServiceIntegrations *>(model.integrationService());
                return integrations ? &integrations->service() : nullptr;
            },
        .reloadRepositories = [&model] { return model.contextLoad().reloadRepositories(); },
        .activation = &model.activation(),
        .repositoryContext = &model.repositoryContext(),
        .workspaceSetupError = [&model] { return model.contextLoad().workspaceSetupError(); },
        .saveWorkspaceName = [&model](QString name) { return model.saveWorkspaceName(std::move(name)); },
        .workspaceMembersService = [&model] { return model.workspaceMembersService(); },
        .userProfile = [&model] { return model.userProfile(); },
        .refreshUserProfile = [&model] { return model.refreshUserProfile(); },
        .saveProfile = [&model](QString name, bool continueOnboarding) {
            return model.saveProfile(std::move(name), continueOnboarding);
        },
        .saveProfileAvatar = [&model](QByteArray data, QString mimeType) {
            return model.saveProfileAvatar(std::move(data), std::move(mimeType));
        },
        .removeProfileAvatar = [&model] { return model.removeProfileAvatar(); },
        .signOut = [&model] { return model.signOut(); },
        .fileChooser = model.fileChooser()};
    return SettingsEnvironment{.screen = std::move(screen),
                               .appearance = settingsAppearanceActionsOf(model),
                               .webHost = model.webHost(),
                               .personalRunnerEnvironment = [&model] { return model.personalRunnerEnvironment(); }};
}

SettingsPlaceholderView *makeSettingsView(AppModel &model, ScreenContext &context,
                                          std::unique_ptr<SettingsScreenModel> carried, QWidget *parent)
{
    auto *view = new SettingsPlaceholderView(context, settingsEnvironmentOf(model), std::move(carried), parent);
    // With view as the context object, each connection ends when the view is destroyed, so the
    // captured pointer is not used after that. The lambda takes no parameters, so whatever
    // arguments a signal carries are dropped.
    const auto follow = [view](const auto *sender, auto signal, void (SettingsScreenModel::*observer)()) {
        QObject::connect(sender, signal, view, [view, observer] { view->notifyScreenModel(observer); });
    };
    const AppWorkspaceContextLoad *load = &model.contextLoad();
    follow(&model, &AppModel::integrationRefreshIDChanged, &SettingsScreenModel::integrationRefreshIDDidChange);
    follow(&model, &AppModel::billingRefreshIDChanged, &SettingsScreenModel::billingRefreshIDDidChange);
    follow(load, &AppWorkspaceContextLoad::workspaceSetupErrorChanged,
           &SettingsScreenModel::workspaceSetupErrorDidChange);
    // Nothing is filtered here: userProfileDidChange runs at each emission of changed, whatever
    // caused it.
    follow(&model, &AppModel::changed, &SettingsScreenModel::userProfileDidChange);
    follow(load, &AppWorkspaceContextLoad::workspaceChanged, &SettingsScreenModel::workspaceDidChange);
    // Zoom goes straight to the view's own slot, not through notifyScreenModel like the signals
    // above.
    QObject::connect(&model, &AppModel::contentZoomChanged, view, &SettingsPlaceholderView::contentZoomDidChange);
    return view;
}

} // namespace corvane
