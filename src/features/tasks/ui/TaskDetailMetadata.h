#pragma once

#include "ui/kit/CorvaneLayoutMetrics.h"
#include "platform/Generation.h"
#include "records/GoalDTO.h"
#include "records/TaskDetailDTO.h"
#include "records/TaskEnumerations.h"
#include "records/WorkspaceMemberDTO.h"
#include "features/tasks/ui/TaskDetailServices.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringView>
#include <QWidget>

#include <exception>
#include <functional>
#include <optional>

class QAbstractButton;
class QFrame;
class QHBoxLayout;
class QMenu;
class QToolButton;

namespace corvane {

class GoalsViewModel;
class ScreenContext;
class Spinner;
class TextLabel;

// The row of facts under a task's title: its repository or repositories,
// who it is assigned to, its project and the idea it came from. The
// assignee (a popover of "Unassigned", the agent and the workspace's
// members) and the project (a menu) can be changed here; each change goes
// through the operation handed in, one of each kind at a time, with a
// spinner while it is saved and its failure sentence under the row.
//
// The pickers' lists are loaded when the row is shown and again whenever
// the selected workspace changes; a load begun for another workspace writes
// nothing. The row owns no service and sends no request itself. Main
// thread only.
class TaskDetailMetadata final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TaskDetailMetadata)

public:
    using AssignAction = std::function<QCoro::Task<void>(ExecutorType, std::optional<QString> userID)>;
    using ProjectAction = std::function<QCoro::Task<void>(std::optional<QString> projectID)>;
    // The projects of a repository filter (none: all), in their order; the
    // projects screen's list once it exists. Never fails.
    using ProjectsSource = std::function<QCoro::Task<QList<GoalDTO>>(std::optional<QString> repositoryID)>;

    static constexpr QStringView repositoryCaption = u"Repository";
    static constexpr QStringView repositoriesCaption = u"Repositories";
    static constexpr QStringView noRepositoryText = u"No repository";
    static constexpr QStringView primaryBadgeText = u"Primary";
    static constexpr QStringView assigneeCaption = u"Assigned to";
    static constexpr QStringView projectCaption = u"Project";
    static constexpr QStringView noProjectText = u"No project";
    static constexpr QStringView ideaCaption = u"Idea";
    static constexpr QStringView savingAssigneeName = u"Saving assignee";
    static constexpr QStringView savingProjectName = u"Saving project";
    static constexpr QStringView membersLoadFallback = u"Workspace members could not be loaded.";
    static constexpr QStringView assignmentFallback = u"The Task assignment could not be updated.";
    static constexpr QStringView projectFallback = u"The Task project could not be updated.";

    // Points, times the scale.
    static constexpr double columnSpacing = 18;
    static constexpr double lineSpacing = 12; // between lines of columns, when they take two
    static constexpr double columnMaximumWidth = 220;
    static constexpr double listMaximumWidth = 280;
    static constexpr double captionSize = 12;
    static constexpr double faceSpacing = 6;
    static constexpr double listSpacing = 4;
    static constexpr double badgeSize = 10;
    static constexpr double pickerRowSpacing = 8;
    static constexpr double pickerRowHeight = 30;
    static constexpr double pickerRowPadding = 7;
    static constexpr double checkmarkSize = 11;
    // Points, not scaled.
    static constexpr double plainStackSpacing = 5;
    static constexpr int popoverWidth = 260;
    static constexpr int popoverPadding = 5;
    static constexpr int popoverSpacing = 2;

    // The context and the services' projects, members and user: none in a
    // test of the row alone.
    TaskDetailMetadata(const ScreenContext *context, TaskDetailServices services, CorvaneLayoutMetrics metrics,
                       AssignAction onAssign, ProjectAction onProjectChange, ProjectsSource projects = {},
                       QWidget *parent = nullptr);
    ~TaskDetailMetadata() override;

    // The shown task; the row is redrawn when what it shows changed.
    void setDetail(const TaskDetailDTO &detail);
    const std::optional<TaskDetailDTO> &detail() const { return m_detail; }
    // The projects view model's list; takes effect at the next load.
    void setProjectsSource(ProjectsSource projects);
    // The list of the projects view model once ensureLoaded has returned for
    // the filter: the source the row takes when none is handed in.
    static ProjectsSource goalsViewModelSource(GoalsViewModel &viewModel);

    // The primary entries first, each group in the service's order; else
    // the one summary repository as a primary entry; else none.
    static QList<TaskDetailRepositoryDTO> displayRepositories(const TaskDetailDTO &detail);
    // The agent's tasks keep their project; people's tasks may change it.
    static bool canEditProject(const TaskDetailDTO &detail);

    // Loads the projects, then the selected workspace's members; a run
    // begun earlier writes nothing any more.
    void loadPickerData();
    // Nothing while an assignment is saved; the current assignee is sent
    // again when chosen again.
    void assign(ExecutorType type, std::optional<QString> userID);
    // Nothing while a project change is saved, nor for the current project.
    void changeProject(std::optional<QString> projectID);

    // ---- state
    const QList<WorkspaceMemberDTO> &members() const { return m_members; }
    const QList<GoalDTO> &projects() const { return m_projects; }
    const std::optional<QString> &assignmentError() const { return m_assignmentError; }
    const std::optional<QString> &projectError() const { return m_projectError; }
    bool assignmentInProgress() const { return m_assignmentInProgress; }
    bool projectInProgress() const { return m_projectInProgress; }
    bool isAssigneePickerPresented() const { return m_isAssigneePickerPresented; }
    void setAssigneePickerPresented(bool presented);
    // The members the picker lists: deduplicated, in the service's order.
    QList<WorkspaceMemberDTO> pickerMembers() const;

    // ---- parts, for tests; rebuilt when the task changes
    QWidget *repositoryColumn() const { return m_repositoryColumn; }
    // Null for the agent's tasks.
    QAbstractButton *assigneeButton() const { return m_assigneeButton; }
    QWidget *assigneeBlock() const { return m_assigneeBlock; }
    // Null when the row has no project column, or shows it without a menu.
    QToolButton *projectButton() const { return m_projectButton; }
    QMenu *projectMenu() const { return m_projectMenu; }
    QWidget *projectColumn() const { return m_projectColumn; }
    QWidget *ideaColumn() const { return m_ideaColumn; }
    QFrame *assigneePopover() const { return m_popover; }
    TextLabel *errorLabel() const { return m_errorLabel; }

