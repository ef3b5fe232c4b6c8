#pragma once

#include "platform/Cancellation.h"
#include "platform/Sleep.h"
#include "records/PersonalRunnerDTO.h"
#include "records/PersonalRunnerFeatureFlags.h"
#include "ui/kit/ConfirmationDialog.h"
#include "ui/kit/CorvanePalette.h"

#include <QPointer>
#include <QString>
#include <QStringView>
#include <QWidget>

#include <chrono>
#include <functional>
#include <memory>

class QLabel;
class QPushButton;

namespace corvane {

class ElidedLabel;
class PersonalRunnerService;
class SettingsCard;
class TextLabel;

struct PersonalRunnerSettingsViewOptions {
    // The wait between two refreshes; tests record it.
    Sleeper sleep = sleepFor;
    // The switch of the whole Personal Runner interface, tested once each
    // time the view is shown.
    std::function<bool()> isSettingsUIEnabled = PersonalRunnerFeatureFlags::isSettingsUIEnabled;
};

// The Personal Runner section of the settings: whether this computer is set
// up as the user's runner, whether ChatGPT is connected here, what the runner
// does, and the buttons that drive PersonalRunnerService. Every text and
// flag follows the service; the buttons only start its operations, without
// waiting for them, and the service's transient states are what keeps a
// second press from doing anything.
//
// The service is made on first show, from the factory, and dropped with the
// view. While the view is on screen it refreshes the service every 15
// seconds; hiding it ends the loop. Main thread only.
class PersonalRunnerSettingsView final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PersonalRunnerSettingsView)

