#include "TaskStatusBadge.h"

#include "ui/kit/CorvaneType.h"
#include "ui/kit/ElidedLabel.h"

#include <QApplication>
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

#include <array>
#include <cmath>
#include <optional>

namespace corvane {

namespace {

constexpr double fontPoints = 12;
constexpr double horizontalPadding = 7;
constexpr double verticalPadding = 3;

struct BadgeFont {
    double scale;
    QFont base;
    QFont font;
    QFontMetrics metrics;
};

// One badge font per scale, rebuilt only when the scale or the desktop's
// font changes: rows paint badges by the hundred.
const BadgeFont &badgeFont(const CorvaneLayoutMetrics &metrics)
{
    static std::optional<BadgeFont> cached;
    const QFont base = QApplication::font();
    if (!cached || cached->scale != metrics.scale || cached->base != base) {
        const QFont font = CorvaneType::systemFont(metrics.scaled(fontPoints), QFont::DemiBold);
        cached.emplace(BadgeFont{metrics.scale, base, font, QFontMetrics(font)});
    }
    return *cached;
}

// The legible text colour takes a search over mixtures; worked out once per
// status colour and scheme rather than for every badge painted.
QColor textColor(ColorRole role, ColorScheme scheme)
{
    static std::array<std::array<std::optional<QColor>, allColorRoles.size()>, 2> cached;
    std::optional<QColor> &entry = cached[scheme == ColorScheme::dark ? 1 : 0][std::size_t(role)];
    if (!entry)
        entry = CorvanePalette::badgeTextColor(role, scheme);
    return *entry;
}

int pixels(double points, const CorvaneLayoutMetrics &metrics)
{
    return int(std::lround(points * metrics.scale));
}

} // namespace

namespace taskStatusBadge {

QString label(TaskStatus status)
{
    switch (status) {
    case TaskStatus::todo:
        return QStringLiteral("To do");
    case TaskStatus::working:
        return QStringLiteral("Working");
    case TaskStatus::needsYou:
        return QStringLiteral("Needs input");
    case TaskStatus::readyForReview:
        return QStringLiteral("Ready for review");
    case TaskStatus::done:
        return QStringLiteral("Done");
    case TaskStatus::failed:
        return QStringLiteral("Failed");
    case TaskStatus::stopped:
        return QStringLiteral("Stopped");
    case TaskStatus::archived:
        return QStringLiteral("Archived");
    }
    return QString();
}

ColorRole color(TaskStatus status)
{
    switch (status) {
    case TaskStatus::todo:
        return ColorRole::secondaryText;
    case TaskStatus::working:
        return ColorRole::blue;
    case TaskStatus::needsYou:
        return ColorRole::orange;
    case TaskStatus::readyForReview:
        return ColorRole::purple;
    case TaskStatus::done:
        return ColorRole::green;
    case TaskStatus::failed:
        return ColorRole::red;
    case TaskStatus::stopped:
    case TaskStatus::archived:
        return ColorRole::gray;
    }
    return ColorRole::gray;
}

QSize sizeFor(TaskStatus status, const CorvaneLayoutMetrics &metrics)
{
    const QFontMetrics &fm = badgeFont(metrics).metrics;
    return QSize(fm.horizontalAdvance(label(status)) + 2 * pixels(horizontalPadding, metrics),
                 fm.height() + 2 * pixels(verticalPadding, metrics));
}

void paint(QPainter &painter, const QRect &rect, TaskStatus status, const CorvaneLayoutMetrics &metrics,
           const QPalette &palette)
{
    const BadgeFont &font = badgeFont(metrics);
    const ColorScheme scheme = CorvanePalette::schemeOf(palette);
    const ColorRole role = color(status);

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF capsule(rect);
    const qreal radius = capsule.height() / 2;
    painter.setPen(Qt::NoPen);
    painter.setBrush(CorvanePalette::badgeFillColor(role, scheme));
    painter.drawRoundedRect(capsule, radius, radius);

    const int padH = pixels(horizontalPadding, metrics);
    const QRect textBox = rect.adjusted(padH, 0, -padH, 0);
    painter.setFont(font.font);
    painter.setPen(textColor(role, scheme));
    painter.drawText(textBox, Qt::AlignCenter | Qt::TextSingleLine,
                     ElidedLabel::fitted(font.metrics, label(status), Qt::ElideRight, textBox.width()));
    painter.restore();
}

} // namespace taskStatusBadge

TaskStatusBadge::TaskStatusBadge(TaskStatus status, CorvaneLayoutMetrics metrics, QWidget *parent)
    : QWidget(parent), m_status(status), m_metrics(metrics)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(text());
}

void TaskStatusBadge::setStatus(TaskStatus status)
{
    if (m_status == status)
        return;
    m_status = status;
    setAccessibleName(text());
    updateGeometry();
    update();
}

QString TaskStatusBadge::text() const
{
    return taskStatusBadge::label(m_status);
}

QSize TaskStatusBadge::sizeHint() const
{
    return taskStatusBadge::sizeFor(m_status, m_metrics);
}

QSize TaskStatusBadge::minimumSizeHint() const
{
    return sizeHint();
}

void TaskStatusBadge::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    taskStatusBadge::paint(painter, rect(), m_status, m_metrics, palette());
}

} // namespace corvane
