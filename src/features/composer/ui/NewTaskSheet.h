#pragma once

#include "features/composer/TaskComposerModel.h"
#include "platform/Cancellation.h"
#include "records/IntegrationKind.h"

#include <QFileDialog>
#include <QFrame>
#include <QPointer>
#include <QStringView>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <memory>

class QComboBox;
class QGridLayout;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace corvane {

class APIClient;
class CodingAgentConnectionSheet;
class ComposerDescriptionBox;
class InWindowCreationModal;
class CorvaneTaskCreationField;
class CorvaneTaskCreationPickerField;
class IntegrationService;
class PersonalRunnerLookup;
class ScreenContext;
class Spinner;
class TextLabel;

// What the composer sheet takes of the application besides its context: the
// composer model's environment, and the state and operations the sheet
// itself shows and calls (the GitHub prompt's error, the service's pages,
// the coding agent connections). The shell fills it in; whoever holds the
// state calls the sheet's refresh and refreshAgentConnection on its changes.
struct NewTaskSheetEnvironment {
    // The client of the sheet's own integration and runner reads; null:
    // neither is made.
    APIClient *apiClient = nullptr;
    // The composer model's environment over those reads (each may be null).
    std::function<TaskComposerEnvironment(IntegrationService *integrations, PersonalRunnerLookup *runner)> composer;
    // Where the security and GitHub access pages live.
    QUrl webHost;
    std::function<std::optional<QString>()> gitHubConnectionError;
    std::function<IntegrationConnectionState()> codexConnectionState;
    std::function<std::optional<QString>()> codexConnectionError;
    std::function<QCoro::Task<void>()> connectCodex;
    std::function<void()> cancelCodexConnection;
    // True once Claude Code is signed in; the token ends the wait.
    std::function<QCoro::Task<bool>(CancellationToken cancellation)> connectClaudeCode;
};

// The "New task" form over a TaskComposerModel: header, the form's sections
// in a scroll area (title, description, repository and assignee, where it
// runs, provider and model, the GitHub prompt, images, advanced, the error
// line) and the footer with "Cancel" and "Create task". Everything it shows
// is read from the model on each of the model's changes; every control
// writes back through the model's setters and handlers. Text from the
// service or the user is shown as plain text.
//
// Sizes are points times the interface scale it is built with. The sheet
// owns its model and its integration and runner reads; the context and
// whatever the environment refers to (the task view model among them) must
// outlive it. Main thread only.
class NewTaskSheet final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(NewTaskSheet)

public:
    // The composer is laid out in fixed points: it keeps its size and type
    // whatever the window's zoom.
    static constexpr double fixedScale = 1.0;

    static constexpr QStringView sheetTitle = u"New task";
    static constexpr QStringView closeToolTip = u"Close New task";
    static constexpr QStringView createTitle = u"Create task";
    static constexpr QStringView creatingTitle = u"Creating…";
    static constexpr QStringView securityPath = u"/security";
    static constexpr QStringView gitHubAccessPath = u"/integrations/github";

    NewTaskSheet(ScreenContext &context, NewTaskSheetEnvironment environment, TaskComposerInputs inputs,
                 QWidget *parent = nullptr);
    ~NewTaskSheet() override;

    TaskComposerModel &model() const { return *m_model; }

    // ---- the controls, for tests and the presenter
    QToolButton *closeButton() const { return m_closeButton; }
    QPushButton *cancelButton() const { return m_cancelButton; }
    QPushButton *createButton() const { return m_createButton; }
    Spinner *submitSpinner() const { return m_submitSpinner; }
    QLineEdit *titleEdit() const { return m_titleEdit; }
    ComposerDescriptionBox *descriptionBox() const { return m_descriptionBox; }
    QComboBox *repositoryPicker() const { return m_repositoryPicker; }
    QPushButton *assigneeButton() const { return m_assigneeButton; }
    QComboBox *runWithPicker() const { return m_runWithPicker; }
    // "Connect…" beside the note that no coding agent is signed in here.
    QPushButton *connectAgentButton() const { return m_connectAgentButton; }
    // The coding agent connection sheet while it shows over the composer.
    CodingAgentConnectionSheet *agentConnectionSheet() const;
    QComboBox *providerPicker() const { return m_providerPicker; }
    QComboBox *modePicker() const { return m_modePicker; }
    QComboBox *modelPicker() const { return m_modelPicker; }
    QLineEdit *modelSearch() const { return m_modelSearch; }
    QWidget *imagesStrip() const { return m_thumbnails; }
    QPushButton *addImagesButton() const { return m_addImagesButton; }
    QLabel *errorLabel() const { return m_errorLabel; }
    QWidget *errorLine() const { return m_errorLine; }
    // The sections by name: "title", "runWith", "agent", "gitHubPrompt",
    // "membersError", "imagesContent", "advancedContent", "error".
    QWidget *section(QStringView name) const;
    // The assignee popover while it shows.
    QWidget *assigneePopover() const { return m_popover; }
    // The file chooser while it shows.
    QFileDialog *fileDialog() const { return m_fileDialog; }

