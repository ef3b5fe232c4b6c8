#pragma once

#include "features/review/ui/NativeReviewChangesView.h"
#include "platform/Cancellation.h"

#include <QPointer>
#include <QSizeF>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QStackedLayout;

namespace corvane {

class ReviewWindowCoordinator;
class ScreenContext;

// The content of a "Review Changes" window: the coordinator's review context
// through the review changes view, or a placeholder while it holds no task
// with a pull request. Feedback and merge given here run the coordinator's
// actions; the header's "Task" button and a successful feedback or merge
// call `dismiss`.
//
// While the view is shown it keeps one load of the review record running
// for the coordinator's request key: started when it is first shown,
// cancelled and started anew whenever the key changes, cancelled when it is
// hidden or destroyed. The coordinator decides which load may publish.
//
// Sizes follow the context's scale when the view is built: at least 800 by
// 650 points, ideally 1280 by 850, each times the scale, the least size
// giving way to a screen with less room; the host rebuilds the view when
// the zoom changes. The context and the coordinator outlive
// the view (the application model owns the coordinator). Main thread only.
class ReviewWindowView final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ReviewWindowView)

public:
    inline static const QString placeholderTitle = QStringLiteral("Review changes");
    inline static const QString placeholderMessage = QStringLiteral("Select a task pull request to review.");
    inline static const QString closeTitle = QStringLiteral("Task");

    ReviewWindowView(const ScreenContext &context, ReviewWindowCoordinator &coordinator,
                     std::function<void()> dismiss, QWidget *parent = nullptr);
    ~ReviewWindowView() override;

    // In points, the content column's and the detail column's minimum widths
    // side by side; the widget's own limits are these in whole pixels.
    QSizeF minimumContentSize() const;
    QSizeF idealContentSize() const;
    QSize sizeHint() const override;

    // The review changes view while the context has a task and a pull
    // request; null while the placeholder shows.
    NativeReviewChangesView *changesView() const { return m_changesView; }
    QWidget *placeholder() const { return m_placeholder; }
    // The request key the view's load was last started for, running or
    // ended; none before the view is shown and after it is hidden.
    std::optional<QString> loadKey() const { return m_loadKey; }

    // What the review changes view is built with for the coordinator's
    // current context; no inputs without a task or pull request.
    std::optional<NativeReviewChangesInputs> changesInputs() const;

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    static QSize toPixels(QSizeF points);
    void refresh();
    void restartLoad();
    void cancelLoad();

    ReviewWindowCoordinator &m_coordinator;
    std::function<void()> m_dismiss;
    double m_scale = 1.0;

    QStackedLayout *m_stack = nullptr;
    QWidget *m_placeholder = nullptr;
    QPointer<NativeReviewChangesView> m_changesView;

    std::optional<QString> m_loadKey;
    CancellationToken m_loadCancellation;
};

} // namespace corvane
