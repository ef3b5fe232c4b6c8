#pragma once

#include "platform/MonotonicClock.h"

#include <QString>

class QWidget;

namespace corvane {

class AppModel;
class AuthenticationView;
class EmailConfirmationView;
class NativeOnboardingView;
class ScreenContext;
struct AuthenticationDraft;

// The screens before the main shell, made as the root view shows them: each
// takes its operations from the model and follows the model's state it
// shows. The model, the context and the draft must outlive the screen.
AuthenticationView *makeAuthenticationView(AppModel &model, ScreenContext &context, AuthenticationDraft &draft,
                                           QWidget *parent = nullptr);
EmailConfirmationView *makeEmailConfirmationView(AppModel &model, QString email,
                                                 MonotonicClock clock = systemMonotonicClock(),
                                                 QWidget *parent = nullptr);
NativeOnboardingView *makeOnboardingView(AppModel &model, ScreenContext &context, QWidget *parent = nullptr);

} // namespace corvane
