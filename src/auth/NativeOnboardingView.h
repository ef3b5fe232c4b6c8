#pragma once

#include "ui/kit/CorvaneLayoutMetrics.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>
#include <QStringView>
#include <QWidget>

#include <exception>
#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;

namespace corvane {

class ScreenContext;
class Spinner;
class TextLabel;

// What the onboarding card reads of the application's set-up, as it stands.
struct OnboardingState {
    bool needsProfile = false;
    std::optional<QString> workspaceSetupError;
    std::optional<QString> onboardingGitHubConnectionError;
    bool isOnboardingGitHubConnected = false;
    bool isLoadingWorkspaceContext = false;
};

// What the onboarding card asks of the application: its set-up state, the
// profile save (which goes on loading the workspace) and the retry of a
// failed workspace load. The root view fills it in from its model.
struct OnboardingActions {
    std::function<OnboardingState()> state;
    std::function<QCoro::Task<void>(QString displayName)> saveProfile;
    std::function<QCoro::Task<void>()> retryWorkspaceContext;
};

// The first-run card of a signed-in user whose set-up is not finished. Two
// faces, following the model's needsProfile live: naming (the user gives the
// name Corvane calls them by, saved through the model, which then goes on
// loading the workspace) and preparing (a spinner, and the first error there
// is, with Retry when the workspace load failed). The card decides nothing
// about when onboarding ends; the root view replaces it, and calls refresh
// whenever the set-up state changes.
//
// Its own state is the typed name, the running save and that save's error.
// A save still running when the card goes away keeps running and then
// writes nothing. Sizes follow the context's scale at construction. The
// context and whatever the actions reach must outlive the view. Main thread
// only.
class NativeOnboardingView final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(NativeOnboardingView)

public:
    // In points before scaling.
    static constexpr double minimumWidth = 680;
    static constexpr double minimumHeight = 540;
    static constexpr double cardMaximumWidth = 780;
    static constexpr double cardSpacing = 28;
    static constexpr double horizontalPadding = 36;
    static constexpr double verticalPadding = 44;
    static constexpr double headerSpacing = 14;
    static constexpr double logoSize = 40;
    static constexpr double titleSpacing = 6;
    static constexpr double namingMaximumWidth = 420;
    static constexpr double namingSpacing = 14;
    static constexpr double continueLabelMinimumWidth = 92;
    static constexpr double continueLabelMinimumHeight = 30;
    static constexpr double preparingMaximumWidth = 520;
    static constexpr double largeTitleSize = 26;
    static constexpr double promptSize = 15;
    // Fixed points, whatever the scale.
    static constexpr double logoCornerRadius = 10;
    static constexpr int errorSpacing = 10;

    static constexpr QStringView welcomeTitle = u"Welcome to Corvane";
    static constexpr QStringView preparingTitle = u"Preparing Corvane…";
    static constexpr QStringView welcomeSubtitle = u"One quick step and you’re in.";
    static constexpr QStringView namePrompt = u"What should we call you?";
    static constexpr QStringView namePlaceholder = u"Your name";
    static constexpr QStringView continueTitle = u"Continue";
    static constexpr QStringView retryTitle = u"Retry";
    static constexpr QStringView preparingAccessibleLabel = u"Preparing Corvane";
    static constexpr QStringView saveFallback = u"Your profile could not be saved. Try again.";
    static constexpr QStringView errorSymbol = u"exclamationmark.circle.fill";

    NativeOnboardingView(ScreenContext &context, OnboardingActions actions, QWidget *parent = nullptr);
    ~NativeOnboardingView() override;

    double scale() const { return m_metrics.scale; }
    // The naming face is up (the model's needsProfile).
    bool showsNamingFace() const;
    bool isSavingProfile() const { return m_isSavingProfile; }
    // The card's own error, from the last failed save.
    const std::optional<QString> &errorMessage() const { return m_errorMessage; }
    // What the naming step's error line shows: the card's error, else the
    // model's workspace set-up error.
    std::optional<QString> namingError() const;
    // What the preparing face's error part shows, first that holds a value:
    // the card's error, the workspace set-up error, the GitHub connection
    // error, and, once GitHub is connected, the repository error.
    std::optional<QString> preparingError() const;

    QLineEdit *nameField() const { return m_nameField; }
    QPushButton *continueButton() const { return m_continueButton; }
    QPushButton *retryButton() const { return m_retryButton; }

    // Shows the set-up state and the card's: faces, texts, enabled states.
    void refresh();

private:
    void saveProfile();
    static QCoro::Task<void> runSave(QPointer<NativeOnboardingView> view,
                                     std::function<QCoro::Task<void>(QString)> save, QString name);
    void finishSave(const std::exception_ptr &failure);
    void retry();

    void build();
    QWidget *buildHeader(QWidget *parent);
    QWidget *buildNamingStep(QWidget *parent);
    QWidget *buildErrorPart(QWidget *parent);
    QWidget *errorRow(const QString &name, double rowWidth, TextLabel *&text, QWidget *parent);

    ScreenContext &m_context;
    const OnboardingActions m_actions;
    CorvaneLayoutMetrics m_metrics;

    bool m_isSavingProfile = false;
    std::optional<QString> m_errorMessage;

    QScrollArea *m_scrollArea = nullptr;
    TextLabel *m_title = nullptr;
    TextLabel *m_subtitle = nullptr;
    QWidget *m_namingStep = nullptr;
    QLineEdit *m_nameField = nullptr;
    QWidget *m_namingErrorRow = nullptr;
    TextLabel *m_namingErrorText = nullptr;
    QPushButton *m_continueButton = nullptr;
    Spinner *m_continueSpinner = nullptr;
    QWidget *m_preparingRow = nullptr;
    QWidget *m_errorPart = nullptr;
    QWidget *m_preparingErrorRow = nullptr;
    TextLabel *m_preparingErrorText = nullptr;
    QPushButton *m_retryButton = nullptr;
};

} // namespace corvane
