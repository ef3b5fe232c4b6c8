#pragma once

#include "features/tasks/TaskCreateRequest.h"
#include "records/LocalAgentConnections.h"
#include "records/LocalExecutionProviderKind.h"
#include "records/NativeAIProviderRecords.h"
#include "records/PersonalRunnerDTO.h"
#include "records/PersonalRunnerFeatureFlags.h"
#include "records/TaskEnumerations.h"
#include "records/UserProfileDTO.h"
#include "records/WorkspaceMemberDTO.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QImage>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <exception>
#include <functional>
#include <optional>

class QMimeData;

namespace corvane {

class IntegrationService;
class PersonalRunnerLookup;
class RepositoryContext;
class TasksViewModel;
class UserDefaults;
class WorkspaceMembersService;

// One image attached in the composer: the bytes to upload and the decoded
// picture for its thumbnail.
struct TaskAttachment {
    QUuid id;
    QString filename;
    QString mimeType;
    QByteArray data;
    QImage image;

    friend bool operator==(const TaskAttachment &, const TaskAttachment &) = default;
};

// The integration service's reads the composer makes. Each fails with an
// APIError when its request fails.
struct TaskComposerIntegrationReads {
    std::function<QCoro::Task<NativeOpenAIConnection>()> loadOpenAIConnection;
    std::function<QCoro::Task<NativeOpenAIConnection>()> loadOpenRouterConnection;
    std::function<QCoro::Task<NativeOpenAIConnection>()> loadGeminiConnection;
    std::function<QCoro::Task<NativeOpenAIConnection>()> loadOllamaConnection;
    std::function<QCoro::Task<NativeOpenAIConnection>()> loadOpenCodeConnection;
    std::function<QCoro::Task<NativeOpenAIConnection>()> loadAnthropicConnection;
    std::function<QCoro::Task<QList<NativeOpenRouterModel>>()> loadOpenRouterModels;
    std::function<QCoro::Task<QList<NativeTaskModel>>()> loadOllamaModels;
    std::function<QCoro::Task<QList<NativeTaskModel>>()> loadOpenCodeModels;

    // The nine reads of the service, which must outlive every copy.
    static TaskComposerIntegrationReads of(IntegrationService &service);
};

// The coding agents of this machine, as the composer offers them for a
// run here. Both functions must be set.
struct TaskComposerLocalAgents {
    // Which agents are signed in here; never throws.
    std::function<QCoro::Task<LocalAgentConnections>()> loadConnections;
    // Makes the agent the one a local run uses
    // ("corvane.localExecution.defaultProvider").
    std::function<void(LocalExecutionProviderKind)> setDefaultProvider;
};

// What the composer takes of the application model. Every reference and
// pointer must outlive the composer (AppModel owns them all); an empty
// function or a null pointer means the application model has no such part.
struct TaskComposerEnvironment {
    UserDefaults &defaults;
    TasksViewModel &viewModel;
    // None without an integration service: nothing loads.
    std::optional<TaskComposerIntegrationReads> integrations;
    // The user's personal runner (GET /api/v1/personal-runner) or none;
    // throws when the request fails. Empty without a REST client.
    std::function<QCoro::Task<std::optional<PersonalRunnerDTO>>()> loadPersonalRunner;
    // The personal-runner switch, asked anew at each use.
    std::function<bool()> isPersonalRunnerUIEnabled = PersonalRunnerFeatureFlags::isSettingsUIEnabled;
    WorkspaceMembersService *workspaceMembersService = nullptr;
    std::function<std::optional<QString>()> selectedWorkspaceID;
    // The session's user id; empty without a session provider.
    std::function<QCoro::Task<std::optional<QString>>()> sessionUserID;
    std::function<std::optional<UserProfileDTO>()> userProfile;
    RepositoryContext *repositoryContext = nullptr;
    std::function<QCoro::Task<void>()> startGitHubConnection;
    // Gives up a local Codex sign-in still pending, when the sheet goes away.
    std::function<void()> cancelCodexConnection;
    // None: no task can run on this machine, and "Run with" offers none of it.
    std::optional<TaskComposerLocalAgents> localAgents;
};

// The runner read of the service, which must outlive every copy.
std::function<QCoro::Task<std::optional<PersonalRunnerDTO>>()> personalRunnerReadOf(PersonalRunnerLookup &service);

// What the presenter passes when it opens the composer.
struct TaskComposerInputs {
    std::optional<QString> initialRepositoryID;
    std::optional<QString> initialGoalID;
    std::optional<QString> initialIdeaID;
    QString initialTitle;
    QString initialDescription;
    ExecutorType initialExecutorType = ExecutorType::corvane;
    std::optional<TaskSourceContext> initialSourceContext;
    std::function<void()> onDismiss;
    std::function<void()> onOpenSettings;
};

// The "New task" composer without its widgets: the form's state, the choices
// it remembers in the user defaults, the loads that fill providers, models,
// members and the personal runner, the image intake, the checks and the
// create through TasksViewModel.
//
// Lives on the main thread. Change reactions run only when a setter really
// changes a value, never for the initial one. Work nobody awaits (a provider
// switch's loads, the create, the member load from the picker, the GitHub
// start) holds the model through a QPointer and writes nothing once it is
// gone. Every state change emits changed().
class TaskComposerModel final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TaskComposerModel)

