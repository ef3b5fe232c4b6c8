#pragma once

#include "ui/kit/CorvaneLayoutMetrics.h"
#include "features/projects/ui/GoalDetailTabPicker.h"
#include "ui/widgets/ListDetailScreen.h"
#include "ui/widgets/RecordListModel.h"
#include "platform/Cancellation.h"
#include "records/GoalDTO.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringView>
#include <QWidget>

#include <array>
#include <functional>
#include <optional>

class QListView;
class QMessageBox;
class QPushButton;

namespace corvane {

class ActionAlert;
class ConfirmationDialog;
class DeleteConfirmation;
class GoalAddIdeaSheet;
class GoalCreateSheet;
class GoalDetailHost;
class GoalsViewModel;
class InWindowCreationModal;
class ModalSheetPresenter;
class ScreenContext;
class SegmentedPicker;
class Spinner;

// The status filter of the project list, in the order of its segments.
enum class GoalFilter { all, active, completed };

inline constexpr std::array<GoalFilter, 3> allGoalFilters = {GoalFilter::all, GoalFilter::active,
                                                             GoalFilter::completed};

namespace goalFilter {

// "All", "Active", "Completed".
QString title(GoalFilter filter);
// Active passes active and paused projects; completed the completed ones.
bool passes(GoalFilter filter, const GoalDTO &goal);
// "All 5": the count over every project, whatever filter is chosen.
QString segmentTitle(GoalFilter filter, const QList<GoalDTO> &goals);
// "No projects yet", "No active projects", "No completed projects".
QString emptyTitle(GoalFilter filter);
// The projects that pass, active first, then paused, then completed, each
// group in the service's order.
QList<GoalDTO> shown(GoalFilter filter, const QList<GoalDTO> &goals);

} // namespace goalFilter

// What the Projects screen hands on to the rest of the app, and the one
// state of the application it reads: who is signed in (the overview's
// activity names that user's own work).
struct GoalsViewCallbacks {
    std::function<void(QString taskID)> onOpenTask;
    std::function<void(QString ideaID)> onOpenIdea;
    std::function<void(QString goalID)> onAddTask;
    // The signed-in user's id; none while unknown.
    std::function<std::optional<QString>()> currentUserID;
};

// The Projects destination: the list and detail frame (header with "New
// project", the status filter, the notice and the list with its loading,
// error and empty states) with the detail host of the selected project. Keeps no project
// data: it renders GoalsViewModel and sends every action to it.
//
// Showing the screen, and a change of workspace or repository while it is
// shown, runs the refresh (keyed "<workspace id>:<repository id or all>";
// a new key cancels the running one). The list's selection and the model's
// follow each other: a change of either selects in the model, which answers
// without a change when it already holds that project, so nothing loops;
// every new selection shows its Overview. One alert, "Project action
// failed", reports every failed action; the creation and add-idea sheets
// open in the window's in-window modal and close on success. Hiding the
// screen drops the alert and the model's messages. Whoever changes the
// signed-in user calls refreshDetail. Main thread only.
class GoalsView final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(GoalsView)

public:
    static constexpr QStringView titleText = u"Projects";
    static constexpr QStringView refreshingHelp = u"Refreshing projects";
    static constexpr QStringView newProjectTitle = u"New project";
    static constexpr QStringView filterLabel = u"Project status";
    static constexpr QStringView loadingText = u"Loading projects…";
    static constexpr QStringView listFailedText = u"Projects could not be loaded.";
    static constexpr QStringView alertTitle = u"Project action failed";
    static constexpr QStringView alertFallback = u"The Project could not be updated.";
    static constexpr QStringView createFallback = u"The Project could not be created. Try again.";
    static constexpr QStringView statusFallback = u"The Project status could not be updated. Try again.";
    static constexpr QStringView addIdeaFallback = u"The Idea could not be linked to this Project. Try again.";
    static constexpr QStringView deleteFallback = u"The Project could not be deleted. Try again.";
    static constexpr QStringView selectRepositoryFirst = u"Select a repository in the sidebar before adding an Idea.";
    static constexpr QStringView deleteQuestion = u"Delete project?";
    static constexpr QStringView deleteMessage =
        u"Linked Tasks and Ideas will remain, but will no longer be attached to this Project.";
    static constexpr QStringView deleteTitle = u"Delete project";
    static constexpr QStringView cancelTitle = u"Cancel";
    static constexpr QStringView okTitle = u"OK";

