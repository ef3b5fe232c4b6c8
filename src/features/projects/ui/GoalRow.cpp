/*
 * Turns a project record into a painted list row and into the words and colours that row uses. The
 * goalRow functions work from the record alone, while the delegate handles geometry: sizeHint
 * reserves a height and paint fills it, both from the same constants, fonts and measuring helpers.
 * The two walk the same vertical stack separately, so a change to the layout in one has to be made
 * in the other. No per-row state is kept; paint asks the model for the record each time.
 */
#include "features/projects/ui/GoalRow.h"

#include "features/projects/ui/private/GoalViewParts.h"
#include "ui/widgets/RecordListModel.h"
#include "ui/kit/CorvaneType.h"

#include <QPainter>

#include <algorithm>

namespace corvane {

namespace {

// Points, times the scale.
constexpr double lineSpacing = 5;
constexpr double itemSpacing = 7;
constexpr double dotSize = 6;
constexpr double barHeight = 3;
constexpr double verticalPadding = 7;
constexpr double horizontalPadding = 10;

// The box a label of the text would take, measured as a label measures it.
QRect labelBox(const QFont &font, const QString &text)
{
    // The large rectangle is room to lay out in, not the result: boundingRect returns the box the
    // text itself takes, and without a wrap flag the text breaks only at its own newlines.
    return QFontMetrics(font).boundingRect(QRect(0, 0, 10000, 2000), Qt::AlignLeft, text);
}

int captionHeight(const QFont &font)
{
    // A fixed sample is measured because sizeHint does not look at the record. paint uses the same
    // sample, so both arrive at one height whatever the real text is.
    return labelBox(font, QStringLiteral("0%")).height();
}

} // namespace

namespace goalRow {

QString progressText(const GoalProgressDTO &progress)
{
    // Without this case a project with no tasks would read "0 of 0 complete".
    if (progress.totalTasks == 0)
        return noTasksText.toString();
    return QString::number(progress.completedTasks) + QStringLiteral(" of ") + QString::number(progress.totalTasks)
        + QStringLiteral(" complete");
}

QString percentText(const GoalProgressDTO &progress)
{
    // Both accessibleText and paint take the empty string as the sign to leave the percentage out.
    return progress.totalTasks >= 1 ? QString::number(progress.percent) + u'%' : QString();
}

ColorRole dotRole(const GoalDTO &goal)
{
    // Paused and completed projects share the secondary colour; dotOpacity dims the same two, and
    // paint combines both answers.
    return goal.status == GoalStatus::active ? ColorRole::green : ColorRole::secondaryText;
}

double dotOpacity(const GoalDTO &goal)
{
    return goal.status == GoalStatus::active ? 1.0 : inactiveDotOpacity;
}

ColorRole barTint(const GoalDTO &goal)
{
    return goal.status == GoalStatus::completed ? ColorRole::secondaryText : ColorRole::accent;
}

QString accessibleText(const GoalDTO &goal)
{
    // The status too, which the row shows only as its dot's colour.
    QString text = goal.name + QStringLiteral(", ") + displayName(goal.status) + QStringLiteral(", ")
        + progressText(goal.progress);
    const QString percent = percentText(goal.progress);
    // The separator is added only together with a percentage, so a project without tasks ends
    // cleanly: "Launch, Active, No tasks yet".
    if (!percent.isEmpty())
        text += QStringLiteral(", ") + percent;
    return text;
}

} // namespace goalRow

GoalRowDelegate::GoalRowDelegate(double scale, QObject *parent) : QStyledItemDelegate(parent), m_scale(scale) {}

GoalRowDelegate::~GoalRowDelegate() = default;

int GoalRowDelegate::firstLineHeight() const
{
    // The dot and the name share this line, so the taller of the two sets its height.
    return std::max(CorvaneSpacing::pixels(dotSize, m_scale),
                    QFontMetrics(goalView::bodyFont(m_scale, QFont::DemiBold)).height());
}

QSize GoalRowDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const
{
    const int caption = captionHeight(goalView::caption2Font(m_scale));
    // From top to bottom: inset, padding, first line, gap, bar, gap, caption, padding, inset. At a
    // scale of 1 the paddings, gaps and bar come to 14 + 10 + 3 = 27 points, before the insets and
    // the two text heights.
    const int height = 2 * recordRow::insetVertical
        + 2 * CorvaneSpacing::pixels(verticalPadding, m_scale) + firstLineHeight()
        + CorvaneSpacing::pixels(lineSpacing, m_scale)
        + std::max(1,
                   CorvaneSpacing::pixels(barHeight, m_scale)) + CorvaneSpacing::pixels(lineSpacing, m_scale) + caption;
    return QSize(option.rect.width(), height);
}

void GoalRowDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // The cast needs the view to sit directly on the record model. With a proxy model in between,
    // or another record type, it yields null and nothing is painted.
    const auto *model = dynamic_cast<const RecordListModel<GoalDTO> *>(index.model());
    const GoalDTO *goal = model ? model->record(index) : nullptr;
    if (!goal)
        return;
    recordRow::paintCard(*painter, option, false);
    const QRect content = recordRow::card(option.rect)
                              .adjusted(CorvaneSpacing::pixels(horizontalPadding, m_scale),
                                        CorvaneSpacing::pixels(verticalPadding, m_scale),
                                        -CorvaneSpacing::pixels(horizontalPadding, m_scale),
                                        -CorvaneSpacing::pixels(verticalPadding, m_scale));
    // Paired with the restore at the end, so the antialiasing hint does not carry over to the next
    // row. The early return above comes before the save and leaves the pair balanced.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);

