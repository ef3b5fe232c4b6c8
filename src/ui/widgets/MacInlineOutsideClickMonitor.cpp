/*
 * Filters the application's events for a left press in the area's own top-level window and runs a
 * callback when it falls outside the area. The filter stays installed for the object's whole life;
 * update() only changes whether it reacts and what it calls.
 */
#include "ui/widgets/MacInlineOutsideClickMonitor.h"

#include <QApplication>
#include <QMouseEvent>
#include <QWindow>

namespace corvane {

MacInlineOutsideClickMonitor::MacInlineOutsideClickMonitor(QWidget &area, bool isActive,
                                                           std::function<void()> onOutsideClick)
    : QObject(&area), m_area(&area), m_isActive(isActive), m_onOutsideClick(std::move(onOutsideClick))
{
    qApp->installEventFilter(this);
}

MacInlineOutsideClickMonitor::~MacInlineOutsideClickMonitor()
{
    // qApp is null once the application object is gone, and this object may outlive it.
    if (qApp)
        qApp->removeEventFilter(this);
}

void MacInlineOutsideClickMonitor::update(bool isActive, std::function<void()> onOutsideClick)
{
    m_isActive = isActive;
    m_onOutsideClick = std::move(onOutsideClick);
}

bool MacInlineOutsideClickMonitor::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::MouseButtonPress || !m_isActive || !m_area)
        return false;
    // Widgets see a press again on its way up their parents; the window
    // sees it once.
    auto *window = qobject_cast<QWindow *>(watched);
    const auto *press = static_cast<const QMouseEvent *>(event);
    if (!window || press->button() != Qt::LeftButton)
        return false;
    const QWidget *topLevel = m_area->window();
    if (!topLevel || !topLevel->windowHandle() || topLevel->windowHandle() != window)
        return false;
    // The press position is relative to the top-level window, so it is mapped into the area's
    // coordinates before comparing with rect(), which starts at 0,0.
    const QPointF inArea = m_area->mapFrom(topLevel, press->position());
    if (QRectF(m_area->rect()).contains(inArea))
        return false;
    // A copy: the callback may replace it or delete the area.
    if (const std::function<void()> onOutsideClick = m_onOutsideClick)
        onOutsideClick();
    return false;
}

} // namespace corvane
