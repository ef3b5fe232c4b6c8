/*
 * Opens independent top-level windows onto one shared review model and rebuilds their content when
 * the zoom changes. A window deletes itself on closing, so the list holds guarded pointers that
 * turn null, and the walks over it allow for that. The content is built on the screen context
 * owned here, which is why windows still open are deleted before the members go.
 */
#include "app/ui/ReviewWindowFactory.h"

#include "app/model/AppModel.h"
#include "ui/kit/CorvaneLayoutMetrics.h"
#include "features/review/ui/ReviewWindowView.h"
#include "ui/kit/WindowFit.h"

#include <QVBoxLayout>
#include <QVariant>

namespace corvane {

namespace {

// Written by rebuildContent() and read by scaleOf(), which returns 0 for a widget that never had
// the property set.
constexpr const char *scaleProperty = "corvaneContentScale";

} // namespace

ReviewWindowFactory::ReviewWindowFactory(AppModel &model, QObject *parent)
    : QObject(parent), m_model(model),
      m_screenContext(model.workspaceContext(), model.repositoryContext(), model.urlOpener(), model.contentZoom())
{
    connect(&m_model, &AppModel::contentZoomChanged, this, [this] {
        // Comes before the loop because rebuildContent() takes its scale from this context.
        m_screenContext.setContentZoom(m_model.contentZoom());
        for (const QPointer<QWidget> &window : std::as_const(m_windows)) {
            if (window)
                rebuildContent(*window);
        }
    });
}

ReviewWindowFactory::~ReviewWindowFactory()
{
    // The windows have no parent, so nothing else would delete them here. Those already closed are
    // null, and deleting null does nothing.
    for (const QPointer<QWidget> &window : std::as_const(m_windows))
        delete window.data();
}

QWidget *ReviewWindowFactory::open()
{
    // Drops the entries of windows closed since the last call, which would otherwise pile up.
    m_windows.removeAll(nullptr);
    auto *window = new QWidget;
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setWindowTitle(title.toString());
    window->setObjectName(identifier.toString());
    auto *layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    // The resize below reads the size hint of the layout's first item, so the content has to be in
    // place first.
    rebuildContent(*window);
    // The content's ideal size at the current zoom, as far as the screen's
    // available area allows.
    WindowFit::resize(*window, layout->itemAt(0)->widget()->sizeHint());
    m_windows.append(window);
    window->show();
    return window;
}

QList<QWidget *> ReviewWindowFactory::windows() const
{
    QList<QWidget *> open;
    for (const QPointer<QWidget> &window : m_windows) {
        if (window)
            open.append(window);
    }
    return open;
}

double ReviewWindowFactory::scaleOf(const QWidget &window)
{
    return window.property(scaleProperty).toDouble();
}

void ReviewWindowFactory::rebuildContent(QWidget &window)
{
    const double scale = m_screenContext.layoutMetrics().scale;
    QLayout *layout = window.layout();
    // takeAt() gives up the item but not its widget, so both are deleted. Emptying the layout
    // keeps the new content at index 0.
    while (QLayoutItem *item = layout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    // The view's dismiss closes its own window only.
    const QPointer<QWidget> target(&window);
    auto *content = new ReviewWindowView(m_screenContext, m_model.reviewWindow(), [target] {
        if (target)
            target->close();
    }, &window);
    layout->addWidget(content);
    window.setProperty(scaleProperty, scale);
}

} // namespace corvane
