#pragma once

#include "local/runner/PersonalRunnerKeychain.h"
#include "local/runner/PersonalRunnerLaunchAgent.h"
#include "platform/SharedTask.h"
#include "records/PersonalRunnerDTO.h"

#include <QObject>
#include <QString>

#include <QCoro/QCoroTask>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace corvane {

class APIClient;
class KeychainStore;
class UserDefaults;

// What the personal runner's service takes from the app: the keychain, the
// defaults holding the pause flag, and the background service's options.
struct PersonalRunnerEnvironment {
    std::shared_ptr<KeychainStore> keychain;
    UserDefaults *defaults = nullptr;
    PersonalRunnerLaunchAgentOptions launchAgent;
    // The computer's name for a registration. Empty: the host's name.
    std::function<QString()> computerName;
    // The switch of the whole Personal Runner interface.
    std::function<bool()> isSettingsUIEnabled;
};

// The state behind the Personal Runner section of the settings: whether
// this computer is registered with the service as the user's runner,
// whether the user's ChatGPT plan is connected here, and whether the
// background service runs; and the user's actions on them. Starts no work
// by itself. Lives on the main thread; every field changes there. The
// operations never throw: a failure ends in errorMessage and state.
class PersonalRunnerService final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PersonalRunnerService)
public:
    static constexpr const char *path = "/api/v1/personal-runner";
    static inline const QString connectChatGPTArgument = QStringLiteral("--connect-chatgpt");

    static inline const QString statusFallback = QStringLiteral("Personal Runner status is unavailable.");
    static inline const QString registerFallback = QStringLiteral("This computer could not be set up.");
    static inline const QString connectChatGPTFallback = QStringLiteral("ChatGPT could not be connected.");
    static inline const QString disconnectFallback = QStringLiteral("Personal Runner could not be disconnected.");
    static inline const QString disconnectChatGPTFallback = QStringLiteral("ChatGPT could not be disconnected.");

    // The client and the environment's defaults must outlive the service
    // (AppModel owns them); the environment must give a keychain and
    // defaults.
    PersonalRunnerService(APIClient &client, std::function<std::optional<QString>()> workspaceID,
                          PersonalRunnerEnvironment environment, QObject *parent = nullptr);
    ~PersonalRunnerService() override;

    const std::optional<PersonalRunnerDTO> &runner() const { return m_runner; }
    PersonalRunnerLocalState state() const { return m_state; }
    bool chatGPTConnected() const { return m_chatGPTConnected; }
    bool chatGPTConnectionKnown() const { return m_chatGPTConnectionKnown; }
    bool hasLocalRunnerRegistration() const { return m_hasLocalRunnerRegistration; }
    bool localStateKnown() const { return m_localStateKnown; }
    const std::optional<QString> &errorMessage() const { return m_errorMessage; }
    bool isRefreshing() const { return m_refreshInFlight.has_value(); }
    // The runner script and Node are installed: without them set-up, the
    // ChatGPT connection and Start refuse at once with the runtime's
    // sentence, and the settings offer none of them.
    bool isRuntimeInstalled() const { return m_launchAgent.isRuntimeInstalled(); }

    // Reads the local snapshot and the service's record; joins a refresh
    // that already runs. Nothing at all while the switch is off.
    QCoro::Task<void> refresh();
    QCoro::Task<void> registerRunner(); // "Set up this computer"
    QCoro::Task<void> connectChatGPT();
    QCoro::Task<void> start();
    QCoro::Task<void> resume();
    QCoro::Task<void> startRunner(PersonalRunnerLocalState transientState);
    QCoro::Task<void> pause();
    QCoro::Task<void> disconnect();
    QCoro::Task<void> disconnectChatGPT();

Q_SIGNALS:
    // Any published field changed.
    void changed();

private:
    QCoro::Task<void> performRefresh();
    QCoro::Task<PersonalRunnerLocalSnapshot> loadLocalSnapshot();
    void applySnapshot(const PersonalRunnerLocalSnapshot &snapshot);
    void applyAnswer(const PersonalRunnerResponse &reply);
    void applyFailure(const std::exception_ptr &failure);
    PersonalRunnerLocalState stateFor(const std::optional<PersonalRunnerDTO> &runner) const;
    void finishTransientAction();
    // Starts a refresh nobody waits for; a gone service does nothing.
    void refreshLater(bool finishTransientActionAfter = false);
    bool isPaused() const;
    bool isSwitchOn() const;
    QString displayName() const;
    // False, with the runtime's sentence shown, when it is missing.
    bool requireRuntime();

    // Field writes mark a change (m_changed |= assign(...)); publish() sends
    // one changed() for all of them.
    void setState(PersonalRunnerLocalState state);
    void setErrorMessage(std::optional<QString> message);
    // Sets the transient action and shows it; none leaves state alone.
    void setTransientAction(std::optional<PersonalRunnerLocalState> action);
    void publish();

    APIClient &m_client;
    std::function<std::optional<QString>()> m_workspaceID;
    PersonalRunnerEnvironment m_environment;
    PersonalRunnerKeychain m_keychain;
    PersonalRunnerLaunchAgent m_launchAgent;

    std::optional<PersonalRunnerDTO> m_runner;
    PersonalRunnerLocalState m_state = PersonalRunnerLocalState::loading;
    bool m_chatGPTConnected = false;
    bool m_chatGPTConnectionKnown = false;
    bool m_hasLocalRunnerRegistration = false;
    bool m_localStateKnown = false;
    std::optional<QString> m_errorMessage;

    PersonalRunnerLaunchState m_localLaunchState = PersonalRunnerLaunchState::unknown;
    std::optional<SharedTask<void>> m_refreshInFlight;
    std::optional<PersonalRunnerLocalState> m_transientAction;
    bool m_changed = false;
    // Set by a failed action for the refresh it starts.
    bool m_keepErrorThroughNextAnswer = false;
};

} // namespace corvane