    using ListContent = ListDetailScreen::ListContent;
    using ListModel = RecordListModel<GoalDTO>;

    // The context and the model must outlive the screen.
    GoalsView(ScreenContext &context, GoalsViewModel &viewModel, GoalsViewCallbacks callbacks,
              QWidget *parent = nullptr);

    ScreenContext &context() const { return m_context; }
    GoalsViewModel *viewModel() const;
    CorvaneLayoutMetrics layoutMetrics() const;
    std::optional<QString> currentUserID() const;
    // Shows the detail again from the model and the context.
    void refreshDetail();

    // ---- view state
    const std::optional<QString> &selection() const { return m_selection; }
    void setSelection(const std::optional<QString> &goalID);
    GoalFilter filter() const { return m_filter; }
    void setFilter(GoalFilter filter);
    GoalDetailTab detailTab() const { return m_detailTab; }
    void setDetailTab(GoalDetailTab tab);
    const std::optional<QString> &actionError() const;
    void setActionError(std::optional<QString> message);
    bool isCreatePresented() const;
    void setCreatePresented(bool presented);
    bool isAddIdeaPresented() const;
    void setAddIdeaPresented(bool presented);
    bool isDeleteConfirmationPresented() const;
    void setDeleteConfirmationPresented(bool presented);

    // "<workspace id or empty>:<repository id or all>".
    QString refreshKey() const;
    ListContent listContent() const;

    // ---- the screen's actions, also used by the detail host
    void startNewProject();
    // Opens the add-idea sheet, or says a repository must be chosen first.
    void startAddIdea();
    void startStatusChange(GoalStatus status);
    QCoro::Task<void> changeStatus(GoalStatus status);
    void startDelete();
    void startRetry();
    void startSelect(std::optional<QString> goalID);
    void openTask(const QString &taskID) const;
    void openIdea(const QString &ideaID) const;
    void addTask(const QString &goalID) const;

    // ---- parts, for inspection
    QPushButton *newProjectButton() const { return m_frame->primaryButton(); }
    SegmentedPicker *filterPicker() const { return m_filterPicker; }
    Spinner *refreshSpinner() const { return m_frame->refreshSpinner(); }
    QPushButton *listRetryButton() const { return m_frame->retryButton(); }
    QString listErrorText() const { return m_frame->listErrorText(); }
    QString emptyText() const { return m_frame->emptyText(); }
    QString noticeText() const { return m_frame->noticeText(); }
    ListDetailScreen *frame() const { return m_frame; }
    // The list of the projects shown, in order.
    QListView *listView() const { return m_frame->listView(); }
    ListModel *listModel() const { return m_listModel; }
    GoalDetailHost *detailHost() const { return m_detailHost; }
    InWindowCreationModal *createModal() const;
    InWindowCreationModal *addIdeaModal() const;
    GoalCreateSheet *createSheet() const;
    GoalAddIdeaSheet *addIdeaSheet() const;
    QMessageBox *alert() const;
    ConfirmationDialog *deleteConfirmation() const;

Q_SIGNALS:
    void detailTabChanged(corvane::GoalDetailTab tab);

private:
    QWidget *makeFilterRow();
    std::optional<QString> repositoryId() const;

    void onModelChanged();
    void onModelSelectionChanged();
    void refreshHeader();
    void refreshList();
    void rebuildRows();
    void refreshSheets();

    QWidget *makeCreateSheet();
    QWidget *makeAddIdeaSheet();

    QCoro::Task<void> runRefresh(CancellationToken cancellation);

    ScreenContext &m_context;
    QPointer<GoalsViewModel> m_viewModel;
    GoalsViewCallbacks m_callbacks;

    std::optional<QString> m_selection;
    GoalFilter m_filter = GoalFilter::all;
    GoalDetailTab m_detailTab = GoalDetailTab::overview;

    ListDetailScreen *m_frame = nullptr;
    ListModel *m_listModel = nullptr;
    SegmentedPicker *m_filterPicker = nullptr;
    GoalDetailHost *m_detailHost = nullptr;

    // Sheets and dialogs.
    ModalSheetPresenter *m_create = nullptr;
    QPointer<GoalCreateSheet> m_createSheet;
    ModalSheetPresenter *m_addIdea = nullptr;
    QPointer<GoalAddIdeaSheet> m_addIdeaSheet;
    ActionAlert *m_alert = nullptr;
    DeleteConfirmation *m_deleteConfirmation = nullptr;
};

} // namespace corvane
