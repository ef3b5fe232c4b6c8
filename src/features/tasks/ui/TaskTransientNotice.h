#pragma once

#include "platform/Cancellation.h"
#include "platform/Fence.h"
#include "platform/Generation.h"
#include "platform/Sleep.h"

#include <QFont>
#include <QMargins>
#include <QString>
#include <QWidget>

#include <chrono>

namespace corvane {

// A short success notice that asks to be dismissed by itself: a capsule
// with a check mark and the message, over a soft shadow. The wait starts
// when the notice comes on screen and lasts the full delay for each message;
// a new message restarts it, and hiding or destroying the notice cancels it.
// dismissRequested comes at most once per message and never from a
// cancelled wait; the owner then clears the message at its source. Main
// thread only.
class TaskTransientNotice final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TaskTransientNotice)

public:
    static constexpr std::chrono::milliseconds autoDismissDelay{2500};

    explicit TaskTransientNotice(QString message, Sleeper sleeper = sleepFor, QWidget *parent = nullptr);
    ~TaskTransientNotice() override;

    void setMessage(QString message);
    QString message() const { return m_message; }
    // The interface scale of the text; the paddings stay fixed.
    void setScale(double scale);
    // The room around the capsule that the shadow takes, inside the
    // notice's rectangle.
    static QMargins shadowMargins();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

Q_SIGNALS:
    void dismissRequested();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void startWait();
    void cancelWait();
    // The notice is touched only while the fence holds.
    static QCoro::Task<void> autoDismiss(TaskTransientNotice *notice, Fence fence, Sleeper sleeper,
                                         CancellationToken token);
    QSize capsuleSize() const;
    QRect capsuleRect() const;

    QString m_message;
    Sleeper m_sleeper;
    QFont m_font;
    double m_scale = 1.0;
    CancellationToken m_wait;
    bool m_waiting = false;
    // Counts messages, so that a wait for an earlier one never dismisses a
    // later one.
    Generation m_generation;
    bool m_dismissed = false;
};

} // namespace corvane
