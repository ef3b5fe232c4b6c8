#pragma once

#include "ui/kit/CorvaneLayoutMetrics.h"
#include "records/CorvaneDateFormatting.h"
#include "records/GoalDetailDTO.h"
#include "records/GoalInlineEditField.h"
#include "records/RepositoryDTO.h"
#include "records/RepositorySummaryDTO.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringView>
#include <QWidget>

#include <functional>
#include <optional>

class QAction;
class QMenu;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace corvane {

class MenuChanges;
class MacInlineEditableText;
class ProminentButton;
class Spinner;
class TextLabel;

// What the overview of a project is drawn from; the screen passes a new
// value on every change of the project or its model.
struct GoalOverviewInputs {
    GoalDetailDTO goal;
    bool isMutating = false;
    // The repositories the repository menu offers.
    QList<RepositoryDTO> repositoryOptions;
    // The signed-in user, for "You" in the activity feed.
    std::optional<QString> currentUserID;
    // "Owner: You" belongs to the personal workspace only.
    bool showsOwner = false;
    // Awaited; the screen reports its failure itself.
    std::function<QCoro::Task<void>(GoalStatus)> onStatusChange;
    // Awaited; a failure is thrown back to the overview.
    std::function<QCoro::Task<void>(GoalInlineEditField, std::optional<QString>, std::optional<RepositorySummaryDTO>)>
        onInlineUpdate;
    std::function<void()> onAddIdea;
    std::function<void()> onAddTask;
    std::function<void(QString taskID)> onOpenTask;
    std::function<void()> onOpenIdeas;
    std::function<void()> onOpenTasks;
    std::function<void()> onDelete;
    // The time the activity dates are written against.
    std::function<CorvaneDateFormatting::Instant()> now;
};

// The first section of a selected project: its status, name, context,
// repository, owner and target date with the project's actions, then
// cards of progress and current work, its ideas and its recent activity.
// Name and context are edited in place; status and repository through
// their menus, one change of each at a time, a failure shown in red in the
// header row until the next status or repository choice. Everything else
// goes back to the screen through the inputs' callbacks. The project
// record is the screen's; this keeps only the two saving flags and the
// error line. Main thread only.
class GoalOverviewContent final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(GoalOverviewContent)

public:
    static constexpr QStringView namePlaceholder = u"Project title";
    static constexpr QStringView contextPlaceholder = u"Add Project context…";
    static constexpr QStringView savingStatusName = u"Saving project status";
    static constexpr QStringView savingRepositoryName = u"Saving repository";
    static constexpr QStringView noRepositoryText = u"No repository";
    static constexpr QStringView ownerText = u"Owner: You";
    static constexpr QStringView targetPrefix = u"Target: ";
    static constexpr QStringView completeTitle = u"Complete project";
    static constexpr QStringView completingTitle = u"Completing…";
    static constexpr QStringView moreTitle = u"More";
    static constexpr QStringView pauseTitle = u"Pause project";
    static constexpr QStringView pausingTitle = u"Pausing…";
    static constexpr QStringView resumeTitle = u"Resume project";
    static constexpr QStringView resumingTitle = u"Resuming…";
    static constexpr QStringView deleteTitle = u"Delete project";
    static constexpr QStringView statusFallback = u"The Project status could not be updated.";
    static constexpr QStringView repositoryFallback = u"The Project repository could not be updated.";
    static constexpr QStringView progressTitle = u"Progress";
    static constexpr QStringView noWorkText = u"No work yet";
    static constexpr QStringView currentWorkTitle = u"Current work";
    static constexpr QStringView viewAllTasksTitle = u"View all tasks";
    static constexpr QStringView noTasksText = u"No tasks are connected to this Project yet.";
    static constexpr QStringView firstTaskTitle = u"Create the first task";
    static constexpr QStringView ideasTitle = u"Ideas";
    static constexpr QStringView addIdeaTitle = u"+ Add idea";
    static constexpr QStringView viewAllIdeasTitle = u"View all ideas";
    static constexpr QStringView noIdeasText = u"No ideas linked to this Project yet.";
    static constexpr QStringView recentActivityTitle = u"Recent activity";
    static constexpr int shownTasks = 5;
    static constexpr int shownIdeas = 3;
    static constexpr double maximumWidth = 960;

    // "Active", "Paused", "Completed" with their symbols.
    static QString statusText(GoalStatus status);
    static QString statusSymbol(GoalStatus status);

