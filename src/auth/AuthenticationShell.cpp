/*
 * Sets the colours of the authentication screens and frames one content widget in a centred column
 * on a scrolling page. The constructor places the content between two stretches on a page and
 * hands that page to the scroll area. After that fitPage alone decides the column's width and the
 * page's size: once at construction, again when the window is resized and again when the content
 * asks for a new layout.
 */
#include "auth/AuthenticationShell.h"

#include "auth/AuthenticationPalette.h"

#include <QResizeEvent>
#include <QScrollBar>
#include <QVBoxLayout>

namespace corvane {

QPalette AuthenticationPalette::palette()
{
    QPalette colors;
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        colors.setColor(group, QPalette::Window, background);
        colors.setColor(group, QPalette::Base, fieldBackground);
        colors.setColor(group, QPalette::AlternateBase, fieldBackground);
        colors.setColor(group, QPalette::Button, secondaryButtonBackground);
        colors.setColor(group, QPalette::WindowText, primaryText);
        colors.setColor(group, QPalette::Text, primaryText);
        colors.setColor(group, QPalette::ButtonText, primaryText);
        colors.setColor(group, QPalette::PlaceholderText, secondaryText);
        colors.setColor(group, QPalette::Highlight, accent);
        colors.setColor(group, QPalette::HighlightedText, accentForeground);
        colors.setColor(group, QPalette::Link, accent);
        colors.setColor(group, QPalette::LinkVisited, accent);
        colors.setColor(group, QPalette::ToolTipBase, secondaryButtonBackground);
        colors.setColor(group, QPalette::ToolTipText, primaryText);
        colors.setColor(group, QPalette::Mid, border);
        colors.setColor(group, QPalette::Dark, border);
    }
    // Has to follow the loop above, which gave the Disabled group primaryText as well; these three
    // roles end in secondaryText there, while Active and Inactive keep primaryText.
    for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        colors.setColor(QPalette::Disabled, role, secondaryText);
    return colors;
}

AuthenticationShell::AuthenticationShell(QWidget *content, QWidget *parent) : QScrollArea(parent), m_content(content)
{
    setObjectName(QStringLiteral("authenticationShell"));
    setPalette(AuthenticationPalette::palette());
    setAutoFillBackground(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setMinimumSize(minimumShellWidth, minimumShellHeight);

    auto *page = new QWidget;
    page->setAutoFillBackground(false);
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(sidePadding, endPadding, sidePadding, endPadding);
    layout->addStretch(1);
    content->setParent(page);
    content->setMaximumWidth(columnWidth);
    layout->addWidget(content, 0, Qt::AlignHCenter);
    layout->addStretch(1);
    setWidget(page);
    // fitPage sizes the page, so the scroll area must not do so too.
    setWidgetResizable(false);
    viewport()->setAutoFillBackground(false);
    content->installEventFilter(this);
    fitPage();
}

bool AuthenticationShell::eventFilter(QObject *watched, QEvent *event)
{
    // Content that grows or shrinks (a form unfolding) resizes the page.
    if (watched == m_content && event->type() == QEvent::LayoutRequest)
        fitPage();
    // QScrollArea watches its page through this same filter, so events go on to it or the scroll
    // range would stop following the page's size.
    return QScrollArea::eventFilter(watched, event);
}

void AuthenticationShell::resizeEvent(QResizeEvent *event)
{
    QScrollArea::resizeEvent(event);
    fitPage();
}

void AuthenticationShell::fitPage()
{
    QWidget *page = widget();
    if (!page)
        return;
    const QSize available = viewport()->size();
    // The column keeps its width whatever the window's; content that fills
    // it is exactly as wide as the column.
    const int contentWidth = std::min(columnWidth, std::max(0, available.width() - 2 * sidePadding));
    // A viewport 680 wide leaves 640 between the side paddings, so the column gets its full 380;
    // one 300 wide would give 260.
    m_content->setFixedWidth(contentWidth);
    const int contentHeight =
        std::max({m_content->hasHeightForWidth() ? m_content->heightForWidth(contentWidth) : m_content->sizeHint().height(),
                  m_content->minimumSizeHint().height(), m_content->minimumHeight()});
    // Content 600 high in a viewport of 540 needs 600 + 96 = 696 and scrolls; content 300 high
    // needs 396, so the minimum of 560 wins.
    const int height = std::max({minimumColumnHeight, available.height(), contentHeight + 2 * endPadding});
    page->resize(available.width(), height);
}

} // namespace corvane
