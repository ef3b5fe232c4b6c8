/*
 * Holds the state of a new-task form, checks it and turns it into a create request. The user's
 * edits and the answers of background loads write the same fields, and changed() tells listeners
 * to read them again. appear() starts the loads; choosing another provider later loads its
 * connection first and then its models, because models are asked for only from a connected
 * provider. submit() validates, takes a snapshot of the form and hands it to a detached coroutine.
 * Coroutines that write to the model after a wait check a QPointer first, since the form may be
 * gone by then.
 */
#include "features/composer/TaskComposerModel.h"

#include "context/RepositoryContext.h"
#include "context/WorkspaceMembersService.h"
#include "core/APIError.h"
#include "core/NativeActionMessageMapper.h"
#include "features/integrations/IntegrationService.h"
#include "features/integrations/PersonalRunnerLookup.h"
#include "features/tasks/TasksViewModel.h"
#include "platform/ChangeNotification.h"
#include "platform/DetachedTask.h"
#include "platform/Settle.h"
#include "platform/SystemLog.h"
#include "platform/UserDefaults.h"
#include "records/TaskAssigneePresentation.h"
#include "records/WireEnum.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <QMimeData>
#include <QMimeDatabase>
#include <QPointer>

#include <algorithm>

namespace corvane {

using namespace Qt::Literals::StringLiterals;

namespace {

const Logger &composerLogger()
{
    static const Logger instance(u"com.corvane.Corvane"_s, u"task-composer"_s);
    return instance;
}

// These keys are written into the assignee rows and read back by selectAssignee(), so both sides
// must use the same constants: "human:42" stands for the member with the id "42".
const QString humanKeyPrefix = u"human:"_s;
const QString unassignedKey = u"unassigned"_s;
const QString agentKey = u"corvane"_s;
const QString yourAPIKeySuffix = u" (Your API Key)"_s;

// Compared with the type that intakeFile() derives from the file name; an image of another type,
// such as a GIF, is refused.
const QStringList acceptedImageTypes = {u"image/png"_s, u"image/jpeg"_s, u"image/webp"_s};

// Falls back to OpenAI when nothing is stored, when the stored text is no known provider and when
// it names the legacy one. The fallback is only returned: the stored value stays until the user
// picks a provider.
TaskAIProvider rememberedProvider(const UserDefaults &defaults)
{
    const std::optional<QString> stored = defaults.string(TaskComposerModel::providerKey);
    if (!stored)
        return TaskAIProvider::openai;
    const std::optional<TaskAIProvider> provider = fromWireValue<TaskAIProvider>(QStringView(*stored));
    // "corvane" is the legacy provider the picker no longer offers.
    if (!provider || *provider == TaskAIProvider::corvane)
        return TaskAIProvider::openai;
    return *provider;
}

// Meant for the providers with a model list. A provider without one would share the OpenCode key,
// so applySelectedModel() returns before it gets here for those.
const QString &modelKey(TaskAIProvider provider)
{
    switch (provider) {
    case TaskAIProvider::openrouter:
        return TaskComposerModel::openRouterModelKey;
    case TaskAIProvider::ollama:
        return TaskComposerModel::ollamaModelKey;
    default:
        return TaskComposerModel::openCodeModelKey;
    }
}

// The chosen model stays among the options whatever the search, so the
// picker never shows an empty choice while a model is chosen.
template <typename Model>
QList<TaskComposerModel::ModelOption> optionsFor(const QList<Model> &models, const QString &search,
                                                 const QString &chosen)
{
    QList<TaskComposerModel::ModelOption> options;
    const bool all = search.trimmed().isEmpty();
    for (const Model &model : models) {
        // Id, name and label are searched as one text without regard to case, so a match in one of
        // them is enough.
        const QString haystack = model.id + u' ' + model.name + u' ' + model.label;
        if (!all && model.id != chosen && !haystack.contains(search, Qt::CaseInsensitive))
            continue;
        options.append({.id = model.id,
                        .text = model.label + u" ("_s + model.id + u") · "_s
                            + (model.isSupported() ? u"Supported"_s : u"Experimental"_s)});
    }
    return options;
}

// Whether a picture of that size needs more memory than the decoder may
// take (four bytes a pixel, as a decoded colour image has).
bool exceedsDecodeLimit(const QSize &size)
{
    // The width is widened to 64 bits before multiplying. A picture of 50,000 by 50,000 needs
    // 10,000,000,000 bytes, which a 32-bit product could not hold. An invalid size, as for a
    // header that could not be read, counts as not exceeding the limit.
    constexpr qint64 limitBytes = qint64(TaskComposerModel::imageAllocationLimitMB) * 1024 * 1024;
    return size.isValid() && qint64(size.width()) * size.height() * 4 > limitBytes;
}

// An id that is not in the list gives false, so nothing is called experimental before the list has
// loaded.
template <typename Model>
bool listHoldsUnsupported(const QList<Model> &models, const QString &id)
{
    return std::any_of(models.begin(), models.end(),
                       [&id](const Model &model) { return model.id == id && !model.isSupported(); });
}

// Keeps a choice the service still offers and otherwise takes the first model. From the list a, b
// the choice b stays b, while c becomes a; an empty list gives an empty id.
template <typename Model>
QString keptOrFirst(const QList<Model> &models, const QString &chosen)
{
    const bool listed =
        std::any_of(models.begin(), models.end(), [&chosen](const Model &model) { return model.id == chosen; });
    if (listed)
        return chosen;
    return models.isEmpty() ? QString() : models.first().id;
}

} // namespace

// The functions hold the address of the service, not a copy, so the service must outlive this
// struct and every model that was given it.
TaskComposerIntegrationReads TaskComposerIntegrationReads::of(IntegrationService &service)
{
    IntegrationService *reads = &service;
    return {
        .loadOpenAIConnection = [reads] { return reads->loadOpenAIConnection(); },
        .loadOpenRouterConnection = [reads] { return reads->loadOpenRouterConnection(); },
        .loadGeminiConnection = [reads] { return reads->loadGeminiConnection(); },
        .loadOllamaConnection = [reads] { return reads->loadOllamaConnection(); },
        .loadOpenCodeConnection = [reads] { return reads->loadOpenCodeConnection(); },
        .loadAnthropicConnection = [reads] { return reads->loadAnthropicConnection(); },
        .loadOpenRouterModels = [reads] { return reads->loadOpenRouterModels(); },
        .loadOllamaModels = [reads] { return reads->loadOllamaModels(); },
        .loadOpenCodeModels = [reads] { return reads->loadOpenCodeModels(); },
    };
}

// The returned function keeps only the service's address, so the service must stay alive as long
// as the function can be called.
std::function<QCoro::Task<std::optional<PersonalRunnerDTO>>()> personalRunnerReadOf(PersonalRunnerLookup &service)
{
    PersonalRunnerLookup *runners = &service;
    return [runners] { return runners->loadPersonalRunner(); };
}

// The fields are filled from m_inputs, not from the parameter, which has been moved from by then.
// Members are initialised in the order of their declaration, so m_inputs has to be declared before
// them. An absent repository or goal becomes an empty string, which means "none" throughout this
// class.
TaskComposerModel::TaskComposerModel(TaskComposerEnvironment environment, TaskComposerInputs inputs, QObject *parent)
    : QObject(parent),
      m_environment(std::move(environment)),
      m_inputs(std::move(inputs)),
      m_title(m_inputs.initialTitle),
      m_description(m_inputs.initialDescription),
      m_selectedRepositoryID(m_inputs.initialRepositoryID.value_or(QString())),
      m_selectedGoalID(m_inputs.initialGoalID.value_or(QString())),
      m_executorType(m_inputs.initialExecutorType)
{
    // The remembered choices are assigned directly instead of through the setters, so building the
    // model emits no signal, starts no load and writes nothing back to the defaults.
    const UserDefaults &defaults = m_environment.defaults;
    m_modelProvider = rememberedProvider(defaults);
    m_selectedOpenRouterModel = defaults.string(openRouterModelKey).value_or(QString());
    m_selectedOllamaModel = defaults.string(ollamaModelKey).value_or(QString());
    m_selectedOpenCodeModel = defaults.string(openCodeModelKey).value_or(QString());
}

TaskComposerModel::~TaskComposerModel() = default;

// The chosen ids are held without a meaningful order; sorting them gives the same list for the
// same choice each time.
QStringList TaskComposerModel::sortedAdditionalRepositoryIDs() const
{
    QStringList ids(m_additionalRepositoryIDs.begin(), m_additionalRepositoryIDs.end());
    ids.sort();
    return ids;
}

// Borrows the switch of connectionField() so that the mapping exists once; the result is handed
// out as const. It is a reference into the model, so a later setConnection() changes what the
// caller sees through it.
const std::optional<NativeOpenAIConnection> &TaskComposerModel::connection(TaskAIProvider provider) const
{
    return const_cast<TaskComposerModel *>(this)->connectionField(provider);
}

// The legacy provider and OpenAI share one connection. An empty optional means the status is not
// known yet, which differs from a known status that says "not connected".
std::optional<NativeOpenAIConnection> &TaskComposerModel::connectionField(TaskAIProvider provider)
{
    switch (provider) {
    case TaskAIProvider::corvane:
    case TaskAIProvider::openai:
        return m_openAIConnection;
    case TaskAIProvider::openrouter:
        return m_openRouterConnection;
    case TaskAIProvider::gemini:
        return m_geminiConnection;
    case TaskAIProvider::ollama:
        return m_ollamaConnection;
    case TaskAIProvider::opencode:
        return m_openCodeConnection;
    case TaskAIProvider::anthropic:
        return m_anthropicConnection;
    }
    // Reached only by a value outside the named providers; it keeps the function returning a valid
    // reference.
    return m_openAIConnection;
}

// Providers without a model list have no chosen model and give an empty string.
QString TaskComposerModel::selectedModel(TaskAIProvider provider) const
{
    switch (provider) {
    case TaskAIProvider::openrouter:
        return m_selectedOpenRouterModel;
    case TaskAIProvider::ollama:
        return m_selectedOllamaModel;
    case TaskAIProvider::opencode:
        return m_selectedOpenCodeModel;
    default:
        return {};
    }
}

QString TaskComposerModel::modelSearch(TaskAIProvider provider) const
{
    switch (provider) {
    case TaskAIProvider::openrouter:
        return m_openRouterModelSearch;
    case TaskAIProvider::ollama:
        return m_ollamaModelSearch;
    case TaskAIProvider::opencode:
        return m_openCodeModelSearch;
    default:
        return {};
    }
}

// ---- the user's edits

void TaskComposerModel::setTitle(const QString &title)
{
    assign(this, m_title, title, &TaskComposerModel::changed);
}

void TaskComposerModel::setDescription(const QString &description)
{
    assign(this, m_description, description, &TaskComposerModel::changed);
}

// The main repository must not also be an additional one. With A and B as additional repositories,
// choosing B as the main one leaves only A. Both changes are made before the signal, so a listener
// never sees B in both places.
void TaskComposerModel::setSelectedRepositoryID(const QString &id)
{
    if (!assign(m_selectedRepositoryID, id))
        return;
    m_additionalRepositoryIDs.remove(id);
    Q_EMIT changed();
}

// Keeps the same rule from the other side: an empty id, the main repository and a repeated id are
// ignored without a signal.
void TaskComposerModel::addAdditionalRepositoryID(const QString &id)
{
    if (id.isEmpty() || id == m_selectedRepositoryID || m_additionalRepositoryIDs.contains(id))
        return;
    m_additionalRepositoryIDs.insert(id);
    Q_EMIT changed();
}

void TaskComposerModel::removeAdditionalRepositoryID(const QString &id)
{
    if (m_additionalRepositoryIDs.remove(id))
        Q_EMIT changed();
}

void TaskComposerModel::setWorkMode(TaskExecutionMode mode)
{
    assign(this, m_workMode, mode, &TaskComposerModel::changed);
}

// Picking the current provider again does nothing, so it causes neither a write nor a reload. A
// real change is announced first, then remembered for the next composer, and its loads run in the
// background without holding up the caller.
void TaskComposerModel::setModelProvider(TaskAIProvider provider)
{
    if (!assign(m_modelProvider, provider))
        return;
    Q_EMIT changed();
    m_environment.defaults.setValue(providerKey, wireValue(provider));
    startDetached(providerDidChange(provider), u"providerDidChange"_s, composerLogger());
}

// The connection must be known before the models are asked for, because loadModelsIfConnected()
// returns at once without one. The provider is a parameter of its own, so these loads stay with it
// when the user picks another meanwhile. The closing signal also comes when a load failed or had
// nothing to do, and names the provider it belongs to.
QCoro::Task<void> TaskComposerModel::providerDidChange(TaskAIProvider provider)
{
    QPointer<TaskComposerModel> self(this);
    co_await loadProviderConnectionIfNeeded(provider);
    if (!self)
        co_return;
    co_await loadModelsIfConnected(provider);
    if (self)
        Q_EMIT providerLoadsFinished(provider);
}

void TaskComposerModel::setSelectedModel(TaskAIProvider provider, const QString &id)
{
    applySelectedModel(provider, id, true);
}

// Shared by the user's choice and by the model loads. With `remember` false the choice changes in
// this form only and the stored id is left as it is; the loads use that to empty the choice after
// a failure. An unchanged id returns before anything is written or announced.
void TaskComposerModel::applySelectedModel(TaskAIProvider provider, const QString &id, bool remember)
{
    QString *field = nullptr;
    switch (provider) {
    case TaskAIProvider::openrouter:
        field = &m_selectedOpenRouterModel;
        break;
    case TaskAIProvider::ollama:
        field = &m_selectedOllamaModel;
        break;
    case TaskAIProvider::opencode:
        field = &m_selectedOpenCodeModel;
        break;
    default:
        return;
    }
    if (!assign(*field, id))
        return;
    if (remember)
        m_environment.defaults.setValue(modelKey(provider), id);
    Q_EMIT changed();
}

// The text is only stored here and is not remembered in the defaults; modelOptions() applies it
// when the options are read.
void TaskComposerModel::setModelSearch(TaskAIProvider provider, const QString &text)
{
    QString *field = nullptr;
    switch (provider) {
    case TaskAIProvider::openrouter:
        field = &m_openRouterModelSearch;
        break;
    case TaskAIProvider::ollama:
        field = &m_ollamaModelSearch;
        break;
    case TaskAIProvider::opencode:
        field = &m_openCodeModelSearch;
        break;
    default:
        return;
    }
    assign(this, *field, text, &TaskComposerModel::changed);
}

// A target other than the cloud switches the provider to OpenAI, through the setter that also
// remembers it and starts its loads. Going back to the cloud leaves the provider as it is.
void TaskComposerModel::setExecutionTargetID(const QString &id)
{
    if (!assign(m_executionTargetID, id))
        return;
    Q_EMIT changed();
    if (id != cloudTargetID)
        setModelProvider(TaskAIProvider::openai);
}

// Follows the rule of setExecutionTargetID(): an owner other than the cloud brings the provider
// back to OpenAI.
void TaskComposerModel::setExecutionOwner(TaskExecutionOwner owner)
{
    if (!assign(m_executionOwner, owner))
        return;
    Q_EMIT changed();
    if (owner != TaskExecutionOwner::cloud)
        setModelProvider(TaskAIProvider::openai);
}

void TaskComposerModel::setAdvancedExpanded(bool expanded)
{
    assign(this, m_isAdvancedExpanded, expanded, &TaskComposerModel::changed);
}

void TaskComposerModel::setImagesExpanded(bool expanded)
{
    assign(this, m_isImagesExpanded, expanded, &TaskComposerModel::changed);
}

void TaskComposerModel::setAssigneePickerPresented(bool presented)
{
    assign(this, m_isAssigneePickerPresented, presented, &TaskComposerModel::changed);
}

void TaskComposerModel::setFileImporterPresented(bool presented)
{
    assign(this, m_isFileImporterPresented, presented, &TaskComposerModel::changed);
}

void TaskComposerModel::setDropTargeted(bool targeted)
{
    assign(this, m_isDropTargeted, targeted, &TaskComposerModel::changed);
}

void TaskComposerModel::setErrorMessage(std::optional<QString> message)
{
    assign(this, m_errorMessage, std::move(message), &TaskComposerModel::changed);
}

void TaskComposerModel::setIsSubmitting(bool submitting)
{
    assign(this, m_isSubmitting, submitting, &TaskComposerModel::changed);
}

// An empty optional puts the provider back to "not known", so the next
// loadProviderConnectionIfNeeded() asks again.
void TaskComposerModel::setConnection(TaskAIProvider provider, std::optional<NativeOpenAIConnection> connection)
{
    assign(this, connectionField(provider), std::move(connection), &TaskComposerModel::changed);
}

// ---- appearance and disappearance

QCoro::Task<void> TaskComposerModel::appear()
{
    // The initial repository fills an empty selection only, so showing the form again does not
    // overwrite what the user has chosen.
    if (m_selectedRepositoryID.isEmpty() && m_inputs.initialRepositoryID)
        setSelectedRepositoryID(*m_inputs.initialRepositoryID);
    co_await loadInitialContext();
}

// A QCoro task starts running when it is created, so the connection, the runner and the local
// agents load side by side and the wait lasts about as long as the slowest. The model list comes
// last because it needs the connection's answer.
QCoro::Task<void> TaskComposerModel::loadInitialContext()
{
    QPointer<TaskComposerModel> self(this);
    // Both requests leave before either answer is awaited.
    QCoro::Task<void> status = loadProviderConnectionIfNeeded(m_modelProvider);
    // Optional because the runner is asked for only while its switch is on. The tasks are locals
    // of this coroutine, so waiting for them one after another touches no member; the model is
    // checked once they have ended.
    std::optional<QCoro::Task<void>> runner;
    if (isPersonalRunnerUIEnabled())
        runner.emplace(loadPersonalRunner());
    QCoro::Task<void> agents = loadLocalAgents();
    co_await std::move(status);
    if (runner)
        co_await std::move(*runner);
    co_await std::move(agents);
    if (!self)
        co_return;
    // The current provider is read anew at each turn. If the user moves from OpenRouter to Ollama
    // while the OpenRouter models load, the next turn loads the Ollama models as well. A provider
    // without a model list matches no turn.
    for (TaskAIProvider provider : {TaskAIProvider::openrouter, TaskAIProvider::ollama, TaskAIProvider::opencode}) {
        if (!self)
            co_return;
        if (m_modelProvider == provider)
            co_await loadModelsIfConnected(provider);
    }
}

// Only the Codex connection is cancelled, where a way to cancel it was given. Loads already
// running go on and check for the model themselves.
void TaskComposerModel::disappear()
{
    if (m_environment.cancelCodexConnection)
        m_environment.cancelCodexConnection();
}

// ---- context loads

QCoro::Task<void> TaskComposerModel::loadProviderConnectionIfNeeded(TaskAIProvider provider)
{
    // A known status is not asked for again, even one that says "not connected". A failed load
    // leaves the status empty, so the next call tries once more.
    if (connection(provider))
        co_return;
    co_await loadProviderConnection(provider);
}

// Picks the provider's read in the switch and runs it in one place, so failures are handled alike
// for all providers. Without a read function the status stays as it was. A read that throws sets
// the status to "not known" and shows no error.
QCoro::Task<void> TaskComposerModel::loadProviderConnection(TaskAIProvider provider)
{
    if (!m_environment.integrations)
        co_return;
    const TaskComposerIntegrationReads &reads = *m_environment.integrations;
    // Points into m_environment instead of copying the function. It is called before the first
    // wait, while the model is certain to exist, and not used afterwards.
    const std::function<QCoro::Task<NativeOpenAIConnection>()> *read = nullptr;
    switch (provider) {
    case TaskAIProvider::corvane:
    case TaskAIProvider::openai:
        read = &reads.loadOpenAIConnection;
        break;
    case TaskAIProvider::openrouter:
        read = &reads.loadOpenRouterConnection;
        break;
    case TaskAIProvider::gemini:
        read = &reads.loadGeminiConnection;
        break;
    case TaskAIProvider::ollama:
        read = &reads.loadOllamaConnection;
        break;
    case TaskAIProvider::opencode:
        read = &reads.loadOpenCodeConnection;
        break;
    case TaskAIProvider::anthropic:
        read = &reads.loadAnthropicConnection;
        break;
    }
    if (!read || !*read)
        co_return;
    QPointer<TaskComposerModel> self(this);
    std::optional<NativeOpenAIConnection> loaded;
    try {
        loaded = co_await (*read)();
    } catch (...) {
        loaded.reset();
    }
    if (self)
        setConnection(provider, loaded);
}

QCoro::Task<void> TaskComposerModel::loadModelsIfConnected(TaskAIProvider provider)
{
    // An unknown status and a known "not connected" both end here. The reference leads into the
    // model, so it is read only before the first wait.
    const std::optional<NativeOpenAIConnection> &status = connection(provider);
    if (!status || !status->connected)
        co_return;
    switch (provider) {
    case TaskAIProvider::openrouter:
        co_await loadOpenRouterModels();
        break;
    case TaskAIProvider::ollama:
        co_await loadOllamaModels();
        break;
    case TaskAIProvider::opencode:
        co_await loadOpenCodeModels();
        break;
    default:
        break;
    }
}

// Replaces the list and then settles the choice. If the list brings a and b, a chosen b stays and
// is not written again, while a chosen c gives way to a, which is also remembered.
QCoro::Task<void> TaskComposerModel::loadOpenRouterModels()
{
    if (!m_environment.integrations || !m_environment.integrations->loadOpenRouterModels)
        co_return;
    QPointer<TaskComposerModel> self(this);
    try {
        QList<NativeOpenRouterModel> models = co_await m_environment.integrations->loadOpenRouterModels();
        if (!self)
            co_return;
        // Worked out before the move on the next line, which leaves `models` without dependable
        // content.
        const QString choice = keptOrFirst(models, m_selectedOpenRouterModel);
        m_openRouterModels = std::move(models);
        Q_EMIT changed();
        applySelectedModel(TaskAIProvider::openrouter, choice, true);
    } catch (...) {
        // The failure, too, may arrive after the model is gone, so the check is needed here as
        // well as after a success.
        if (!self)
            co_return;
        // A blip must not forget the user's model: the empty choice is not
        // remembered.
        m_openRouterModels.clear();
        Q_EMIT changed();
        applySelectedModel(TaskAIProvider::openrouter, QString(), false);
    }
}

// Takes the same steps as loadOpenRouterModels() for another list: the choice is settled against
// the new list, and a failure empties list and choice without touching the stored id.
QCoro::Task<void> TaskComposerModel::loadOllamaModels()
{
    if (!m_environment.integrations || !m_environment.integrations->loadOllamaModels)
        co_return;
    QPointer<TaskComposerModel> self(this);
    try {
        QList<NativeTaskModel> models = co_await m_environment.integrations->loadOllamaModels();
        if (!self)
            co_return;
        const QString choice = keptOrFirst(models, m_selectedOllamaModel);
        m_ollamaModels = std::move(models);
        Q_EMIT changed();
        applySelectedModel(TaskAIProvider::ollama, choice, true);
    } catch (...) {
        if (!self)
            co_return;
        m_ollamaModels.clear();
        Q_EMIT changed();
        applySelectedModel(TaskAIProvider::ollama, QString(), false);
    }
}

// The OpenCode counterpart of loadOllamaModels(), with the same order of list, signal and choice.
QCoro::Task<void> TaskComposerModel::loadOpenCodeModels()
{
    if (!m_environment.integrations || !m_environment.integrations->loadOpenCodeModels)
        co_return;
    QPointer<TaskComposerModel> self(this);
    try {
        QList<NativeTaskModel> models = co_await m_environment.integrations->loadOpenCodeModels();
        if (!self)
            co_return;
        const QString choice = keptOrFirst(models, m_selectedOpenCodeModel);
        m_openCodeModels = std::move(models);
        Q_EMIT changed();
        applySelectedModel(TaskAIProvider::opencode, choice, true);
    } catch (...) {
        if (!self)
            co_return;
        m_openCodeModels.clear();
        Q_EMIT changed();
        applySelectedModel(TaskAIProvider::opencode, QString(), false);
    }
}

// Finds the runner that the form may offer. A runner that is switched off counts as none, and
// without a runner the target returns to the cloud, so the form never keeps aiming at something
// runTargetOptions() no longer lists. A failed read returns earlier and changes neither.
QCoro::Task<void> TaskComposerModel::loadPersonalRunner()
{
    if (!m_environment.loadPersonalRunner)
        co_return;
    QPointer<TaskComposerModel> self(this);
    std::optional<PersonalRunnerDTO> runner;
    try {
        runner = co_await m_environment.loadPersonalRunner();
    } catch (...) {
        co_return; // silent: the choice stays as it was
    }
    if (!self)
        co_return;
    // Dropped before it is stored, so the rest of the class needs to test only whether a runner is
    // present.
    if (runner && !runner->enabled)
        runner.reset();
    assign(this, m_personalRunner, runner, &TaskComposerModel::changed);
    if (!m_personalRunner)
        setExecutionTargetID(cloudTargetID);
}

// ---- the model area

QString TaskComposerModel::providerName(TaskAIProvider provider)
{
    // Cuts the ending for use inside a sentence: "X (Your API Key)" becomes "X", and a name
    // without that ending stays as it is.
    return displayName(provider).remove(yourAPIKeySuffix);
}

bool TaskComposerModel::hasModelList(TaskAIProvider provider)
{
    return provider == TaskAIProvider::openrouter || provider == TaskAIProvider::ollama
        || provider == TaskAIProvider::opencode;
}

// Gives the rows of the model picker. While the list is empty a single row with an empty id
// carries a message in place of a model; isModelPickerEnabled() is false in that state, so the row
// can be read but not chosen.
QList<TaskComposerModel::ModelOption> TaskComposerModel::modelOptions(TaskAIProvider provider) const
{
    const bool empty = (provider == TaskAIProvider::openrouter && m_openRouterModels.isEmpty())
        || (provider == TaskAIProvider::ollama && m_ollamaModels.isEmpty())
        || (provider == TaskAIProvider::opencode && m_openCodeModels.isEmpty());
    // Comes before the message rows, so a provider without a model list gets no rows at all.
    if (!hasModelList(provider))
        return {};
    if (empty) {
        const std::optional<NativeOpenAIConnection> &status = connection(provider);
        if (status && status->connected)
            return {{.id = {}, .text = u"Loading compatible models…"_s}};
        if (provider == TaskAIProvider::openrouter)
            return {{.id = {}, .text = u"Connect OpenRouter in Settings"_s}};
        return {{.id = {}, .text = u"Connect this provider in Settings"_s}};
    }
    switch (provider) {
    case TaskAIProvider::openrouter:
        return optionsFor(m_openRouterModels, m_openRouterModelSearch, m_selectedOpenRouterModel);
    case TaskAIProvider::ollama:
        return optionsFor(m_ollamaModels, m_ollamaModelSearch, m_selectedOllamaModel);
    // Only OpenCode is left here, since the providers without a list have returned above.
    default:
        return optionsFor(m_openCodeModels, m_openCodeModelSearch, m_selectedOpenCodeModel);
    }
}

// Needs both a live connection and at least one loaded model. A list kept from before a
// disconnection does not enable the picker.
bool TaskComposerModel::isModelPickerEnabled(TaskAIProvider provider) const
{
    const std::optional<NativeOpenAIConnection> &status = connection(provider);
    if (!status || !status->connected)
        return false;
    switch (provider) {
    case TaskAIProvider::openrouter:
        return !m_openRouterModels.isEmpty();
    case TaskAIProvider::ollama:
        return !m_ollamaModels.isEmpty();
    case TaskAIProvider::opencode:
        return !m_openCodeModels.isEmpty();
    default:
        return false;
    }
}

bool TaskComposerModel::showsExperimentalNote(TaskAIProvider provider) const
{
    switch (provider) {
    case TaskAIProvider::openrouter:
        return listHoldsUnsupported(m_openRouterModels, m_selectedOpenRouterModel);
    case TaskAIProvider::ollama:
        return listHoldsUnsupported(m_ollamaModels, m_selectedOllamaModel);
    case TaskAIProvider::opencode:
        return listHoldsUnsupported(m_openCodeModels, m_selectedOpenCodeModel);
    default:
        return false;
    }
}

// Tells three states apart: not known yet, connected, and known to be unconnected. Only the last
// sets needsConnection, so nothing asks the user to connect while the status is still being
// checked.
TaskComposerModel::ConnectionLine TaskComposerModel::connectionLine() const
{
    const QString name = providerName(m_modelProvider);
    const std::optional<NativeOpenAIConnection> &status = selectedProviderConnection();
    if (!status)
        return {.text = u"Checking "_s + name + u" connection…"_s};
    if (status->connected)
        return {.text = name + u" API key connected"_s};
    return {.text = u"No API key connected."_s, .needsConnection = true};
}

bool TaskComposerModel::showsProviderChoice() const
{
    return m_executorType == ExecutorType::corvane && !runsHere();
}

// Dereferences m_localProvider without a test of its own, so runsHere() must be true only while a
// local agent is chosen.
std::optional<QString> TaskComposerModel::localModelNote() const
{
    if (!runsHere())
        return std::nullopt;
    return displayName(*m_localProvider) + localModelNoteEnding;
}

void TaskComposerModel::openSettings()
{
    if (m_inputs.onOpenSettings)
        m_inputs.onOpenSettings();
}

// ---- where the task runs

bool TaskComposerModel::isPersonalRunnerUIEnabled() const
{
    // A missing callback counts as switched off. The callback is asked at each call, so a change
    // of the switch takes effect at the next read.
    return m_environment.isPersonalRunnerUIEnabled && m_environment.isPersonalRunnerUIEnabled();
}

bool TaskComposerModel::showsRunWith() const
{
    if (m_executorType != ExecutorType::corvane)
        return false;
    // Runs on this computer are offered whatever the runner switch says, so
    // that "This computer" and its "Connect…" can be found before any agent
    // is signed in here.
    return isPersonalRunnerUIEnabled() || m_environment.localAgents.has_value();
}

// Lists the cloud first, then the agents signed in on this computer, then the personal runner.
// With only Codex signed in and no runner that makes two rows, the cloud and Codex.
QList<TaskComposerModel::RunTargetOption> TaskComposerModel::runTargetOptions() const
{
    QList<RunTargetOption> options{{.id = cloudTargetID, .text = u"Corvane Cloud"_s}};
    if (m_environment.localAgents) {
        // Before the first answer the agents count as not connected, so the disabled "This
        // computer" row shows until they are known.
        const LocalAgentConnections agents = m_localAgents.value_or(LocalAgentConnections{});
        if (agents.codexConnected)
            options.append({.id = localTargetPrefix + wireValue(LocalExecutionProviderKind::codex),
                            .text = u"Codex on this computer"_s});
        if (agents.claudeConnected())
            options.append({.id = localTargetPrefix + wireValue(LocalExecutionProviderKind::claude),
                            .text = u"Claude Code on this computer"_s});
        if (!agents.anyConnected())
            options.append({.id = thisComputerTargetID, .text = thisComputerOption, .enabled = false});
    }
    if (m_personalRunner) {
        options.append({.id = m_personalRunner->id,
                        .text = m_personalRunner->displayName
                            + (m_personalRunner->online ? QString() : u" — Offline"_s)});
    }
    return options;
}

// The counterpart of selectRunTarget(). A local run keeps the cloud in m_executionTargetID, so its
// id has to be built from the chosen agent; in other cases the stored target is the answer.
QString TaskComposerModel::runTargetID() const
{
    if (m_executionOwner == TaskExecutionOwner::local && m_localProvider)
        return localTargetPrefix + wireValue(*m_localProvider);
    return m_executionTargetID;
}

// Turns the id of a picked row into owner, local agent and target. The row for this computer is
// only a placeholder and is ignored. A local id that names no known agent, or arrives where local
// agents are not available, changes nothing. An id without the local prefix is taken as the cloud
// or a runner and is not looked up in runTargetOptions().
void TaskComposerModel::selectRunTarget(const QString &id)
{
    if (id == thisComputerTargetID)
        return;
    if (id.startsWith(localTargetPrefix)) {
        const std::optional<LocalExecutionProviderKind> kind =
            fromWireValue<LocalExecutionProviderKind>(id.mid(localTargetPrefix.size()));
        if (!kind || !m_environment.localAgents)
            return;
        // The target fields stay as for the cloud; the owner says "here".
        setExecutionTargetID(cloudTargetID);
        // The agent is set before the owner becomes local, so a listener that sees the local owner
        // also finds the agent that belongs to it.
        assign(this, m_localProvider, kind, &TaskComposerModel::changed);
        m_environment.localAgents->setDefaultProvider(*kind);
        setExecutionOwner(TaskExecutionOwner::local);
        return;
    }
    if (m_localProvider) {
        m_localProvider.reset();
        Q_EMIT changed();
    }
    // A personal runner has the cloud as owner too; only the target id tells the two apart. The
    // local agent is cleared first so that it does not outlive the choice.
    setExecutionOwner(TaskExecutionOwner::cloud);
    setExecutionTargetID(id);
}

// Also true before the first answer, and never where local agents are not available.
bool TaskComposerModel::showsLocalAgentsNote() const
{
    return m_environment.localAgents && (!m_localAgents || !m_localAgents->anyConnected());
}

// Refreshes the sign-in state and then checks the choice against it. If Codex is chosen and the
// answer has only Claude signed in, the choice goes back to the cloud, so no task is bound to an
// agent that cannot run it.
QCoro::Task<void> TaskComposerModel::loadLocalAgents()
{
    if (!m_environment.localAgents)
        co_return;
    QPointer<TaskComposerModel> self(this);
    const LocalAgentConnections agents = co_await m_environment.localAgents->loadConnections();
    if (!self)
        co_return;
    assign(this, m_localAgents, std::optional(agents), &TaskComposerModel::changed);
    const bool stillSignedIn = m_localProvider
        && (*m_localProvider == LocalExecutionProviderKind::codex ? agents.codexConnected : agents.claudeConnected());
    if (m_localProvider && !stillSignedIn)
        selectRunTarget(cloudTargetID);
}

// True only if the chosen target is the runner itself and that runner is offline; an offline
// runner that was not chosen gives no note.
bool TaskComposerModel::showsRunnerWaitingNote() const
{
    return m_personalRunner && m_executionTargetID == m_personalRunner->id && !m_personalRunner->online;
}

// ---- the assignee

QList<WorkspaceMemberDTO> TaskComposerModel::listedMembers() const
{
    return WorkspaceMemberDTO::deduplicated(m_workspaceMembers);
}

// Describes the chosen assignee even when the members are not loaded, which happens only once the
// picker is opened. For a person it tries the listed members, then the signed-in user, and ends
// with a general label, so a selection always has a row to show.
TaskComposerModel::AssigneeRow TaskComposerModel::currentAssignee() const
{
    switch (m_executorType) {
    case ExecutorType::unassigned:
        return {.key = unassignedKey,
                .label = TaskAssigneePresentation::unassignedText.toString(),
                .isPlainText = true,
                .isSelected = true};
    case ExecutorType::corvane:
        return {.key = agentKey,
                .label = TaskAssigneePresentation::agentText.toString(),
                .isAgent = true,
                .isSelected = true};
    case ExecutorType::human:
        break;
    }
    const QString key = humanKeyPrefix + m_selectedExecutorUserID;
    const QList<WorkspaceMemberDTO> members = listedMembers();
    for (const WorkspaceMemberDTO &member : members) {
        if (member.userId == m_selectedExecutorUserID) {
            return {.key = key,
                    .label = TaskAssigneePresentation::memberLabel(member, m_currentUserID),
                    .avatarUrl = member.avatarUrl,
                    .isSelected = true};
        }
    }
    // The session writes ids in upper case, the service in lower case.
    if (TaskAssigneePresentation::isSameUser(m_currentUserID, m_selectedExecutorUserID)) {
        // The signed-in user is missing from the list here, so the picture can come only from the
        // profile, if there is one.
        const std::optional<UserProfileDTO> profile =
            m_environment.userProfile ? m_environment.userProfile() : std::nullopt;
        return {.key = key,
                .label = TaskAssigneePresentation::youText.toString(),
                .avatarUrl = profile ? profile->avatarUrl : std::nullopt,
                .isSelected = true};
    }
    return {.key = key, .label = TaskAssigneePresentation::assignedMemberText.toString(), .isSelected = true};
}

// The two fixed rows come first and need no load. At most one kind of row is marked: a stored
// member id counts only while the task is meant for a person.
QList<TaskComposerModel::AssigneeRow> TaskComposerModel::assigneeRows() const
{
    QList<AssigneeRow> rows{
        {.key = unassignedKey,
         .label = TaskAssigneePresentation::unassignedText.toString(),
         .isPlainText = true,
         .isSelected = m_executorType == ExecutorType::unassigned},
        {.key = agentKey,
         .label = TaskAssigneePresentation::agentText.toString(),
         .isAgent = true,
         .isSelected = m_executorType == ExecutorType::corvane},
    };
    const QList<WorkspaceMemberDTO> members = listedMembers();
    for (const WorkspaceMemberDTO &member : members) {
        rows.append({.key = humanKeyPrefix + member.userId,
                     .label = TaskAssigneePresentation::memberLabel(member, m_currentUserID),
                     .avatarUrl = member.avatarUrl,
                     .disambiguatingEmail =
                         TaskAssigneePresentation::disambiguatingEmail(member, members, m_currentUserID),
                     .isSelected =
                         m_executorType == ExecutorType::human && m_selectedExecutorUserID == member.userId});
    }
    return rows;
}

// Members already listed stay in view during a reload; the loading row stands in only for an empty
// list.
bool TaskComposerModel::showsMembersLoadingRow() const
{
    return m_isLoadingWorkspaceMembers && listedMembers().isEmpty();
}

// Opening the picker loads the members when none are held and no load is running. After a failure
// the list is still empty, so closing and opening the picker tries again. Closing never starts a
// load.
void TaskComposerModel::toggleAssigneePicker()
{
    const bool wasOpen = m_isAssigneePickerPresented;
    setAssigneePickerPresented(!wasOpen);
    if (wasOpen || !m_workspaceMembers.isEmpty() || m_isLoadingWorkspaceMembers)
        return;
    startDetached(loadWorkspaceMembers(), u"loadWorkspaceMembers"_s, composerLogger());
}

// Finds out who the user is and who belongs to the workspace. The profile gives a first user id
// without waiting, and the session's answer can replace it later. The loading flag is raised
// before the wait so that toggleAssigneePicker() does not start a second load.
QCoro::Task<void> TaskComposerModel::loadWorkspaceMembers()
{
    QPointer<TaskComposerModel> self(this);
    {
        const std::optional<UserProfileDTO> profile =
            m_environment.userProfile ? m_environment.userProfile() : std::nullopt;
        std::optional<QString> profileUserID;
        if (profile)
            profileUserID = profile->userId;
        assign(this, m_currentUserID, profileUserID, &TaskComposerModel::changed);
    }
    // The session's id is asked for at once and awaited after the members.
    std::optional<QCoro::Task<std::optional<QString>>> sessionUserID;
    if (m_environment.sessionUserID)
        sessionUserID.emplace(m_environment.sessionUserID());
    // Turns a missing source and a failed read alike into "no id". It moves the task out, so it
    // may be awaited once in a run; each path below does so at most once. It captures a local by
    // reference, which holds because it is awaited inside this coroutine.
    auto awaitSessionUserID = [&sessionUserID]() -> QCoro::Task<std::optional<QString>> {
        if (!sessionUserID)
            co_return std::nullopt;
        try {
            std::optional<QString> id = co_await std::move(*sessionUserID);
            co_return id;
        } catch (...) {
            co_return std::nullopt;
        }
    };

    const std::optional<QString> workspaceID =
        m_environment.selectedWorkspaceID ? m_environment.selectedWorkspaceID() : std::nullopt;
    WorkspaceMembersService *service = m_environment.workspaceMembersService;
    // Without a workspace, without the service, or in the personal workspace there are no members
    // to ask for, and only the user's id is settled.
    if (!workspaceID || !service || *workspaceID == u"personal"_s) {
        const std::optional<QString> id = co_await awaitSessionUserID();
        if (self && assign(m_currentUserID, id))
            Q_EMIT changed();
        co_return;
    }

    m_isLoadingWorkspaceMembers = true;
    m_workspaceMembersError.reset();
    Q_EMIT changed();
    // settle() hands a failure back as a value instead of throwing, so the session's id is still
    // awaited and the loading flag still cleared after a failed request.
    Settled<WorkspaceMembersResponse> reply = co_await settle(service->load(*workspaceID));
    // Read before take() moves the content out of the reply, and needed again after the next wait.
    const std::exception_ptr failure = reply.failure();
    if (reply.ok()) {
        if (!self)
            co_return;
        // The members are shown at once, without waiting for the session's id; the labels that
        // depend on that id are settled by the last signal.
        m_workspaceMembers = reply.take().members;
        Q_EMIT changed();
    }
    const std::optional<QString> id = co_await awaitSessionUserID();
    if (!self)
        co_return;
    // After a failure the session's answer replaces the user id even if it is empty. After a
    // success an empty answer leaves the profile's id in place.
    if (failure) {
        m_currentUserID = id;
        m_workspaceMembersError = NativeActionMessageMapper::message(failure, membersFailed);
    } else if (id) {
        m_currentUserID = id;
    }
    m_isLoadingWorkspaceMembers = false;
    Q_EMIT changed();
}

// Reads the key of a picked row: "human:42" selects the member "42". Nobody and a person both
// reset the work mode to standard, while the agent keeps the mode that was set. A key of no known
// form changes no choice but still closes the picker. The fields are written together and
// announced once, so a listener never meets a person without an id halfway.
void TaskComposerModel::selectAssignee(const QString &key)
{
    if (key == unassignedKey) {
        m_executorType = ExecutorType::unassigned;
        m_selectedExecutorUserID.clear();
        m_workMode = TaskExecutionMode::standard;
    } else if (key == agentKey) {
        m_executorType = ExecutorType::corvane;
        m_selectedExecutorUserID.clear();
    } else if (key.startsWith(humanKeyPrefix)) {
        m_executorType = ExecutorType::human;
        m_selectedExecutorUserID = key.mid(humanKeyPrefix.size());
        m_workMode = TaskExecutionMode::standard;
    }
    m_isAssigneePickerPresented = false;
    Q_EMIT changed();
}

// An empty list means "no repositories" only after a load has finished; without these tests the
// prompt would appear during the first load.
bool TaskComposerModel::showsGitHubPrompt() const
{
    const RepositoryContext *context = m_environment.repositoryContext;
    return context && !context->isLoading() && context->hasLoaded() && context->repositories().isEmpty();
}

// The flag makes a second click do nothing while the first start is still under way, and is
// cleared on success and failure alike.
void TaskComposerModel::connectGitHub()
{
    if (m_isConnectingGitHub)
        return;
    m_isConnectingGitHub = true;
    m_errorMessage.reset();
    Q_EMIT changed();
    // The lambda captures nothing and takes what it needs as parameters, because a coroutine keeps
    // copies of its parameters. Captures would belong to the lambda object, which is gone when
    // this function returns while the coroutine still waits.
    auto run = [](QPointer<TaskComposerModel> self,
                  std::function<QCoro::Task<void>()> start) -> QCoro::Task<void> {
        std::exception_ptr failure;
        if (start)
            failure = (co_await settle(start())).failure();
        if (!self)
            co_return;
        if (failure)
            self->m_errorMessage = NativeActionMessageMapper::message(failure, gitHubStartFailed);
        self->m_isConnectingGitHub = false;
        Q_EMIT self->changed();
    };
    startDetached(run(QPointer<TaskComposerModel>(this), m_environment.startGitHubConnection), u"connectGitHub"_s,
                  composerLogger());
}

// ---- images

std::optional<QString> TaskComposerModel::mimeTypeForFileName(const QString &fileName)
{
    // The extension alone decides; the content is never sniffed.
    const QMimeType type = QMimeDatabase().mimeTypeForFile(fileName, QMimeDatabase::MatchExtension);
    // For an unknown ending the MIME database answers with its default type, not with an invalid
    // one, so both are tested. "shot.png" gives "image/png"; a name without an ending gives
    // nothing.
    if (!type.isValid() || type.isDefault())
        return std::nullopt;
    return type.name();
}

// Gives nothing for a null image and for a failed or empty encoding, so a caller never receives an
// empty byte array.
std::optional<QByteArray> TaskComposerModel::pngData(const QImage &image)
{
    if (image.isNull())
        return std::nullopt;
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    if (!writer.write(image) || bytes.isEmpty())
        return std::nullopt;
    return bytes;
}

// Checks one more image of this size against the number, its own size and the total, and returns
// the first limit it breaks. The image is not in the list yet, so a full list already refuses it,
// while a size exactly at a limit passes. Images of 3 and 4 MB with a new one of 2 MB make a total
// of 9 MB.
std::optional<QString> TaskComposerModel::limitFailure(qint64 byteCount) const
{
    if (m_attachments.size() >= maximumImageCount)
        return tooManyImages;
    if (byteCount > maximumImageBytes)
        return imageTooLarge;
    qint64 total = byteCount;
    for (const TaskAttachment &attachment : m_attachments)
        total += attachment.data.size();
    if (total > maximumTotalImageBytes)
        return imagesTooLarge;
    return std::nullopt;
}

// The one place where attachments are added, so the limits hold for files, drops and pastes alike.
// They are checked here on the real bytes, even if intakeFile() has already checked the reported
// size. A refused image leaves the list as it was.
void TaskComposerModel::addImage(QByteArray data, QString filename, QString mimeType, QImage image)
{
    if (const std::optional<QString> failure = limitFailure(data.size())) {
        setErrorMessage(*failure);
        return;
    }
    m_errorMessage.reset();
    // The new id lets removeAttachment() tell two copies of the same picture apart.
    m_attachments.append(TaskAttachment{.id = QUuid::createUuid(),
                                        .filename = std::move(filename),
                                        .mimeType = std::move(mimeType),
                                        .data = std::move(data),
                                        .image = std::move(image)});
    m_isImagesExpanded = true;
    Q_EMIT changed();
}

// Each file is judged on its own: a refused one does not stop those after it, and images added
// earlier in the same batch count towards the limits.
void TaskComposerModel::importImageFiles(const QList<QUrl> &urls)
{
    for (const QUrl &url : urls)
        addImageFromFile(url);
}

void TaskComposerModel::importImageFilesFailed(const std::exception_ptr &error)
{
    setErrorMessage(NativeActionMessageMapper::message(error, imagesUnreadable));
}

void TaskComposerModel::addImageFromFile(const QUrl &url)
{
    if (!url.isLocalFile()) {
        setErrorMessage(unsupportedImage);
        return;
    }
    const QString path = url.toLocalFile();
    intakeFile(path, QFileInfo(path).fileName());
}

// Goes from the cheapest test to the dearest: the type by name, the size by the file's record,
// then reading and decoding. A file that fails early is never loaded into memory.
void TaskComposerModel::intakeFile(const QString &path, const QString &filename)
{
    const std::optional<QString> mimeType = mimeTypeForFileName(filename);
    if (!mimeType || !acceptedImageTypes.contains(*mimeType)) {
        setErrorMessage(unsupportedImage);
        return;
    }
    // The limits are checked on the size the file reports, so a huge file is
    // refused without being read.
    const QFileInfo info(path);
    // Refuses a missing path and also a folder whose name happens to end like an image.
    if (!info.isFile()) {
        setErrorMessage(unsupportedImage);
        return;
    }
    if (const std::optional<QString> failure = limitFailure(info.size())) {
        setErrorMessage(*failure);
        return;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        setErrorMessage(unsupportedImage);
        return;
    }
    // One byte more than the limit tells a file that grew since it was
    // measured; addImage refuses it.
    QByteArray data = file.read(maximumImageBytes + 1);
    // read() returns what it got even when it fails partway, so the error state has to be asked
    // for separately.
    if (file.error() != QFileDevice::NoError) {
        setErrorMessage(unsupportedImage);
        return;
    }
    // Decodes the bytes just read instead of opening the file again, so the picture shown and the
    // data sent come from the same content.
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // A small file can unpack into a very large picture; the limit makes the reader refuse it
    // instead of taking the memory.
    reader.setAllocationLimit(imageAllocationLimitMB);
    // Read from the header before decoding: a sound image the decoder
    // refuses for its pixels is too large, not of the wrong kind.
    const QSize declaredSize = reader.size();
    QImage image = reader.read();
    // The buffer works on `data` itself, so it is closed before the bytes are moved into the
    // attachment.
    buffer.close();
    if (image.isNull()) {
        setErrorMessage(exceedsDecodeLimit(declaredSize) ? imageDimensionsTooLarge : unsupportedImage);
        return;
    }
    addImage(std::move(data), filename, *mimeType, std::move(image));
}

// For pictures that arrive as pixels and have no file of their own. They are encoded as PNG, and
// the limits apply to the size of that encoding.
void TaskComposerModel::addConvertedImage(const QImage &image, const QString &filename)
{
    std::optional<QByteArray> png = pngData(image);
    if (!png) {
        setErrorMessage(imageNotPrepared);
        return;
    }
    addImage(std::move(*png), filename, u"image/png"_s, image);
}

// Addresses that are not local files are left out. If nothing else is there the result is empty,
// and the callers turn to the picture data instead.
QStringList TaskComposerModel::localFilePaths(const QMimeData &data) const
{
    QStringList paths;
    if (!data.hasUrls())
        return paths;
    const QList<QUrl> urls = data.urls();
    for (const QUrl &url : urls) {
        if (url.isLocalFile())
            paths.append(url.toLocalFile());
    }
    return paths;
}

// Files come before picture data, so a dropped file keeps its own bytes and name instead of being
// encoded again. The drop counts as handled even if nothing could be added.
bool TaskComposerModel::handleImageDrop(const QMimeData &data)
{
    const QStringList paths = localFilePaths(data);
    if (!paths.isEmpty()) {
        for (const QString &path : paths)
            intakeFile(path, QFileInfo(path).fileName());
        return true;
    }
    if (data.hasImage()) {
        const QImage image = qvariant_cast<QImage>(data.imageData());
        if (!image.isNull())
            addConvertedImage(image, droppedImageName);
    }
    return true;
}

// Takes the same order as a drop, files before picture data, and differs in the name given to a
// bare picture. Data that holds no usable picture is ignored without an error.
void TaskComposerModel::pasteImages(const QMimeData &data)
{
    const QStringList paths = localFilePaths(data);
    if (!paths.isEmpty()) {
        for (const QString &path : paths)
            intakeFile(path, QFileInfo(path).fileName());
        return;
    }
    if (!data.hasImage())
        return;
    const QImage image = qvariant_cast<QImage>(data.imageData());
    if (!image.isNull())
        addConvertedImage(image, pastedImageName);
}

void TaskComposerModel::removeAttachment(const QUuid &id)
{
    const qsizetype removed =
        m_attachments.removeIf([&id](const TaskAttachment &attachment) { return attachment.id == id; });
    if (removed > 0)
        Q_EMIT changed();
}

// ---- checks and creation

const std::optional<NativeOpenAIConnection> &TaskComposerModel::selectedProviderConnection() const
{
    return connection(m_modelProvider);
}

// Returns the first thing that is missing, in a fixed order, so the user is told one step at a
// time. A connection that is not known yet counts as missing, which holds back a task until the
// status has been read.
std::optional<QString> TaskComposerModel::firstValidationFailure() const
{
    if (m_description.trimmed().isEmpty())
        return describeTask;
    if (m_selectedRepositoryID.isEmpty())
        return chooseRepository;
    // The agent on this computer uses its own model and sign-in: the
    // provider's key and model, hidden then, are not asked for.
    if (runsHere())
        return std::nullopt;
    const std::optional<NativeOpenAIConnection> &status = selectedProviderConnection();
    if (!status || !status->connected)
        return u"Connect your "_s + providerName(m_modelProvider) + u" API key in Settings before creating a task."_s;
    if (m_modelProvider == TaskAIProvider::openrouter && m_selectedOpenRouterModel.isEmpty())
        return chooseOpenRouterModel;
    if (m_modelProvider == TaskAIProvider::ollama && m_selectedOllamaModel.isEmpty())
        return chooseOllamaModel;
    if (m_modelProvider == TaskAIProvider::opencode && m_selectedOpenCodeModel.isEmpty())
        return chooseOpenCodeModel;
    if (m_executorType == ExecutorType::human && m_selectedExecutorUserID.isEmpty())
        return chooseMember;
    return std::nullopt;
}

bool TaskComposerModel::canSubmit() const
{
    return !m_isSubmitting && !firstValidationFailure();
}

// Builds the request from the current fields and changes none of them. The title is trimmed, while
// the description goes out as typed; its blank test in firstValidationFailure() trims only a copy.
// Ids that do not apply to the choice made, such as a member's for a task of the agent, are left
// unset.
TaskCreateRequest TaskComposerModel::createRequest() const
{
    TaskCreateRequest request;
    request.title = m_title.trimmed();
    request.description = m_description;
    request.repositoryConnectionId = m_selectedRepositoryID;
    request.additionalRepositoryConnectionIds =
        TaskCreateRequest::normalizedAdditionalIds(m_selectedRepositoryID, sortedAdditionalRepositoryIDs());
    request.executorType = m_executorType;
    if (m_executorType == ExecutorType::human)
        request.executorUserId = m_selectedExecutorUserID;
    if (!m_selectedGoalID.isEmpty())
        request.goalId = m_selectedGoalID;
    request.ideaId = m_inputs.initialIdeaID;
    request.executionMode = m_workMode;
    // "Here" only while the agent carries the task out and a signed-in agent
    // is chosen; hidden, the choice is not sent.
    request.executionOwner = runsHere() ? TaskExecutionOwner::local : TaskExecutionOwner::cloud;
    // The runner choice is hidden unless the agent carries the task out, so
    // a task for a person or for nobody never carries it.
    const bool onRunner = m_executorType == ExecutorType::corvane && isPersonalRunnerUIEnabled()
        && m_executionTargetID != cloudTargetID;
    // A runner id left over from an earlier choice has no effect once the runner switch is off or
    // the task is no longer the agent's; the task then goes out with the cloud as its target.
    if (onRunner) {
        request.executionTargetKind = u"personal_runner"_s;
        request.executionTargetId = m_executionTargetID;
    } else {
        request.executionTargetKind = u"cloud"_s;
    }
    request.completionBehavior = TaskCompletionBehavior::review;
    request.modelProvider = m_modelProvider;
    if (hasModelList(m_modelProvider))
        request.model = selectedModel(m_modelProvider);
    request.source = m_inputs.initialSourceContext;
    return request;
}

// Copies name, type and bytes in the order shown; the decoded picture stays behind. The byte
// arrays share their content with the attachments, so a large image is not duplicated here.
QList<TaskAttachmentUpload> TaskComposerModel::uploads() const
{
    QList<TaskAttachmentUpload> list;
    list.reserve(m_attachments.size());
    for (const TaskAttachment &attachment : m_attachments)
        list.append({.filename = attachment.filename, .mimeType = attachment.mimeType, .data = attachment.data});
    return list;
}

// Validates again instead of relying on the caller to have asked canSubmit(), and puts the first
// failure into the form.
void TaskComposerModel::submit()
{
    if (m_isSubmitting)
        return;
    if (const std::optional<QString> failure = firstValidationFailure()) {
        setErrorMessage(*failure);
        return;
    }
    // Written again as the task leaves, so another composer's choice
    // meanwhile cannot pick the agent of this run.
    if (runsHere())
        m_environment.localAgents->setDefaultProvider(*m_localProvider);
    // Request and uploads are built before the coroutine starts, so edits made while the task is
    // being created do not reach it. The coroutine runs up to its first wait at once, so
    // m_isSubmitting is already set when this call returns and a second submit is turned away.
    startDetached(startCreate(createRequest(), uploads()), u"createTask"_s, composerLogger());
}

QCoro::Task<void> TaskComposerModel::startCreate(TaskCreateRequest request, QList<TaskAttachmentUpload> uploads)
{
    m_isSubmitting = true;
    m_errorMessage.reset();
    Q_EMIT changed();
    QPointer<TaskComposerModel> self(this);
    // Copied out of the model because closing the form may destroy the model and m_inputs with it;
    // the function being run must outlive that.
    std::function<void()> onDismiss = m_inputs.onDismiss;
    const Settled<TaskDTO> created =
        co_await settle(m_environment.viewModel.createTask(std::move(request), std::move(uploads)));
    if (created.ok()) {
        // The sheet's owner closes it; the form stays "Creating…" meanwhile.
        if (self && onDismiss)
            onDismiss();
        co_return;
    }
    if (!self)
        co_return;
    const std::optional<APIError> error = created.errorOf<APIError>();
    // The fixed capacity text needs an API error of the HTTP kind that carries one of the listed
    // codes. Other failures, including an HTTP error without a code, go through the general
    // mapper.
    const bool atCapacity =
        error && error->kind() == APIError::Kind::http && error->code() && capacityCodes.contains(*error->code());
    m_errorMessage = atCapacity ? cloudCapacity : NativeActionMessageMapper::message(created.failure(), createFailed);
    // Cleared only after a failure, so the form can be submitted again with everything the user
    // entered still in place.
    m_isSubmitting = false;
    Q_EMIT changed();
}

} // namespace corvane
