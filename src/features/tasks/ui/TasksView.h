#pragma once

#include "ui/kit/CorvaneLayoutMetrics.h"
#include "features/tasks/TaskListContent.h"
#include "features/tasks/TaskListModel.h"
#include "features/tasks/TaskServiceEnumerations.h"
#include "features/tasks/TaskDetailPaneInputs.h"
#include "features/tasks/ui/TaskDetailView.h"
#include "platform/Cancellation.h"
#include "platform/Sleep.h"

#include <QPointer>
#include <QRect>
#include <QSet>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <optional>

class QAbstractButton;
class QButtonGroup;
class QItemSelection;
class QSplitter;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;

namespace corvane {

class AppActivation;
class ReleaseService;
class ScreenContext;
class SegmentedPicker;
class ShipTogetherSheet;
class TaskDetailView;
class TaskEmptyView;
class TaskErrorView;
class TaskInlineErrorView;
class TaskListHeader;
class TaskListView;
class TaskNoResultsView;
class TaskTransientNotice;
class TasksViewModel;
class UserDefaults;

// How the main window builds one task screen.
struct TasksViewOptions {
    TaskOwnershipFilter ownershipFilter = TaskOwnershipFilter::all;
    // The "My tasks" screen: an ownership picker in place of the title, and
    // never a reason for the list to poll.
    bool showsMyTasks = false;
    // Opens the task composer; empty: the empty list offers no button.
    std::function<void()> onCreateTask;
    // The waits of the notices; empty: real time.
    Sleeper sleeper;
};

// What the task screen reads and asks for besides its view model; the
// shell fills it in from the application, and everything in it outlives
// the screen.
struct TaskScreenServices {
    // The detail pane's; its currentUserID also marks the user's own rows.
    TaskDetailServices detail;
    // Keeps the list column's width across launches.
    UserDefaults &defaults;
    // The list polls only while the app is active.
    AppActivation &activation;
    // "Ship together"; none: the sheet is not offered.
    ReleaseService *releases = nullptr;
};

// The task screen: the list column (header, filter chips, search, sections
// and rows) and the detail pane of the selected task, side by side from 760
// points times the scale, one at a time below. Owns only view state; the
// list, the selection and every action live in the task view model, whose
// selected task is the source of truth for the pane. Main thread only.
class TasksView final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TasksView)

public:
    // The list column's width in points, kept across launches.
    static inline const QString listWidthKey = QStringLiteral("corvane.tasks.listWidth");
    static constexpr double defaultListWidth = 470;
    static constexpr QStringView refreshTitle = u"Refresh Tasks";
    static constexpr QStringView refreshingTitle = u"Refreshing Tasks…";
    static constexpr QStringView loadingText = u"Loading tasks…";
    // How long the feedback confirmation stays before the screen clears it.
    static constexpr std::chrono::seconds feedbackConfirmationDuration{4};

    TasksView(ScreenContext &context, TasksViewModel &viewModel, TaskScreenServices services,
              TasksViewOptions options = {}, QWidget *parent = nullptr);
    ~TasksView() override;

    // ---- view state
    const std::optional<QString> &selection() const { return m_selection; }
    // What the pane shows; also clears the multi-selection to that one row.
    void setSelection(const std::optional<QString> &taskID);
    const QSet<QString> &selectedTaskIDs() const { return m_selectedTaskIDs; }
    TaskListFilter listMode() const { return m_listMode; }
    void setListMode(TaskListFilter mode);
    const QString &searchText() const { return m_searchText; }
    void setSearchText(const QString &text);
    TaskOwnershipFilter myTasksOwnership() const { return m_myTasksOwnership; }
    void setMyTasksOwnership(TaskOwnershipFilter ownership);
    bool isShipTogetherPresented() const { return m_isShipTogetherPresented; }
    // The "Ship together" sheet while it is presented; none without a
    // release service.
    ShipTogetherSheet *shipTogetherSheet() const;
    QUuid pollingOwnerID() const { return m_pollingOwnerID; }

    // ---- derived values
    TaskOwnershipFilter effectiveOwnership() const;
    bool isArchivedMode() const { return m_listMode == TaskListFilter::archived; }
    std::optional<QString> repositoryId() const;
    QString reloadKey() const;
    QList<TaskDTO> filteredTasks() const;
    bool canShipTogether() const;
    TaskListContentState contentState() const;
    bool isWideLayout() const { return m_isWide; }

    // ---- the list column's width
    // The stored width, default 470, as stored (not clamped).
    double persistedTaskListWidth() const;
    // The width the list column opens at: the stored one, clamped into the
    // column's bounds at the current scale.
    double idealListWidth() const;
    // A width the list column reported: ignored when not positive, clamped,
    // and stored only when it differs from the stored one by more than a
    // point.
    void reportListWidth(double width);

    // ---- the detail pane
    // The pane's inputs for the narrow (with a back action) or wide layout.
    TaskDetailPaneInputs detailInputs(bool narrow);

    // ---- the window toolbar's item: "Refresh Tasks", owned by `parent`,
    // following this screen while it exists.
    QToolButton *makeRefreshButton(QWidget *parent);

    // ---- parts, for the shell and for inspection
    TaskListHeader *header() const { return m_header; }
    TaskListView *listView() const { return m_listView; }
    TaskListModel *listModel() const { return m_listModel; }
    QWidget *listColumn() const { return m_listColumn; }
    TaskDetailView *detailPane() const { return m_detailPane; }
    QSplitter *splitter() const { return m_splitter; }
    QStackedWidget *contentStack() const { return m_contentStack; }
    TaskErrorView *errorView() const { return m_errorView; }
    TaskInlineErrorView *inlineErrorView() const { return m_inlineErrorView; }
    TaskEmptyView *emptyView() const { return m_emptyView; }
    TaskNoResultsView *noResultsView() const { return m_noResultsView; }
    QWidget *ownershipPicker() const { return m_ownershipPicker; }
    QAbstractButton *ownershipButton(TaskOwnershipFilter ownership) const;
    QWidget *noticeOverlay() const { return m_noticeOverlay; }
    // The notices on screen, feedback confirmation first.
    QList<TaskTransientNotice *> notices() const;

    // Starts a refresh of the list in the screen's context and returns at once.
    void refreshTasks();

