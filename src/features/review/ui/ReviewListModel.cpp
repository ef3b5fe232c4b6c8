/*
 * Flattens reviews into list rows, a header row followed by the reviews of its bucket, and serves
 * them to a view through roles. setReviews builds the rows by way of sections and swaps them in,
 * either as a repaint or as a full reset. The selection is kept apart from the rows as a review
 * id, so it survives new data, and the lookups by id scan the rows afresh.
 */
#include "features/review/ui/ReviewListModel.h"

#include <algorithm>

namespace corvane {

QString ReviewListModel::bucketTitle(ReviewBucket bucket)
{
    switch (bucket) {
    case ReviewBucket::needsReview:
        return QStringLiteral("Needs review");
    case ReviewBucket::blocked:
        return QStringLiteral("Blocked");
    case ReviewBucket::waiting:
        return QStringLiteral("Waiting");
    }
    return QString();
}

QString ReviewListModel::sectionHeader(ReviewBucket bucket, qsizetype count)
{
    return bucketTitle(bucket) + QStringLiteral(" \u00B7 ") + QString::number(count);
}

// Scans the whole input once per bucket, which keeps the input order inside each section. A review
// whose status is not in bucketOrder ends up in no section.
QList<ReviewListModel::Section> ReviewListModel::sections(const QList<ReviewDTO> &reviews)
{
    QList<Section> result;
    for (const ReviewBucket bucket : bucketOrder) {
        Section section{bucket, {}};
        for (const ReviewDTO &review : reviews) {
            if (review.status == bucket)
                section.reviews.append(review);
        }
        if (!section.reviews.isEmpty())
            result.append(std::move(section));
    }
    return result;
}

ReviewListModel::ReviewListModel(QObject *parent) : QAbstractListModel(parent) {}

ReviewListModel::~ReviewListModel() = default;

void ReviewListModel::setReviews(const QList<ReviewDTO> &reviews)
{
    QList<Row> rows;
    for (const Section &section : sections(reviews)) {
        // With two reviews to be reviewed, none blocked and one waiting, the rows are header (2),
        // review, review, header (1), review: five rows, the second header at row 3.
        rows.append(Row{RowKind::section, section.bucket, int(section.reviews.size()), {}});
        for (const ReviewDTO &review : section.reviews)
            rows.append(Row{RowKind::review, section.bucket, 0, review});
    }
    // The size test must come first, because std::equal reads as many old rows as there are new
    // ones. Only kind, bucket and id are compared, so a changed title still counts as the same
    // shape.
    const bool sameShape = rows.size() == m_rows.size()
        && std::equal(rows.cbegin(), rows.cend(), m_rows.cbegin(), [](const Row &a, const Row &b) {
               return a.kind == b.kind && a.bucket == b.bucket && a.review.id == b.review.id;
           });
    if (sameShape) {
        // Same rows in the same places: repaint them, and keep the view's
        // selection and scroll position.
        m_rows = std::move(rows);
        // Two empty lists also have the same shape, and then there is no first or last row to
        // announce.
        if (!m_rows.isEmpty())
            Q_EMIT dataChanged(index(0), index(int(m_rows.size()) - 1));
        return;
    }
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
}

void ReviewListModel::setSelectedReviewID(const std::optional<QString> &reviewId)
{
    if (m_selectedReviewID == reviewId)
        return;
    // The old row is looked up before its id is overwritten; the signals follow the assignment so
    // that a view reading isSelectedRole gets the new state.
    const int before = m_selectedReviewID ? rowOf(*m_selectedReviewID) : -1;
    m_selectedReviewID = reviewId;
    const int after = reviewId ? rowOf(*reviewId) : -1;
    for (const int row : {before, after}) {
        if (row >= 0)
            Q_EMIT dataChanged(index(row), index(row), {isSelectedRole});
    }
}

// The pointer refers into m_rows, so use it before the next setReviews replaces them.
const ReviewDTO *ReviewListModel::review(const QModelIndex &index) const
{
    if (!index.isValid() || index.model() != this || index.row() >= m_rows.size())
        return nullptr;
    const Row &row = m_rows[index.row()];
    return row.kind == RowKind::review ? &row.review : nullptr;
}

ReviewListModel::RowKind ReviewListModel::rowKind(int row) const
{
    // A row out of range counts as a header, which makes flags treat it as not selectable.
    return row >= 0 && row < m_rows.size() ? m_rows[row].kind : RowKind::section;
}

int ReviewListModel::rowOf(const QString &reviewId) const
{
    for (qsizetype row = 0; row < m_rows.size(); ++row) {
        if (m_rows[row].kind == RowKind::review && m_rows[row].review.id == reviewId)
            return int(row);
    }
    return -1;
}

int ReviewListModel::rowCount(const QModelIndex &parent) const
{
    // The list is flat, so a valid parent has no children.
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant ReviewListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const Row &row = m_rows[index.row()];
    switch (role) {
    case Qt::DisplayRole:
        return row.kind == RowKind::section ? sectionHeader(row.bucket, row.count) : row.review.pullRequest.title;
    case rowKindRole:
        return int(row.kind);
    case reviewIdRole:
        return row.kind == RowKind::review ? row.review.id : QString();
    case bucketRole:
        return int(row.bucket);
    case sectionCountRole:
        return row.count;
    case isSelectedRole:
        // With no selection the optional is empty and equals no id, so this is false.
        return row.kind == RowKind::review && m_selectedReviewID == row.review.id;
    default:
        return {};
    }
}

Qt::ItemFlags ReviewListModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    if (rowKind(index.row()) == RowKind::section)
        return Qt::ItemIsEnabled;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

} // namespace corvane
