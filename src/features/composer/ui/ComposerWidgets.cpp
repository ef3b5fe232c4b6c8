/*
 * Draws the composer's small custom widgets: a tinted rounded box, a text editor with its frame
 * and placeholder, an image thumbnail with a remove button, and a combo box that shortens long
 * entries. The editor sorts incoming data: anything with a local file or image data goes to the
 * callbacks its owner sets, and the rest takes the normal text path. Its drag state travels by
 * callback to the surrounding box, whose overlay draws the border from it. The paint methods look
 * their colours up at each call instead of storing them.
 */
#include "features/composer/ui/ComposerWidgets.h"

#include "ui/kit/CorvaneIcons.h"
#include "ui/kit/CorvanePalette.h"
#include "ui/kit/CorvaneType.h"
#include "ui/kit/TextLabel.h"

#include <QAbstractItemView>
#include <QDragEnterEvent>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QStyleOptionComboBox>
#include <QStylePainter>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace corvane {

namespace {

QColor withOpacity(QColor color, double opacity)
{
    // Multiplies the alpha the colour already has instead of replacing it: alpha 0.5 with opacity
    // 0.25 gives 0.125.
    color.setAlphaF(float(color.alphaF() * opacity));
    return color;
}

// One local file among the URLs is enough, whatever its type. A web link alone answers false, so
// it can still be pasted as text.
bool carriesFiles(const QMimeData *data)
{
    if (!data || !data->hasUrls())
        return false;
    for (const QUrl &url : data->urls()) {
        if (url.isLocalFile())
            return true;
    }
    return false;
}

// The thumbnail's remove control: an "xmark" on a small disc of the window
// background.
class RemoveButton final : public QToolButton {
public:
    RemoveButton(double scale, QWidget *parent) : QToolButton(parent), m_scale(scale)
    {
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::TabFocus);
        const int side = CorvaneSpacing::pixels(10 + 2 * 4, scale);
        setFixedSize(side, side);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(CorvanePalette::color(ColorRole::separator, *this), 1));
        painter.setBrush(CorvanePalette::color(underMouse() ? ColorRole::card : ColorRole::window, *this));
        // The half-pixel inset keeps the one-pixel outline inside the widget, where it would
        // otherwise be cut at the edges.
        painter.drawEllipse(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
        const int mark = CorvaneSpacing::pixels(8, m_scale);
        const QPixmap glyph = CorvaneIcons::pixmap(u"xmark", mark, CorvanePalette::color(ColorRole::primaryText, *this),
                                                   devicePixelRatioF());
        painter.drawPixmap(QPoint((width() - mark) / 2, (height() - mark) / 2), glyph);
    }

private:
    double m_scale;
};

} // namespace

// ---- filled box

ComposerFilledBox::ComposerFilledBox(double cornerRadius, QWidget *parent) : QWidget(parent), m_radius(cornerRadius) {}

void ComposerFilledBox::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(withOpacity(CorvanePalette::color(ColorRole::secondaryText, *this), fillOpacity));
    painter.drawRoundedRect(QRectF(rect()), m_radius, m_radius);
}

// ---- description editor

ComposerDescriptionEditor::ComposerDescriptionEditor(QWidget *parent) : QPlainTextEdit(parent)
{
    setAcceptDrops(true);
    setFrameShape(QFrame::NoFrame);
    setTabChangesFocus(true);
}

bool ComposerDescriptionEditor::carriesImages(const QMimeData *data)
{
    return carriesFiles(data) || (data && data->hasImage());
}

bool ComposerDescriptionEditor::canInsertFromMimeData(const QMimeData *source) const
{
    // The base class agrees only to what it can put in as text, so image data needs its own yes
    // here.
    return carriesImages(source) || QPlainTextEdit::canInsertFromMimeData(source);
}

void ComposerDescriptionEditor::insertFromMimeData(const QMimeData *source)
{
    // Files and images become attachments, never text.
    if (carriesImages(source)) {
        // Without a callback the data is swallowed: the return below still keeps it from reaching
        // the text path.
        if (onPasteImages)
            onPasteImages(*source);
        return;
    }
    QPlainTextEdit::insertFromMimeData(source);
}

void ComposerDescriptionEditor::dragEnterEvent(QDragEnterEvent *event)
{
    // Reports true once, as the drag enters. Qt ends a drag with either a leave or a drop, so both
    // of those handlers report false.
    if (carriesImages(event->mimeData())) {
        event->acceptProposedAction();
        if (onDropTargetedChanged)
            onDropTargetedChanged(true);
        return;
    }
    QPlainTextEdit::dragEnterEvent(event);
}

void ComposerDescriptionEditor::dragMoveEvent(QDragMoveEvent *event)
{
    if (carriesImages(event->mimeData())) {
        event->acceptProposedAction();
        return;
    }
    QPlainTextEdit::dragMoveEvent(event);
}

void ComposerDescriptionEditor::dragLeaveEvent(QDragLeaveEvent *event)
{
    if (onDropTargetedChanged)
        onDropTargetedChanged(false);
    QPlainTextEdit::dragLeaveEvent(event);
}

