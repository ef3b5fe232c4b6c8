#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>

namespace corvane {

// Reports a left mouse press that lands outside `area` but in the same
// top-level window, so that a click anywhere else in the window can end an
// inline edit. It is an application event filter, installed once when the
// monitor is made and removed with it; make it a child of the area so both
// go together. It looks at each press where the window system delivers it
// (to the window), so one press is seen once; presses in other windows,
// popups and dialogs never count. The press is never consumed: it still
// reaches whatever was clicked. Main thread only.
class MacInlineOutsideClickMonitor final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MacInlineOutsideClickMonitor)

public:
    MacInlineOutsideClickMonitor(QWidget &area, bool isActive, std::function<void()> onOutsideClick);
    ~MacInlineOutsideClickMonitor() override;

    // Takes the current values; the filter stays installed either way.
    void update(bool isActive, std::function<void()> onOutsideClick);

    bool isActive() const { return m_isActive; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QPointer<QWidget> m_area;
    bool m_isActive = false;
    std::function<void()> m_onOutsideClick;
};

} // namespace corvane
