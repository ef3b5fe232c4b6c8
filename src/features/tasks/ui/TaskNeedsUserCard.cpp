/*
 * Builds an orange card from one request. The constructor decides once, through
 * needsCodexConnection, between the cloud form with fixed wording and the general form that shows
 * the request's message and type. The labels sit in a vertical stack over a rounded fill that
 * paintEvent draws itself. The fill's colour is looked up at each paint, while the headline label
 * has its colour stored in its own palette and so has it set again on a palette change.
 */
#include "features/tasks/ui/TaskNeedsUserCard.h"

#include "ui/kit/BrandImages.h"
#include "ui/kit/CorvanePalette.h"
#include "ui/kit/CorvaneType.h"
#include "ui/kit/SymbolView.h"
#include "ui/kit/TextLabel.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QStringList>
#include <QVBoxLayout>

namespace corvane {
namespace {

// The headline style: the body size at semibold.
constexpr double headlineSize = 13;
constexpr double markSize = 20;
// The card's orange fill, as a badge's.
constexpr double fillOpacity = 0.14;

} // namespace

TaskNeedsUserCard::TaskNeedsUserCard(TaskNeedsUserDTO needsUser, CorvaneLayoutMetrics metrics, QWidget *parent)
    : QFrame(parent), m_needsUser(std::move(needsUser))
{
    setObjectName(QStringLiteral("needsUserCard"));
    setFrameShape(QFrame::NoFrame);
    const double scale = metrics.scale;
    const bool cloud = needsCodexConnection(m_needsUser);
    auto *stack = new QVBoxLayout(this);
    const int inset = CorvaneSpacing::pixels(padding, scale);
    stack->setContentsMargins(inset, inset, inset, inset);
    stack->setSpacing(CorvaneSpacing::pixels(spacing, scale));

    const QFont headlineFont = CorvaneType::systemFont(headlineSize, QFont::DemiBold, scale);
    auto *headline = new QHBoxLayout;
    headline->setContentsMargins(0, 0, 0, 0);
    if (cloud) {
        headline->setSpacing(CorvaneSpacing::pixels(8, scale));
        m_mark = new OpenAIChatGPTMarkView(CorvaneSpacing::pixels(markSize, scale), this);
        headline->addWidget(m_mark, 0, Qt::AlignVCenter);
    } else {
        headline->setSpacing(CorvaneSpacing::pixels(6, scale));
        headline->addWidget(new SymbolView(needsInputSymbol.toString(), QFontMetrics(headlineFont).height(),
                                           ColorRole::orange, this),
                            0, Qt::AlignVCenter);
    }
    // Orange as a badge's text: deep enough to read on the orange fill.
    m_headline = new QLabel((cloud ? cloudTitle : needsInputTitle).toString(), this);
    m_headline->setTextFormat(Qt::PlainText);
    m_headline->setFont(headlineFont);
    updateHeadlineColor();
    headline->addWidget(m_headline, 1, Qt::AlignVCenter);
    stack->addLayout(headline);

    m_sentence = new TextLabel(cloud ? cloudSentence.toString() : m_needsUser.message, TextStyle::body,
                               ColorRole::primaryText, scale, this);
    // systemFont takes the scale as a separate argument, so it is divided out of the metric here;
    // otherwise it would count twice.
    m_sentence->setFont(CorvaneType::systemFont(metrics.fontSize14() / scale, QFont::Medium, scale));
    m_sentence->setWordWrap(true);
    stack->addWidget(m_sentence);

    if (!cloud) {
        auto *type = new TextLabel(typeLine(m_needsUser.type), TextStyle::caption, ColorRole::secondaryText, scale, this);
        type->setTint(ColorRole::orange, fillOpacity);
        m_type = type;
        m_type->setWordWrap(true);
        stack->addWidget(m_type);
    }
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);
}

// Either sign is enough, and case does not matter. A type of "merge_blocked" with the message
// "Reconnect ChatGPT first" still counts, because the lowered message contains "connect chatgpt".
bool TaskNeedsUserCard::needsCodexConnection(const TaskNeedsUserDTO &needsUser)
{
    const QString message = needsUser.message.toLower();
    return needsUser.type.toLower() == u"codex_connection_required" || message.contains(u"connect chatgpt")
           || message.contains(u"connect codex");
}

// The rest of each word is lowered, so "MERGE_blocked" gives "Merge Blocked". Empty parts are
// kept, so a double underscore becomes two spaces.
QString TaskNeedsUserCard::typeLine(const QString &type)
{
    QStringList words = type.split(u'_');
    for (QString &word : words) {
        if (!word.isEmpty())
            word = word.left(1).toUpper() + word.mid(1).toLower();
    }
    return words.join(u' ');
}

// The scheme comes from the card's palette, not from the label's, whose text colour is the one
// being overridden here.
void TaskNeedsUserCard::updateHeadlineColor()
{
    QPalette palette = m_headline->palette();
    palette.setColor(QPalette::WindowText,
                     CorvanePalette::textColor(ColorRole::orange, CorvanePalette::schemeOf(this->palette())));
    m_headline->setPalette(palette);
}

void TaskNeedsUserCard::changeEvent(QEvent *event)
{
    QFrame::changeEvent(event);
    // The test for null covers a change that arrives before the constructor has made the label.
    if (event->type() == QEvent::PaletteChange && m_headline)
        updateHeadlineColor();
}

void TaskNeedsUserCard::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = CorvanePalette::color(ColorRole::orange, *this);
    QColor stroke = fill;
    fill.setAlphaF(float(fillOpacity));
    stroke.setAlphaF(0.4);
    // A pen one pixel wide is centred on its path. Half a pixel of inset keeps it inside: a card
    // 100 wide gets an outline from 0.5 to 99.5 and a stroke from 0 to 100.
    const QRectF outline = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(stroke, 1));
    painter.setBrush(fill);
    painter.drawRoundedRect(outline, cornerRadius, cornerRadius);
}

} // namespace corvane
