/*
 * Carries out the user's actions on this computer's runner and keeps the fields the settings show.
 * A refresh starts a local reading (keychain items, launch agent) and a request to the server
 * together, applies the local result first, then lets the server's answer settle the state.
 * Actions other than disconnectChatGPT() set a transient state, and while it is set a refresh
 * leaves the shown state alone. Field writes gather in m_changed until publish() sends one signal
 * for them. After a wait, a QPointer tells whether the service still exists before its members are
 * touched again.
 */
#include "PersonalRunnerService.h"

#include "core/APIClient.h"
#include "core/NativeActionMessageMapper.h"
#include "local/runner/PersonalRunnerServiceError.h"
#include "platform/ChangeNotification.h"
#include "platform/Error.h"
#include "platform/Settle.h"
#include "platform/UserDefaults.h"
#include "records/PersonalRunnerFeatureFlags.h"

#include <QPointer>
#include <QSysInfo>

#include <exception>
#include <utility>

namespace corvane {

using namespace Qt::StringLiterals;

namespace {

const QString refreshCaller = u"PersonalRunner.refresh"_s;
const QString registerCaller = u"PersonalRunner.register"_s;
const QString revokeCaller = u"PersonalRunner.revoke"_s;

QCoro::Task<PersonalRunnerResponse> fetchRunner(APIClient &client)
{
    GetOptions options;
    options.caller = refreshCaller;
    QCoro::Task<PersonalRunnerResponse> request =
        client.get<PersonalRunnerResponse>(QString::fromLatin1(PersonalRunnerService::path), std::move(options));
    co_return co_await std::move(request);
}

// Each local test works on its own keychain and agent values, held in its
// own frame, so that none depends on the service still being there.
QCoro::Task<std::optional<bool>> testItem(std::shared_ptr<KeychainStore> store, QString account)
{
    const PersonalRunnerKeychain keychain(std::move(store));
    // A failure is no answer, which is not the same as absent.
    const Settled<bool> exists = co_await settle(keychain.hasItem(std::move(account)));
    // Three outcomes: true for an item found, false for none, and an empty optional when the
    // keychain call failed. applySnapshot() relies on the difference.
    co_return exists.value();
}

// A failed query turns into unknown, which applySnapshot() treats as an incomplete reading, not as
// a stopped agent.
QCoro::Task<PersonalRunnerLaunchState> readLaunchState(UserDefaults *defaults, PersonalRunnerLaunchAgentOptions options)
{
    const PersonalRunnerLaunchAgent agent(*defaults, std::move(options));
    const Settled<PersonalRunnerLaunchState> state = co_await settle(agent.currentLaunchState());
    co_return state.value().value_or(PersonalRunnerLaunchState::unknown);
}

// Takes its arguments by value because the frame may outlive the service. Each test gets its own
// share of the store.
QCoro::Task<PersonalRunnerLocalSnapshot> snapshotOf(std::shared_ptr<KeychainStore> store, UserDefaults *defaults,
                                                     PersonalRunnerLaunchAgentOptions options)
{
    // All three run at once; they are read in this order.
    QCoro::Task<std::optional<bool>> registration = testItem(store, PersonalRunnerKeychain::registrationAccount);
    QCoro::Task<std::optional<bool>> chatGPT = testItem(store, PersonalRunnerKeychain::chatGPTAccount);
    QCoro::Task<PersonalRunnerLaunchState> launch = readLaunchState(defaults, std::move(options));
    PersonalRunnerLocalSnapshot snapshot;
    snapshot.runnerRegistered = co_await std::move(registration);
    snapshot.chatGPTConnected = co_await std::move(chatGPT);
    snapshot.launchState = co_await std::move(launch);
    co_return snapshot;
}

// The agent is a copy of its own, kept in this frame while it is removed.
QCoro::Task<void> removeLaunchAgent(PersonalRunnerLaunchAgent agent)
{
    co_await agent.stopAndRemove();
}

QCoro::Task<void> revokeOnServer(APIClient &client)
{
    // Registration and revocation post to the same path; the action in the body tells them apart.
    PersonalRunnerMutation body;
    body.action = u"revoke"_s;
    RequestOptions options;
    options.caller = revokeCaller;
    // Any reply that decodes is a revocation; its flag is not read.
    QCoro::Task<PersonalRunnerRevocationResponse> request = client.postJSON<PersonalRunnerRevocationResponse>(
        QString::fromLatin1(PersonalRunnerService::path), std::move(body), std::move(options));
    co_await std::move(request);
}

// The method comes in as a pointer because performRefresh() is private: a member can pass its
// address, while this free function could not name it.
QCoro::Task<void> runRefresh(QPointer<PersonalRunnerService> service, QCoro::Task<void> (PersonalRunnerService::*perform)())
{
    if (!service)
        co_return;
    // performRefresh reports through the fields; nothing may escape the
    // shared task's waiters.
    co_await settle((service.data()->*perform)());
}

// The refreshes that follow an action: nobody waits for them.
QCoro::Task<void> followUp(QPointer<PersonalRunnerService> service, void (PersonalRunnerService::*after)())
{
    if (!service)
        co_return;
    // refresh() fails towards nobody; a gone service is simply done.
    const Settled<void> refreshed = co_await settle(service->refresh());
    // A failed request still counts as ok here: runRefresh() has settled it and applyFailure() has
    // shown it. So the transient action ends after a good answer, after a bad one, and when the
    // switch is off and refresh() returns at once. The service is tested again because it may have
    // gone during the wait.
    if (refreshed.ok() && service && after)
        (service.data()->*after)();
}

// This copy of the credential is cleared once it is stored (the keychain
// call's own buffers go when it returns).
void wipe(QString &secret)
{
    // Overwrite first, release second: clear() alone would let go of the buffer with the
    // characters still in it.
    secret.fill(QChar(u'\0'));
    secret.clear();
}

} // namespace

// The keychain and agent members are built from m_environment, not from the moved-from parameter,
// so m_environment has to stay declared before them in the class. The defaults pointer is
// dereferenced here and must not be null.
PersonalRunnerService::PersonalRunnerService(APIClient &client, std::function<std::optional<QString>()> workspaceID,
                                             PersonalRunnerEnvironment environment, QObject *parent)
    : QObject(parent)
    , m_client(client)
    , m_workspaceID(std::move(workspaceID))
    , m_environment(std::move(environment))
    , m_keychain(m_environment.keychain)
    , m_launchAgent(*m_environment.defaults, m_environment.launchAgent)
{
}

// Waits for no running coroutine. Those that go on find their QPointer null and leave the fields
// alone.
PersonalRunnerService::~PersonalRunnerService() = default;

// ---- published fields

void PersonalRunnerService::setState(PersonalRunnerLocalState state)
{
    // The |= keeps the mark of an earlier write. With a plain assignment, a changed state followed
    // by an unchanged message would end as false, and publish() would send nothing.
    m_changed |= assign(m_state, state);
}

void PersonalRunnerService::setErrorMessage(std::optional<QString> message)
{
    m_changed |= assign(m_errorMessage, std::move(message));
}

void PersonalRunnerService::setTransientAction(std::optional<PersonalRunnerLocalState> action)
{
    // Not marked as a change in itself, since listeners see an action through the state. The
    // actions end it with a direct reset() and then choose the next state themselves.
    m_transientAction = action;
    if (action)
        setState(*action);
}

void PersonalRunnerService::publish()
{
    if (!m_changed)
        return;
    // Lowered before the signal: a slot may write fields and publish again, and lowering it
    // afterwards would wipe out marks made meanwhile.
    m_changed = false;
    Q_EMIT changed();
}

bool PersonalRunnerService::isPaused() const
{
    // A flag that was never written counts as not paused.
    return m_environment.defaults->boolean(PersonalRunnerLaunchAgent::defaultsKey).value_or(false);
}

bool PersonalRunnerService::isSwitchOn() const
{
    // A callback in the environment decides alone; the feature flag is asked only when there is
    // none.
    if (m_environment.isSettingsUIEnabled)
        return m_environment.isSettingsUIEnabled();
    return PersonalRunnerFeatureFlags::isSettingsUIEnabled();
}

QString PersonalRunnerService::displayName() const
{
    // Trimming serves only the test for a blank name. A name of three spaces falls back to the
    // host's name, while one with a space at its end is returned as it is.
    QString name = m_environment.computerName ? m_environment.computerName() : QString();
    if (name.trimmed().isEmpty())
        name = QSysInfo::machineHostName();
    return name;
}

// ---- refresh

QCoro::Task<void> PersonalRunnerService::refresh()
{
    if (!isSwitchOn())
        co_return;
    if (m_refreshInFlight) {
        // A copy in this frame keeps the shared task at hand: the caller that started it resets
        // the member when it ends, possibly before this one resumes.
        const SharedTask<void> running = *m_refreshInFlight;
        co_await running.wait();
        co_return;
    }
    const QPointer<PersonalRunnerService> self(this);
    const SharedTask<void> task(runRefresh(self, &PersonalRunnerService::performRefresh));
    m_refreshInFlight = task;
    co_await task.wait();
    // Only the caller that started the refresh clears the member; those that joined leave it
    // alone. The test comes first because the service may be gone after the wait.
    if (self)
        m_refreshInFlight.reset();
}

// Publishes twice, so that local facts can show while the server is still being asked. Neither a
// slow nor a failed request holds back the snapshot.
QCoro::Task<void> PersonalRunnerService::performRefresh()
{
    const QPointer<PersonalRunnerService> self(this);
    QCoro::Task<PersonalRunnerLocalSnapshot> snapshotting = loadLocalSnapshot();
    // Started before the first wait so that both run side by side. Settled, so a failure that
    // comes early is kept as a value until its turn below.
    QCoro::Task<Settled<PersonalRunnerResponse>> asking = settle(fetchRunner(m_client));

    // The snapshot first, whichever ends first: the answer's rules read it.
    const PersonalRunnerLocalSnapshot snapshot = co_await std::move(snapshotting);
    // With the service gone, the snapshot is dropped but the request is still waited for; its
    // answer is then dropped too.
    if (self) {
        applySnapshot(snapshot);
        publish();
    }
    const Settled<PersonalRunnerResponse> answer = co_await std::move(asking);
    if (!self)
        co_return;
    // The value may be dereferenced only after ok(); on the other path the failure is what is
    // there to read.
    if (answer.ok())
        applyAnswer(*answer.value());
    else
        applyFailure(answer.failure());
    publish();
}

QCoro::Task<PersonalRunnerLocalSnapshot> PersonalRunnerService::loadLocalSnapshot()
{
    // Not a coroutine itself: the members are copied into snapshotOf()'s frame during this call,
    // and nothing reads them through this object later.
    return snapshotOf(m_environment.keychain, m_environment.defaults, m_environment.launchAgent);
}

void PersonalRunnerService::applySnapshot(const PersonalRunnerLocalSnapshot &snapshot)
{
    // All or nothing: with a registration found but no answer about ChatGPT, complete is false,
    // and the earlier registration, connection and launch values all stay. Only the known flag
    // and, outside an action, the loading state tell of it.
    const bool complete = snapshot.runnerRegistered && snapshot.chatGPTConnected
        && snapshot.launchState != PersonalRunnerLaunchState::unknown;
    m_changed |= assign(m_localStateKnown, complete);
    if (!complete) {
        if (!m_transientAction)
            setState(PersonalRunnerLocalState::loading);
        return;
    }
    // The optionals are dereferenced from here on, which the test for completeness above allows.
    m_changed |= assign(m_hasLocalRunnerRegistration, *snapshot.runnerRegistered);
    m_localLaunchState = snapshot.launchState;
    m_changed |= assign(m_chatGPTConnected, *snapshot.chatGPTConnected);
    m_changed |= assign(m_chatGPTConnectionKnown, true);
    if (m_transientAction)
        return;
    // The order matters. A registered computer that is paused and lacks the ChatGPT credential
    // shows chatGPTNotConnected here; once an answer with a runner arrives, stateFor() puts the
    // pause first and turns it into paused. A running agent is left at loading, because only the
    // server knows whether the runner is online or busy.
    if (!m_hasLocalRunnerRegistration)
        setState(PersonalRunnerLocalState::notSetUp);
    else if (!m_chatGPTConnected)
        setState(PersonalRunnerLocalState::chatGPTNotConnected);
    else if (m_localLaunchState == PersonalRunnerLaunchState::stopped)
        setState(PersonalRunnerLocalState::offline);
    else if (m_localLaunchState == PersonalRunnerLaunchState::paused)
        setState(PersonalRunnerLocalState::paused);
    else
        setState(PersonalRunnerLocalState::loading); // the service's answer decides
}

void PersonalRunnerService::applyAnswer(const PersonalRunnerResponse &reply)
{
    // Replaced even by an empty record, in which case stateFor() gives notSetUp whatever the
    // keychain holds.
    m_changed |= assign(m_runner, reply.runner);
    if (!m_transientAction)
        setState(stateFor(m_runner));
    // A failed action's sentence outlives the refresh it starts, which would
    // otherwise wipe it before it could be read; the next one clears it.
    if (m_keepErrorThroughNextAnswer)
        m_keepErrorThroughNextAnswer = false;
    else
        setErrorMessage(std::nullopt);
}

void PersonalRunnerService::applyFailure(const std::exception_ptr &failure)
{
    // What was known of the runner stays.
    m_keepErrorThroughNextAnswer = false;
    // Replaces the sentence of a failed action too, so there is nothing left for the keep flag to
    // protect.
    setErrorMessage(NativeActionMessageMapper::message(failure, statusFallback));
    if (m_transientAction)
        return;
    // Only what can be told without the server is set. For a registered, connected and running
    // computer no branch applies, and the state from applySnapshot(), loading, stays beside the
    // message.
    if (m_localLaunchState == PersonalRunnerLaunchState::stopped)
        setState(PersonalRunnerLocalState::offline);
    else if (!m_hasLocalRunnerRegistration)
        setState(PersonalRunnerLocalState::notSetUp);
    else if (!m_chatGPTConnectionKnown)
        setState(PersonalRunnerLocalState::loading);
}

// Combines the server's record with the local fields; the first match wins, so moving a test
// changes what the user sees. It reads the members as they are, so the snapshot has to be applied
// first.
PersonalRunnerLocalState PersonalRunnerService::stateFor(const std::optional<PersonalRunnerDTO> &runner) const
{
    // A pause wins over a missing ChatGPT credential here; busy over online.
    if (!runner || !m_hasLocalRunnerRegistration)
        return PersonalRunnerLocalState::notSetUp;
    // Either source is enough: with the agent last read as running but the flag set in the
    // defaults, the result is paused.
    if (m_localLaunchState == PersonalRunnerLaunchState::paused || isPaused())
        return PersonalRunnerLocalState::paused;
    if (!m_chatGPTConnectionKnown)
        return PersonalRunnerLocalState::loading;
    if (!m_chatGPTConnected)
        return PersonalRunnerLocalState::chatGPTNotConnected;
    // This computer's own reading outranks the server's: a record that still says online gives
    // offline when the agent is stopped here.
    if (m_localLaunchState == PersonalRunnerLaunchState::stopped)
        return PersonalRunnerLocalState::offline;
    // Tested without looking at online, so a record with busy set and online unset still gives
    // busy.
    if (runner->busy)
        return PersonalRunnerLocalState::busy;
    if (runner->online)
        return PersonalRunnerLocalState::online;
    return PersonalRunnerLocalState::offline;
}

void PersonalRunnerService::finishTransientAction()
{
    // The action may have ended while the refresh ran; its final state must not be replaced then.
    if (!m_transientAction)
        return;
    m_transientAction.reset();
    // Without a record this shows loading, where stateFor() would say notSetUp.
    setState(m_runner ? stateFor(m_runner) : PersonalRunnerLocalState::loading);
    publish();
}

void PersonalRunnerService::refreshLater(bool finishTransientActionAfter)
{
    // The pointer, not this, goes into the coroutine, as the service may be destroyed before the
    // refresh ends.
    const QPointer<PersonalRunnerService> self(this);
    // The task runs on by itself once its handle goes.
    followUp(self, finishTransientActionAfter ? &PersonalRunnerService::finishTransientAction : nullptr);
}

// ---- actions
//
// Each action works on its own keychain and agent values, so what it has
// begun on this computer (a stored registration, a cleared pause flag) is
// finished even when the service goes meanwhile; the fields are written
// only while it is there.

bool PersonalRunnerService::requireRuntime()
{
    if (isRuntimeInstalled())
        return true;
    // Built only for its sentence, not thrown. Callers return on false before they set a transient
    // state of their own.
    setErrorMessage(PersonalRunnerServiceError(PersonalRunnerServiceError::Case::runtimeMissing).errorDescription());
    publish();
    return false;
}

// Posts the registration, stores the credential, then looks for the ChatGPT credential. Any throw
// along the way ends in the one catch, and the outcome is written after it.
QCoro::Task<void> PersonalRunnerService::registerRunner()
{
    const QPointer<PersonalRunnerService> self(this);
    if (!requireRuntime())
        co_return;
    setTransientAction(PersonalRunnerLocalState::settingUp);
    setErrorMessage(std::nullopt);
    publish();

    const PersonalRunnerKeychain keychain = m_keychain;
    // Read before the first wait, while the service is sure to exist, and stored with the
    // credential.
    const QString baseURL = m_client.baseURL().toString();
    std::exception_ptr failure;
    try {
        // Asked before anything is sent: a registration the service accepts
        // but that cannot be stored would stay behind on the service.
        const std::optional<QString> workspace = m_workspaceID ? m_workspaceID() : std::nullopt;
        if (!workspace)
            throw PersonalRunnerServiceError(PersonalRunnerServiceError::Case::missingWorkspace);

        PersonalRunnerMutation body;
        body.action = u"register"_s;
        body.displayName = displayName();
        RequestOptions options;
        options.caller = registerCaller;
        QCoro::Task<PersonalRunnerRegistrationResponse> posting =
            m_client.postJSON<PersonalRunnerRegistrationResponse>(QString::fromLatin1(path), std::move(body),
                                                                  std::move(options));
        PersonalRunnerRegistrationResponse reply = co_await std::move(posting);

        // Moved out of the reply, so that the reply does not hold on to the credential after the
        // wipe below.
        QString credential = std::exchange(reply.credential, QString());
        // Settled instead of awaited bare: a throw here would skip wipe(). The failure is thrown
        // again only after the credential has been cleared.
        const Settled<void> saved =
            co_await settle(keychain.saveRegistration(reply.runner.id, credential, baseURL, *workspace));
        wipe(credential);
        saved.rethrowIfFailed();
        if (!self)
            co_return;
        m_changed |= assign(m_runner, std::optional<PersonalRunnerDTO>(reply.runner));
        publish();

        // A failure of this test also reaches the catch, though the registration is stored by
        // then; m_runner is already set and steers the state chosen there.
        const bool connected = co_await keychain.hasItem(PersonalRunnerKeychain::chatGPTAccount);
        if (!self)
            co_return;
        m_changed |= assign(m_chatGPTConnected, connected);
        m_changed |= assign(m_chatGPTConnectionKnown, true);
        m_transientAction.reset();
        // Registering does not start the background service, so even a connected computer ends as
        // offline until start().
        setState(connected ? PersonalRunnerLocalState::offline : PersonalRunnerLocalState::chatGPTNotConnected);
        publish();
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    m_transientAction.reset();
    // If storing fails on a computer without an earlier record, m_runner is empty and the state is
    // notSetUp. If only the ChatGPT test failed, the record is there and loading is shown.
    setState(m_runner ? PersonalRunnerLocalState::loading : PersonalRunnerLocalState::notSetUp);
    setErrorMessage(NativeActionMessageMapper::message(failure, registerFallback));
    publish();
}

// Lets the helper do the sign-in, checks the keychain for its result and goes straight on to start
// the runner.
QCoro::Task<void> PersonalRunnerService::connectChatGPT()
{
    const QPointer<PersonalRunnerService> self(this);
    if (!requireRuntime())
        co_return;
    setTransientAction(PersonalRunnerLocalState::connectingChatGPT);
    setErrorMessage(std::nullopt);
    publish();

    const PersonalRunnerLaunchAgent agent = m_launchAgent;
    const PersonalRunnerKeychain keychain = m_keychain;
    std::exception_ptr failure;
    try {
        const QStringList arguments{connectChatGPTArgument};
        const ProcessEnvironment noExtras;
        co_await agent.runHelper(arguments, noExtras);
        if (!self)
            co_return;
        // The helper returning without an error is not taken as proof; the stored credential is
        // what counts.
        const bool connected = co_await keychain.hasItem(PersonalRunnerKeychain::chatGPTAccount);
        if (!self)
            co_return;
        m_changed |= assign(m_chatGPTConnected, connected);
        m_changed |= assign(m_chatGPTConnectionKnown, true);
        publish();
        // Thrown after the fields are published, so listeners learn of the missing credential, and
        // caught just below to share the failure path.
        if (!connected)
            throw PersonalRunnerServiceError(PersonalRunnerServiceError::Case::chatGPTConnectionMissing);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure) {
        m_transientAction.reset();
        setErrorMessage(NativeActionMessageMapper::message(failure, connectChatGPTFallback));
        // Only a known absence is stated as such. If the helper fails while an earlier credential
        // is on record, the state becomes loading instead.
        setState(m_chatGPTConnectionKnown && !m_chatGPTConnected ? PersonalRunnerLocalState::chatGPTNotConnected
                                                                  : PersonalRunnerLocalState::loading);
        publish();
        co_return;
    }
    // The start takes over the transient state and decides the rest.
    co_await startRunner(PersonalRunnerLocalState::starting);
}

QCoro::Task<void> PersonalRunnerService::start()
{
    return startRunner(PersonalRunnerLocalState::starting);
}

QCoro::Task<void> PersonalRunnerService::resume()
{
    // The same path as start(); only the state shown meanwhile differs.
    return startRunner(PersonalRunnerLocalState::resuming);
}

QCoro::Task<void> PersonalRunnerService::startRunner(PersonalRunnerLocalState transientState)
{
    const QPointer<PersonalRunnerService> self(this);
    if (!requireRuntime())
        co_return;
    setErrorMessage(std::nullopt);
    setTransientAction(transientState);
    publish();

    const PersonalRunnerLaunchAgent agent = m_launchAgent;
    UserDefaults *const defaults = m_environment.defaults;
    const Settled<void> started = co_await settle(agent.installAndStart());
    // Written only on success and before the test of self, through the copied pointer. A failed
    // start leaves an earlier pause flag set, so the runner goes on counting as paused.
    if (started.ok())
        defaults->setValue(PersonalRunnerLaunchAgent::defaultsKey, false);
    const std::exception_ptr failure = started.failure();
    if (!self)
        co_return;
    if (!failure) {
        // Set ahead of the refresh: should its snapshot be incomplete, this value stays, and
        // stateFor() does not fall back on an old stopped or paused.
        m_localLaunchState = PersonalRunnerLaunchState::running;
        // The transient state stays until the refresh has read the runner.
        refreshLater(true);
        co_return;
    }
    // The service manager's own words, unmapped: they tell what to do next.
    setErrorMessage(describeError(failure));
    m_transientAction.reset();
    setState(PersonalRunnerLocalState::loading);
    publish();
    // Set before the refresh starts, as that refresh consumes it: its answer keeps the sentence
    // and lowers the flag, and the answer after that clears the sentence.
    m_keepErrorThroughNextAnswer = true;
    refreshLater();
}

QCoro::Task<void> PersonalRunnerService::pause()
{
    const QPointer<PersonalRunnerService> self(this);
    // An earlier sentence stays: the pause says nothing of its own yet.
    setTransientAction(PersonalRunnerLocalState::pausing);
    publish();

    const PersonalRunnerLaunchAgent agent = m_launchAgent;
    UserDefaults *const defaults = m_environment.defaults;
    const Settled<void> stopped = co_await settle(agent.stopAndRemove());
    // The flag follows the removal, so a pause that failed is not remembered as one.
    if (stopped.ok())
        defaults->setValue(PersonalRunnerLaunchAgent::defaultsKey, true);
    const std::exception_ptr failure = stopped.failure();
    if (!self)
        co_return;
    m_transientAction.reset();
    if (!failure) {
        // No refresh follows a successful pause, since the local outcome alone decides the state.
        m_localLaunchState = PersonalRunnerLaunchState::paused;
        setState(PersonalRunnerLocalState::paused);
        publish();
        co_return;
    }
    setErrorMessage(describeError(failure));
    setState(PersonalRunnerLocalState::loading);
    publish();
    m_keepErrorThroughNextAnswer = true;
    refreshLater();
}

QCoro::Task<void> PersonalRunnerService::disconnect()
{
    const QPointer<PersonalRunnerService> self(this);
    setErrorMessage(std::nullopt);
    setTransientAction(PersonalRunnerLocalState::disconnecting);
    publish();

    const PersonalRunnerKeychain keychain = m_keychain;
    UserDefaults *const defaults = m_environment.defaults;
    // Both start at once; each ends with its own outcome.
    QCoro::Task<Settled<void>> removing = settle(removeLaunchAgent(m_launchAgent));
    QCoro::Task<Settled<void>> revoking = settle(revokeOnServer(m_client));
    // Waiting for the removal first costs the revocation nothing, as it is already running. Both
    // are settled, so a failed removal does not keep the second outcome from being read.
    const std::exception_ptr removal = (co_await std::move(removing)).failure();
    const std::exception_ptr revocation = (co_await std::move(revoking)).failure();

    // The removal's failure is told first; the registration item stays
    // whenever either failed.
    std::exception_ptr failure = removal ? removal : revocation;
    if (!failure) {
        const Settled<void> deleted = co_await settle(keychain.deleteItem(PersonalRunnerKeychain::registrationAccount));
        // The pause flag goes with the registration; left set, it would make stateFor() show a
        // later registration as paused.
        if (deleted.ok())
            defaults->setValue(PersonalRunnerLaunchAgent::defaultsKey, false);
        failure = deleted.failure();
    }
    if (!self)
        co_return;
    m_transientAction.reset();
    if (!failure) {
        // The ChatGPT credential stays: it belongs to the user, not to the
        // registration.
        m_changed |= assign(m_runner, std::optional<PersonalRunnerDTO>());
        m_changed |= assign(m_hasLocalRunnerRegistration, false);
        m_localLaunchState = PersonalRunnerLaunchState::stopped;
        setState(PersonalRunnerLocalState::notSetUp);
        publish();
        co_return;
    }
    setErrorMessage(NativeActionMessageMapper::message(failure, disconnectFallback));
    // One half may have succeeded, such as the agent removed but the revocation refused, so no
    // final state is claimed and the refresh reads what is left.
    setState(PersonalRunnerLocalState::loading);
    publish();
    m_keepErrorThroughNextAnswer = true;
    refreshLater();
}

// Sets no transient state and touches neither the agent nor the registration.
QCoro::Task<void> PersonalRunnerService::disconnectChatGPT()
{
    const QPointer<PersonalRunnerService> self(this);
    setErrorMessage(std::nullopt);
    publish();

    const PersonalRunnerKeychain keychain = m_keychain;
    const Settled<void> credential = co_await settle(keychain.deleteItem(PersonalRunnerKeychain::chatGPTAccount));
    std::exception_ptr failure = credential.failure();
    if (!failure) {
        // Tried only once the credential is gone; if that deletion failed, the host identity stays
        // as well.
        const Settled<void> identity = co_await settle(keychain.deleteItem(PersonalRunnerKeychain::hostIdentityAccount));
        failure = identity.failure();
    }
    if (!self)
        co_return;
    if (failure) {
        setErrorMessage(NativeActionMessageMapper::message(failure, disconnectChatGPTFallback));
        publish();
        co_return;
    }
    m_changed |= assign(m_chatGPTConnected, false);
    m_changed |= assign(m_chatGPTConnectionKnown, true);
    // As in applySnapshot(), a missing registration outranks a missing connection.
    setState(m_hasLocalRunnerRegistration ? PersonalRunnerLocalState::chatGPTNotConnected
                                          : PersonalRunnerLocalState::notSetUp);
    publish();
}

} // namespace corvane
