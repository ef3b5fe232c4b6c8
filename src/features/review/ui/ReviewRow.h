#pragma once

#include "ui/kit/CorvaneLayoutMetrics.h"
#include "records/ReviewDTO.h"
#include "ui/kit/CorvanePalette.h"
#include "ui/kit/StatusBadge.h"

#include <QFont>
#include <QFontMetrics>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QStyledItemDelegate>

#include <optional>

class QListView;
class QPainter;
class QPalette;
class QRect;

namespace corvane {

// What one review row of the Reviews screen reads: the texts are worked out
// from the review alone, so the list and the tests agree on them.
namespace reviewRow {

// The pull request's trimmed title, unless it is blank or a placeholder
// ("yes", "true", "pr", "pull request", "untitled" in any case); then the
// linked task's trimmed title; then "Pull request #<number>".
QString displayTitle(const ReviewDTO &review);
// "Corvane" for a blank author and for the app's own GitHub App bot (a
// "…[bot]" login holding "corvane" in any case); any other author trimmed,
// also a person whose login holds the word.
QString authorLabel(const ReviewDTO &review);
// "Approved", "Changes requested", "Commented", "Awaiting review".
QString reviewStateText(ReviewState state);
// "Checks passed" (green), "Checks failing" (red), "Checks pending"
// (orange), "Checks unknown" (secondary).
QString checksText(ReviewCheckState state);
ColorRole checksColor(ReviewCheckState state);
// "1 file", "0 files", "2 files".
QString fileCountText(qint64 count);

// The status line's texts after the badge, as they fit in `width` pixels
// laid out as "· checks · files", flexible space, time, with `gap` pixels
// between items: the time whole while it fits at all, the checks and the
// file count elided at the end in the room left beside it.
struct StatusLineTexts {
    QString checks;
    QString files;
    QString time;
};
StatusLineTexts fittedStatusLine(const QFontMetrics &metrics, const QString &checks, const QString &files,
                                 const QString &time, int width, int gap);

} // namespace reviewRow

// A review's bucket as a coloured capsule with its symbol and title: the
// bucket colour at 14 % as the fill, the title and symbol in the colour
// deepened for legibility. The rows paint it with a painter they keep.
namespace reviewStatusBadge {

// "Needs review", "Blocked", "Waiting".
QString title(ReviewBucket status);
// "eye", "exclamationmark.triangle", "clock".
QString symbol(ReviewBucket status);
// Purple, red, orange.
ColorRole color(ReviewBucket status);
// Measures and paints bucket badges at the metrics' scale in the desktop's
// font as it is now: caption 2 semibold, the symbol as tall as the text.
StatusBadgePainter painter(const CorvaneLayoutMetrics &metrics);

} // namespace reviewStatusBadge

// Paints the rows of ReviewListModel: a bucket's header row ("Needs review ·
// 3") and review rows of three lines (title and number; author and review
// state; bucket badge, checks, file count and the time of the last update),
// on a rounded card tinted with the accent colour when selected. The title
// wraps onto a second line when it needs one, so a row's height follows the
// list's width. All text is plain text. Main thread only.
class ReviewRowDelegate final : public QStyledItemDelegate {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ReviewRowDelegate)

public:
    ReviewRowDelegate(CorvaneLayoutMetrics metrics, QListView *view);
    ~ReviewRowDelegate() override;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

private:
    struct Fonts {
        QFont base;
        QFont title;
        QFont number;
        QFont caption;
        QFont caption2;
        QFont section;
        QFontMetrics titleMetrics;
        QFontMetrics numberMetrics;
        QFontMetrics captionMetrics;
        QFontMetrics caption2Metrics;
        QFontMetrics sectionMetrics;
        StatusBadgePainter badge;
    };
    const Fonts &fonts() const;
    int rowWidth(const QStyleOptionViewItem &option) const;
    // The title's box: at most two lines in the width left beside the number.
    QRect titleBounds(const ReviewDTO &review, int contentWidth) const;
    void paintSection(QPainter &painter, const QStyleOptionViewItem &option, const QModelIndex &index) const;
    void paintReview(QPainter &painter, const QStyleOptionViewItem &option, const ReviewDTO &review,
                     bool selected) const;

    CorvaneLayoutMetrics m_metrics;
    QPointer<QListView> m_view;
    mutable std::optional<Fonts> m_fonts;
};

} // namespace corvane