    // Shows the composer's state, and the GitHub prompt's error.
    void refresh();
    // Shows the coding agent connection's state while its sheet is up.
    void refreshAgentConnection();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void build();
    QWidget *makeHeader();
    QWidget *makeFooter();
    QWidget *makeForm();
    QWidget *makeTitleSection();
    QWidget *makeDescriptionSection();
    QWidget *makeRepositoryRow();
    QWidget *makeAssigneeCell();
    QWidget *makeAgentSection();
    QWidget *makeGitHubPrompt();
    QWidget *makeImagesSection();
    QWidget *makeAdvancedSection();
    QWidget *makeErrorLine();

    void refreshRepositories();
    void refreshAssignee();
    void refreshRunWith();
    void refreshAgent();
    void refreshImages();
    void refreshAdvanced();
    void refreshPopover();
    void showPopover();
    void presentFileDialog();
    // "Connect a coding agent" over the composer; a connection that
    // succeeds reads the agents again, which enables their options in place.
    void presentAgentConnection();
    void dismissAgentConnection();
    QCoro::Task<void> connectCodexAgent();
    QCoro::Task<void> connectClaudeAgent();
    TaskAIProvider shownModelProvider() const;
    // Scrolls the form to the widget once it is laid out.
    void scrollIntoView(QWidget *widget);

    ScreenContext &m_context;
    const NewTaskSheetEnvironment m_environment;
    std::unique_ptr<IntegrationService> m_integrations;
    std::unique_ptr<PersonalRunnerLookup> m_runner;
    std::unique_ptr<TaskComposerModel> m_model;
    double m_scale;
    bool m_appeared = false;
    bool m_refreshing = false;

    QToolButton *m_closeButton = nullptr;
    QPushButton *m_cancelButton = nullptr;
    QPushButton *m_createButton = nullptr;
    Spinner *m_submitSpinner = nullptr;
    QScrollArea *m_scroll = nullptr;

    QWidget *m_titleSection = nullptr;
    QLineEdit *m_titleEdit = nullptr;
    ComposerDescriptionBox *m_descriptionBox = nullptr;
    QComboBox *m_repositoryPicker = nullptr;
    QPushButton *m_assigneeButton = nullptr;
    QHBoxLayout *m_assigneeFace = nullptr;
    QWidget *m_assigneeFaceContent = nullptr;
    TaskComposerModel::AssigneeRow m_shownAssignee;
    QWidget *m_runWithSection = nullptr;
    QComboBox *m_runWithPicker = nullptr;
    TextLabel *m_runnerNote = nullptr;
    QWidget *m_localAgentsNote = nullptr;
    QPushButton *m_connectAgentButton = nullptr;
    QPointer<InWindowCreationModal> m_agentModal;
    bool m_isConnectingClaude = false;
    std::optional<QString> m_claudeError;
    CancellationToken m_claudeWait;

    QWidget *m_agentSection = nullptr;
    QGridLayout *m_agentPickers = nullptr;
    QWidget *m_providerField = nullptr;
    QWidget *m_modeField = nullptr;
    QWidget *m_agentPickersFiller = nullptr;
    QComboBox *m_providerPicker = nullptr;
    QComboBox *m_modePicker = nullptr;
    TextLabel *m_modelSummary = nullptr;
    QWidget *m_modelListArea = nullptr;
    QLineEdit *m_modelSearch = nullptr;
    TextLabel *m_modelPickerLabel = nullptr;
    QComboBox *m_modelPicker = nullptr;
    TextLabel *m_experimentalNote = nullptr;
    TextLabel *m_connectionText = nullptr;
    QPushButton *m_connectButton = nullptr;

    QWidget *m_gitHubPrompt = nullptr;
    TextLabel *m_gitHubError = nullptr;
    QPushButton *m_gitHubButton = nullptr;
    TextLabel *m_membersError = nullptr;

    QToolButton *m_imagesToggle = nullptr;
    QWidget *m_imagesContent = nullptr;
    QPushButton *m_addImagesButton = nullptr;
    QScrollArea *m_thumbnailScroll = nullptr;
    QWidget *m_thumbnails = nullptr;
    QList<QUuid> m_shownAttachments;

    QToolButton *m_advancedToggle = nullptr;
    QWidget *m_advancedContent = nullptr;
    QVBoxLayout *m_additionalRows = nullptr;
    QPushButton *m_addRepositoryButton = nullptr;
    QStringList m_shownAdditional;

    QWidget *m_errorLine = nullptr;
    QLabel *m_errorLabel = nullptr;
    std::optional<QString> m_shownError;

    QPointer<QFrame> m_popover;
    QPointer<QFileDialog> m_fileDialog;
};

} // namespace corvane
