#pragma once

#include "ui/kit/CorvaneLayoutMetrics.h"
#include "records/TaskEnumerations.h"
#include "ui/kit/StatusBadge.h"

#include <QFont>
#include <QList>
#include <QFontMetrics>
#include <QRect>
#include <QString>
#include <QStyledItemDelegate>
#include <QVarLengthArray>

#include <optional>

namespace corvane {

// One drawn piece of a row: where it goes and the text it shows there.
struct TaskRowItem {
    enum class Kind {
        identifier,
        identifierDot, // the middle dot after the identifier
        title,
        badge,
        meta,
        metaDot, // the middle dot before every meta text but the first
        sectionSymbol,
        sectionTitle,
        sectionCount,
    };
    Kind kind;
    // As drawn: elided when it did not fit; the badge's label; the symbol's
    // name for a section symbol.
    QString text;
    // The whole text, for the tooltip of an elided piece.
    QString fullText;
    QRect rect;

    bool isElided() const { return text != fullText; }
};

// Where everything of one row goes, worked out from the row's data and its
// rectangle alone; paint draws exactly this.
struct TaskRowLayout {
    bool isSection = false;
    // The rounded background of a task row (inside the outer margins).
    QRect card;
    // Drawn with the accent fill and border: the task is the one shown, or
    // the row is in the multi-selection (both look the same).
    bool highlighted = false;
    TaskStatus status = TaskStatus::todo;
    // Task rows: the first line left to right, the badge, then the second
    // line. Section rows: symbol, title, count.
    QVarLengthArray<TaskRowItem, 12> items;

    // The items of one kind, in order.
    QList<TaskRowItem> itemsOf(TaskRowItem::Kind kind) const;
};

// Paints both kinds of rows of TaskListModel from its roles: task rows (the
// identifier, the title and the status badge on the first line, the meta
// texts joined by middle dots on the second) and section header rows (symbol,
// title and count). Rows are painted, never widgets, so that a list of
// thousands scrolls smoothly: fonts and their metrics are kept between paints
// and a row's height does not depend on its text. All text is drawn as plain
// text, verbatim. Main thread only.
class TaskRowDelegate final : public QStyledItemDelegate {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TaskRowDelegate)

public:
    explicit TaskRowDelegate(CorvaneLayoutMetrics metrics, QObject *parent = nullptr);
    ~TaskRowDelegate() override;

    const CorvaneLayoutMetrics &metrics() const { return m_metrics; }

    TaskRowLayout layout(const QStyleOptionViewItem &option, const QModelIndex &index) const;

    // The height of a task row and of a section header row; neither depends
    // on the row's text.
    int taskRowHeight() const;
    int sectionRowHeight() const;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                   const QModelIndex &index) override;

private:
    struct Fonts {
        QFont base;
        QFont identifier;
        QFont title;
        QFont meta;
        QFont sectionTitle;
        QFont sectionCount;
        QFontMetrics identifierMetrics;
        QFontMetrics titleMetrics;
        QFontMetrics metaMetrics;
        QFontMetrics sectionTitleMetrics;
        QFontMetrics sectionCountMetrics;
        StatusBadgePainter badge;
    };
    const Fonts &fonts() const;
    void layoutTaskRow(const QRect &rect, const QModelIndex &index, TaskRowLayout &result) const;
    void layoutSectionRow(const QRect &rect, const QModelIndex &index, TaskRowLayout &result) const;

    CorvaneLayoutMetrics m_metrics;
    mutable std::optional<Fonts> m_fonts;
};

} // namespace corvane
