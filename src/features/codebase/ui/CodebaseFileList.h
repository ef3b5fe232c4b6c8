#pragma once

#include "features/codebase/CodebaseBrowserRecords.h"

#include <QAbstractListModel>
#include <QList>
#include <QListView>
#include <QString>
#include <QStyledItemDelegate>
#include <QTimer>

#include <functional>
#include <optional>

namespace corvane {

// One visible row of the file-list column: a tree entry at its depth, the
// "Loading…" line under an expanding folder, or a search result.
struct CodebaseFileListRow {
    enum class Kind { directory, file, loading, searchResult };

    Kind kind = Kind::file;
    QString path; // identity, with the kind
    QString name;
    int depth = 0;
    bool expanded = false;
    bool loading = false;  // a folder whose listing is loading
    bool selected = false; // a file or result that is the open path

    friend bool operator==(const CodebaseFileListRow &, const CodebaseFileListRow &) = default;
};

// What the tree's rows are read from: the browser view model's levels,
// expansion and loading keys, and the open path.
struct CodebaseTreeState {
    std::function<QList<CodebaseBrowserTreeEntry>(const QString &path)> entriesAt;
    std::function<bool(const QString &path)> isExpanded;
    std::function<bool(const QString &path)> isLoadingDirectory;
    std::optional<QString> selectedPath;
};

// The rows the tree shows, top to bottom: the root entries in the order
// received, each expanded folder followed by its children (or by
// "Loading…" while its listing loads and holds nothing). A folder that
// names itself or an ancestor again is shown but not descended into, so a
// listing that loops cannot hang the screen.
QList<CodebaseFileListRow> codebaseTreeRows(const QList<CodebaseBrowserTreeEntry> &rootEntries,
                                            const CodebaseTreeState &state);
QList<CodebaseFileListRow> codebaseSearchRows(const QList<CodebaseBrowserSearchResult> &results,
                                              const std::optional<QString> &selectedPath);

// The visible rows as a flat list. A new list replaces the old by its
// changed stretch only, so the view keeps its scroll position and does not
// re-measure rows that stayed.
class CodebaseFileListModel final : public QAbstractListModel {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CodebaseFileListModel)

public:
    static constexpr int rowKindRole = Qt::UserRole + 1;

    explicit CodebaseFileListModel(QObject *parent = nullptr);

    void setRows(QList<CodebaseFileListRow> rows);
    const QList<CodebaseFileListRow> &rows() const { return m_rows; }
    const CodebaseFileListRow &row(int index) const { return m_rows[index]; }
    bool hasLoadingRow() const;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

private:
    QList<CodebaseFileListRow> m_rows;
};

// Draws the rows: chevron, folder or document symbol and name, indented by
// depth; a search result's name above its path; the selected file on the
// accent colour.
class CodebaseFileListDelegate final : public QStyledItemDelegate {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CodebaseFileListDelegate)

public:
    explicit CodebaseFileListDelegate(double scale, QObject *parent = nullptr);

    // The left padding of a row, in pixels: 8, 26 and 34 points past 16 per
    // level for folders, files and the loading line, rounded once.
    int leftPadding(const CodebaseFileListRow &row) const;
    int rowHeight(const CodebaseFileListRow &row) const;
    void setSpinnerStep(int step) { m_spinnerStep = step; }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

private:

    double m_scale;
    int m_spinnerStep = 0;
};

// A list of rows in the column: a click (or Return or Space) on a row
// reports it; the loading spinners turn while a row loads.
class CodebaseFileList final : public QListView {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CodebaseFileList)

public:
    CodebaseFileList(double scale, QWidget *parent = nullptr);

    CodebaseFileListModel &rowsModel() { return m_model; }
    CodebaseFileListDelegate &rowDelegate() { return m_delegate; }
    void setRows(QList<CodebaseFileListRow> rows);
    // The row of a path and kind on screen, in viewport coordinates; empty
    // when the list holds no such row.
    QRect rowRect(const QString &path, CodebaseFileListRow::Kind kind) const;

Q_SIGNALS:
    void rowActivated(const CodebaseFileListRow &row);

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void updateSpinner();

    CodebaseFileListModel m_model;
    CodebaseFileListDelegate m_delegate;
    QTimer m_spinner;
    int m_spinnerStep = 0;
};

} // namespace corvane
