/*
 * Builds a centred title, message and button on a rounded panel and passes each click to the given
 * callback. All the work is done in the constructor; afterwards the labels themselves hold the
 * texts that the accessors read back.
 */
#include "features/projects/ui/GoalInlineEmptyState.h"

#include "features/projects/ui/private/GoalViewParts.h"
#include "ui/kit/CorvaneType.h"
#include "ui/kit/TextLabel.h"

#include <QPushButton>
#include <QVBoxLayout>

namespace corvane {

GoalInlineEmptyState::GoalInlineEmptyState(CorvaneLayoutMetrics layout, const QString &title, const QString &message,
                                           const QString &actionTitle, std::function<void()> action, QWidget *parent)
    : QWidget(parent)
{
    const double scale = layout.scale;
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *panel = new goalView::RoundedPanel(ColorRole::card, cornerRadius, this);
    panel->setObjectName(QStringLiteral("goalInlineEmptyPanel"));
    outer->addWidget(panel);

    auto *stack = new QVBoxLayout(panel);
    const int vertical = CorvaneSpacing::pixels(verticalPadding, scale);
    // The side padding is a fixed 16 points, while the padding above and below comes from the
    // class constant; both follow the scale.
    stack->setContentsMargins(CorvaneSpacing::pixels(16, scale), vertical, CorvaneSpacing::pixels(16, scale), vertical);
    stack->setSpacing(CorvaneSpacing::pixels(spacing, scale));
    stack->setAlignment(Qt::AlignHCenter);

    m_title = new TextLabel(title, TextStyle::callout, ColorRole::secondaryText, scale, panel);
    m_title->setAlignment(Qt::AlignHCenter);
    stack->addWidget(m_title, 0, Qt::AlignHCenter);

    m_message = new TextLabel(message, TextStyle::caption, ColorRole::secondaryText, scale, panel);
    m_message->setWordWrap(true);
    m_message->setAlignment(Qt::AlignHCenter);
    // The limit makes a long message wrap into a narrow column, however wide the panel grows.
    m_message->setMaximumWidth(CorvaneSpacing::pixels(messageMaximumWidth, scale));
    stack->addWidget(m_message, 0, Qt::AlignHCenter);

    m_button = goalView::borderedButton(actionTitle, scale, panel);
    m_button->setObjectName(QStringLiteral("goalInlineEmptyAction"));
    // The connection owns the callback, so the caller need not keep it. An empty callback leaves
    // the button visible and its click without effect.
    connect(m_button, &QPushButton::clicked, this, [action = std::move(action)] {
        if (action)
            action();
    });
    stack->addWidget(m_button, 0, Qt::AlignHCenter);
}

QString GoalInlineEmptyState::title() const
{
    return m_title->text();
}

QString GoalInlineEmptyState::message() const
{
    return m_message->text();
}

} // namespace corvane