    // The dot and the name.
    const int first = firstLineHeight();
    const int dot = CorvaneSpacing::pixels(dotSize, m_scale);
    // Centres the dot on the first line; integer division keeps a whole-pixel offset, so a line of
    // 17 and a dot of 6 give 5.
    goalView::Dot::paint(*painter, QRectF(content.left(), content.top() + (first - dot) / 2, dot, dot),
                         recordRow::color(goalRow::dotRole(*goal), option, goalRow::dotOpacity(*goal)));
    const int nameLeft = content.left() + dot + CorvaneSpacing::pixels(itemSpacing, m_scale);
    // QRect::right() is left + width - 1, hence the added 1. For a content box at 10 with width
    // 100, right() is 109, and a name starting at 23 gets 87 pixels.
    recordRow::drawLine(*painter, QRect(nameLeft, content.top(), content.right() + 1 - nameLeft, first),
                        goalView::bodyFont(m_scale, QFont::DemiBold), recordRow::textColor(ColorRole::primaryText, option),
                        goal->name);

    // The progress bar.
    const int barTop = content.top() + first + CorvaneSpacing::pixels(lineSpacing, m_scale);
    // At least one pixel, so a small scale cannot round the bar away. sizeHint applies the same
    // minimum.
    const int bar = std::max(1, CorvaneSpacing::pixels(barHeight, m_scale));
    // The bar takes a fraction, so 40 percent is passed as 0.4.
    goalView::ProgressLine::paint(*painter, QRectF(content.left(), barTop, content.width(), bar),
                                  double(goal->progress.percent) / 100.0, recordRow::color(ColorRole::secondaryText, option),
                                  recordRow::color(goalRow::barTint(*goal), option));

    // The progress and the percentage.
    const QFont caption = goalView::caption2Font(m_scale);
    const QRect line(content.left(), barTop + bar + CorvaneSpacing::pixels(lineSpacing, m_scale), content.width(),
                     captionHeight(caption));
    const QColor secondary = recordRow::textColor(ColorRole::secondaryText, option);
    const QString percent = goalRow::percentText(goal->progress);
    // Measured before any text is drawn, because the progress text gives up exactly this width. On
    // a line of 200 with a percentage of 24, the progress gets the first 176 pixels and the
    // percentage the last 24.
    const int percentWidth = percent.isEmpty() ? 0 : labelBox(caption, percent).width();
    recordRow::drawLine(*painter, line.adjusted(0, 0, -percentWidth, 0), caption, secondary,
                        goalRow::progressText(goal->progress));
    // At the right edge, on a whole pixel as a label of its own width.
    if (!percent.isEmpty())
        recordRow::drawLine(*painter, line.adjusted(line.width() - percentWidth, 0, 0, 0), caption, secondary, percent);
    painter->restore();
}

} // namespace corvane
