#include "ui/kit/WindowFit.h"

#include <QEvent>
#include <QGuiApplication>
#include <QLayout>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <algorithm>

namespace corvane {

namespace {

QRect availableArea(const QWidget &widget)
{
    const QScreen *screen = widget.screen();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}

QMargins frameOf(const QWidget &widget)
{
    const QWidget *window = widget.window();
    return window && window->windowHandle() ? window->windowHandle()->frameMargins() : QMargins();
}

// Fits a window once more after its first showing, when the window system
// has given it a frame; the window's frame is then moved inside the area.
class FitOnFirstShow final : public QObject {
public:
    static constexpr auto name = "windowFitOnFirstShow";

    explicit FitOnFirstShow(QWidget &window) : QObject(&window)
    {
        setObjectName(QString::fromLatin1(name));
        window.installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show) {
            watched->removeEventFilter(this);
            // The frame is known once the show has been handled.
            QTimer::singleShot(0, this, [this] {
                fit(*static_cast<QWidget *>(parent()));
                deleteLater();
            });
        }
        return false;
    }

private:
    static void fit(QWidget &window)
    {
        const QRect area = availableArea(window);
        if (area.isEmpty())
            return;
        // Minimums that gave way on showing hold the window back until its
        // layout has taken them.
        if (QLayout *layout = window.layout())
            layout->activate();
        window.resize(window.size().boundedTo(WindowFit::room(window)));
        const QRect frame = window.frameGeometry();
        QPoint shift;
        if (frame.right() > area.right())
            shift.rx() = area.right() - frame.right();
        if (frame.bottom() > area.bottom())
            shift.ry() = area.bottom() - frame.bottom();
        if (frame.left() + shift.x() < area.left())
            shift.rx() = area.left() - frame.left();
        if (frame.top() + shift.y() < area.top())
            shift.ry() = area.top() - frame.top();
        if (!shift.isNull())
            window.move(window.pos() + shift);
    }
};

// The minimum a widget was given, bounded by the room again whenever the
// widget is shown.
class MinimumWithinRoom final : public QObject {
public:
    static constexpr auto name = "windowFitMinimum";

    MinimumWithinRoom(QWidget &widget, QSize wanted) : QObject(&widget), m_wanted(wanted)
    {
        setObjectName(QString::fromLatin1(name));
        widget.installEventFilter(this);
    }

    void setWanted(QSize wanted) { m_wanted = wanted; }
    void apply(QWidget &widget) const { widget.setMinimumSize(WindowFit::within(widget, m_wanted)); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show)
            apply(*static_cast<QWidget *>(watched));
        return false;
    }

private:
    QSize m_wanted;
};

} // namespace

QSize WindowFit::room(const QWidget &widget)
{
    const QRect area = availableArea(widget);
    const QMargins frame = frameOf(widget);
    return {std::max(1, area.width() - frame.left() - frame.right()),
            std::max(1, area.height() - frame.top() - frame.bottom())};
}

QSize WindowFit::within(const QWidget &widget, QSize size)
{
    return size.boundedTo(room(widget));
}

void WindowFit::resize(QWidget &window, QSize size)
{
    window.resize(within(window, size));
    if (!window.isVisible()
        && !window.findChild<QObject *>(QString::fromLatin1(FitOnFirstShow::name), Qt::FindDirectChildrenOnly))
        new FitOnFirstShow(window);
}

void WindowFit::setMinimumSize(QWidget &widget, QSize size)
{
    // Found by its name: it has no meta-object of its own to be cast by.
    auto *minimum = static_cast<MinimumWithinRoom *>(
        widget.findChild<QObject *>(QString::fromLatin1(MinimumWithinRoom::name), Qt::FindDirectChildrenOnly));
    if (minimum)
        minimum->setWanted(size);
    else
        minimum = new MinimumWithinRoom(widget, size);
    minimum->apply(widget);
}

} // namespace corvane
