/*
 * Turns reviews into list rows: free functions derive texts and colours from a review, and the
 * delegate measures and draws them. The view asks sizeHint for a height, and paint later fills a
 * rectangle of that height; both look the review up in the model and fall back to a bucket header
 * when there is none. The two passes add up the same paddings and spacings separately, so a change
 * to a row's layout has to be made in both. They share titleBounds for the title and one lazily
 * built set of fonts and metrics.
 */
#include "features/review/ui/ReviewRow.h"

#include "features/review/ui/ReviewListModel.h"
#include "records/CorvaneDateFormatting.h"
#include "ui/kit/CorvaneIcons.h"
#include "ui/kit/CorvaneType.h"
#include "ui/kit/ElidedLabel.h"

#include <QApplication>
#include <QListView>
#include <QPainter>
#include <QTextLayout>

#include <algorithm>
#include <array>
#include <cmath>

namespace corvane {

namespace {

// Review rows, in points times the scale unless said otherwise.
constexpr int rowInsetVertical = 2;   // fixed
constexpr int rowInsetHorizontal = 4; // fixed
constexpr qreal cornerRadius = 8;     // fixed
// Turned into pixels before it is doubled, in measuring and painting alike, so that rounding
// cannot make the two disagree.
constexpr double rowPadding = 10;
constexpr double lineSpacing = 7;
constexpr double titleSpacing = 10;
constexpr double itemSpacing = 7;
constexpr double labelIconSpacing = 4;
constexpr double selectedFillOpacity = 0.08;
constexpr double selectedBorderOpacity = 0.45;
constexpr int titleLineLimit = 2;

constexpr double calloutPoints = 12;
constexpr double captionPoints = 11;
constexpr double caption2Points = 10;

// Header rows: a little more room above than below, so a header reads as
// belonging to the rows under it.
constexpr double sectionHeight = 30;
// Counted in the header's height by sizeHint and cut off the top of the text box by paintSection,
// which centres the text in what remains.
constexpr double sectionTopInset = 8;
constexpr double sectionPoints = 12;

constexpr StatusBadgeStyle badgeStyle{.horizontalPadding = 5,
                                      .verticalPadding = 2,
                                      .markerSpacing = 3,
                                      .dotDiameter = 0,
                                      .symbolSize = std::nullopt,
                                      .markerInTextColor = true};

const QString middleDot = QStringLiteral("\u00B7");

QColor withOpacity(QColor color, double opacity)
{
    // Scales the alpha the colour already has instead of replacing it: a colour at 0.5 with
    // opacity 0.08 ends at 0.04.
    color.setAlphaF(float(color.alphaF() * opacity));
    return color;
}

qreal devicePixelRatio(const QPainter &painter)
{
    return painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
}

QString oneLine(QString text)
{
    // One character is swapped for one space, so the length stays the same and a carriage return
    // with a line feed becomes two spaces. Left in, a line separator would force a break in
    // QTextLayout and use up one of the title's lines.
    for (QChar &c : text) {
        if (c == u'\n' || c == u'\r' || c == u'\t' || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            c = u' ';
    }
    return text;
}

// The text wrapped at `width` into at most `limit` lines, the last one
// elided when more would follow.
QStringList wrappedLines(const QString &text, const QFont &font, int width, int limit)
{
    QStringList lines;
    QTextLayout layout(text, font);
    layout.beginLayout();
    while (lines.size() < limit) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        const int start = line.textStart();
        // The last permitted line takes everything up to the end of the text, not just the part
        // that fits, since only then does elidedText see the overflow and add the ellipsis. With
        // limit 2, a text that wraps into three lines yields its first line, then the rest cut to
        // the width.
        if (lines.size() == limit - 1) {
            const QString rest = text.mid(start);
            lines.append(QFontMetrics(font).elidedText(rest, Qt::ElideRight, width));
            break;
        }
        lines.append(text.mid(start, line.textLength()).trimmed());
    }
    layout.endLayout();
    // Callers multiply the number of lines by the line height, so at least one is returned, even
    // if blank.
    if (lines.isEmpty())
        lines.append(QString());
    return lines;
}

} // namespace

// ---- texts

namespace reviewRow {

QString displayTitle(const ReviewDTO &review)
{
    static const std::array<QString, 5> placeholders = {
        QStringLiteral("yes"), QStringLiteral("true"), QStringLiteral("pr"), QStringLiteral("pull request"),
        QStringLiteral("untitled")};
    const QString title = review.pullRequest.title.trimmed();
    // The whole trimmed title is compared in lower case: "PR" counts as a placeholder, "PR
    // cleanup" does not.
    if (!title.isEmpty() && std::find(placeholders.cbegin(), placeholders.cend(), title.toLower()) == placeholders.cend())
        return title;
    // The task's title is tested only for being blank, not against the placeholders.
    if (review.task) {
        const QString taskTitle = review.task->title.trimmed();
        if (!taskTitle.isEmpty())
            return taskTitle;
    }
    return QStringLiteral("Pull request #") + QString::number(review.pullRequest.number);
}

QString authorLabel(const ReviewDTO &review)
{
    static const QString appName = QStringLiteral("Corvane");
    const QString author = review.pullRequest.author.trimmed();
    if (author.isEmpty())
        return appName;
    // Only the app's own GitHub App writes as a "…[bot]" login; a person may
    // well have the word in their login and keeps it.
    const bool isAppBot = author.endsWith(QStringLiteral("[bot]"), Qt::CaseInsensitive)
        && author.contains(QStringLiteral("corvane"), Qt::CaseInsensitive);
    // Both parts must hold: "corvane-app[bot]" becomes the app's name, while "build[bot]" and
    // "corvanefan" stay as they are.
    return isAppBot ? appName : author;
}

QString reviewStateText(ReviewState state)
{
    // Without a default branch, a compiler that checks enum switches can report a state added
    // later; a value that no branch names gives an empty text.
    switch (state) {
    case ReviewState::approved:
        return QStringLiteral("Approved");
    case ReviewState::changesRequested:
        return QStringLiteral("Changes requested");
    case ReviewState::commented:
        return QStringLiteral("Commented");
    case ReviewState::pending:
        return QStringLiteral("Awaiting review");
    }
    return QString();
}

QString checksText(ReviewCheckState state)
{
    switch (state) {
    case ReviewCheckState::passing:
        return QStringLiteral("Checks passed");
    case ReviewCheckState::failing:
        return QStringLiteral("Checks failing");
    case ReviewCheckState::pending:
        return QStringLiteral("Checks pending");
    case ReviewCheckState::unknown:
        return QStringLiteral("Checks unknown");
    }
    return QString();
}

ColorRole checksColor(ReviewCheckState state)
{
    // Pairs a colour with each text of checksText, so a new state needs a branch in both.
    switch (state) {
    case ReviewCheckState::passing:
        return ColorRole::green;
    case ReviewCheckState::failing:
        return ColorRole::red;
    case ReviewCheckState::pending:
        return ColorRole::orange;
    case ReviewCheckState::unknown:
        return ColorRole::secondaryText;
    }
    return ColorRole::secondaryText;
}

QString fileCountText(qint64 count)
{
    return QString::number(count) + (count == 1 ? QStringLiteral(" file") : QStringLiteral(" files"));
}

StatusLineTexts fittedStatusLine(const QFontMetrics &metrics, const QString &checks, const QString &files,
                                 const QString &time, int width, int gap)
{
    StatusLineTexts texts;
    // The time stays whole ("Yesterday, 9:41" cut short says nothing); the
    // checks and the file count elide in the room left beside it.
    texts.time = ElidedLabel::fitted(metrics, time, Qt::ElideRight, width);
    const int timeWidth = texts.time.isEmpty() ? 0 : metrics.horizontalAdvance(texts.time);
    const int dot = metrics.horizontalAdvance(middleDot);
    // x is the offset at which the next text starts, and it must advance as the drawing in
    // paintReview does. With width 300, gap 7, a dot of 3 and a time of 60, the checks start at 10
    // and have 300 - 60 - 7 - 10 = 223 pixels. If they take 80, x moves to 97, the second dot
    // takes it to 107, and the file count has 126.
    int x = dot + gap;
    const auto fit = [&](const QString &text) {
        const QString shown = ElidedLabel::fitted(metrics, text, Qt::ElideRight, std::max(0, width - timeWidth - gap - x));
        x += (shown.isEmpty() ? 0 : metrics.horizontalAdvance(shown)) + gap;
        return shown;
    };
    texts.checks = fit(checks);
    x += dot + gap;
    texts.files = fit(files);
    return texts;
}

} // namespace reviewRow

// ---- the badge

namespace reviewStatusBadge {

QString title(ReviewBucket status)
{
    return ReviewListModel::bucketTitle(status);
}

QString symbol(ReviewBucket status)
{
    switch (status) {
    case ReviewBucket::needsReview:
        return QStringLiteral("eye");
    case ReviewBucket::blocked:
        return QStringLiteral("exclamationmark.triangle");
    case ReviewBucket::waiting:
        return QStringLiteral("clock");
    }
    return QString();
}

ColorRole color(ReviewBucket status)
{
    switch (status) {
    case ReviewBucket::needsReview:
        return ColorRole::purple;
    case ReviewBucket::blocked:
        return ColorRole::red;
    case ReviewBucket::waiting:
        return ColorRole::orange;
    }
    return ColorRole::gray;
}

StatusBadgePainter painter(const CorvaneLayoutMetrics &metrics)
{
    // The font is fixed when the painter is built, which is why fonts() makes a new one along with
    // its other fonts.
    return StatusBadgePainter(CorvaneType::systemFont(caption2Points, QFont::DemiBold, metrics.scale), metrics.scale,
                              badgeStyle);
}

} // namespace reviewStatusBadge

// ---- the delegate

ReviewRowDelegate::ReviewRowDelegate(CorvaneLayoutMetrics metrics, QListView *view)
    : QStyledItemDelegate(view), m_metrics(metrics), m_view(view)
{
}

ReviewRowDelegate::~ReviewRowDelegate() = default;

// The set is built at first use and again when the application font differs from the one stored as
// base. The scale is left out of that check because it is set once, in the constructor. The
// returned reference points into m_fonts and holds until the next rebuild, so callers fetch it
// anew in each call and do not keep it.
const ReviewRowDelegate::Fonts &ReviewRowDelegate::fonts() const
{
    const QFont base = QApplication::font();
    if (!m_fonts || m_fonts->base != base) {
        const QFont title = CorvaneType::systemFont(calloutPoints, QFont::DemiBold, m_metrics.scale);
        // The UI font's digits are of one width, so numbers do not jitter.
        const QFont number = CorvaneType::systemFont(captionPoints, QFont::Medium, m_metrics.scale);
        const QFont caption = CorvaneType::systemFont(captionPoints, QFont::Normal, m_metrics.scale);
        const QFont caption2 = CorvaneType::systemFont(caption2Points, QFont::Normal, m_metrics.scale);
        const QFont section = CorvaneType::systemFont(sectionPoints, QFont::DemiBold, m_metrics.scale);
        // Filled by position, so the values must stay in the order in which Fonts declares its
        // fields; neighbours share a type, and a swap would still compile.
        m_fonts.emplace(Fonts{base, title, number, caption, caption2, section, QFontMetrics(title),
                              QFontMetrics(number), QFontMetrics(caption), QFontMetrics(caption2),
                              QFontMetrics(section), reviewStatusBadge::painter(m_metrics)});
    }
    return *m_fonts;
}

// Measuring takes the viewport's width, painting the row's own rectangle, so the title wraps alike
// in both as long as a row is as wide as the viewport. Once the view is gone, m_view is null and
// the option's rectangle serves.
int ReviewRowDelegate::rowWidth(const QStyleOptionViewItem &option) const
{
    if (m_view)
        return m_view->viewport()->width();
    return option.rect.width();
}

QRect ReviewRowDelegate::titleBounds(const ReviewDTO &review, int contentWidth) const
{
    const Fonts &f = fonts();
    const QString number = QStringLiteral("#") + QString::number(review.pullRequest.number);
    // At least one pixel is left, so that wrapping and eliding get a positive width. With 272
    // pixels of content, a number of 30 and a spacing of 10, the title gets 232.
    const int width = std::max(1, contentWidth - f.numberMetrics.horizontalAdvance(number)
                                      - CorvaneSpacing::pixels(titleSpacing, m_metrics.scale));
    const QStringList lines = wrappedLines(oneLine(reviewRow::displayTitle(review)), f.title, width, titleLineLimit);
    return QRect(0, 0, width, int(lines.size()) * f.titleMetrics.lineSpacing());
}

QSize ReviewRowDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const Fonts &f = fonts();
    // With another model, a proxy included, the cast gives null and the row is treated as a
    // header.
    const auto *model = qobject_cast<const ReviewListModel *>(index.model());
    const ReviewDTO *review = model ? model->review(index) : nullptr;
    const double scale = m_metrics.scale;
    if (!review) {
        // The fixed height wins while the text is small: at scale 1, a font 15 pixels high needs
        // 15 + 8 + 4 = 27, so the row is 30, whereas one of 20 needs 32 and raises it.
        return QSize(0, std::max(CorvaneSpacing::pixels(sectionHeight, scale),
                                 f.sectionMetrics.height() + CorvaneSpacing::pixels(sectionTopInset, scale)
                                     + CorvaneSpacing::pixels(4, scale)));
    }
    const int padding = CorvaneSpacing::pixels(rowPadding, scale);
    // Must equal the width of the content box in paintReview, or the title could wrap into more
    // lines there than the height allows for.
    const int contentWidth = rowWidth(option) - 2 * rowInsetHorizontal - 2 * padding;
    const int title = std::max(titleBounds(*review, contentWidth).height(), f.numberMetrics.height());
    const QSize badge =
        f.badge.sizeFor(reviewStatusBadge::title(review->status), reviewStatusBadge::symbol(review->status));
    const int status = std::max(f.caption2Metrics.height(), badge.height());
    const int spacing = CorvaneSpacing::pixels(lineSpacing, scale);
    // For a title of two 16-pixel lines, a caption of 14 and a badge of 17, with padding 10 and
    // spacing 7: 4 + 20 + 32 + 7 + 14 + 7 + 17 = 101.
    const int height =
        2 * rowInsetVertical + 2 * padding + title + spacing + f.captionMetrics.height() + spacing + status;
    return QSize(0, height);
}

