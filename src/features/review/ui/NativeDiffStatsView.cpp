/*
 * Shows small figures for a diff: a pair of line counts painted by hand, and a value with a
 * caption built from two labels. The counts come from a NativeDiffModel that prepares the patch
 * and signals when its state changes; showPreparation() then switches between spinner and text,
 * asks for a new size and repaints. Painting and sizeHint() both read the model afresh, so they
 * agree without any stored text.
 */
#include "NativeDiffStatsView.h"

#include "features/review/NativeDiffModel.h"
#include "ui/kit/CorvaneType.h"
#include "ui/kit/Spinner.h"
#include "ui/kit/TextLabel.h"

#include <QFontMetrics>
#include <QPainter>
#include <QVBoxLayout>

namespace corvane {

namespace {

// The smallest control size of a progress indicator, in points.
constexpr int miniSpinnerSize = 10;

} // namespace

NativeDiffStatsView::NativeDiffStatsView(const QString &patch, QWidget *parent)
    : QWidget(parent),
      m_patch(patch),
      m_model(new NativeDiffModel(patch, this)),
      m_spinner(new Spinner(miniSpinnerSize, this))
{
    // Fixed on both axes, the widget takes just its size hint, so a change of the counts has to
    // call updateGeometry().
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(m_model, &NativeDiffModel::preparationChanged, this, &NativeDiffStatsView::showPreparation);
    connect(m_model, &NativeDiffModel::isPreparingChanged, this, &NativeDiffStatsView::showPreparation);
    // Takes up the state the model reached while it was built, before these connections existed.
    showPreparation();
}

NativeDiffStatsView::~NativeDiffStatsView() = default;

void NativeDiffStatsView::setPatch(const QString &patch)
{
    if (patch == m_patch)
        return;
    m_patch = patch;
    m_model->prepare(patch);
}

bool NativeDiffStatsView::isShowingProgress() const
{
    return m_model->isPreparing() && m_model->preparation().lines.isEmpty();
}

QString NativeDiffStatsView::additionsText() const
{
    return QStringLiteral("+") + QString::number(m_model->preparation().additions);
}

QString NativeDiffStatsView::deletionsText() const
{
    return QStringLiteral("\u2212") + QString::number(m_model->preparation().deletions);
}

QSize NativeDiffStatsView::sizeHint() const
{
    const QFontMetrics metrics(font());
    // At least one text line high, so the widget does not become lower than the counts it will
    // show.
    if (isShowingProgress())
        return m_spinner->sizeHint().expandedTo(QSize(0, metrics.height()));
    // Advances of 20 and 14 pixels with the spacing of 7 give a width of 41.
    return {metrics.horizontalAdvance(additionsText()) + spacing + metrics.horizontalAdvance(deletionsText()),
            metrics.height()};
}

void NativeDiffStatsView::showPreparation()
{
    const bool showing = isShowingProgress();
    m_spinner->setVisible(showing);
    updateGeometry();
    // The spinner is placed by hand even when the size stays the same; the handler ignores its
    // argument, so null will do.
    resizeEvent(nullptr);
    update();
}

void NativeDiffStatsView::resizeEvent(QResizeEvent *)
{
    const QSize size = m_spinner->sizeHint();
    // Centred vertically at the left edge: a height of 16 and a spinner of 10 give a top of 3.
    m_spinner->setGeometry(0, (height() - size.height()) / 2, size.width(), size.height());
}

void NativeDiffStatsView::paintEvent(QPaintEvent *)
{
    if (isShowingProgress())
        return;
    QPainter painter(this);
    const ColorScheme scheme = CorvanePalette::schemeOf(palette());
    const QFontMetrics metrics(font());
    const QString additions = additionsText();
    const int additionsWidth = metrics.horizontalAdvance(additions);
    painter.setFont(font());
    painter.setPen(CorvanePalette::textColor(ColorRole::green, scheme));
    painter.drawText(QRect(0, 0, additionsWidth, height()), Qt::AlignLeft | Qt::AlignVCenter, additions);
    painter.setPen(CorvanePalette::textColor(ColorRole::red, scheme));
    painter.drawText(QRect(additionsWidth + spacing, 0, width() - additionsWidth - spacing, height()),
                     Qt::AlignLeft | Qt::AlignVCenter, deletionsText());
}

DiffMetric::DiffMetric(qint64 value, const QString &label, const QString &prefix, ColorRole color, double scale,
                       QWidget *parent)
    : QWidget(parent),
      m_value(new TextLabel(prefix + QString::number(value), TextStyle::body, color, scale, this)),
      m_label(new TextLabel(label, TextStyle::caption, ColorRole::secondaryText, scale, this)),
      m_color(color)
{
    // The headline style: body size, semibold.
    m_value->setFont(CorvaneType::systemFont(CorvaneType::pointSize(TextStyle::body), QFont::DemiBold, scale));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The gap goes through the same scale as the two labels, so it keeps its proportion to the
    // text.
    layout->setSpacing(CorvaneSpacing::pixels(spacing, scale));
    layout->addWidget(m_value, 0, Qt::AlignLeft);
    layout->addWidget(m_label, 0, Qt::AlignLeft);
}

QString DiffMetric::valueText() const
{
    return m_value->text();
}

QString DiffMetric::labelText() const
{
    return m_label->text();
}

} // namespace corvane
