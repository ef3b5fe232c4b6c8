#pragma once

#include "records/CorvaneDateFormatting.h"
#include "records/IdeaDTO.h"
#include "ui/kit/CorvanePalette.h"

#include <QString>
#include <QStringView>
#include <QStyledItemDelegate>

namespace corvane {

// What one idea row of the Ideas list reads and how it is drawn, worked out
// from the idea alone, so the list and the tests agree.
namespace ideaRow {

inline constexpr QStringView ideaSymbol = u"lightbulb";
inline constexpr QStringView completedSymbol = u"checkmark.circle.fill";
inline constexpr QStringView completedText = u"Completed";
inline constexpr QStringView separator = u"·";
// Not scaled.
inline constexpr double completedOpacity = 0.78;

// "Project · 9:41", or the time alone without a project.
QString metadataText(const IdeaDTO &idea, CorvaneDateFormatting::Instant now);
// A light bulb, a check mark once the idea's first task is done.
QString symbol(const IdeaDTO &idea);
// The secondary colour for a completed idea, the primary one before.
ColorRole titleRole(const IdeaDTO &idea);
// 1, or 0.78 for a completed idea.
double contentOpacity(const IdeaDTO &idea);
// "Offline mode, Speed · 9:41"; "Offline mode, Completed, Speed · 9:41"
// once its first task is done.
QString accessibleText(const IdeaDTO &idea, CorvaneDateFormatting::Instant now);

} // namespace ideaRow

// Paints the rows of the Ideas list (a RecordListModel of IdeaDTO): the
// symbol and the title; below it the project's name and a dot, when it has
// a project, and when it was written. A completed idea reads in the
// secondary colour at 78 % opacity. Selected, a row lies on an accent tint
// with an accent outline; focused alone, it is outlined. Neither the
// repository nor the notes are shown. Plain text only. Main thread only.
class IdeaRowDelegate final : public QStyledItemDelegate {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(IdeaRowDelegate)

public:
    IdeaRowDelegate(double scale, QObject *parent = nullptr);
    ~IdeaRowDelegate() override;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

private:
    int titleLineHeight() const;

    double m_scale;
};

} // namespace corvane
