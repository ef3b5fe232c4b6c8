// The AI Provider page of the Settings screen: the user's key for each of
// six cloud model providers, loaded together and saved or removed one
// provider at a time.

#include "features/settings/SettingsScreenModel.h"

#include "core/NativeActionMessageMapper.h"
#include "features/integrations/IntegrationService.h"
#include "platform/ChangeNotification.h"
#include "platform/Settle.h"

#include <QPointer>

#include <array>
#include <exception>
#include <vector>

namespace corvane {

using namespace Qt::Literals::StringLiterals;

namespace {

// The enumerator's value is used directly as a position, both in the text table of aiProviderTexts
// and in m_aiProviders. A provider added or moved in the enum therefore needs the same change in
// both arrays, since nothing here checks the range.
std::size_t indexOf(SettingsAIProvider provider)
{
    return static_cast<std::size_t>(provider);
}

// Builds a card's texts around the bare name, which is put in the middle of sentences: "Gemini"
// gives the title "Gemini (Your API Key)" and the failure "The Gemini key could not be saved. Try
// again."
SettingsAIProviderTexts genericTexts(const QString &name, QString description)
{
    return SettingsAIProviderTexts{
        .title = name + u" (Your API Key)"_s,
        .description = std::move(description),
        .connectedPlaceholder = u"Replace API key"_s,
        .placeholder = u"API key"_s,
        .loadFailed = u"The "_s + name + u" connection could not be loaded. Try again."_s,
        .saveFailed = u"The "_s + name + u" key could not be saved. Try again."_s,
        .removeFailed = u"The "_s + name + u" key could not be removed. Try again."_s,
    };
}

// Starts from the generic texts, then overwrites both placeholders so that they carry the name:
// for "OpenAI" they read "New OpenAI API key" and "OpenAI API key". The three failure texts stay
// as genericTexts made them.
SettingsAIProviderTexts namedTexts(const QString &name)
{
    SettingsAIProviderTexts texts = genericTexts(
        name, name + u" bills model usage directly. Corvane Cloud execution is billed separately."_s);
    texts.connectedPlaceholder = u"New "_s + name + u" API key"_s;
    texts.placeholder = name + u" API key"_s;
    return texts;
}

// The service's operation for each provider; the tasks start at once.
QCoro::Task<NativeOpenAIConnection> loadConnection(IntegrationService &service, SettingsAIProvider provider)
{
    // There is no default, so a compiler that warns about unhandled enumerators can point out a
    // new provider. Anthropic breaks out to the final return, which gives the function a result on
    // every path; a value without a case would end up there too.
    switch (provider) {
    case SettingsAIProvider::openAI:
        return service.loadOpenAIConnection();
    case SettingsAIProvider::openRouter:
        return service.loadOpenRouterConnection();
    case SettingsAIProvider::gemini:
        return service.loadGeminiConnection();
    case SettingsAIProvider::ollama:
        return service.loadOllamaConnection();
    case SettingsAIProvider::openCode:
        return service.loadOpenCodeConnection();
    case SettingsAIProvider::anthropic:
        break;
    }
    return service.loadAnthropicConnection();
}

// Takes the key by value so that the one case that runs can move it into the service's task.
QCoro::Task<NativeOpenAIConnection> saveKey(IntegrationService &service, SettingsAIProvider provider, QString key)
{
    switch (provider) {
    case SettingsAIProvider::openAI:
        return service.saveOpenAIKey(std::move(key));
    case SettingsAIProvider::openRouter:
        return service.saveOpenRouterKey(std::move(key));
    case SettingsAIProvider::gemini:
        return service.saveGeminiKey(std::move(key));
    case SettingsAIProvider::ollama:
        return service.saveOllamaKey(std::move(key));
    case SettingsAIProvider::openCode:
        return service.saveOpenCodeKey(std::move(key));
    case SettingsAIProvider::anthropic:
        break;
    }
    return service.saveAnthropicKey(std::move(key));
}

// A removal answers with a connection as well, not with nothing: removeAIProviderKeyTask stores
// that answer as the card's new state.
QCoro::Task<NativeOpenAIConnection> removeKey(IntegrationService &service, SettingsAIProvider provider)
{
    switch (provider) {
    case SettingsAIProvider::openAI:
        return service.removeOpenAIKey();
    case SettingsAIProvider::openRouter:
        return service.removeOpenRouterKey();
    case SettingsAIProvider::gemini:
        return service.removeGeminiKey();
    case SettingsAIProvider::ollama:
        return service.removeOllamaKey();
    case SettingsAIProvider::openCode:
        return service.removeOpenCodeKey();
    case SettingsAIProvider::anthropic:
        break;
    }
    return service.removeAnthropicKey();
}

} // namespace

const SettingsAIProviderTexts &SettingsScreenModel::aiProviderTexts(SettingsAIProvider provider)
{
    // Built once, on the first call, and kept until the program ends, so a caller may hold the
    // returned reference across a co_await. The entries stand in the order of the enum's values,
    // because indexOf picks them by position.
    static const std::array<SettingsAIProviderTexts, 6> texts{
        namedTexts(u"OpenAI"_s),
        namedTexts(u"OpenRouter"_s),
        genericTexts(u"Gemini"_s,
                     u"Use Gemini 3.8 Flash or Gemini 4 Argon through your Google AI Studio account."_s),
        genericTexts(u"Ollama Cloud"_s, u"Use compatible tool-capable cloud models from your Ollama account."_s),
        genericTexts(u"OpenCode Go"_s, u"Use supported OpenCode Go models through Corvane's Codex harness."_s),
        genericTexts(u"Anthropic"_s, u"Use Claude through the official Claude Agent SDK."_s),
    };
    return texts[indexOf(provider)];
}

// The reference shows the live slot, so it changes under the caller with the next
// setAIProviderState. Code that edits a state takes a copy first and hands that copy back.
const SettingsAIProviderState &SettingsScreenModel::aiProviderState(SettingsAIProvider provider) const
{
    return m_aiProviders[indexOf(provider)];
}

// Writing through this reference emits nothing; setAIProviderState is the way to change a slot so
// that the views hear of it.
SettingsAIProviderState &SettingsScreenModel::aiProviderSlot(SettingsAIProvider provider)
{
    return m_aiProviders[indexOf(provider)];
}

void SettingsScreenModel::setAIProviderState(SettingsAIProvider provider, SettingsAIProviderState state)
{
    SettingsAIProviderState &slot = aiProviderSlot(provider);
    // An equal state stops here, so writing the same values again causes no signals. The
    // comparison also relies on callers passing an edited copy: with the slot itself changed
    // beforehand, both sides would be equal and the change would go unannounced.
    if (slot == state)
        return;
    slot = std::move(state);
    // Emitted after the slot is written, so a receiver that reads aiProviderState at once gets the
    // new values.
    Q_EMIT aiProviderStateChanged(provider);
    Q_EMIT changed();
}

// Kept apart from the provider's own state: in this page's code just OpenAI has a load state, and
// the other five cards show a failed load through their warning alone.
void SettingsScreenModel::setOpenAIConnectionLoadState(CollectionLoadState state)
{
    if (assign(m_openAIConnectionLoadState, state)) {
        Q_EMIT openAIConnectionLoadStateChanged();
        Q_EMIT changed();
    }
}

void SettingsScreenModel::setAIProviderKey(SettingsAIProvider provider, QString key)
{
    // The whole state is copied, so connection, warning and isSaving survive a keystroke. The text
    // is stored as typed; trimming is left to isAIProviderPrimaryEnabled and saveAIProviderKey.
    SettingsAIProviderState state = aiProviderState(provider);
    state.key = std::move(key);
    setAIProviderState(provider, std::move(state));
}

bool SettingsScreenModel::showsOpenAIConnectionProgress() const
{
    // A reload while a connection is already held shows no progress, so the card's known content
    // stays in view.
    return m_openAIConnectionLoadState == CollectionLoadState::loading
           && !aiProviderState(SettingsAIProvider::openAI).connection;
}

QString SettingsScreenModel::aiProviderPrimaryTitle(SettingsAIProvider provider) const
{
    const SettingsAIProviderState &state = aiProviderState(provider);
    // isSaving is set by a removal too, so this title stands during both operations, ahead of the
    // choice between replace and connect.
    if (state.isSaving)
        return savingTitle;
    return state.isConnected() ? replaceKeyTitle : connectKeyTitle;
}

bool SettingsScreenModel::isAIProviderPrimaryEnabled(SettingsAIProvider provider) const
{
    const SettingsAIProviderState &state = aiProviderState(provider);
    // A key of blanks alone trims to nothing and keeps the button disabled, the same test that
    // saveAIProviderKey makes before it starts.
    return !state.isSaving && !state.key.trimmed().isEmpty();
}

std::optional<QString> SettingsScreenModel::aiProviderSavedKeyLine(SettingsAIProvider provider) const
{
    const SettingsAIProviderState &state = aiProviderState(provider);
    // No connection, a connection without a hint and an empty hint all give no line, so the prefix
    // is not shown with nothing after it.
    if (!state.connection || !state.connection->keyHint || state.connection->keyHint->isEmpty())
        return std::nullopt;
    return savedKeyPrefix + *state.connection->keyHint;
}

QString SettingsScreenModel::aiProviderPlaceholder(SettingsAIProvider provider) const
{
    const SettingsAIProviderTexts &texts = aiProviderTexts(provider);
    return aiProviderState(provider).isConnected() ? texts.connectedPlaceholder : texts.placeholder;
}

QString SettingsScreenModel::aiProviderStatusText(SettingsAIProvider provider) const
{
    return aiProviderState(provider).isConnected() ? connectedText : notConnectedText;
}

QCoro::Task<void> SettingsScreenModel::loadAIProviderConnections(CancellationToken cancellation)
{
    // All six are started before any is awaited, so their requests overlap
    // and each card fills when its own answer comes.
    std::vector<QCoro::Task<void>> loads;
    loads.reserve(settingsAIProviders.size());
    // Each call runs up to its first suspension before the next begins, so changes made before the
    // request, such as OpenAI's loading state, happen inside this loop.
    for (const SettingsAIProvider provider : settingsAIProviders)
        loads.push_back(loadAIProviderConnection(provider, cancellation));
    // Awaiting in order costs no extra time: the total is about that of the slowest load. After a
    // suspension this loop uses just the local vector, no member, so it needs no guard against a
    // destroyed screen.
    for (QCoro::Task<void> &load : loads)
        co_await load;
}

QCoro::Task<void> SettingsScreenModel::loadAIProviderConnection(SettingsAIProvider provider,
                                                                CancellationToken cancellation)
{
    // The screen can be destroyed while the request runs. The pointer then becomes null, and the
    // check after the co_await ends the task before it touches a member.
    QPointer<SettingsScreenModel> self(this);
    // Remembered before the request and compared after it, so an answer asked for under one key is
    // not written into the state of another.
    const QString key = loadKey();
    const bool isOpenAI = provider == SettingsAIProvider::openAI;
    IntegrationService *service = integrationService();
    if (!service) {
        if (isOpenAI)
            setOpenAIConnectionLoadState(CollectionLoadState::failed);
        // The four generic cards stay quiet without a service.
        if (isOpenAI || provider == SettingsAIProvider::openRouter) {
            SettingsAIProviderState state = aiProviderState(provider);
            state.warning = aiProviderUnavailable;
            setAIProviderState(provider, std::move(state));
        }
        co_return;
    }
    if (isOpenAI) {
        setOpenAIConnectionLoadState(CollectionLoadState::loading);
        SettingsAIProviderState state = aiProviderState(provider);
        state.warning = std::nullopt;
        setAIProviderState(provider, std::move(state));
    }

    // settle hands a failure back as a value, so success and failure can both go through the
    // checks below without a try block.
    Settled<NativeOpenAIConnection> connection = co_await settle(loadConnection(*service, provider));
    if (!self)
        co_return;

    // Every provider drops what returns for another key, and a connection
    // that returns after a cancellation; a failure under the same key is
    // still shown. The other providers' cards keep an earlier message.
    const bool sameKey = loadKey() == key;
    const SettingsAIProviderTexts &texts = aiProviderTexts(provider);
    if (connection.ok()) {
        if (sameKey && !cancellation.isCancelled()) {
            // The state is read again after the wait rather than carried over it, so a key typed
            // in the meantime is kept.
            SettingsAIProviderState state = aiProviderState(provider);
            state.connection = connection.take();
            setAIProviderState(provider, std::move(state));
            if (isOpenAI)
                setOpenAIConnectionLoadState(CollectionLoadState::loaded);
        }
    } else if (sameKey) {
        // Just the warning changes: a connection from an earlier load stays on the card beside the
        // message.
        SettingsAIProviderState state = aiProviderState(provider);
        state.warning = NativeActionMessageMapper::message(connection.failure(), texts.loadFailed);
        setAIProviderState(provider, std::move(state));
        if (isOpenAI)
            setOpenAIConnectionLoadState(CollectionLoadState::failed);
    }

    // Reached in the loading state when an answer came under the same key but after a
    // cancellation: neither branch above wrote anything. Without this step OpenAI would stay in
    // loading. When the key has changed, the state is left alone.
    if (isOpenAI && sameKey && m_openAIConnectionLoadState == CollectionLoadState::loading) {
        setOpenAIConnectionLoadState(CollectionLoadState::failed);
        SettingsAIProviderState state = aiProviderState(provider);
        state.warning = texts.loadFailed;
        setAIProviderState(provider, std::move(state));
    }
}

void SettingsScreenModel::saveAIProviderKey(SettingsAIProvider provider)
{
    // A reference to the live slot. The new state below is built completely from it before
    // setAIProviderState overwrites that slot.
    const SettingsAIProviderState &current = aiProviderState(provider);
    if (current.isSaving || !integrationService())
        return;
    // The task gets the trimmed text while the field keeps what was typed: "  abc " is sent as
    // "abc".
    const QString key = current.key.trimmed();
    if (key.isEmpty())
        return;
    // Built afresh rather than copied and cleared: the copy's message trips
    // a false uninitialised warning in g++ 12.
    setAIProviderState(provider, SettingsAIProviderState{.connection = current.connection,
                                                         .key = current.key,
                                                         .warning = std::nullopt,
                                                         .isSaving = true});
    // isSaving is already set at this point, so a second call for the same provider returns at the
    // first check. Other providers have their own flag and can save at the same time.
    startScreenTask(saveAIProviderKeyTask(provider, key), u"SettingsScreenModel.saveAIProviderKey"_s);
}

// The key is a value in the coroutine's own frame, so typing in the field during the save does not
// alter what is sent.
QCoro::Task<void> SettingsScreenModel::saveAIProviderKeyTask(SettingsAIProvider provider, QString key)
{
    QPointer<SettingsScreenModel> self(this);
    IntegrationService *service = integrationService();
    std::optional<NativeOpenAIConnection> connection;
    std::optional<QString> failure;
    if (!service) {
        failure = aiProviderTexts(provider).saveFailed;
    } else {
        try {
            connection = co_await saveKey(*service, provider, std::move(key));
        } catch (...) {
            // aiProviderTexts is a static member, so this line may run before self is checked,
            // even when the screen has gone during the wait.
            failure = NativeActionMessageMapper::message(std::current_exception(), aiProviderTexts(provider).saveFailed);
        }
    }
    if (!self)
        co_return;
    // Saves are not tied to a key: their answer is always written. The typed
    // key is discarded either way.
    const bool saved = connection.has_value();
    SettingsAIProviderState state = aiProviderState(provider);
    if (saved)
        state.connection = std::move(connection);
    // After a success failure is empty, so this also clears an earlier warning. After a failure
    // the connection set by an earlier load or save is still in the copied state.
    state.warning = std::move(failure);
    state.isSaving = false;
    state.key.clear();
    setAIProviderState(provider, std::move(state));
    // The save's answer is as good as a loaded connection, so a load state left at failed is put
    // right here.
    if (saved && provider == SettingsAIProvider::openAI)
        setOpenAIConnectionLoadState(CollectionLoadState::loaded);
}

void SettingsScreenModel::removeAIProviderKey(SettingsAIProvider provider)
{
    // Shares isSaving with saveAIProviderKey, so for one provider a save and a removal exclude
    // each other. Unlike a save, it needs no typed key.
    const SettingsAIProviderState &current = aiProviderState(provider);
    if (current.isSaving || !integrationService())
        return;
    // Built afresh rather than copied and cleared: the copy's message trips
    // a false uninitialised warning in g++ 12.
    setAIProviderState(provider, SettingsAIProviderState{.connection = current.connection,
                                                         .key = current.key,
                                                         .warning = std::nullopt,
                                                         .isSaving = true});
    startScreenTask(removeAIProviderKeyTask(provider), u"SettingsScreenModel.removeAIProviderKey"_s);
}

// Follows saveAIProviderKeyTask step by step, except that the typed key is cleared on success
// alone.
QCoro::Task<void> SettingsScreenModel::removeAIProviderKeyTask(SettingsAIProvider provider)
{
    QPointer<SettingsScreenModel> self(this);
    IntegrationService *service = integrationService();
    std::optional<NativeOpenAIConnection> connection;
    std::optional<QString> failure;
    if (!service) {
        failure = aiProviderTexts(provider).removeFailed;
    } else {
        try {
            connection = co_await removeKey(*service, provider);
        } catch (...) {
            failure =
                NativeActionMessageMapper::message(std::current_exception(), aiProviderTexts(provider).removeFailed);
        }
    }
    if (!self)
        co_return;
    // A failed remove keeps what the user typed.
    const bool removed = connection.has_value();
    // Read after the wait, so on a failure the field keeps even what was typed while the removal
    // ran.
    SettingsAIProviderState state = aiProviderState(provider);
    if (removed) {
        state.connection = std::move(connection);
        state.key.clear();
    }
    state.warning = std::move(failure);
    state.isSaving = false;
    setAIProviderState(provider, std::move(state));
    if (removed && provider == SettingsAIProvider::openAI)
        setOpenAIConnectionLoadState(CollectionLoadState::loaded);
}

} // namespace corvane
