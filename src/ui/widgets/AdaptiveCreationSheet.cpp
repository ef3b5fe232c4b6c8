#include "ui/widgets/AdaptiveCreationSheet.h"

#include "ui/kit/CorvaneType.h"
#include "ui/kit/TransparentScrollArea.h"

#include <QGuiApplication>
#include <QScreen>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace corvane {

AdaptiveCreationSheetSize AdaptiveCreationSheetModifier::size(std::optional<QSizeF> availableScreenSize,
                                                              double scale)
{
    const QSizeF area = availableScreenSize ? *availableScreenSize * screenShare : screenlessArea;
    const double maximumHeight = std::min(area.height(), baseMaximumHeight * scale);
    return AdaptiveCreationSheetSize{
        .width = std::min(area.width(), baseWidth * scale),
        .minimumHeight = std::min(maximumHeight, baseMinimumHeight * scale),
        .idealHeight = std::min(maximumHeight, baseIdealHeight * scale),
        .maximumHeight = maximumHeight,
    };
}

AdaptiveCreationSheetSize AdaptiveCreationSheetModifier::size() const
{
    std::optional<QSizeF> available;
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        available = QSizeF(screen->availableGeometry().size());
    return size(available, m_layout.scale);
}

QWidget *AdaptiveCreationSheetModifier::apply(QWidget *content, QWidget *parent) const
{
    return new AdaptiveCreationSheet(content, size(), parent);
}

AdaptiveCreationSheet::AdaptiveCreationSheet(QWidget *content, const AdaptiveCreationSheetSize &size,
                                             QWidget *parent)
    : QWidget(parent), m_content(content), m_size(size)
{
    setObjectName(QStringLiteral("adaptiveCreationSheet"));
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Window);
    setFixedWidth(CorvaneSpacing::pixels(size.width));
    setMinimumHeight(CorvaneSpacing::pixels(size.minimumHeight));
    setMaximumHeight(CorvaneSpacing::pixels(size.maximumHeight));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    if (!content)
        return;
    // Where the screen leaves the sheet less height than its form needs (a
    // small screen, a larger zoom), the form scrolls rather than squeezing
    // its fields onto one another; where it fits, nothing shows of this.
    // The sheet fills the form's background: an opaque form would leave the
    // card's corners unpainted.
    auto *scroll = makeTransparentScrollArea(content, this);
    scroll->setObjectName(QStringLiteral("adaptiveCreationScroll"));
    scroll->setFocusPolicy(Qt::NoFocus);
    layout->addWidget(scroll);
}

QSize AdaptiveCreationSheet::sizeHint() const
{
    return QSize(CorvaneSpacing::pixels(m_size.width), CorvaneSpacing::pixels(m_size.idealHeight));
}

QSize AdaptiveCreationSheet::minimumSizeHint() const
{
    return QSize(CorvaneSpacing::pixels(m_size.width), CorvaneSpacing::pixels(m_size.minimumHeight));
}

} // namespace corvane
