#pragma once

#include "app/ui/RootDestination.h"
#include "auth/AuthenticationView.h"
#include "platform/MonotonicClock.h"
#include "records/PendingWorkspaceInvitationDTO.h"
#include "ui/widgets/ScreenContext.h"

#include <QPointer>
#include <QSet>
#include <QWidget>

#include <memory>

class QVBoxLayout;

namespace corvane {

class AppModel;
class CodexMcpConnectionConfirmationView;
class MainShellView;
class PendingWorkspaceInvitationsView;
class SettingsScreenModel;

// The main window's content: picks the top-level screen from the model's
// authentication state, starts the model once, when first shown, and holds
// what must sit above every screen: the selected destination, the Codex
// connection confirmation, the card of pending invitations, the notice of
// what the start put back in the user's checkouts (a bar above the screen,
// whichever it is, until the user dismisses it) and what the user typed
// into the sign-in form (the address, the mode and whether the e-mail form
// was open; never the password), so that the fresh sign-in screen after a
// failed attempt shows it again. Its screens follow the model's content
// zoom: a change builds them anew at the new scale.
class RootView final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RootView)

public:
    static constexpr QStringView loadingDestination = u"Corvane";
    static constexpr QStringView retryTitle = u"Retry";
    // The invitation card's frame.
    static constexpr double cardCornerRadius = 18;
    static constexpr double cardShadowOpacity = 0.14;
    static constexpr double cardShadowBlur = 18;
    static constexpr double cardShadowOffset = 8;
    static constexpr QStringView putBackSymbol = u"exclamationmark.triangle.fill";
    static constexpr QStringView dismissPutBackTitle = u"Dismiss";

    // `clock` times the e-mail confirmation screen's resend cooldown.
    explicit RootView(AppModel &model, MonotonicClock clock = systemMonotonicClock(), QWidget *parent = nullptr);
    ~RootView() override;

    // The screen on display (objectName names it: "configurationError",
    // "startup", "signIn", "confirmation", "setup", "onboarding", "shell").
    QWidget *currentScreen() const { return m_screen; }
    // The main shell when it is on display.
    MainShellView *shell() const;
    RootDestination selection() const { return m_selection; }
    const AuthenticationDraft &authenticationDraft() const { return m_authenticationDraft; }
    double scale() const { return m_scale; }

    // The card floating over the signed-in screens, while it has invitations.
    QWidget *invitationCard() const { return m_card; }
    PendingWorkspaceInvitationsView *invitationsView() const;
    QList<PendingWorkspaceInvitationDTO> visibleInvitations() const;
    void dismissVisibleInvitations();

    // The confirmation sheet, while it is open.
    CodexMcpConnectionConfirmationView *codexConfirmation() const;

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void rebuild();
    QWidget *makeScreen(std::unique_ptr<SettingsScreenModel> settings);
    QWidget *makeLoadingScreen();
    void startModel();
    void retry();
    void applyZoom();
    void refreshInvitationCard();
    void placeInvitationCard();
    void refreshCodexSheet();
    void refreshPutBackNotice();
    void retirePutBackNotice();

    AppModel &m_model;
    MonotonicClock m_clock;
    double m_scale;
    // What the sign-in, onboarding and invitation screens read of the model.
    ScreenContext m_screenContext;
    AuthenticationDraft m_authenticationDraft;
    QVBoxLayout *m_layout = nullptr;
    QPointer<QWidget> m_screen;
    RootDestination m_selection = RootDestination::tasks;
    QSet<QString> m_dismissedInvitationIDs;
    QPointer<QWidget> m_card;
    QPointer<PendingWorkspaceInvitationsView> m_invitations;
    QPointer<CodexMcpConnectionConfirmationView> m_codexSheet;
    QPointer<QWidget> m_putBackNotice;
    bool m_started = false;
    bool m_retrying = false;
};

} // namespace corvane
