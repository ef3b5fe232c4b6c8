#pragma once

#include "ui/kit/CorvaneLayoutMetrics.h"
#include "features/review/ui/NativeReviewChangesView.h"
#include "ui/widgets/ListDetailScreen.h"
#include "platform/Cancellation.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QListView;
class QPushButton;
class QStackedWidget;
class QToolButton;

namespace corvane {

class ElidedLabel;
class ReviewListModel;
class ReviewsViewModel;
class ScreenContext;
class TextLabel;

// A title in the callout style and secondary colour, centred in all the
// space it is given.
class ReviewTextEmptyState final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ReviewTextEmptyState)

public:
    ReviewTextEmptyState(const QString &title, CorvaneLayoutMetrics metrics, QWidget *parent = nullptr);

    QString title() const;

private:
    TextLabel *m_title;
};

// The Reviews destination: the list and detail frame with the open pull
// requests grouped by bucket in its list, and a detail pane with the selected review's changes and its
// actions (NativeReviewChangesView). Keeps no review data: it renders the
// view model's published state and sends every action to it. Showing the
// screen, and a change of workspace or repository filter while it is shown,
// refreshes the list when it is stale or of another scope; hiding it clears
// the view model's messages. Main thread only.
class ReviewsView final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ReviewsView)

public:
    inline static const QString titleText = QStringLiteral("Reviews");
    inline static const QString subtitleText = QStringLiteral("Open pull requests ready for attention.");
    inline static const QString refreshHelp = QStringLiteral("Refresh reviews");
    inline static const QString allRepositoriesText = QStringLiteral("All repositories");
    inline static const QString loadingReviewsText = QStringLiteral("Loading reviews…");
    inline static const QString listFailedText = QStringLiteral("Reviews could not be loaded.");
    inline static const QString retryTitle = QStringLiteral("Retry");
    inline static const QString refreshingTitle = QStringLiteral("Refreshing…");
    inline static const QString noReviewsText = QStringLiteral("No reviews waiting");
    inline static const QString loadingReviewText = QStringLiteral("Loading review…");
    inline static const QString selectReviewText = QStringLiteral("Select a review");
    inline static const QString changesCloseTitle = QStringLiteral("Reviews");

    using ListContent = ListDetailScreen::ListContent;
    // What the detail pane shows.
    enum class DetailContent { changes, loading, error, blank, placeholder };

    // The context and the model must outlive the screen.
    ReviewsView(ScreenContext &context, ReviewsViewModel &viewModel, std::function<void(QString taskId)> onOpenTask,
                QWidget *parent = nullptr);

    // The list's selection; setting it selects the review in the view model.
    const std::optional<QString> &selection() const { return m_selection; }
    void setSelection(const std::optional<QString> &reviewId);

    // "<workspace id or empty>:<repository id or all>".
    QString appearanceKey() const;
    ListContent listContent() const;
    DetailContent detailContent() const;
    // The inputs the review changes view gets for the selected review; none
    // without one.
    std::optional<NativeReviewChangesInputs> changesInputs() const;

    // ---- parts, for inspection
    ListDetailScreen *frame() const { return m_frame; }
    QListView *listView() const { return m_frame->listView(); }
    ReviewListModel *listModel() const { return m_listModel; }
    QToolButton *refreshButton() const { return m_frame->refreshButton(); }
    QPushButton *listRetryButton() const { return m_frame->retryButton(); }
    QPushButton *detailRetryButton() const { return m_detailRetry; }
    QString listErrorText() const { return m_frame->listErrorText(); }
    QString detailErrorText() const;
    QString repositoryText() const;
    QString countText() const;
    // The notice's text; empty while none is shown.
    QString noticeText() const { return m_frame->noticeText(); }
    NativeReviewChangesView *changesView() const { return m_changesView; }

private:
    QWidget *makeRepositoryRow();
    QWidget *makeDetailPane();
    CorvaneLayoutMetrics metrics() const;
    std::optional<QString> repositoryId() const;

    QCoro::Task<void> runAppearanceTask(CancellationToken cancellation);
    void startLoad();
    void startSelect(std::optional<QString> reviewId);
    void applySelectionToList();

    void refresh();
    void refreshHeader();
    void refreshListContent();
    void refreshDetail();

    ScreenContext &m_context;
    QPointer<ReviewsViewModel> m_viewModel;
    std::function<void(QString)> m_onOpenTask;

    std::optional<QString> m_selection;

    ListDetailScreen *m_frame = nullptr;
    ReviewListModel *m_listModel = nullptr;
    ElidedLabel *m_repositoryLabel = nullptr;
    TextLabel *m_countLabel = nullptr;

    // Detail pane.
    QStackedWidget *m_detailStack = nullptr;
    QWidget *m_detailLoading = nullptr;
    QWidget *m_detailError = nullptr;
    TextLabel *m_detailErrorLabel = nullptr;
    QPushButton *m_detailRetry = nullptr;
    QWidget *m_detailBlank = nullptr;
    ReviewTextEmptyState *m_detailPlaceholder = nullptr;
    QPointer<NativeReviewChangesView> m_changesView;
};

} // namespace corvane
