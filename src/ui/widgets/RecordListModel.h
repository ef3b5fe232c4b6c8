#pragma once

#include <QAbstractListModel>
#include <QColor>
#include <QFont>
#include <QList>
#include <QRect>
#include <QString>

#include "ui/kit/CorvanePalette.h"

#include <functional>

class QPainter;
class QStyleOptionViewItem;

namespace corvane {

// The records a list screen shows, as the rows of its QListView: each
// record's id under idRole, and the display and accessible texts the
// screen's functions work out from it. Setting other records resets the
// model; setting equal ones changes nothing. The record type has an `id`
// and `operator==`. Main thread only.
template <typename Record>
class RecordListModel final : public QAbstractListModel {
public:
    static constexpr int idRole = Qt::UserRole + 1;
    using Text = std::function<QString(const Record &)>;

    RecordListModel(Text display, Text accessible, QObject *parent = nullptr)
        : QAbstractListModel(parent), m_display(std::move(display)), m_accessible(std::move(accessible))
    {
    }
    Q_DISABLE_COPY_MOVE(RecordListModel)

    const QList<Record> &records() const { return m_records; }
    void setRecords(const QList<Record> &records)
    {
        if (m_records == records)
            return;
        beginResetModel();
        m_records = records;
        endResetModel();
    }

    // The record of a row; null for an invalid index.
    const Record *record(const QModelIndex &index) const
    {
        if (!index.isValid() || index.model() != this || index.row() >= m_records.size())
            return nullptr;
        return &m_records[index.row()];
    }
    // The row of the record; -1 when it is not listed.
    int rowOf(const QString &id) const
    {
        for (qsizetype row = 0; row < m_records.size(); ++row) {
            if (m_records[row].id == id)
                return int(row);
        }
        return -1;
    }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override
    {
        return parent.isValid() ? 0 : int(m_records.size());
    }
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override
    {
        const Record *shown = record(index);
        if (!shown)
            return {};
        switch (role) {
        case Qt::DisplayRole:
            return m_display(*shown);
        case Qt::AccessibleTextRole:
            return m_accessible(*shown);
        case idRole:
            return shown->id;
        default:
            return {};
        }
    }

private:
    Text m_display;
    Text m_accessible;
    QList<Record> m_records;
};

// What the record rows of the list screens draw alike: a rounded card inset
// in the row, tinted and outlined with the accent colour when selected (and
// outlined alone when it has the focus without the selection), and single
// lines of text elided at the end.
namespace recordRow {

// Fixed pixels between a row's card and the row's edges.
inline constexpr int insetVertical = 2;
inline constexpr int insetHorizontal = 4;
// Not scaled.
inline constexpr double cornerRadius = 8;
inline constexpr double selectedFillOpacity = 0.07;
inline constexpr double selectedStrokeOpacity = 0.35;
inline constexpr double focusStrokeOpacity = 0.6;

// A colour role as the list a row is painted for shows it, at an opacity.
QColor color(ColorRole role, const QStyleOptionViewItem &option, double opacity = 1.0);
// A text colour role as the list shows it: its text form, which on a
// selected row keeps 4.5:1 on the row's fill.
QColor textColor(ColorRole role, const QStyleOptionViewItem &option);
// The card's rectangle in a row's rectangle.
QRect card(const QRect &row);
bool isSelected(const QStyleOptionViewItem &option);
// Draws the card; with `outlineFocus`, a focused row that is not selected
// is outlined.
void paintCard(QPainter &painter, const QStyleOptionViewItem &option, bool outlineFocus);
// One line of text in `box`, vertically centred, elided at the end.
void drawLine(QPainter &painter, const QRect &box, const QFont &font, const QColor &color, const QString &text,
              Qt::Alignment alignment = Qt::AlignLeft);

} // namespace recordRow

} // namespace corvane
