#pragma once

#include "records/ReviewDTO.h"

#include <QAbstractListModel>
#include <QList>
#include <QString>

#include <array>
#include <optional>

namespace corvane {

// The reviews of the Reviews screen as list rows: one header row per bucket
// that holds reviews (needs review, blocked, waiting, in that order), then
// that bucket's reviews in the service's order. Header rows cannot be
// selected. Main thread only.
class ReviewListModel final : public QAbstractListModel {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ReviewListModel)

public:
    enum class RowKind { section, review };

    enum Role {
        rowKindRole = Qt::UserRole + 1, // RowKind, as int
        reviewIdRole,                   // QString; empty on a header row
        bucketRole,                     // ReviewBucket, as int
        sectionCountRole,               // int; header rows only
        isSelectedRole,                 // bool: the review is the screen's selection
    };

    // One bucket's reviews, in the service's order.
    struct Section {
        ReviewBucket bucket;
        QList<ReviewDTO> reviews;
    };

    static constexpr std::array<ReviewBucket, 3> bucketOrder = {ReviewBucket::needsReview, ReviewBucket::blocked,
                                                                 ReviewBucket::waiting};

    // "Needs review", "Blocked", "Waiting".
    static QString bucketTitle(ReviewBucket bucket);
    // "Needs review · 3".
    static QString sectionHeader(ReviewBucket bucket, qsizetype count);
    // The non-empty buckets in the fixed order.
    static QList<Section> sections(const QList<ReviewDTO> &reviews);

    explicit ReviewListModel(QObject *parent = nullptr);
    ~ReviewListModel() override;

    void setReviews(const QList<ReviewDTO> &reviews);
    void setSelectedReviewID(const std::optional<QString> &reviewId);

    // The review of a review row; null on a header row or an invalid index.
    const ReviewDTO *review(const QModelIndex &index) const;
    RowKind rowKind(int row) const;
    // The row of the review; -1 when it is not listed.
    int rowOf(const QString &reviewId) const;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

private:
    struct Row {
        RowKind kind = RowKind::review;
        ReviewBucket bucket = ReviewBucket::needsReview;
        int count = 0;
        ReviewDTO review;
    };

    QList<Row> m_rows;
    std::optional<QString> m_selectedReviewID;
};

} // namespace corvane