Q_SIGNALS:
    // Any state above changed.
    void changed();

protected:
    void showEvent(QShowEvent *event) override;

private:
    std::optional<QString> currentUserID() const;
    std::optional<QString> selectedWorkspaceID() const;
    void rebuild();
    QWidget *buildRepositoryColumn(QWidget *parent) const;
    QWidget *buildAssigneeColumn(QWidget *parent);
    QWidget *buildProjectColumn(QWidget *parent);
    QWidget *buildIdeaColumn(QWidget *parent) const;
    QWidget *buildAssigneeBlock(QWidget *parent) const;
    void rebuildPopover();
    void rebuildProjectMenu();
    void refreshError();
    void workspaceChanged();

    QCoro::Task<void> runLoad();
    static QCoro::Task<void> runAssignment(QPointer<TaskDetailMetadata> self, AssignAction action, QString taskID,
                                           ExecutorType type,
                                           std::optional<QString> userID);
    static QCoro::Task<void> runProjectChange(QPointer<TaskDetailMetadata> self, ProjectAction action, QString taskID,
                                              std::optional<QString> projectID);
    // A failure is shown only while the task it was made for is shown.
    void finishAssignment(const std::exception_ptr &failure, const QString &taskID);
    void finishProjectChange(const std::exception_ptr &failure, const QString &taskID);

    const ScreenContext *m_context;
    TaskDetailServices m_services;
    CorvaneLayoutMetrics m_metrics;
    AssignAction m_onAssign;
    ProjectAction m_onProjectChange;
    ProjectsSource m_projectsSource;

    std::optional<TaskDetailDTO> m_detail;
    QList<WorkspaceMemberDTO> m_members;
    QList<GoalDTO> m_projects;
    std::optional<QString> m_assignmentError;
    bool m_assignmentInProgress = false;
    bool m_isAssigneePickerPresented = false;
    bool m_projectInProgress = false;
    std::optional<QString> m_projectError;

    Generation m_loadGeneration;
    // The workspace the last load was begun for; absent before the first.
    std::optional<std::optional<QString>> m_loadedWorkspace;

    QHBoxLayout *m_rowLayout = nullptr;
    QWidget *m_row = nullptr;
    QWidget *m_repositoryColumn = nullptr;
    QAbstractButton *m_assigneeButton = nullptr;
    QWidget *m_assigneeBlock = nullptr;
    QToolButton *m_projectButton = nullptr;
    QMenu *m_projectMenu = nullptr;
    QWidget *m_projectColumn = nullptr;
    QWidget *m_ideaColumn = nullptr;
    QFrame *m_popover = nullptr;
    TextLabel *m_errorLabel = nullptr;
};

} // namespace corvane