public:
    using ServiceFactory = std::function<std::unique_ptr<PersonalRunnerService>()>;

    static constexpr QStringView introText = u"Run Corvane Tasks on this computer using your own ChatGPT plan.";
    static constexpr QStringView fallbackName = u"This computer";
    static constexpr QStringView checkingThisMacText = u"Checking this computer…";
    static constexpr QStringView setUpTitle = u"Set up this computer";
    static constexpr QStringView chatGPTTitle = u"ChatGPT";
    static constexpr QStringView chatGPTDescription = u"Use your existing ChatGPT plan for coding Tasks.";
    static constexpr QStringView checkingChatGPTText = u"Checking ChatGPT…";
    static constexpr QStringView chatGPTConnectedText = u"ChatGPT connected";
    static constexpr QStringView chatGPTConnectedSymbol = u"checkmark.circle.fill";
    static constexpr QStringView disconnectChatGPTTitle = u"Disconnect ChatGPT";
    static constexpr QStringView connectChatGPTTitle = u"Connect ChatGPT";
    static constexpr QStringView pauseTitle = u"Pause";
    static constexpr QStringView startTitle = u"Start";
    static constexpr QStringView resumeTitle = u"Resume";
    static constexpr QStringView disconnectRunnerTitle = u"Disconnect Personal Runner";

    static constexpr QStringView disconnectConfirmationTitle = u"Disconnect Personal Runner?";
    static constexpr QStringView disconnectConfirmationMessage =
        u"This revokes this computer, stops its background runner, and removes only its local Runner credential. "
        u"ChatGPT stays connected. Existing Task and PR history is unchanged.";
    static constexpr QStringView disconnectConfirmationAction = u"Disconnect";
    static constexpr QStringView chatGPTConfirmationTitle = u"Disconnect ChatGPT?";
    static constexpr QStringView chatGPTConfirmationMessage =
        u"This removes the local ChatGPT OAuth credentials. Your Personal Runner registration remains connected.";
    static constexpr QStringView chatGPTConfirmationAction = u"Disconnect ChatGPT";
    static constexpr QStringView cancelTitle = u"Cancel";

    static constexpr std::chrono::seconds refreshInterval{15};

    // Points, scaled.
    static constexpr double stackSpacing = 18;
    static constexpr double headerSpacing = 3;
    static constexpr double dotSize = 8;
    static constexpr double chatGPTSpacing = 6;

    PersonalRunnerSettingsView(ServiceFactory makeService, double scale, QWidget *parent = nullptr,
                               PersonalRunnerSettingsViewOptions options = {});
    ~PersonalRunnerSettingsView() override;

    // The state's label and colour, the same for the label and the dot.
    static QString stateLabel(PersonalRunnerLocalState state);
    static ColorRole stateColor(PersonalRunnerLocalState state);
    // Whether the two disconnect buttons are disabled in the state.
    static bool disablesDisconnect(PersonalRunnerLocalState state);

    // Null until the view was first shown.
    PersonalRunnerService *service() const { return m_service.get(); }

    SettingsCard *card() const { return m_card; }
    ElidedLabel *nameLabel() const { return m_name; }
    QLabel *stateLabelWidget() const;
    // The colour the dot is drawn in.
    ColorRole dotColor() const;
    QWidget *localProgress() const { return m_localProgress; }
    QPushButton *setUpButton() const { return m_setUp; }
    QWidget *registeredBody() const { return m_registered; }
    QWidget *chatGPTProgress() const { return m_chatGPTProgress; }
    QWidget *chatGPTConnectedRow() const { return m_chatGPTConnected; }
    QPushButton *disconnectChatGPTButton() const { return m_disconnectChatGPT; }
    QPushButton *connectChatGPTButton() const { return m_connectChatGPT; }
    QPushButton *pauseButton() const { return m_pause; }
    QPushButton *startButton() const { return m_start; }
    QPushButton *resumeButton() const { return m_resume; }
    QPushButton *disconnectButton() const { return m_disconnect; }
    QLabel *errorLabel() const;

    // The confirmation dialogs while they are presented.
    ConfirmationDialog *disconnectConfirmation() const;
    ConfirmationDialog *chatGPTDisconnectConfirmation() const;
    // Either action, or the window's close box, ends a presentation.
    bool showingDisconnectConfirmation() const;
    bool showingChatGPTDisconnectConfirmation() const;

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    using Operation = QCoro::Task<void> (PersonalRunnerService::*)();

    PersonalRunnerService &ensureService();
    void render();
    void startOperation(Operation operation);
    void presentDisconnectConfirmation();
    void presentChatGPTDisconnectConfirmation();
    // Opens a confirmation whose destructive action starts the operation.
    ConfirmationDialog *presentConfirmation(const QString &title, const QString &message, const QString &action,
                                     const char *objectName, Operation operation);
    ConfirmationDialog *makeConfirmation(const QString &title, const QString &message, const QString &action,
                                  const char *name);
    QCoro::Task<void> refreshLoop(CancellationToken token);

    ServiceFactory m_makeService;
    std::unique_ptr<PersonalRunnerService> m_service;
    PersonalRunnerSettingsViewOptions m_options;
    double m_scale;
    // Cancelled when the view leaves the screen; a new one each time it is
    // shown.
    CancellationToken m_presence;

    SettingsCard *m_card = nullptr;
    ElidedLabel *m_name = nullptr;
    TextLabel *m_state = nullptr;
    QWidget *m_dot = nullptr;
    QWidget *m_localProgress = nullptr;
    QPushButton *m_setUp = nullptr;
    QWidget *m_registered = nullptr;
    QWidget *m_chatGPTProgress = nullptr;
    QWidget *m_chatGPTConnected = nullptr;
    QPushButton *m_disconnectChatGPT = nullptr;
    QPushButton *m_connectChatGPT = nullptr;
    QWidget *m_runnerActions = nullptr;
    QPushButton *m_pause = nullptr;
    QPushButton *m_start = nullptr;
    QPushButton *m_resume = nullptr;
    QPushButton *m_disconnect = nullptr;
    TextLabel *m_error = nullptr;
    // Said while the runner's runtime is missing, in place of the actions
    // that need it.
    TextLabel *m_runtimeMissing = nullptr;

    QPointer<ConfirmationDialog> m_disconnectDialog;
    QPointer<ConfirmationDialog> m_chatGPTDialog;
};

} // namespace corvane
