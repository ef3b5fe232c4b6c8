#pragma once

#include "ui/kit/CorvaneLayoutMetrics.h"

#include <QString>
#include <QStringView>
#include <QWidget>

#include <functional>

class QPushButton;

namespace corvane {

class TextLabel;

// What a project's ideas or tasks tab shows in place of an empty list: a
// title, one sentence and one button, centred on a rounded panel across the
// whole width. The button calls the action on every press and is never
// disabled or hidden. No state of its own. Main thread only.
class GoalInlineEmptyState final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(GoalInlineEmptyState)

public:
    // Points, times the scale, except the corner radius.
    static constexpr double spacing = 8;
    static constexpr double messageMaximumWidth = 320;
    static constexpr double verticalPadding = 24;
    static constexpr double cornerRadius = 12;

    GoalInlineEmptyState(CorvaneLayoutMetrics layout, const QString &title, const QString &message,
                         const QString &actionTitle, std::function<void()> action, QWidget *parent = nullptr);

    QString title() const;
    QString message() const;
    QPushButton *actionButton() const { return m_button; }
    TextLabel *messageLabel() const { return m_message; }

private:
    TextLabel *m_title;
    TextLabel *m_message;
    QPushButton *m_button;
};

} // namespace corvane