void ComposerDescriptionEditor::dropEvent(QDropEvent *event)
{
    // Comes before the data is examined, so the highlight also ends for a plain text drop. A false
    // with no earlier true does no harm, since the box ignores a repeated state.
    if (onDropTargetedChanged)
        onDropTargetedChanged(false);
    if (carriesImages(event->mimeData())) {
        event->acceptProposedAction();
        if (onDropImages)
            onDropImages(*event->mimeData());
        return;
    }
    QPlainTextEdit::dropEvent(event);
}

// ---- description box

// Drawn over the editor, so the accent line is never hidden by it; it lets
// every click through.
class ComposerDescriptionBox::Border final : public QWidget {
public:
    explicit Border(ComposerDescriptionBox &box) : QWidget(&box), m_box(box)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const bool targeted = m_box.isDropTargeted();
        const double width = targeted ? 2 : 1;
        const QColor color = targeted ? CorvanePalette::color(ColorRole::accent, *this)
                                      : withOpacity(CorvanePalette::color(ColorRole::secondaryText, *this), 0.25);
        painter.setPen(QPen(color, width));
        painter.setBrush(Qt::NoBrush);
        // A pen straddles its path, so the path moves in by half the line: 1 pixel for the 2-pixel
        // accent line, 0.5 for the thin one. Without this the outer half would be clipped.
        const double inset = width / 2;
        painter.drawRoundedRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset), cornerRadius, cornerRadius);
    }

private:
    ComposerDescriptionBox &m_box;
};

ComposerDescriptionBox::ComposerDescriptionBox(const QString &placeholder, double scale, QWidget *parent)
    : QWidget(parent), m_scale(scale)
{
    setObjectName(QStringLiteral("descriptionBox"));
    setFixedHeight(CorvaneSpacing::pixels(height, scale));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

    m_editor = new ComposerDescriptionEditor(this);
    m_editor->setObjectName(QStringLiteral("description"));
    m_editor->setFont(CorvaneType::font(TextStyle::body, scale));
    // The box paints the rounded background itself in its paintEvent. A filled viewport would lay
    // a square patch over it.
    m_editor->viewport()->setAutoFillBackground(false);
    m_editor->setAutoFillBackground(false);
    m_editor->setAccessibleName(QStringLiteral("What needs doing?"));
    auto *layout = new QVBoxLayout(this);
    const int padding = CorvaneSpacing::pixels(10, scale);
    layout->setContentsMargins(padding, padding, padding, padding);
    layout->addWidget(m_editor);

    m_placeholder = new TextLabel(placeholder, TextStyle::body, ColorRole::secondaryText, scale, this);
    m_placeholder->setObjectName(QStringLiteral("descriptionPlaceholder"));
    m_placeholder->setAttribute(Qt::WA_TransparentForMouseEvents);
    QPalette faded = m_placeholder->palette();
    // Starts from the label's own text colour, so the 0.65 scales whatever alpha that colour has.
    faded.setColor(QPalette::WindowText, withOpacity(faded.color(QPalette::WindowText), 0.65));
    m_placeholder->setPalette(faded);
    // The placeholder is not in the layout and has to be placed by hand over the first line of
    // text. Across, at scale 1, the padding of 10 and Qt's default document margin of 4 give the
    // 14.
    m_placeholder->move(CorvaneSpacing::pixels(14, scale),
                        CorvaneSpacing::pixels(15, scale) - m_placeholder->fontMetrics().leading());
    m_placeholder->adjustSize();

    m_border = new Border(*this);
    connect(m_editor, &QPlainTextEdit::textChanged, this, &ComposerDescriptionBox::refreshPlaceholder);
    // An owner that sets its own handler on the editor replaces this one and must then call
    // setDropTargeted itself, as NewTaskSheet does.
    m_editor->onDropTargetedChanged = [this](bool targeted) { setDropTargeted(targeted); };
}

void ComposerDescriptionBox::setDropTargeted(bool targeted)
{
    if (m_dropTargeted == targeted)
        return;
    m_dropTargeted = targeted;
    m_border->update();
}

void ComposerDescriptionBox::refreshPlaceholder()
{
    // Goes by characters, not by visible content: a single space already hides the placeholder.
    m_placeholder->setVisible(m_editor->document()->isEmpty());
}

void ComposerDescriptionBox::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(palette().color(QPalette::Base));
    painter.drawRoundedRect(QRectF(rect()), cornerRadius, cornerRadius);
}

void ComposerDescriptionBox::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The border is outside the layout, so it follows the box's size here. The raise order puts
    // the border above the editor and the placeholder above both.
    m_border->setGeometry(rect());
    m_border->raise();
    m_placeholder->raise();
}

// ---- thumbnail

ComposerAttachmentThumbnail::ComposerAttachmentThumbnail(const QImage &image, const QString &filename, double scale,
                                                         QWidget *parent)
    : QWidget(parent), m_image(image), m_filename(filename), m_scale(scale)
{
    setObjectName(QStringLiteral("attachmentThumbnail"));
    setToolTip(plainTextToolTip(filename));
    m_remove = new RemoveButton(scale, this);
    m_remove->setObjectName(QStringLiteral("removeAttachment"));
    m_remove->setAccessibleName(QStringLiteral("Remove ") + filename);
    connect(m_remove, &QToolButton::clicked, this, &ComposerAttachmentThumbnail::removeRequested);
    // Has to come after the remove button is made, because sizeHint reads the button's width.
    setFixedSize(sizeHint());
    // The button overhangs the picture's corner by its offset.
    m_remove->move(width() - m_remove->width(), 0);
}

