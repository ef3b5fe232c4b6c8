#pragma once

#include "records/ReviewDTO.h"

#include <QList>
#include <QString>
#include <QStringView>

#include <optional>

namespace corvane {

// The review's changed files of one kind, in the order of the review's list.
// Identified by `title`.
struct NativeReviewFileGroup {
    QString title;
    QList<ReviewFileDTO> files;

    friend bool operator==(const NativeReviewFileGroup &, const NativeReviewFileGroup &) = default;
};

// Sorts a review's changed files into kinds by their paths alone.
namespace NativeReviewSummaryFormatter {

inline constexpr auto testsTitle = "Tests";
inline constexpr auto configurationTitle = "Configuration";
inline constexpr auto backendTitle = "Backend and API";
inline constexpr auto productTitle = "Product behavior";
inline constexpr auto implementationTitle = "Implementation";

// One of the five titles above; pure, never fails.
QString groupTitle(QStringView path);

// One group per title that occurs, in the order of each title's first file;
// none for an absent or empty list.
QList<NativeReviewFileGroup> groups(const std::optional<QList<ReviewFileDTO>> &files);

} // namespace NativeReviewSummaryFormatter

} // namespace corvane
