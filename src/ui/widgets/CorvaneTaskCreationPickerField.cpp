/*
 * Puts a picker, or a group of them, into a filled box and hands that box to a captioned field as
 * its control. The combo boxes keep their own input handling and pop-up list; just their painting
 * is replaced, by one event filter that they share. Pickers are gathered once, in the constructor,
 * so a combo box added to the content later keeps its usual look and font.
 */
#include "ui/widgets/CorvaneTaskCreationPickerField.h"

#include "ui/widgets/CorvaneTaskCreationField.h"
#include "ui/kit/CorvaneIcons.h"
#include "ui/kit/CorvanePalette.h"
#include "ui/kit/CorvaneType.h"
#include "ui/kit/ElidedLabel.h"

#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>

namespace corvane {

namespace {

// Paints the fill and carries the row layout that the field later puts the content into. The
// layout is made here because the field uses layout() without a check.
class PickerBox final : public QWidget {
public:
    explicit PickerBox(QWidget *parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("creationPickerBox"));
        setMinimumHeight(CorvaneTaskCreationPickerField::boxMinimumHeight);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        auto *layout = new QHBoxLayout(this);
        layout->setContentsMargins(CorvaneTaskCreationPickerField::boxSidePadding, 0,
                                   CorvaneTaskCreationPickerField::boxSidePadding, 0);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QColor fill = CorvanePalette::color(ColorRole::secondaryText, *this);
        // Multiplies the colour's own alpha instead of replacing it: an opaque colour ends at
        // 0.07, one at half alpha at 0.035.
        fill.setAlphaF(fill.alphaF() * float(CorvaneTaskCreationPickerField::boxFillOpacity));
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        const double radius = CorvaneTaskCreationPickerField::boxCornerRadius;
        painter.drawRoundedRect(QRectF(rect()), radius, radius);
    }
};

// Draws a combo box as a flat pop-up menu on the box's fill: the current
// choice at the leading edge and the up-and-down chevron at the trailing
// edge; keyboard focus shows as an accent outline.
class FlatPopupPainter final : public QObject {
public:
    static constexpr QStringView chevronSymbol = u"chevron.up.chevron.down";

    explicit FlatPopupPainter(QObject *parent) : QObject(parent) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        auto *box = qobject_cast<QComboBox *>(watched);
        // Events other than painting, and objects that are not combo boxes, go on untouched, so
        // mouse, keyboard and focus work as usual.
        if (!box || event->type() != QEvent::Paint)
            return QObject::eventFilter(watched, event);
        QPainter painter(box);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRect area = box->rect();
        // The chevron follows the font but never drops below 10: a line height of 17 gives 13, one
        // of 12 gives 10 instead of 8.
        const int chevron = std::max(10, box->fontMetrics().height() - 4);
        const QColor text = CorvanePalette::color(box->isEnabled() ? ColorRole::primaryText : ColorRole::tertiaryText,
                                                  *box);
        const QPixmap mark = CorvaneIcons::pixmap(chevronSymbol, chevron,
                                                  CorvanePalette::color(ColorRole::secondaryText, *box),
                                                  box->devicePixelRatioF());
        // QRect::right() is the last pixel inside. In a box 200 wide with a chevron of 13, the
        // mark covers x from 186 to 198 and the text area, cut by 13 + 6, ends at 180.
        const QRect markRect(area.right() - chevron, area.center().y() - chevron / 2, chevron, chevron);
        painter.drawPixmap(markRect.topLeft(), mark);
        QRect textRect = area.adjusted(0, 0, -(chevron + 6), 0);
        const QIcon icon = box->itemIcon(box->currentIndex());
        if (!icon.isNull()) {
            const QSize iconSize = box->iconSize();
            icon.paint(&painter, QRect(textRect.left(), area.center().y() - iconSize.height() / 2, iconSize.width(),
                                       iconSize.height()));
            // The text moves past the icon and a gap of 6, so an icon 16 wide makes it start at
            // 22. This must precede the eliding below, which uses the width that is left.
            textRect.setLeft(textRect.left() + iconSize.width() + 6);
        }
        painter.setPen(text);
        painter.setFont(box->font());
        painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter,
                         ElidedLabel::fitted(box->fontMetrics(), box->currentText(), Qt::ElideRight, textRect.width()));
        if (box->hasFocus()) {
            painter.setPen(QPen(CorvanePalette::color(ColorRole::accent, *box), 1));
            painter.setBrush(Qt::NoBrush);
            // Half a pixel of inset centres the one-pixel pen on the outermost pixels, so the
            // outline is crisp and not clipped at the edge.
            painter.drawRoundedRect(QRectF(area).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
        }
        // Returning true ends the event here; otherwise the combo box would paint its standard
        // look over this one.
        return true;
    }
};

} // namespace

CorvaneTaskCreationPickerField::CorvaneTaskCreationPickerField(const QString &title, QWidget *content,
                                                               QWidget *parent)
    : QWidget(parent), m_content(content)
{
    setObjectName(QStringLiteral("creationPickerField"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);

    m_box = new PickerBox(this);
    if (content) {
        const QFont callout = CorvaneType::font(TextStyle::callout);
        content->setFont(callout);
        // findChildren() searches all levels below the content but leaves out the content itself,
        // so a content that is a combo box is added by hand.
        QList<QComboBox *> pickers = content->findChildren<QComboBox *>();
        if (auto *self = qobject_cast<QComboBox *>(content))
            pickers.prepend(self);
        auto *painter = new FlatPopupPainter(this);
        for (QComboBox *picker : pickers) {
            picker->setFrame(false);
            picker->installEventFilter(painter);
            picker->setFont(callout);
            // Lets each picker take the width on offer, which puts its chevron at the trailing
            // edge; the vertical policy is kept.
            picker->setSizePolicy(QSizePolicy::Expanding, picker->sizePolicy().verticalPolicy());
        }
        m_box->layout()->addWidget(content);
        m_box->layout()->setAlignment(content, Qt::AlignVCenter);
    }

    // The box expands and has no maximum width, so the field lets it fill the column instead of
    // placing it at the leading edge.
    m_field = new CorvaneTaskCreationField(title, false, m_box, this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_field);
}

} // namespace corvane
