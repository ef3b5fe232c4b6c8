/*
 * Works out what a list row says about one idea and paints it. The functions in ideaRow depend
 * only on the idea and, for the date, on the time passed in, while the delegate's paint asks them
 * for texts, symbol and colours and scales its own distances. sizeHint and paint lay out the same
 * insets and lines separately, so a change to the vertical layout has to be made in both.
 */
#include "features/ideas/ui/IdeaRow.h"

#include "features/ideas/ui/private/IdeaViewParts.h"
#include "ui/widgets/RecordListModel.h"
#include "ui/kit/CorvaneIcons.h"
#include "ui/kit/CorvaneType.h"

#include <QPainter>

#include <algorithm>

namespace corvane {

namespace {

// Points, times the scale.
constexpr double lineSpacing = 5;
constexpr double titleSpacing = 8;
constexpr double symbolSize = 11;
constexpr double symbolBoxWidth = 17;
// The sum of symbolBoxWidth and titleSpacing, 17 + 8 = 25, which puts the second line under the
// title. Change the three together.
constexpr double metadataInset = 25;
constexpr double verticalInset = 7;
constexpr double horizontalInset = 10;

} // namespace

namespace ideaRow {

QString metadataText(const IdeaDTO &idea, CorvaneDateFormatting::Instant now)
{
    const QString when = CorvaneDateFormatting::relativeText(idea.createdAt, now);
    if (!idea.goal)
        return when;
    return idea.goal->name + u' ' + separator.toString() + u' ' + when;
}

QString symbol(const IdeaDTO &idea)
{
    return (idea.isCompleted() ? completedSymbol : ideaSymbol).toString();
}

ColorRole titleRole(const IdeaDTO &idea)
{
    return idea.isCompleted() ? ColorRole::secondaryText : ColorRole::primaryText;
}

double contentOpacity(const IdeaDTO &idea)
{
    return idea.isCompleted() ? completedOpacity : 1.0;
}

QString accessibleText(const IdeaDTO &idea, CorvaneDateFormatting::Instant now)
{
    // Its completion too, which the row shows only as its check mark.
    const QString completion = idea.isCompleted() ? completedText.toString() + QStringLiteral(", ") : QString();
    return idea.title + QStringLiteral(", ") + completion + metadataText(idea, now);
}

} // namespace ideaRow

IdeaRowDelegate::IdeaRowDelegate(double scale, QObject *parent) : QStyledItemDelegate(parent), m_scale(scale) {}

IdeaRowDelegate::~IdeaRowDelegate() = default;

// The taller of the symbol and the semibold title font, so that neither is cut off. sizeHint and
// paint both call it and so agree on where the second line starts.
int IdeaRowDelegate::titleLineHeight() const
{
    return std::max(CorvaneSpacing::pixels(symbolSize, m_scale),
                    QFontMetrics(ideaView::calloutFont(m_scale, QFont::DemiBold)).height());
}

QSize IdeaRowDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const
{
    const int metadata = QFontMetrics(CorvaneType::font(TextStyle::caption, m_scale)).height();
    // Besides the card's own inset above and below, the fixed share in points is 2 × 7 + 5 = 19,
    // to which the heights of the title line and the caption line are added.
    const int height = 2 * recordRow::insetVertical
        + 2 * CorvaneSpacing::pixels(verticalInset, m_scale) + titleLineHeight()
        + CorvaneSpacing::pixels(lineSpacing, m_scale)
        + metadata;
    return QSize(option.rect.width(), height);
}

void IdeaRowDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // The view has to use the RecordListModel directly: with a proxy model in between, the cast
    // gives null and the row stays unpainted.
    const auto *model = dynamic_cast<const RecordListModel<IdeaDTO> *>(index.model());
    const IdeaDTO *idea = model ? model->record(index) : nullptr;
    if (!idea)
        return;
    // Drawn before the opacity is changed, so the card of a completed idea is not dimmed with its
    // symbol.
    recordRow::paintCard(*painter, option, true);
    const QRect content = recordRow::card(option.rect)
                              .adjusted(CorvaneSpacing::pixels(horizontalInset, m_scale),
                                        CorvaneSpacing::pixels(verticalInset, m_scale),
                                        -CorvaneSpacing::pixels(horizontalInset, m_scale),
                                        -CorvaneSpacing::pixels(verticalInset, m_scale));
    // The view hands the same painter to other rows, so the state changed below is put back by
    // restore(). The early return above comes before this and needs no restore.
    painter->save();
    // A completed idea's symbol is dimmed; its texts, in the secondary colour, stay legible.
    painter->setOpacity(ideaRow::contentOpacity(*idea));

    // The symbol, centred in its box, and the title.
    const int first = titleLineHeight();
    const int symbol = CorvaneSpacing::pixels(symbolSize, m_scale);
    // Asks for the pixmap at the device's pixel ratio, so the symbol stays sharp on high-density
    // screens.
    const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    const QPixmap pixmap = CorvaneIcons::pixmap(ideaRow::symbol(*idea), symbol,
                                                recordRow::color(ColorRole::secondaryText, option), ratio);
    if (!pixmap.isNull())
        painter->drawPixmap(content.left() + (CorvaneSpacing::pixels(symbolBoxWidth, m_scale) - symbol) / 2,
                            content.top() + (first - symbol) / 2, pixmap);
    painter->setOpacity(1.0);
    const int titleLeft =
        content.left() + CorvaneSpacing::pixels(symbolBoxWidth, m_scale) + CorvaneSpacing::pixels(titleSpacing, m_scale);
    // QRect::right() is left + width - 1, hence the + 1. With content from 10 to 109 and the title
    // at 35, the width is 109 + 1 - 35 = 75.
    recordRow::drawLine(*painter, QRect(titleLeft, content.top(), content.right() + 1 - titleLeft, first),
                        ideaView::calloutFont(m_scale, QFont::DemiBold),
                        recordRow::textColor(ideaRow::titleRole(*idea), option), idea->title);

    // The project and when it was written.
    const QFont caption = CorvaneType::font(TextStyle::caption, m_scale);
    const int metadataLeft = content.left() + CorvaneSpacing::pixels(metadataInset, m_scale);
    const int metadataTop = content.top() + first + CorvaneSpacing::pixels(lineSpacing, m_scale);
    // The time is read at each paint, so the age shown moves on only when the row is painted
    // again.
    recordRow::drawLine(*painter,
                        QRect(metadataLeft, metadataTop, content.right() + 1 - metadataLeft, QFontMetrics(caption).height()),
                        caption, recordRow::textColor(ColorRole::secondaryText, option),
                        ideaRow::metadataText(*idea, std::chrono::system_clock::now()));
    painter->restore();
}

} // namespace corvane
