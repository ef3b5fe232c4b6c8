#include "features/ideas/ui/IdeaRow.h"

#include "features/ideas/ui/private/IdeaViewParts.h"
#include "ui/kit/ElidedLabel.h"
#include "ui/kit/SymbolView.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace corvane {

namespace {

// Points, times the scale.
constexpr double lineSpacing = 5;
constexpr double titleSpacing = 8;
constexpr double symbolBoxWidth = 17;
constexpr double metadataInset = 25;
constexpr double verticalInset = 7;
constexpr double horizontalInset = 10;

} // namespace

IdeaRow::IdeaRow(CorvaneLayoutMetrics layout, const IdeaDTO &idea, bool isSelected,
                 CorvaneDateFormatting::Instant now, QWidget *parent)
    : QAbstractButton(parent), m_idea(idea), m_isSelected(isSelected)
{
    setObjectName(QStringLiteral("idea-") + idea.id);
    // Labels inside keep the window's roles, so each shows its own colour.
    setBackgroundRole(QPalette::Window);
    setForegroundRole(QPalette::WindowText);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    const double scale = layout.scale;
    const auto px = [scale](double points) { return ideaView::px(points, scale); };

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(px(horizontalInset), px(verticalInset), px(horizontalInset), px(verticalInset));
    m_content = new QWidget(this);
    m_fade = new QGraphicsOpacityEffect(m_content);
    m_fade->setOpacity(1.0);
    m_content->setGraphicsEffect(m_fade);
    outer->addWidget(m_content);

    auto *lines = new QVBoxLayout(m_content);
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(px(lineSpacing));
    auto *titleRow = new QHBoxLayout;
    titleRow->setSpacing(px(titleSpacing));
    m_symbol = new SymbolView(ideaSymbol.toString(), px(11), ColorRole::secondaryText, m_content);
    auto *symbolBox = new QWidget(m_content);
    symbolBox->setFixedWidth(px(symbolBoxWidth));
    auto *symbolLayout = new QHBoxLayout(symbolBox);
    symbolLayout->setContentsMargins(0, 0, 0, 0);
    symbolLayout->addWidget(m_symbol, 0, Qt::AlignCenter);
    titleRow->addWidget(symbolBox);
    m_title = new ElidedLabel(QString(), Qt::ElideRight, TextStyle::callout, ColorRole::primaryText, scale, m_content);
    m_title->setFont(ideaView::calloutFont(scale, QFont::DemiBold));
    titleRow->addWidget(m_title, 1);
    lines->addLayout(titleRow);

    m_metadata = new ElidedLabel(QString(), Qt::ElideRight, TextStyle::caption, ColorRole::secondaryText, scale,
                                 m_content);
    auto *metadataRow = new QHBoxLayout;
    metadataRow->setContentsMargins(px(metadataInset), 0, 0, 0);
    metadataRow->addWidget(m_metadata, 1);
    lines->addLayout(metadataRow);

    for (QWidget *child : findChildren<QWidget *>())
        child->setAttribute(Qt::WA_TransparentForMouseEvents);
    refresh(now);
}

QString IdeaRow::metadataText(const IdeaDTO &idea, CorvaneDateFormatting::Instant now)
{
    const QString when = CorvaneDateFormatting::relativeText(idea.createdAt, now);
    if (!idea.goal)
        return when;
    return idea.goal->name + u' ' + separator.toString() + u' ' + when;
}

void IdeaRow::setIdea(const IdeaDTO &idea, CorvaneDateFormatting::Instant now)
{
    m_idea = idea;
    refresh(now);
}

void IdeaRow::setSelected(bool isSelected)
{
    if (m_isSelected == isSelected)
        return;
    m_isSelected = isSelected;
    update();
}

void IdeaRow::refresh(CorvaneDateFormatting::Instant now)
{
    const bool completed = m_idea.isCompleted();
    m_symbol->setSymbol((completed ? completedSymbol : ideaSymbol).toString());
    m_title->setText(m_idea.title);
    m_title->setColorRole(completed ? ColorRole::secondaryText : ColorRole::primaryText);
    m_metadata->setText(metadataText(m_idea, now));
    m_fade->setOpacity(completed ? completedOpacity : 1.0);
    setAccessibleName(m_idea.title);
    updateGeometry();
    update();
}

QString IdeaRow::symbolName() const
{
    return m_symbol->symbol();
}

QString IdeaRow::titleText() const
{
    return m_title->text();
}

ColorRole IdeaRow::titleRole() const
{
    return m_idea.isCompleted() ? ColorRole::secondaryText : ColorRole::primaryText;
}

QString IdeaRow::metadataLineText() const
{
    return m_metadata->text();
}

double IdeaRow::contentOpacity() const
{
    return m_fade->opacity();
}

QSize IdeaRow::sizeHint() const
{
    return layout()->sizeHint();
}

QSize IdeaRow::minimumSizeHint() const
{
    return layout()->minimumSize();
}

void IdeaRow::paintEvent(QPaintEvent *)
{
    if (!m_isSelected && !hasFocus())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF shape = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const QColor accent = CorvanePalette::color(ColorRole::accent, *this);
    if (m_isSelected) {
        QColor fill = accent;
        fill.setAlphaF(float(selectedFillOpacity));
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawRoundedRect(shape, cornerRadius, cornerRadius);
    }
    QColor stroke = accent;
    stroke.setAlphaF(float(m_isSelected ? selectedStrokeOpacity : 0.6));
    painter.setPen(QPen(stroke, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(shape, cornerRadius, cornerRadius);
}

} // namespace corvane
