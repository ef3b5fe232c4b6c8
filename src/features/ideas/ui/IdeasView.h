#pragma once

#include "ui/kit/CorvaneLayoutMetrics.h"
#include "ui/widgets/ListDetailScreen.h"
#include "ui/widgets/RecordListModel.h"
#include "platform/Cancellation.h"
#include "records/GoalDTO.h"
#include "features/ideas/ui/LinkCompletedWorkSheet.h"
#include "records/IdeaDTO.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringView>
#include <QWidget>

#include <functional>
#include <optional>

class QListView;
class QMessageBox;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace corvane {

class ActionAlert;
class ConfirmationDialog;
class DeleteConfirmation;
class DetailStateStack;
class GoalsViewModel;
class IdeaCreateSheet;
class IdeaDetailContent;
class IdeasViewModel;
class InWindowCreationModal;
class LinkCompletedWorkSheet;
class ModalSheetPresenter;
class ScreenContext;
class Spinner;
class TextLabel;

// What the Ideas screen hands on to the rest of the app, and where its link
// sheet finds the people who may have done the work.
struct IdeasViewCallbacks {
    std::function<void(QString taskID)> onOpenTask;
    std::function<void(IdeaDTO idea)> onCreateTask;
    std::function<void(IdeaDTO idea)> onAskCodebase;
    CompletedWorkPeople completedWorkPeople;
};

// The Ideas destination: the list and detail frame (header with "New idea",
// the notice, the list with its loading and error states) with the detail
// column (the selected idea's detail, or what stands in for it). Keeps no idea data: it
// renders IdeasViewModel and sends every action to it. For its project menus
// it keeps a copy of the list of the projects model it is given.
//
// Showing the screen, and a change of workspace or repository while it is
// shown, runs the refresh (keyed "<workspace id>:<repository id or all>"; a
// new key cancels the running one): the projects and the ideas of the
// repository side by side. A click on a row selects the idea in the model;
// a selection the model makes (after a load, a creation or a deletion) is
// shown in the list. One alert, "Idea action failed", reports every failed
// action; the creation and link sheets open in the window's in-window modal
// and close on success, the deletion asks first. Hiding the screen drops the
// alert and the model's messages. Main thread only.
class IdeasView final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(IdeasView)

public:
    static constexpr QStringView titleText = u"Ideas";
    static constexpr QStringView refreshingHelp = u"Refreshing ideas";
    static constexpr QStringView newIdeaTitle = u"New idea";
    static constexpr QStringView loadingText = u"Loading ideas…";
    static constexpr QStringView listFailedText = u"Ideas could not be loaded.";
    static constexpr QStringView retryTitle = u"Retry";
    static constexpr QStringView emptyText = u"No ideas yet";
    static constexpr QStringView selectIdeaText = u"Select an idea";
    static constexpr QStringView unavailableText = u"Ideas are unavailable until the list finishes loading.";
    static constexpr QStringView loadingIdeaText = u"Loading Idea…";
    static constexpr QStringView selectRepositoryFirst = u"Select a repository in the sidebar before creating an Idea.";
    static constexpr QStringView alertTitle = u"Idea action failed";
    static constexpr QStringView alertFallback = u"The Idea action could not be completed.";
    static constexpr QStringView createFallback = u"The Idea could not be created. Try again.";
    static constexpr QStringView deleteFallback = u"The Idea could not be deleted. Try again.";
    static constexpr QStringView linkFallback = u"The completed work could not be linked. Try again.";
    static constexpr QStringView deleteQuestion = u"Delete this Idea?";
    static constexpr QStringView deleteMessage =
        u"This removes the Idea from the selected workspace. Linked Tasks are not deleted.";
    static constexpr QStringView deleteTitle = u"Delete Idea";
    static constexpr QStringView deletingTitle = u"Deleting…";
    static constexpr QStringView cancelTitle = u"Cancel";
    static constexpr QStringView okTitle = u"OK";

    // What the list column shows below its header; an empty list leaves it
    // blank, the detail column says so.
    using ListContent = ListDetailScreen::ListContent;
    using ListModel = RecordListModel<IdeaDTO>;
    // What the detail column shows.
    enum class DetailContent { noIdeas, loadingIdeas, unavailable, loadingIdea, detailError, placeholder, detail };

