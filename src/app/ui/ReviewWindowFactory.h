#pragma once

#include "ui/widgets/ScreenContext.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringView>

class QWidget;

namespace corvane {

class AppModel;

// Opens the "Review Changes" windows: any number of them, each closing on
// its own without touching the others or the main window. Each shows the
// model's review window coordinator through a ReviewWindowView, rebuilt at
// the new scale when the model's content zoom changes, as the main window's
// content is; the view's dismiss closes its own window.
class ReviewWindowFactory final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ReviewWindowFactory)

public:
    static constexpr QStringView identifier = u"review-changes";
    static constexpr QStringView title = u"Review Changes";
    // The content's ideal size at 100 %; a window opens at its content's
    // ideal size for the current zoom, or as much of it as the screen's
    // available area holds.
    static constexpr int defaultWidth = 1280;
    static constexpr int defaultHeight = 850;

    explicit ReviewWindowFactory(AppModel &model, QObject *parent = nullptr);
    ~ReviewWindowFactory() override;

    // A new window, shown.
    QWidget *open();
    // The windows still open, oldest first.
    QList<QWidget *> windows() const;
    // The scale a window's content was built at.
    static double scaleOf(const QWidget &window);

private:
    void rebuildContent(QWidget &window);

    AppModel &m_model;
    // What the windows' content reads of the model, at its zoom.
    ScreenContext m_screenContext;
    QList<QPointer<QWidget>> m_windows;
};

} // namespace corvane