QSize ComposerAttachmentThumbnail::sizeHint() const
{
    // Integer halves: with a button 18 pixels wide and an offset of 5, the overhang is 9 + 2 = 11,
    // and a 78 by 58 picture needs a widget of 89 by 69.
    const int overhang = m_remove->width() / 2 + CorvaneSpacing::pixels(removeOffset, m_scale) / 2;
    return QSize(CorvaneSpacing::pixels(imageWidth, m_scale) + overhang,
                 CorvaneSpacing::pixels(imageHeight, m_scale) + overhang);
}

QRect ComposerAttachmentThumbnail::imageRect() const
{
    // The picture sits at the bottom left, which leaves the overhang free at the top and right for
    // the button. In a widget 69 high, a picture 58 high starts at y = 11.
    return QRect(0, height() - CorvaneSpacing::pixels(imageHeight, m_scale),
                 CorvaneSpacing::pixels(imageWidth, m_scale), CorvaneSpacing::pixels(imageHeight, m_scale));
}

void ComposerAttachmentThumbnail::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF frame = imageRect();
    QPainterPath clip;
    clip.addRoundedRect(frame, cornerRadius, cornerRadius);
    // The clip must end before the outline is drawn, or the rounded clip would eat into the line.
    painter.save();
    painter.setClipPath(clip);
    if (!m_image.isNull()) {
        // Scaled to fill, centred, the overflow cut off.
        const QSizeF filled = QSizeF(m_image.size()).scaled(frame.size(), Qt::KeepAspectRatioByExpanding);
        // For a 200 by 100 image in a 78 by 58 frame, the height decides: the factor is 0.58, the
        // result 116 by 58, and 19 pixels fall outside on either side.
        const QRectF target(frame.center() - QPointF(filled.width() / 2, filled.height() / 2), filled);
        painter.drawImage(target, m_image);
    } else {
        painter.fillRect(frame, CorvanePalette::color(ColorRole::card, *this));
    }
    painter.restore();
    painter.setPen(QPen(withOpacity(CorvanePalette::color(ColorRole::secondaryText, *this), 0.2), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(frame.adjusted(0.5, 0.5, -0.5, -0.5), cornerRadius, cornerRadius);
}

// ---- the model picker

ComposerModelPicker::ComposerModelPicker(QWidget *parent) : QComboBox(parent) {}

QString ComposerModelPicker::fittedText(const QString &text, const QFontMetrics &metrics, int width)
{
    if (metrics.horizontalAdvance(text) <= width)
        return text;
    // Searches from the end, so a name that contains the separator itself loses none of it to the
    // ending. The ending taken below includes the separator.
    const qsizetype separator = text.lastIndexOf(u" · ");
    if (separator < 0)
        return metrics.elidedText(text, Qt::ElideRight, width);
    const QString ending = text.mid(separator);
    // With 100 pixels available and an ending 60 wide, the name is elided to 40 and the ending
    // follows whole.
    const int room = width - metrics.horizontalAdvance(ending);
    // Not even an ellipsis fits beside the ending. The whole text is then cut from the left, which
    // keeps the last characters of the ending.
    if (room <= metrics.horizontalAdvance(u'…'))
        return metrics.elidedText(text, Qt::ElideLeft, width);
    return metrics.elidedText(text.left(separator), Qt::ElideRight, room) + ending;
}

QRect ComposerModelPicker::textRect() const
{
    QStyleOptionComboBox option;
    initStyleOption(&option);
    // Asks the style for the text area, so the width used for fitting leaves out the arrow and the
    // frame.
    return style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
}

QString ComposerModelPicker::shownText() const
{
    return fittedText(currentText(), fontMetrics(), textRect().width());
}

void ComposerModelPicker::paintEvent(QPaintEvent *)
{
    QStylePainter painter(this);
    painter.setPen(palette().color(QPalette::Text));
    QStyleOptionComboBox option;
    initStyleOption(&option);
    painter.drawComplexControl(QStyle::CC_ComboBox, option);
    // Changes the text in the drawing option alone. The item keeps its full text, which the open
    // list and currentText() go on using.
    option.currentText = shownText();
    painter.drawControl(QStyle::CE_ComboBoxLabel, option);
}

void ComposerModelPicker::showPopup()
{
    // The list shows each option whole where the window allows.
    QAbstractItemView *list = view();
    // The widest row, the list's frame on both sides, and four average characters of slack. The
    // list is never made narrower than the picker.
    const int widest = list->sizeHintForColumn(0) + 2 * list->frameWidth() + fontMetrics().averageCharWidth() * 4;
    list->setMinimumWidth(std::max(width(), widest));
    QComboBox::showPopup();
}

} // namespace corvane
