#pragma once

#include <QLayout>
#include <QList>

namespace corvane {

// Lays its items out from the leading edge in lines, like words of a
// sentence: an item that does not fit on the current line starts the next.
// Every item gets its size hint's width, never less than its minimum (a
// button keeps its whole title), and no more than the line when its minimum
// allows (a wrapping label then wraps within the line, at the height it
// reports for that width). Items of one line are centred on the line's
// height, or at its top or bottom when the item's alignment says so. The
// layout reports its height for a width, so a column around it grows by the
// lines it needs.
class FlowLayout final : public QLayout {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FlowLayout)

public:
    explicit FlowLayout(QWidget *parent = nullptr);
    ~FlowLayout() override;

    // Pixels between items of a line, and between lines.
    void setSpacings(int horizontal, int vertical);
    int horizontalSpacing() const { return m_horizontalSpacing; }
    int verticalSpacing() const { return m_verticalSpacing; }

    // How many lines the items took at the last geometry set.
    int lineCount() const { return m_lineCount; }

    void addItem(QLayoutItem *item) override;
    int count() const override;
    QLayoutItem *itemAt(int index) const override;
    QLayoutItem *takeAt(int index) override;

    Qt::Orientations expandingDirections() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    QSize minimumSize() const override;
    QSize sizeHint() const override;
    void setGeometry(const QRect &rect) override;
    void invalidate() override;

private:
    // Places the items in `rect` (when `apply`) and returns the height used
    // and the number of lines.
    std::pair<int, int> arrange(const QRect &rect, bool apply) const;

    QList<QLayoutItem *> m_items;
    int m_horizontalSpacing = 0;
    int m_verticalSpacing = 0;
    int m_lineCount = 0;
    mutable int m_cachedWidth = -1;
    mutable int m_cachedHeight = 0;
};

} // namespace corvane