// Draws the whole row without calling the base class, so the style's own selection, hover and
// focus marks do not appear; the selected look comes from the model's role.
void ReviewRowDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const auto *model = qobject_cast<const ReviewListModel *>(index.model());
    const ReviewDTO *review = model ? model->review(index) : nullptr;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    if (review)
        paintReview(*painter, option, *review, index.data(ReviewListModel::isSelectedRole).toBool());
    else
        paintSection(*painter, option, index);
    painter->restore();
}

void ReviewRowDelegate::paintSection(QPainter &painter, const QStyleOptionViewItem &option,
                                     const QModelIndex &index) const
{
    const Fonts &f = fonts();
    // Lined up with the text of the review rows.
    const int inset = rowInsetHorizontal + CorvaneSpacing::pixels(rowPadding, m_metrics.scale);
    const QRect box = option.rect.adjusted(inset, CorvaneSpacing::pixels(sectionTopInset, m_metrics.scale), -inset, 0);
    painter.setFont(f.section);
    painter.setPen(CorvanePalette::color(ColorRole::secondaryText, option.palette));
    const QString text = oneLine(index.data(Qt::DisplayRole).toString());
    painter.drawText(box, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     f.sectionMetrics.elidedText(text, Qt::ElideRight, box.width()));
}

void ReviewRowDelegate::paintReview(QPainter &painter, const QStyleOptionViewItem &option, const ReviewDTO &review,
                                    bool selected) const
{
    const Fonts &f = fonts();
    const QPalette &palette = option.palette;
    const QColor primary = CorvanePalette::color(ColorRole::primaryText, palette);
    const QColor secondary = CorvanePalette::color(ColorRole::secondaryText, palette);
    const QColor tertiary = CorvanePalette::color(ColorRole::tertiaryText, palette);
    const qreal dpr = devicePixelRatio(painter);

    const QRect card = option.rect.adjusted(rowInsetHorizontal, rowInsetVertical, -rowInsetHorizontal,
                                            -rowInsetVertical);
    if (selected) {
        const QColor accent = CorvanePalette::color(ColorRole::accent, palette);
        painter.setPen(QPen(withOpacity(accent, selectedBorderOpacity), 1));
        painter.setBrush(withOpacity(accent, selectedFillOpacity));
        // A one-pixel stroke is centred on its path, so moving the path in by half a pixel puts
        // the stroke on whole pixels and inside the card.
        painter.drawRoundedRect(QRectF(card).adjusted(0.5, 0.5, -0.5, -0.5), cornerRadius, cornerRadius);
    }
    const int padding = CorvaneSpacing::pixels(rowPadding, m_metrics.scale);
    const QRect content = card.adjusted(padding, padding, -padding, -padding);

    // Title line: the title on up to two lines, the number beside it.
    const QString number = QStringLiteral("#") + QString::number(review.pullRequest.number);
    const int numberWidth = f.numberMetrics.horizontalAdvance(number);
    // The same measurement as in sizeHint, so the box has the height the row was sized for.
    // Wrapping again at its width, with the same text and font, gives the lines it counted.
    const QRect titleBox = titleBounds(review, content.width());
    const QStringList lines =
        wrappedLines(oneLine(reviewRow::displayTitle(review)), f.title, titleBox.width(), titleLineLimit);
    painter.setFont(f.title);
    painter.setPen(primary);
    int y = content.top();
    for (const QString &line : lines) {
        painter.drawText(QRect(content.left(), y, titleBox.width(), f.titleMetrics.lineSpacing()),
                         Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, line);
        y += f.titleMetrics.lineSpacing();
    }
    painter.setFont(f.number);
    painter.setPen(secondary);
    // QRect::right() is left + width - 1, hence the + 1 here and below: with content from 14 and
    // 272 wide, right() is 285, and a number of 30 starts at 256. The box is one title line high,
    // which keeps the number beside the first line of a wrapped title.
    painter.drawText(QRect(content.right() + 1 - numberWidth, content.top(), numberWidth, f.titleMetrics.lineSpacing()),
                     Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine, number);
    const int spacing = CorvaneSpacing::pixels(lineSpacing, m_metrics.scale);
    y = content.top() + std::max(titleBox.height(), f.numberMetrics.height()) + spacing;

    // People line: the author with its symbol, a dot, the review state.
    const int captionHeight = f.captionMetrics.height();
    const int gap = CorvaneSpacing::pixels(itemSpacing, m_metrics.scale);
    const int dotWidth = f.captionMetrics.horizontalAdvance(middleDot);
    const QString state = reviewRow::reviewStateText(review.review.state);
    const int stateWidth = f.captionMetrics.horizontalAdvance(state);
    const int icon = captionHeight - 2;
    int x = content.left();
    painter.drawPixmap(QPoint(x, y + (captionHeight - icon) / 2),
                       CorvaneIcons::pixmap(QStringLiteral("person.crop.circle"), icon, secondary, dpr));
    x += icon + CorvaneSpacing::pixels(labelIconSpacing, m_metrics.scale);
    // The state, the dot and the gaps around it are set aside first, so a long author is elided
    // before the state is. With the right edge at 286, x at 34, a gap of 7, a dot of 3 and a state
    // of 90, the author gets 286 - 34 - 14 - 3 - 90 = 145.
    const int authorRoom = std::max(0, content.right() + 1 - x - 2 * gap - dotWidth - stateWidth);
    const QString author = f.captionMetrics.elidedText(oneLine(reviewRow::authorLabel(review)), Qt::ElideRight, authorRoom);
    // Capped so that x cannot move into the space set aside for the dot and the state, whatever
    // the elided text measures.
    const int authorWidth = std::min(authorRoom, f.captionMetrics.horizontalAdvance(author));
    painter.setFont(f.caption);
    painter.setPen(secondary);
    painter.drawText(QRect(x, y, authorWidth, captionHeight), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     author);
    x += authorWidth + gap;
    painter.setPen(tertiary);
    painter.drawText(QRect(x, y, dotWidth, captionHeight), Qt::AlignLeft | Qt::AlignVCenter, middleDot);
    x += dotWidth + gap;
    painter.setPen(secondary);
    // Where the room is too small even without an author, the state is elided in its turn.
    painter.drawText(QRect(x, y, std::max(0, content.right() + 1 - x), captionHeight),
                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     f.captionMetrics.elidedText(state, Qt::ElideRight, std::max(0, content.right() + 1 - x)));
    y += captionHeight + spacing;

    // Status line: badge · checks · files, then the time at the far end.
    const QString badgeTitle = reviewStatusBadge::title(review.status);
    const QString badgeSymbol = reviewStatusBadge::symbol(review.status);
    const QSize badge = f.badge.sizeFor(badgeTitle, badgeSymbol);
    const int lineHeight = std::max(badge.height(), f.caption2Metrics.height());
    x = content.left();
    f.badge.paint(painter, QRect(x, y + (lineHeight - badge.height()) / 2, badge.width(), badge.height()), badgeTitle,
                  reviewStatusBadge::color(review.status), palette, badgeSymbol);
    x += badge.width() + gap;
    painter.setFont(f.caption2);
    const int smallDot = f.caption2Metrics.horizontalAdvance(middleDot);
    // Begins after the badge and its gap, at the first dot, which is where fittedStatusLine starts
    // counting.
    const QRect lineBox(x, y, std::max(0, content.right() + 1 - x), lineHeight);
    const reviewRow::StatusLineTexts texts = reviewRow::fittedStatusLine(
        f.caption2Metrics, reviewRow::checksText(review.checks.state),
        reviewRow::fileCountText(review.pullRequest.changedFiles),
        CorvaneDateFormatting::relativeText(review.pullRequest.updatedAt), lineBox.width(), gap);
    const int timeWidth = texts.time.isEmpty() ? 0 : f.caption2Metrics.horizontalAdvance(texts.time);
    // Moves the shared x on by the text and one gap, for an empty text too. This has to match the
    // steps in fittedStatusLine, or a text could run into the time.
    const auto drawPiece = [&](const QString &shown, const QColor &ink) {
        const int width = f.caption2Metrics.horizontalAdvance(shown);
        painter.setPen(ink);
        painter.drawText(QRect(x, y, width, lineHeight), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
        x += width + gap;
    };
    painter.setPen(tertiary);
    painter.drawText(QRect(x, y, smallDot, lineHeight), Qt::AlignLeft | Qt::AlignVCenter, middleDot);
    x += smallDot + gap;
    drawPiece(texts.checks, CorvanePalette::textColor(reviewRow::checksColor(review.checks.state), palette));
    painter.setPen(tertiary);
    painter.drawText(QRect(x, y, smallDot, lineHeight), Qt::AlignLeft | Qt::AlignVCenter, middleDot);
    x += smallDot + gap;
    drawPiece(texts.files, secondary);
    painter.setPen(secondary);
    // Placed from the right edge and not from x, which leaves the flexible space between the file
    // count and the time.
    painter.drawText(QRect(lineBox.right() + 1 - timeWidth, y, timeWidth, lineHeight),
                     Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine, texts.time);
}

} // namespace corvane
