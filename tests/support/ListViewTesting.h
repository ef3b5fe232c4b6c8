#pragma once

#include <QAbstractItemModel>
#include <QListView>
#include <QStringList>
#include <QTest>

namespace corvane::testing {

// Clicks the middle of a list row as the user would, on the view's viewport;
// false when the row is not laid out (hidden, scrolled away, out of range).
inline bool clickListRow(QListView &list, int row)
{
    if (!list.model() || row < 0 || row >= list.model()->rowCount())
        return false;
    const QRect rect = list.visualRect(list.model()->index(row, 0));
    if (rect.isEmpty() || !list.viewport()->rect().contains(rect.center()))
        return false;
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, rect.center());
    return true;
}

// The rows the list's view has selected, as their texts in `role`.
inline QStringList selectedRows(const QListView &list, int role)
{
    QStringList texts;
    if (!list.selectionModel())
        return texts;
    for (const QModelIndex &index : list.selectionModel()->selectedRows())
        texts.append(index.data(role).toString());
    return texts;
}

} // namespace corvane::testing
