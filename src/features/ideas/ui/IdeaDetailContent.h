#pragma once

#include "ui/kit/CorvaneLayoutMetrics.h"
#include "records/CorvaneDateFormatting.h"
#include "records/GoalDTO.h"
#include "records/IdeaDTO.h"
#include "records/IdeaInlineEditField.h"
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

namespace ideaView {
class MenuLabelButton;
}

// What the detail of an idea is drawn from; the screen passes a new value on
// every change of the idea or its model.
struct IdeaDetailInputs {
    IdeaDTO idea;
    // The project choices, in the screen's order.
    QList<GoalDTO> goals;
    // The repository choices.
    QList<RepositoryDTO> repositories;
    bool isMutating = false;
    // The repository menu is shown when the idea's repository is not the
    // sidebar's filter.
    bool showRepositoryMetadata = true;
    // One edit of the shown idea; awaited, a failure is thrown back here.
    std::function<QCoro::Task<void>(IdeaInlineEditField, std::optional<QString>,
                                    std::optional<IdeaRelationshipSummaryDTO>, std::optional<RepositorySummaryDTO>)>
        onInlineUpdate;
    std::function<void(QString taskID)> onOpenTask;
    std::function<void()> onCreateTask;
    std::function<void()> onLinkCompletedWork;
    std::function<void()> onAskCodebase;
    std::function<void()> onDelete;
    // The time the dates are written against; now when unset.
    std::function<CorvaneDateFormatting::Instant()> now;
};

// The detail of one idea: its badges and actions menu, the title and notes
// edited in place, when it was saved, the project and repository menus, the
// tasks made from it, and "Ask Corvane" and "Create task" until its first
// task is done. Project and repository changes run one of each kind at a
// time, with a spinner in the menu's label; a failure is one red sentence
// below the project until the next choice. While the model runs an action
// the editors and menus rest. Everything else goes back to the screen
// through the inputs' callbacks; the idea record is the screen's, this
// keeps only the two saving flags and the error line. Main thread only.
class IdeaDetailContent final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(IdeaDetailContent)

public:
    static constexpr QStringView ideaBadge = u"Idea";
    static constexpr QStringView completedBadge = u"Completed";
    static constexpr QStringView moreActionsTitle = u"More Idea actions";
    static constexpr QStringView linkCompletedWorkTitle = u"Link completed work";
    static constexpr QStringView deleteTitle = u"Delete idea";
    static constexpr QStringView titlePlaceholder = u"Idea title";
    static constexpr QStringView notesPlaceholder = u"Add Idea notes…";
    static constexpr QStringView savedPrefix = u"Saved ";
    static constexpr QStringView noRepositoryText = u"No repository";
    static constexpr QStringView savingRepositoryName = u"Saving repository";
    static constexpr QStringView projectCaption = u"Project";
    static constexpr QStringView noProjectText = u"No project";
    static constexpr QStringView savingProjectName = u"Saving project";
    static constexpr QStringView linkedTasksCaption = u"Linked Tasks";
    static constexpr QStringView askTitle = u"Ask Corvane";
    static constexpr QStringView createTaskTitle = u"Create task";
    static constexpr QStringView projectFallback = u"The Idea project could not be updated.";
    static constexpr QStringView repositoryFallback = u"The Idea repository could not be updated.";
    static constexpr double maximumWidth = 980;

    // "To do", "In progress", "Needs input", ... for a linked task.
    static QString statusLabel(TaskStatus status);

    IdeaDetailContent(CorvaneLayoutMetrics layout, IdeaDetailInputs inputs, QWidget *parent = nullptr);
    ~IdeaDetailContent() override;

    const IdeaDetailInputs &inputs() const { return m_inputs; }
    // A new record or model state of the same idea; an edit in progress
    // stays open.
    void setInputs(IdeaDetailInputs inputs);

    // What the menus' items do. None: "No project", "No repository".
    void updateProject(const std::optional<GoalDTO> &goal);
    void updateRepository(const std::optional<RepositoryDTO> &repository);

    bool isProjectSaving() const;
    bool isRepositorySaving() const;
    const std::optional<QString> &associationError() const;

    // ---- parts, for tests
    MacInlineEditableText *titleEditor() const { return m_titleEditor; }
    MacInlineEditableText *notesEditor() const { return m_notesEditor; }
    QToolButton *actionsButton() const;
    QMenu *actionsMenu() const { return m_actionsMenu; }
    QToolButton *projectButton() const;
    QMenu *projectMenu() const { return m_projectMenu; }
    QToolButton *repositoryButton() const;
    QMenu *repositoryMenu() const { return m_repositoryMenu; }
    Spinner *projectSpinner() const { return m_projectSpinner; }
    Spinner *repositorySpinner() const { return m_repositorySpinner; }
    bool showsRepositoryMenu() const;
    bool showsCompletedBadge() const;
    QString savedText() const;
    QString errorText() const;
    // "LINKED TASKS" and the count; empty when the section is hidden.
    QString linkedTasksTitle() const;
    QString linkedTasksCount() const;
    // Each linked task row's texts (identifier when shown, title, status).
    QList<QStringList> linkedTaskRows() const { return m_taskRows; }
    QWidget *taskRow(const QString &taskID) const;
    QPushButton *askButton() const { return m_askButton; }
    QPushButton *createTaskButton() const;
    // Whether the row of "Ask Corvane" and "Create task" is shown.
    bool showsActionButtons() const;

private:
    void build();
    void refresh();
    void refreshMenus();
    void rebuildTasks();
    CorvaneDateFormatting::Instant now() const;

    void startChange(IdeaInlineEditField field, std::optional<QString> value,
                     std::optional<IdeaRelationshipSummaryDTO> goal, std::optional<RepositorySummaryDTO> repository,
                     QString operation);

    CorvaneLayoutMetrics m_layout;
    IdeaDetailInputs m_inputs;
    // The project and repository menus' changes, by their field.
    MenuChanges *m_changes = nullptr;

    QWidget *m_completedBadge = nullptr;
    ideaView::MenuLabelButton *m_actionsButton = nullptr;
    QMenu *m_actionsMenu = nullptr;
    MacInlineEditableText *m_titleEditor = nullptr;
    MacInlineEditableText *m_notesEditor = nullptr;
    QWidget *m_repositoryHolder = nullptr;
    ideaView::MenuLabelButton *m_repositoryButton = nullptr;
    QMenu *m_repositoryMenu = nullptr;
    Spinner *m_repositorySpinner = nullptr;
    TextLabel *m_savedLabel = nullptr;
    ideaView::MenuLabelButton *m_projectButton = nullptr;
    QMenu *m_projectMenu = nullptr;
    Spinner *m_projectSpinner = nullptr;
    TextLabel *m_errorLabel = nullptr;
    QVBoxLayout *m_tasksHolder = nullptr;
    QPointer<QWidget> m_tasksSection;
    TextLabel *m_tasksTitle = nullptr;
    TextLabel *m_tasksCount = nullptr;
    QList<QStringList> m_taskRows;
    QWidget *m_actionRow = nullptr;
    QPushButton *m_askButton = nullptr;
    ProminentButton *m_createTaskButton = nullptr;
};

} // namespace corvane
