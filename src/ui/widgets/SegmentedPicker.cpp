/*
 * Builds a row of checkable buttons on a painted track and keeps one index in step with them.
 * Clicks pass through an exclusive button group, whose ids are the segment indexes, to a handler
 * that updates m_current and emits activated; setCurrentIndex changes the same state silently.
 * setTitles reuses the segments it has, adds or removes at the end, and finishes by settling on a
 * valid choice. Colours are looked up at paint time, not stored.
 */
#include "ui/widgets/SegmentedPicker.h"

#include "ui/kit/CorvanePalette.h"
#include "ui/kit/CorvaneType.h"
#include "ui/kit/TextLabel.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>

#include <algorithm>

namespace corvane {

namespace {

// The track behind the segments: the secondary colour at a low opacity.
QColor trackFill(const QWidget &widget)
{
    QColor fill = CorvanePalette::color(ColorRole::secondaryText, widget);
    fill.setAlphaF(float(SegmentedPicker::trackOpacity));
    return fill;
}

} // namespace

// One segment: its title centred, semibold while chosen, on the selection
// colour that fills the segment while it is chosen.
class SegmentedPicker::Segment final : public QAbstractButton {
public:
    Segment(const QString &title, double scale, QWidget *parent) : QAbstractButton(parent), m_scale(scale)
    {
        setCheckable(true);
        setText(title);
        setAccessibleName(title);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::TabFocus);
        setFont(CorvaneType::font(TextStyle::callout, scale));
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    }

    QSize sizeHint() const override
    {
        // Measured in the chosen weight whatever the state, so choosing a segment does not change
        // its width and shift its neighbours.
        QFont bold = font();
        bold.setWeight(QFont::DemiBold);
        const int padding = CorvaneSpacing::pixels(segmentPadding, m_scale);
        // At scale 1 the height is 28 - 2 * 2 = 24 points, the room left between the track's
        // insets.
        return QSize(QFontMetrics(bold).horizontalAdvance(text()) + 2 * padding,
                     CorvaneSpacing::pixels(SegmentedPicker::height - 2 * trackPadding, m_scale));
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        if (isChecked()) {
            // The selection colour, outlined in the accent: told apart from
            // the track at a glance in both looks, as a selected row is.
            const QRectF card = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
            QColor outline = CorvanePalette::color(ColorRole::accent, *this);
            outline.setAlphaF(0.55f);
            // The card is inset by half the pen's width, so the outline stays inside the segment.
            painter.setPen(QPen(outline, 1));
            painter.setBrush(CorvanePalette::color(ColorRole::selectionFill, *this));
            painter.drawRoundedRect(card, cornerRadius - 1, cornerRadius - 1);
        } else if (underMouse() && isEnabled()) {
            QColor hover = CorvanePalette::color(ColorRole::secondaryText, *this);
            hover.setAlphaF(0.08f);
            painter.setPen(Qt::NoPen);
            painter.setBrush(hover);
            painter.drawRoundedRect(QRectF(rect()), cornerRadius - 1, cornerRadius - 1);
        }
        QFont shown = font();
        if (isChecked())
            shown.setWeight(QFont::DemiBold);
        painter.setFont(shown);
        const ColorRole role = !isEnabled() ? ColorRole::tertiaryText
            : isChecked()                   ? ColorRole::primaryText
                                            : ColorRole::secondaryText;
        // An unchosen title stands on the track, which it keeps 4.5:1 on.
        const ColorScheme scheme = CorvanePalette::schemeOf(palette());
        // Only an enabled, unchosen title is adjusted to the track's fill; chosen and disabled
        // titles take their role's colour as it is.
        painter.setPen(role == ColorRole::secondaryText ? CorvanePalette::textColorOn(role, trackFill(*this), scheme)
                                                        : CorvanePalette::color(role, scheme));
        painter.drawText(rect(), Qt::AlignCenter, text());
        if (hasFocus()) {
            QPen focus(CorvanePalette::color(ColorRole::accent, *this), 1.5);
            painter.setPen(focus);
            painter.setBrush(Qt::NoBrush);
            painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), cornerRadius - 1, cornerRadius - 1);
        }
    }

    // Hover is read from underMouse() while painting, so this handler and leaveEvent store nothing
    // and only ask for a repaint.
    void enterEvent(QEnterEvent *event) override
    {
        QAbstractButton::enterEvent(event);
        update();
    }
    void leaveEvent(QEvent *event) override
    {
        QAbstractButton::leaveEvent(event);
        update();
    }

private:
    double m_scale;
};