public Q_SLOTS:
    // The signed-in user changed: the rows marked as the user's follow.
    void refreshUserProfile();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    QWidget *makeListColumn();
    QWidget *makeOwnershipPicker();
    void connectViewModel();

    CorvaneLayoutMetrics metrics() const;
    bool isSceneActive() const;
    void updatePollingRegistration();
    void startKeyedLoadIfNeeded();
    QCoro::Task<void> keyedLoad(CancellationToken cancellation);
    void pruneSelection();
    // The positions in the model's tasks of the visible ones, in display
    // order (filteredTasks without the copies).
    const QList<qsizetype> &visibleTasks() const;
    void setSelectedTaskIDs(const QSet<QString> &ids);
    void onListSelectionChanged();
    void showTopOfList();
    void applySelectionToList();

    // After a new search or mode the list's rows are replaced at once.
    void refreshContent(TaskListModel::Transition transition = TaskListModel::Transition::rowChanges);
    void refreshHeader();
    void refreshDetail();
    void refreshNotices();
    void refreshRefreshButtons();
    void applyLayout();
    void layoutNoticeOverlay();
    // The widget's area on this screen as far as its parents show it.
    std::optional<QRect> shownRect(const QWidget *widget) const;
    // The controls near the top a notice must not cover.
    QList<QRect> cornerControls() const;
    // Places the notices again whenever those controls come, go or move.
    void watchCorner();
    void startFeedbackDismissal();
    void presentShipTogether();
    void dismissShipTogether();
    void finishShipTogether();

    ScreenContext &m_context;
    TaskScreenServices m_services;
    QPointer<TasksViewModel> m_viewModel;
    TasksViewOptions m_options;

    std::optional<QString> m_selection;
    QSet<QString> m_selectedTaskIDs;
    TaskListFilter m_listMode = TaskListFilter::all;
    TaskOwnershipFilter m_myTasksOwnership = TaskOwnershipFilter::assignedToMe;
    QString m_searchText;
    struct VisibleKey {
        quint64 generation = 0;
        TaskListFilter mode = TaskListFilter::all;
        QString searchText;
        friend bool operator==(const VisibleKey &, const VisibleKey &) = default;
    };
    mutable std::optional<VisibleKey> m_visibleKey;
    mutable QList<qsizetype> m_visibleTasks;
    bool m_isShipTogetherPresented = false;
    QPointer<ShipTogetherSheet> m_shipTogetherSheet;
    const QUuid m_pollingOwnerID = QUuid::createUuid();

    bool m_isWide = true;
    bool m_hasLaidOut = false;
    bool m_applyingSelection = false;
    // The model announced a new list; its changed() comes next.
    bool m_listReplaced = false;
    std::optional<QString> m_loadedKey;
    CancellationToken m_keyedLoad;
    CancellationToken m_feedbackDismissal;
    std::optional<QString> m_feedbackDismissalMessage;

    QSplitter *m_splitter = nullptr;
    QWidget *m_listColumn = nullptr;
    QWidget *m_ownershipPicker = nullptr;
    SegmentedPicker *m_ownershipSegments = nullptr;
    TaskListHeader *m_header = nullptr;
    QStackedWidget *m_contentStack = nullptr;
    QWidget *m_loadingView = nullptr;
    TaskErrorView *m_errorView = nullptr;
    TaskEmptyView *m_emptyView = nullptr;
    TaskNoResultsView *m_noResultsView = nullptr;
    QWidget *m_listPage = nullptr;
    TaskInlineErrorView *m_inlineErrorView = nullptr;
    TaskListView *m_listView = nullptr;
    TaskListModel *m_listModel = nullptr;
    TaskDetailView *m_detailPane = nullptr;
    QWidget *m_noticeOverlay = nullptr;
    QVBoxLayout *m_noticeLayout = nullptr;
    QPointer<TaskTransientNotice> m_feedbackNotice;
    QPointer<TaskTransientNotice> m_transientNotice;
    QList<QPointer<QToolButton>> m_refreshButtons;
};

} // namespace corvane