    // The context and both models must outlive the screen.
    IdeasView(ScreenContext &context, IdeasViewModel &viewModel, GoalsViewModel &goalsViewModel,
              IdeasViewCallbacks callbacks, QWidget *parent = nullptr);

    ScreenContext &context() const { return m_context; }
    IdeasViewModel *viewModel() const;
    CorvaneLayoutMetrics layoutMetrics() const;

    // ---- view state
    const std::optional<QString> &selection() const { return m_selection; }
    // The list's selection; a change selects in the model.
    void setSelection(const std::optional<QString> &ideaID);
    const QList<GoalDTO> &goals() const { return m_goals; }
    const std::optional<QString> &actionError() const;
    void setActionError(std::optional<QString> message);
    bool isCreatePresented() const;
    void setCreatePresented(bool presented);
    bool isLinkCompletedWorkPresented() const;
    void setLinkCompletedWorkPresented(bool presented);
    bool isDeleteConfirmationPresented() const;
    void setDeleteConfirmationPresented(bool presented);

    // "<workspace id or empty>:<repository id or all>".
    QString refreshKey() const;
    ListContent listContent() const;
    DetailContent detailContent() const;
    // Whether the detail shows the repository menu: with every repository
    // shown, or for an idea of another repository (or of none).
    bool showsRepositoryMetadata(const IdeaDTO &idea) const;

    // ---- the screen's actions
    // Opens the creation sheet, or says a repository must be chosen first.
    void startNewIdea();
    void startDelete();
    void startRetry();
    void startDetailRetry();

    // ---- parts, for inspection
    QPushButton *newIdeaButton() const { return m_frame->primaryButton(); }
    Spinner *refreshSpinner() const { return m_frame->refreshSpinner(); }
    QPushButton *listRetryButton() const { return m_frame->retryButton(); }
    QPushButton *detailRetryButton() const { return m_detailRetry; }
    QString listErrorText() const { return m_frame->listErrorText(); }
    QString detailErrorText() const;
    QString noticeText() const { return m_frame->noticeText(); }
    ListDetailScreen *frame() const { return m_frame; }
    // The list of the ideas, in the model's order.
    QListView *listView() const { return m_frame->listView(); }
    ListModel *listModel() const { return m_listModel; }
    IdeaDetailContent *detail() const;
    InWindowCreationModal *createModal() const;
    InWindowCreationModal *linkModal() const;
    IdeaCreateSheet *createSheet() const;
    LinkCompletedWorkSheet *linkSheet() const;
    QMessageBox *alert() const;
    ConfirmationDialog *deleteConfirmation() const;

private:
    QWidget *makeDetailColumn();
    std::optional<QString> repositoryId() const;

    void onModelChanged();
    void onModelSelectionChanged();
    void refreshHeader();
    void refreshList();
    void rebuildRows();
    void refreshDetail();
    void refreshSheets();
    void refreshDeleteConfirmation();

    QWidget *makeCreateSheet();
    QWidget *makeLinkSheet();
    void setGoals(QList<GoalDTO> goals);
    void startSelect(std::optional<QString> ideaID);

    QCoro::Task<void> runRefresh(CancellationToken cancellation);
    QCoro::Task<void> refreshProjects(CancellationToken cancellation, std::optional<QString> repositoryID);

    ScreenContext &m_context;
    QPointer<IdeasViewModel> m_viewModel;
    QPointer<GoalsViewModel> m_goalsViewModel;
    IdeasViewCallbacks m_callbacks;

    std::optional<QString> m_selection;
    QList<GoalDTO> m_goals;

    ListDetailScreen *m_frame = nullptr;
    ListModel *m_listModel = nullptr;

    // Detail column.
    DetailStateStack *m_detailStack = nullptr;
    TextLabel *m_detailErrorLabel = nullptr;
    QPushButton *m_detailRetry = nullptr;
    QScrollArea *m_detailScroll = nullptr;
    QVBoxLayout *m_detailLayout = nullptr;
    QPointer<IdeaDetailContent> m_detail;

    // Sheets and dialogs.
    ModalSheetPresenter *m_create = nullptr;
    QPointer<IdeaCreateSheet> m_createSheet;
    ModalSheetPresenter *m_link = nullptr;
    QPointer<LinkCompletedWorkSheet> m_linkSheet;
    ActionAlert *m_alert = nullptr;
    DeleteConfirmation *m_deleteConfirmation = nullptr;
};

} // namespace corvane