// The background alone: the segments are its children and so paint on top of it.
class SegmentedPicker::Track final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(trackFill(*this));
        painter.drawRoundedRect(QRectF(rect()), cornerRadius, cornerRadius);
    }
};

SegmentedPicker::SegmentedPicker(const QString &label, const QStringList &titles, double scale, QWidget *parent)
    : QWidget(parent), m_label(label), m_scale(scale)
{
    setAccessibleName(label);
    // The direction is not fixed here: setLabelAbove turns this layout between horizontal and
    // vertical.
    auto *row = new QBoxLayout(QBoxLayout::LeftToRight, this);
    m_row = row;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(CorvaneSpacing::pixels(labelSpacing, scale));
    m_labelView = new TextLabel(label, TextStyle::callout, ColorRole::secondaryText, scale, this);
    row->addWidget(m_labelView);

    m_track = new Track(this);
    m_track->setFixedHeight(CorvaneSpacing::pixels(height, scale));
    m_segmentRow = new QHBoxLayout(m_track);
    const int inset = CorvaneSpacing::pixels(trackPadding, scale);
    m_segmentRow->setContentsMargins(inset, inset, inset, inset);
    m_segmentRow->setSpacing(inset);
    row->addWidget(m_track, 1);

    m_group = new QButtonGroup(this);
    m_group->setExclusive(true);
    // idClicked comes from clicks, not from setChecked, which is what keeps setCurrentIndex
    // silent. m_current still holds the previous choice at this point, so a click on the chosen
    // segment is recognised and dropped.
    connect(m_group, &QButtonGroup::idClicked, this, [this](int index) {
        if (index == m_current)
            return;
        m_current = index;
        Q_EMIT activated(index);
    });
    // Comes last because it needs the track, its row and the group to exist.
    setTitles(titles);
}

void SegmentedPicker::setLabelVisible(bool visible)
{
    m_labelView->setVisible(visible);
}

void SegmentedPicker::setLabelAbove(bool above)
{
    m_row->setDirection(above ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
    // Above the segments the gap is halved, from 8 points to 4, before scaling.
    m_row->setSpacing(CorvaneSpacing::pixels(above ? labelSpacing / 2 : labelSpacing, m_scale));
}

bool SegmentedPicker::isLabelVisible() const
{
    // isHidden() reflects the label's own setting, so the answer also holds before the picker is
    // on screen, when isVisible() would be false.
    return !m_labelView->isHidden();
}

void SegmentedPicker::setTitles(const QStringList &titles)
{
    // Surplus segments go from the end, so those that remain keep an index equal to their group
    // id.
    while (m_segments.size() > titles.size()) {
        Segment *last = m_segments.takeLast();
        m_group->removeButton(last);
        delete last;
    }
    for (qsizetype i = 0; i < titles.size(); ++i) {
        // An existing segment is kept and only retitled, so its checked state and focus survive.
        if (i < m_segments.size()) {
            if (m_segments.at(i)->text() != titles.at(i)) {
                m_segments.at(i)->setText(titles.at(i));
                m_segments.at(i)->setAccessibleName(titles.at(i));
                m_segments.at(i)->updateGeometry();
            }
            continue;
        }
        auto *segment = new Segment(titles.at(i), m_scale, m_track);
        segment->setObjectName(QStringLiteral("segment%1").arg(i));
        // The id is the list index; idClicked delivers it and m_current stores it.
        m_group->addButton(segment, int(i));
        m_segmentRow->addWidget(segment, 1);
        m_segments.append(segment);
    }
    // If the fourth of four segments (index 3) is chosen and two titles remain, the clamp gives 1,
    // the last one. With no titles it gives 0, which setCurrentIndex ignores. On first build this
    // call checks segment 0.
    setCurrentIndex(std::clamp(m_current, 0, std::max(0, int(m_segments.size()) - 1)));
}

QStringList SegmentedPicker::titles() const
{
    QStringList shown;
    for (const Segment *segment : m_segments)
        shown.append(segment->text());
    return shown;
}

// An index out of range leaves the choice as it was. Checking the new segment makes the exclusive
// group uncheck the old one.
void SegmentedPicker::setCurrentIndex(int index)
{
    if (index < 0 || index >= m_segments.size())
        return;
    m_current = index;
    if (!m_segments.at(index)->isChecked())
        m_segments.at(index)->setChecked(true);
}

QAbstractButton *SegmentedPicker::segment(int index) const
{
    return index >= 0 && index < m_segments.size() ? m_segments.at(index) : nullptr;
}

void SegmentedPicker::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        update();
}

} // namespace corvane