public:
    // ---- remembered choices
    static inline const QString providerKey = QStringLiteral("corvane.taskComposer.aiProvider");
    static inline const QString openRouterModelKey = QStringLiteral("corvane.taskComposer.openRouterModel");
    static inline const QString ollamaModelKey = QStringLiteral("corvane.taskComposer.ollamaModel");
    static inline const QString openCodeModelKey = QStringLiteral("corvane.taskComposer.openCodeModel");

    static inline const QString cloudTargetID = QStringLiteral("cloud");

    // ---- sentences shown to the user, as they stand
    static inline const QString describeTask = QStringLiteral("Describe what needs to be done.");
    static inline const QString chooseRepository = QStringLiteral("Choose a repository before creating the task.");
    static inline const QString chooseOpenRouterModel =
        QStringLiteral("Load and choose an OpenRouter model before creating the task.");
    static inline const QString chooseOllamaModel =
        QStringLiteral("Load and choose an Ollama Cloud model before creating the task.");
    static inline const QString chooseOpenCodeModel =
        QStringLiteral("Load and choose an OpenCode Go model before creating the task.");
    static inline const QString chooseMember = QStringLiteral("Choose a workspace member before creating the task.");
    static inline const QString cloudCapacity =
        QStringLiteral("Corvane is temporarily at Cloud capacity. Try again shortly.");
    static inline const QString createFailed = QStringLiteral("The task could not be created. Try again.");
    static inline const QString membersFailed = QStringLiteral("Workspace members could not be loaded. Try again.");
    static inline const QString gitHubStartFailed =
        QStringLiteral("GitHub authorization could not be started. Try again.");
    static inline const QString tooManyImages = QStringLiteral("Add up to 3 images per task.");
    static inline const QString imageTooLarge = QStringLiteral("Each task image must be 8 MB or smaller.");
    static inline const QString imagesTooLarge = QStringLiteral("Task images exceed the 20 MB total limit.");
    static inline const QString unsupportedImage = QStringLiteral("Task images must be PNG, JPEG, or WebP files.");
    static inline const QString imageDimensionsTooLarge = QStringLiteral("The image is too large to attach.");
    static inline const QString imagesUnreadable = QStringLiteral("The task images could not be read.");
    static inline const QString imageNotPrepared = QStringLiteral("The image could not be prepared for upload.");
    static inline const QString runnerWaitingNote =
        QStringLiteral("This Task will wait until the runner comes online.");
    static inline const QString localAgentsNote = QStringLiteral("Connect Codex or Claude Code to run tasks here.");
    static inline const QString thisComputerOption = QStringLiteral("This computer");
    // Follows the agent's name: "Codex on this computer uses its own model."
    static inline const QString localModelNoteEnding = QStringLiteral(" on this computer uses its own model.");
    // The "Run with" values of the local options: localTargetPrefix and the
    // agent's wire value; thisComputerTargetID is the disabled stand-in
    // shown while no agent is signed in.
    static inline const QString localTargetPrefix = QStringLiteral("local:");
    static inline const QString thisComputerTargetID = QStringLiteral("local");
    static inline const QString experimentalModelNote =
        QStringLiteral("Experimental models are checked again before a paid request.");
    static inline const QString pastedImageName = QStringLiteral("pasted-image.png");
    static inline const QString droppedImageName = QStringLiteral("dropped-image.png");

    // ---- image limits, bounds inclusive
    static constexpr qsizetype maximumImageCount = 3;
    static constexpr qint64 maximumImageBytes = 8LL * 1024 * 1024;
    static constexpr qint64 maximumTotalImageBytes = 20LL * 1024 * 1024;
    // The decoder refuses images whose pixels would need more than this
    // (an 8K square picture fits), so a small file cannot claim gigabytes.
    static constexpr int imageAllocationLimitMB = 256;

    // The create-failure codes that mean the cloud is full.
    static inline const QStringList capacityCodes = {QStringLiteral("cloud_execution_capacity_reached"),
                                                     QStringLiteral("cloud_execution_concurrency_limit_reached")};

    TaskComposerModel(TaskComposerEnvironment environment, TaskComposerInputs inputs, QObject *parent = nullptr);
    ~TaskComposerModel() override;

    // ---- inputs
    const TaskComposerInputs &inputs() const { return m_inputs; }

    // ---- state
    const QString &title() const { return m_title; }
    const QString &description() const { return m_description; }
    const QString &selectedRepositoryID() const { return m_selectedRepositoryID; }
    const QSet<QString> &additionalRepositoryIDs() const { return m_additionalRepositoryIDs; }
    // The additional ids in ascending order, for a stable listing.
    QStringList sortedAdditionalRepositoryIDs() const;
    const QString &selectedGoalID() const { return m_selectedGoalID; }
    ExecutorType executorType() const { return m_executorType; }
    const QString &selectedExecutorUserID() const { return m_selectedExecutorUserID; }
    const std::optional<QString> &currentUserID() const { return m_currentUserID; }
    const QList<WorkspaceMemberDTO> &workspaceMembers() const { return m_workspaceMembers; }
    bool isLoadingWorkspaceMembers() const { return m_isLoadingWorkspaceMembers; }
    const std::optional<QString> &workspaceMembersError() const { return m_workspaceMembersError; }
    TaskExecutionMode workMode() const { return m_workMode; }
    TaskAIProvider modelProvider() const { return m_modelProvider; }
    // `corvane` and `openai` share one connection.
    const std::optional<NativeOpenAIConnection> &connection(TaskAIProvider provider) const;
    const QList<NativeOpenRouterModel> &openRouterModels() const { return m_openRouterModels; }
    const QList<NativeTaskModel> &ollamaModels() const { return m_ollamaModels; }
    const QList<NativeTaskModel> &openCodeModels() const { return m_openCodeModels; }
    const QString &selectedOpenRouterModel() const { return m_selectedOpenRouterModel; }
    const QString &selectedOllamaModel() const { return m_selectedOllamaModel; }
    const QString &selectedOpenCodeModel() const { return m_selectedOpenCodeModel; }
    const QString &openRouterModelSearch() const { return m_openRouterModelSearch; }
    const QString &ollamaModelSearch() const { return m_ollamaModelSearch; }
    const QString &openCodeModelSearch() const { return m_openCodeModelSearch; }
    // The chosen model and search text of a provider with a model list;
    // empty for the others.
    QString selectedModel(TaskAIProvider provider) const;
    QString modelSearch(TaskAIProvider provider) const;
    TaskExecutionOwner executionOwner() const { return m_executionOwner; }
    const std::optional<PersonalRunnerDTO> &personalRunner() const { return m_personalRunner; }
    const QString &executionTargetID() const { return m_executionTargetID; }
    bool isAdvancedExpanded() const { return m_isAdvancedExpanded; }
    bool isImagesExpanded() const { return m_isImagesExpanded; }
    bool isAssigneePickerPresented() const { return m_isAssigneePickerPresented; }
    const QList<TaskAttachment> &attachments() const { return m_attachments; }
    bool isFileImporterPresented() const { return m_isFileImporterPresented; }
    bool isDropTargeted() const { return m_isDropTargeted; }
    bool isSubmitting() const { return m_isSubmitting; }
    const std::optional<QString> &errorMessage() const { return m_errorMessage; }
    // Nothing sets it: the upgrade path of a failed create is not defined.
    bool showingUpgrade() const { return m_showingUpgrade; }
    bool isConnectingGitHub() const { return m_isConnectingGitHub; }

    // ---- the user's edits (each compares before it assigns)
    void setTitle(const QString &title);
    void setDescription(const QString &description);
    // Removes the new primary id from the additional ones.
    void setSelectedRepositoryID(const QString &id);
    void addAdditionalRepositoryID(const QString &id);
    void removeAdditionalRepositoryID(const QString &id);
    void setWorkMode(TaskExecutionMode mode);
    // Remembers the provider and starts its loads (providerDidChange).
    void setModelProvider(TaskAIProvider provider);
    // The user's pick: remembered under the provider's key, also when empty.
    void setSelectedModel(TaskAIProvider provider, const QString &id);
    void setModelSearch(TaskAIProvider provider, const QString &text);
    // Anything but the cloud moves the provider to OpenAI.
    void setExecutionTargetID(const QString &id);
    // Any owner but the cloud moves the provider to OpenAI.
    void setExecutionOwner(TaskExecutionOwner owner);
    void setAdvancedExpanded(bool expanded);
    void setImagesExpanded(bool expanded);
    void setAssigneePickerPresented(bool presented);
    void setFileImporterPresented(bool presented);
    void setDropTargeted(bool targeted);

    // ---- appearance and disappearance
    // Fills an empty primary repository from the initial one, then runs the
    // context load; the sheet's task, which the caller may drop.
    QCoro::Task<void> appear();
    // The provider's status and the personal runner together, then the
    // model list of the chosen provider when it is known to be connected.
    QCoro::Task<void> loadInitialContext();
    void disappear();

    // ---- context loads; none throws, none shows a message
    QCoro::Task<void> loadProviderConnectionIfNeeded(TaskAIProvider provider);
    QCoro::Task<void> loadProviderConnection(TaskAIProvider provider);
    QCoro::Task<void> loadOpenRouterModels();
    QCoro::Task<void> loadOllamaModels();
    QCoro::Task<void> loadOpenCodeModels();
    QCoro::Task<void> loadPersonalRunner();

    // ---- the model area
    // The provider's display name without " (Your API Key)".
    static QString providerName(TaskAIProvider provider);
    static bool hasModelList(TaskAIProvider provider);
    struct ModelOption {
        QString id; // empty for the placeholder
        QString text;
        friend bool operator==(const ModelOption &, const ModelOption &) = default;
    };
    // The models that pass the search, or the one placeholder option.
    QList<ModelOption> modelOptions(TaskAIProvider provider) const;
    bool isModelPickerEnabled(TaskAIProvider provider) const;
    bool showsExperimentalNote(TaskAIProvider provider) const;
    // The line under the model area for the chosen provider's connection:
    // "Checking … connection…", "… API key connected", or, with
    // needsConnection, "No API key connected." beside "Connect API key".
    struct ConnectionLine {
        QString text;
        bool needsConnection = false;
        friend bool operator==(const ConnectionLine &, const ConnectionLine &) = default;
    };
    ConnectionLine connectionLine() const;
    void openSettings();
    // "AI provider" and "Model" show for the agent, unless the task runs on
    // this computer, whose agent uses its own model.
    bool showsProviderChoice() const;
    // What the "Model" field says for a run on this computer ("Codex on this
    // computer uses its own model."); none otherwise.
    std::optional<QString> localModelNote() const;

    // ---- where the task runs
    bool isPersonalRunnerUIEnabled() const;
    // The agent is the executor, and the runner switch is on or tasks can
    // run on this computer (signed in there or not).
    bool showsRunWith() const;
    struct RunTargetOption {
        QString id;
        QString text;
        bool enabled = true;
        friend bool operator==(const RunTargetOption &, const RunTargetOption &) = default;
    };
    // "Corvane Cloud"; one option per agent signed in here ("Codex on this
    // computer", "Claude Code on this computer"), or the disabled "This
    // computer" while none is; then the personal runner.
    QList<RunTargetOption> runTargetOptions() const;
    bool showsRunnerWaitingNote() const;
    // The agents signed in here; none before the first load.
    const std::optional<LocalAgentConnections> &localAgents() const { return m_localAgents; }
    // The agent chosen to run the task here; none for the cloud or a runner.
    const std::optional<LocalExecutionProviderKind> &localProvider() const { return m_localProvider; }
    // The value of the chosen "Run with" option.
    QString runTargetID() const;
    // The user's pick of a "Run with" option: a local one makes the owner
    // `local` and its agent the default one; any other the cloud's.
    void selectRunTarget(const QString &id);
    // "Connect Codex or Claude Code to run tasks here." shows, with its
    // "Connect…" button, under the picker.
    bool showsLocalAgentsNote() const;
    // Reads which agents are signed in here again (after a connection);
    // a chosen agent no longer signed in falls back to the cloud.
    QCoro::Task<void> loadLocalAgents();

    // ---- the assignee
    // The members as listed: deduplicated, blank ids dropped.
    QList<WorkspaceMemberDTO> listedMembers() const;
    struct AssigneeRow {
        QString key; // "unassigned", "corvane" or "human:" + user id
        QString label;
        std::optional<QString> avatarUrl;
        bool isAgent = false;
        bool isPlainText = false; // "Unassigned"
        std::optional<QString> disambiguatingEmail;
        bool isSelected = false;
        friend bool operator==(const AssigneeRow &, const AssigneeRow &) = default;
    };
    // What the "Assigned to" button shows.
    AssigneeRow currentAssignee() const;
    // The popover's rows, top to bottom.
    QList<AssigneeRow> assigneeRows() const;
    bool showsMembersLoadingRow() const;
    void toggleAssigneePicker();
    QCoro::Task<void> loadWorkspaceMembers();
    void selectAssignee(const QString &key);
    bool showsGitHubPrompt() const;
    void connectGitHub();

    // ---- images
    // The MIME type the file name's extension stands for, or none.
    static std::optional<QString> mimeTypeForFileName(const QString &fileName);
    static std::optional<QByteArray> pngData(const QImage &image);
    void addImage(QByteArray data, QString filename, QString mimeType, QImage image);
    // The file dialog's choice, in its order.
    void importImageFiles(const QList<QUrl> &urls);
    // The file dialog failed.
    void importImageFilesFailed(const std::exception_ptr &error);
    void addImageFromFile(const QUrl &url);
    // File URLs first, else the image data as "dropped-image.png". Always
    // accepted.
    bool handleImageDrop(const QMimeData &data);
    // File URLs first, else the image data as "pasted-image.png".
    void pasteImages(const QMimeData &data);
    void removeAttachment(const QUuid &id);

    // ---- checks and creation
    const std::optional<NativeOpenAIConnection> &selectedProviderConnection() const;
    bool canSubmit() const;
    // The sentence of the first rule the form breaks, or none.
    std::optional<QString> firstValidationFailure() const;
    TaskCreateRequest createRequest() const;
    QList<TaskAttachmentUpload> uploads() const;
    void submit();
    // The create task; submit() starts it without waiting.
    QCoro::Task<void> startCreate(TaskCreateRequest request, QList<TaskAttachmentUpload> uploads);

