#include "AskAnswerText.h"

#include "ui/kit/CorvaneType.h"

#include <QAbstractTextDocumentLayout>
#include <QTextBlockFormat>
#include <QTextCursor>
#include <QTextDocument>

#include <cmath>

namespace corvane {

namespace {

// Extra space between lines, in points times the scale.
constexpr double lineSpacing = 3;

} // namespace

AskAnswerText::AskAnswerText(double scale, QWidget *parent) : QTextEdit(parent), m_scale(scale)
{
    setReadOnly(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setAcceptRichText(false);
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setLineWrapMode(QTextEdit::WidgetWidth);
    setFont(CorvaneType::font(TextStyle::body, scale));
    // The card behind it shows through.
    QPalette colors;
    colors.setColor(QPalette::Base, Qt::transparent);
    setPalette(colors);
    viewport()->setAutoFillBackground(false);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);

    QTextDocument *text = document();
    // An undo step per append would keep every piece of a streamed answer.
    text->setUndoRedoEnabled(false);
    text->setDocumentMargin(0);
    resetBlockFormat();
    connect(text->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this, [this] {
        const int height = documentHeight(width());
        if (height != m_lastHeight) {
            m_lastHeight = height;
            updateGeometry();
        }
    });
}

void AskAnswerText::setAnswer(QStringView text)
{
    ++m_replacements;
    document()->clear();
    resetBlockFormat();
    m_shownLength = 0;
    m_endsWithCarriageReturn = false;
    append(text);
}

void AskAnswerText::append(QStringView text)
{
    if (text.isEmpty())
        return;
    insert(text);
    m_shownLength += text.size();
}

void AskAnswerText::insert(QStringView text)
{
    // The document starts a paragraph at "\r" as well as at "\n": a CRLF
    // pair becomes one break, also when the two arrive in separate pieces.
    QString piece;
    piece.reserve(text.size());
    qsizetype i = m_endsWithCarriageReturn && text.front() == u'\n' ? 1 : 0;
    for (; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u'\r') {
            piece += u'\n';
            if (i + 1 < text.size() && text[i + 1] == u'\n')
                ++i;
        } else {
            piece += c;
        }
    }
    m_endsWithCarriageReturn = text.back() == u'\r';
    QTextCursor end(document());
    end.movePosition(QTextCursor::End);
    end.insertText(piece);
}

void AskAnswerText::resetBlockFormat()
{
    QTextBlockFormat format;
    format.setLineHeight(CorvaneSpacing::pixels(lineSpacing, m_scale), QTextBlockFormat::LineDistanceHeight);
    QTextCursor(document()).setBlockFormat(format);
}

QString AskAnswerText::shownText() const
{
    return document()->toPlainText();
}

int AskAnswerText::documentHeight(int width) const
{
    QTextDocument *text = document();
    const QMargins margins = contentsMargins();
    const int frame = margins.top() + margins.bottom();
    // Only the width the widget has may lay the text out: layouts ask for
    // other widths too, and each new width lays the whole answer out anew.
    // For another width the height at the current one stands in; a resize
    // lays the text out at the new width and asks for a new layout.
    if (width == this->width() && width > 0) {
        const qreal textWidth = std::max(1, width - margins.left() - margins.right());
        if (text->textWidth() != textWidth)
            text->setTextWidth(textWidth);
    }
    return int(std::ceil(text->size().height())) + frame;
}

int AskAnswerText::heightForWidth(int width) const
{
    return documentHeight(width);
}

QSize AskAnswerText::sizeHint() const
{
    return QSize(QTextEdit::sizeHint().width(), documentHeight(width()));
}

QSize AskAnswerText::minimumSizeHint() const
{
    // The height comes from heightForWidth at the width the layout gives;
    // a minimum worked out at the current width would hold a card at the
    // height of an earlier, narrower layout.
    return QSize(0, 0);
}

} // namespace corvane
