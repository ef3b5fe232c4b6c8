/*
 * Lays out a centred column of symbol, heading, given message and fixed explanation, all set once
 * in the constructor. The two size overrides put a floor under what the layout asks for.
 */
#include "ConfigurationErrorView.h"

#include "ui/kit/SymbolView.h"
#include "ui/kit/TextLabel.h"

#include <QVBoxLayout>

namespace corvane {

namespace {

constexpr int stackSpacing = 12;
constexpr int padding = 40;
constexpr int symbolSize = 32;

// Shared by the message and the explanation, so both wrap and centre alike. With 40 of padding on
// each side, a window 520 wide leaves the text 440; from 560 on the 480 cap holds and longer lines
// do not form.
TextLabel *wrappedText(const QString &text, TextStyle style, double scale, QWidget *parent)
{
    auto *label = new TextLabel(text, style, ColorRole::secondaryText, scale, parent);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    label->setMaximumWidth(ConfigurationErrorView::textWidth);
    return label;
}

} // namespace

ConfigurationErrorView::ConfigurationErrorView(const QString &message, double scale, QWidget *parent)
    : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);

    auto *symbol = new SymbolView(QStringLiteral("gearshape.2"), symbolSize, ColorRole::secondaryText, this);
    symbol->setObjectName(QStringLiteral("configurationSymbol"));

    auto *title = new TextLabel(heading.toString(), TextStyle::title2, ColorRole::primaryText, scale, this);
    QFont titleFont = title->font();
    titleFont.setWeight(QFont::DemiBold);
    title->setFont(titleFont);
    title->setObjectName(QStringLiteral("configurationHeading"));

    TextLabel *messageLabel = wrappedText(message, TextStyle::body, scale, this);
    messageLabel->setObjectName(QStringLiteral("configurationMessage"));

    TextLabel *explanationLabel = wrappedText(explanation.toString(), TextStyle::callout, scale, this);
    explanationLabel->setObjectName(QStringLiteral("configurationExplanation"));

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(padding, padding, padding, padding);
    layout->setSpacing(stackSpacing);
    // This stretch and its equal at the end share the spare height, which keeps the group
    // vertically centred.
    layout->addStretch(1);
    layout->addWidget(symbol, 0, Qt::AlignHCenter);
    layout->addWidget(title, 0, Qt::AlignHCenter);
    layout->addWidget(messageLabel, 0, Qt::AlignHCenter);
    layout->addWidget(explanationLabel, 0, Qt::AlignHCenter);
    layout->addStretch(1);
}

QSize ConfigurationErrorView::sizeHint() const
{
    // expandedTo takes the larger value per dimension: a layout hint of 600 by 300 becomes 600 by
    // 420.
    return QWidget::sizeHint().expandedTo(QSize(minimumWidth, minimumHeight));
}

QSize ConfigurationErrorView::minimumSizeHint() const
{
    return QWidget::minimumSizeHint().expandedTo(QSize(minimumWidth, minimumHeight));
}

} // namespace corvane
