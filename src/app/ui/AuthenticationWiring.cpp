/*
 * Connects the sign-in, email confirmation and onboarding screens to the application model. Each
 * maker fills a struct of callbacks that call the model when the screen uses them, then builds the
 * view with it. The sign-in and onboarding views are also connected to model signals, so they
 * re-read their state through those callbacks when it changes.
 */
#include "app/ui/AuthenticationWiring.h"

#include "app/model/AppModel.h"
#include "auth/AuthenticationView.h"
#include "auth/EmailConfirmationView.h"
#include "auth/NativeOnboardingView.h"

namespace corvane {

AuthenticationView *makeAuthenticationView(AppModel &model, ScreenContext &context, AuthenticationDraft &draft,
                                           QWidget *parent)
{
    // The callbacks hold the model by reference and ask it for its session on every call. The web
    // host is different: it is read once, here.
    AuthenticationActions actions{
        .signIn = [&model](QString email, QString password) { return model.session().signIn(email, password); },
        .signUp = [&model](QString email, QString password) { return model.session().signUp(email, password); },
        .signInWithGitHub = [&model] { return model.session().signInWithGitHub(); },
        .sendPasswordReset = [&model](QString email) { return model.session().sendPasswordReset(email); },
        .clearAuthMessage = [&model] { model.session().clearAuthMessage(); },
        .authMessage = [&model] { return model.session().authMessage(); },
        .webHost = model.webHost()};
    auto *view = new AuthenticationView(context, std::move(actions), draft, parent);
    // The signal only tells the view that something changed; the text itself comes from the
    // authMessage callback. With the view as receiver, the connection ends when the view is
    // destroyed.
    QObject::connect(&model.session(), &AppSession::authMessageChanged, view, &AuthenticationView::authMessageDidChange);
    return view;
}

EmailConfirmationView *makeEmailConfirmationView(AppModel &model, QString email, MonotonicClock clock,
                                                 QWidget *parent)
{
    EmailConfirmationActions actions{
        .resendConfirmationEmail = [&model](QString address) { return model.session().resendConfirmationEmail(address); },
        .returnToSignIn = [&model] { model.session().returnToSignIn(); }};
    return new EmailConfirmationView(std::move(actions), std::move(email), std::move(clock), parent);
}

NativeOnboardingView *makeOnboardingView(AppModel &model, ScreenContext &context, QWidget *parent)
{
    OnboardingActions actions{
        .state =
            [&model] {
                // Gathered afresh on each call from the model, its context load and its
                // onboarding, so a refresh sees current values rather than those from when the
                // screen was made.
                return OnboardingState{.needsProfile = model.needsProfile(),
                                       .workspaceSetupError = model.contextLoad().workspaceSetupError(),
                                       .onboardingGitHubConnectionError = model.onboarding().onboardingGitHubConnectionError(),
                                       .isOnboardingGitHubConnected = model.onboarding().isOnboardingGitHubConnected(),
                                       .isLoadingWorkspaceContext = model.contextLoad().isLoadingWorkspaceContext()};
            },
        .saveProfile = [&model](QString displayName) { return model.saveProfile(displayName, true); },
        .retryWorkspaceContext = [&model] { return model.contextLoad().retryWorkspaceContext(); }};
    auto *view = new NativeOnboardingView(context, std::move(actions), parent);
    // The state above comes from three objects, and each announces its own changes. Without one of
    // these connections the screen would keep showing old values from that source.
    QObject::connect(&model, &AppModel::changed, view, &NativeOnboardingView::refresh);
    // Both signals belong to the same class and have the same signature, so one list can hold
    // them.
    for (auto signal : {&AppWorkspaceContextLoad::workspaceSetupErrorChanged,
                        &AppWorkspaceContextLoad::isLoadingWorkspaceContextChanged})
        QObject::connect(&model.contextLoad(), signal, view, &NativeOnboardingView::refresh);
    QObject::connect(&model.onboarding(), &AppOnboarding::changed, view, &NativeOnboardingView::refresh);
    return view;
}

} // namespace corvane