Q_SIGNALS:
    void changed();
    // A provider switch's loads have ended (for waiting in tests).
    void providerLoadsFinished(corvane::TaskAIProvider provider);

private:
    // The task is to run on this machine with the chosen agent.
    bool runsHere() const
    {
        return m_executorType == ExecutorType::corvane && m_environment.localAgents
            && m_executionOwner == TaskExecutionOwner::local && m_localProvider && showsRunWith();
    }
    std::optional<NativeOpenAIConnection> &connectionField(TaskAIProvider provider);
    void setConnection(TaskAIProvider provider, std::optional<NativeOpenAIConnection> connection);
    void applySelectedModel(TaskAIProvider provider, const QString &id, bool remember);
    void setErrorMessage(std::optional<QString> message);
    void setIsSubmitting(bool submitting);
    QCoro::Task<void> providerDidChange(TaskAIProvider provider);
    QCoro::Task<void> loadModelsIfConnected(TaskAIProvider provider);
    void intakeFile(const QString &path, const QString &filename);
    void addConvertedImage(const QImage &image, const QString &filename);
    QStringList localFilePaths(const QMimeData &data) const;
    std::optional<QString> limitFailure(qint64 byteCount) const;

    TaskComposerEnvironment m_environment;
    TaskComposerInputs m_inputs;

    QString m_title;
    QString m_description;
    QString m_selectedRepositoryID;
    QSet<QString> m_additionalRepositoryIDs;
    QString m_selectedGoalID;
    ExecutorType m_executorType;
    QString m_selectedExecutorUserID;
    std::optional<QString> m_currentUserID;
    QList<WorkspaceMemberDTO> m_workspaceMembers;
    bool m_isLoadingWorkspaceMembers = false;
    std::optional<QString> m_workspaceMembersError;
    TaskExecutionMode m_workMode = TaskExecutionMode::standard;
    TaskAIProvider m_modelProvider = TaskAIProvider::openai;
    std::optional<NativeOpenAIConnection> m_openAIConnection;
    std::optional<NativeOpenAIConnection> m_openRouterConnection;
    QList<NativeOpenRouterModel> m_openRouterModels;
    QString m_selectedOpenRouterModel;
    QString m_openRouterModelSearch;
    std::optional<NativeOpenAIConnection> m_geminiConnection;
    std::optional<NativeOpenAIConnection> m_ollamaConnection;
    QList<NativeTaskModel> m_ollamaModels;
    QString m_selectedOllamaModel;
    QString m_ollamaModelSearch;
    std::optional<NativeOpenAIConnection> m_openCodeConnection;
    QList<NativeTaskModel> m_openCodeModels;
    QString m_selectedOpenCodeModel;
    QString m_openCodeModelSearch;
    std::optional<NativeOpenAIConnection> m_anthropicConnection;
    TaskExecutionOwner m_executionOwner = TaskExecutionOwner::cloud;
    std::optional<PersonalRunnerDTO> m_personalRunner;
    QString m_executionTargetID = cloudTargetID;
    std::optional<LocalAgentConnections> m_localAgents;
    std::optional<LocalExecutionProviderKind> m_localProvider;
    bool m_isAdvancedExpanded = false;
    bool m_isImagesExpanded = false;
    bool m_isAssigneePickerPresented = false;
    QList<TaskAttachment> m_attachments;
    bool m_isFileImporterPresented = false;
    bool m_isDropTargeted = false;
    bool m_isSubmitting = false;
    std::optional<QString> m_errorMessage;
    bool m_showingUpgrade = false;
    bool m_isConnectingGitHub = false;
};

} // namespace corvane