    GoalOverviewContent(CorvaneLayoutMetrics layout, GoalOverviewInputs inputs, QWidget *parent = nullptr);
    ~GoalOverviewContent() override;

    const GoalOverviewInputs &inputs() const { return m_inputs; }
    // A new record or model state; the editors keep an edit in progress.
    void setInputs(GoalOverviewInputs inputs);

    // The menus' actions; also what their items do.
    void selectStatus(GoalStatus status);
    void selectRepository(const std::optional<RepositoryDTO> &repository);

    bool isStatusSaving() const;
    bool isRepositorySaving() const;
    const std::optional<QString> &associationError() const;

    // ---- parts, for tests
    QToolButton *statusButton() const { return m_statusButton; }
    QMenu *statusMenu() const { return m_statusMenu; }
    QToolButton *repositoryButton() const { return m_repositoryButton; }
    QMenu *repositoryMenu() const { return m_repositoryMenu; }
    QPushButton *completeButton() const;
    QToolButton *moreButton() const { return m_moreButton; }
    QMenu *moreMenu() const { return m_moreMenu; }
    MacInlineEditableText *nameEditor() const { return m_nameEditor; }
    MacInlineEditableText *contextEditor() const { return m_contextEditor; }
    QWidget *statusSpinner() const;
    QWidget *repositorySpinner() const;
    // The texts of the metadata chips shown, in order.
    QStringList chipTexts() const;
    QString errorText() const;
    QString percentText() const;
    QString progressCountText() const;
    // "3 Needs input", ... as the status-count row reads.
    QStringList statusCountTexts() const;
    // Each current-work row's lines (identifier when shown, title, status).
    QList<QStringList> currentWorkRows() const;
    int currentWorkDividers() const { return m_workDividers; }
    QString ideaCountText() const;
    QStringList ideaTitles() const;
    QList<QStringList> activityRows() const;
    // Finds a shown button or link by its text; null when none is shown.
    QPushButton *button(QStringView text) const;
    // The clickable row of a current-work task; null when it is not shown.
    QWidget *taskRow(const QString &taskID) const;

private:

    void buildHeader(QVBoxLayout *page);
    void refreshHeader();
    void refreshMenus();
    void rebuildCards();
    QWidget *makeProgressCard(QWidget *parent);
    QWidget *makeCurrentWorkCard(QWidget *parent);
    QWidget *makeIdeasSection(QWidget *parent);
    QWidget *makeActivitySection(QWidget *parent);

    void startChange(GoalInlineEditField field, std::optional<QString> value,
                     std::optional<RepositorySummaryDTO> repository, QString fallback, QString operation);
    static QCoro::Task<void> runStatusAction(GoalOverviewInputs inputs, GoalStatus status);

    CorvaneLayoutMetrics m_layout;
    GoalOverviewInputs m_inputs;
    // The status and repository menus' changes, by their field.
    MenuChanges *m_changes = nullptr;

    QToolButton *m_statusButton = nullptr;
    QMenu *m_statusMenu = nullptr;
    Spinner *m_statusSpinner = nullptr;
    MacInlineEditableText *m_nameEditor = nullptr;
    // The height of the name's field, which its display keeps at rest.
    int m_nameFieldHeight = 0;
    MacInlineEditableText *m_contextEditor = nullptr;
    QWidget *m_repositoryHolder = nullptr;
    QToolButton *m_repositoryButton = nullptr;
    QMenu *m_repositoryMenu = nullptr;
    Spinner *m_repositorySpinner = nullptr;
    TextLabel *m_ownerChip = nullptr;
    TextLabel *m_targetChip = nullptr;
    QWidget *m_ownerHolder = nullptr;
    QWidget *m_targetHolder = nullptr;
    TextLabel *m_errorLabel = nullptr;
    ProminentButton *m_completeButton = nullptr;
    QToolButton *m_moreButton = nullptr;
    QMenu *m_moreMenu = nullptr;
    QVBoxLayout *m_cardsLayout = nullptr;
    QPointer<QWidget> m_cards;
    TextLabel *m_percent = nullptr;
    TextLabel *m_progressCount = nullptr;
    QStringList m_statusCountTexts;
    QList<QStringList> m_workRows;
    int m_workDividers = 0;
    TextLabel *m_ideaCount = nullptr;
    QStringList m_ideaTitles;
    QList<QStringList> m_activityRows;
};

} // namespace corvane
