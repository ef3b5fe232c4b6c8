/*
 * Stacks a short title over a wrapping message, both centred, with fixed spacing and padding
 * around them; the scale is passed only to the labels.
 */
#include "ui/widgets/PlaceholderView.h"

#include "ui/kit/TextLabel.h"

#include <QVBoxLayout>

namespace corvane {

namespace {

constexpr int stackSpacing = 8;
constexpr int padding = 24;

} // namespace

PlaceholderView::PlaceholderView(const QString &title, const QString &message, double scale, QWidget *parent)
    : QWidget(parent)
{
    auto *titleLabel = new TextLabel(title, TextStyle::callout, ColorRole::secondaryText, scale, this);
    titleLabel->setObjectName(QStringLiteral("placeholderTitle"));
    titleLabel->setAlignment(Qt::AlignHCenter);

    auto *messageLabel = new TextLabel(message, TextStyle::caption, ColorRole::secondaryText, scale, this);
    messageLabel->setObjectName(QStringLiteral("placeholderMessage"));
    messageLabel->setWordWrap(true);
    // This centres the wrapped lines inside the label, while the layout's alignment below centres
    // the label itself.
    messageLabel->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    // With the padding, a message at its full width takes 360 + 2 * 24 = 408 pixels across.
    messageLabel->setMaximumWidth(messageWidth);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(padding, padding, padding, padding);
    layout->setSpacing(stackSpacing);
    layout->addWidget(titleLabel, 0, Qt::AlignHCenter);
    layout->addWidget(messageLabel, 0, Qt::AlignHCenter);
}

} // namespace corvane
