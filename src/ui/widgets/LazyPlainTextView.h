#pragma once

#include <QAbstractScrollArea>
#include <QList>
#include <QString>

namespace corvane {

// Long plain text shown whole and selectable (check output, raw command
// output) without laying it all out: the text is drawn on the fixed-width
// font's character grid, wrapped at the view's width, so row counts come from
// line lengths alone and a paint draws only the rows in view. A megabyte of
// output costs one line split, not a text layout. With a maximum visible
// height it scrolls inside; without one it asks for its whole height.
// Selection by mouse or keyboard (select all), copied with Ctrl+C or the
// context menu. Tabs are shown as spaces to the next multiple of four.
// Main thread only.
class LazyPlainTextView final : public QAbstractScrollArea {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LazyPlainTextView)

public:
    explicit LazyPlainTextView(QWidget *parent = nullptr);
    ~LazyPlainTextView() override;

    void setPlainText(const QString &text);
    QString toPlainText() const { return m_text; }
    int lineCount() const { return int(m_lines.size()); }

    // 0 (the default): as tall as its text; otherwise at most this many
    // pixels, scrolling inside.
    void setMaximumVisibleHeight(int pixels);

    // The wrapped rows at a width in pixels, and their pixel height.
    int rowCount(int width) const;
    int rowHeight() const;

    // The selected text as shown, lines joined by line feeds; empty when
    // nothing is selected.
    QString selectedText() const;
    void selectAll();
    void clearSelection();

    // How many rows the last paint drew, for tests of the lazy paint.
    int lastPaintedRowCount() const { return m_lastPaintedRows; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    struct Position {
        qsizetype line = 0;
        qsizetype column = 0;
        friend auto operator<=>(const Position &, const Position &) = default;
    };

    int columnsAt(int viewportWidth) const;
    // The first row of every line at a column count, and one past the last.
    const QList<qsizetype> &rowStarts(int columns) const;
    Position positionAt(QPoint viewportPoint) const;
    void updateScrollBar();
    void copySelection() const;

    QString m_text;
    QList<QString> m_lines; // as shown: tabs expanded
    mutable QList<qsizetype> m_rowStarts;
    mutable int m_rowStartsColumns = -1;
    int m_maximumVisibleHeight = 0;
    bool m_selecting = false;
    Position m_anchor;
    Position m_cursor;
    int m_lastPaintedRows = 0;
};

} // namespace corvane
