#pragma once

#include "features/codebase/ui/CodebaseSyntax.h"

#include <QAbstractScrollArea>
#include <QFont>
#include <QList>
#include <QString>

#include <optional>
#include <utility>

class QTextLayout;

namespace corvane {

struct CodebaseBrowserFile;

// One file's text as numbered lines on the source view's own background,
// scrolling both ways, each line coloured by its tokens. Only the rows in
// view are tokenized, laid out and drawn, afresh on every paint, so a file
// of a hundred thousand lines costs what a screenful costs. Lines never
// wrap; a line's code can be selected (one line at a time, copied with
// Ctrl+C or the context menu), its number cannot. Main thread only.
class CodebaseSourceView final : public QAbstractScrollArea {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CodebaseSourceView)

public:
    // Sizes in points before scaling.
    static constexpr double fontPoints = 12;
    static constexpr double leadingPadding = 28;
    static constexpr double verticalPadding = 16;
    static constexpr double numberWidth = 54;
    static constexpr double numberTrailingPadding = 15;
    static constexpr double rowMinimumHeight = 20;
    static constexpr double rowTrailingPadding = 30;

    explicit CodebaseSourceView(double scale = 1.0, QWidget *parent = nullptr);
    CodebaseSourceView(const CodebaseBrowserFile &file, double scale = 1.0, QWidget *parent = nullptr);
    ~CodebaseSourceView() override;

    void setFile(const CodebaseBrowserFile &file);
    // The file's text (absent shows one empty line), the service's language
    // name and the path that picks the colouring when the name does not.
    void setSource(const std::optional<QString> &content, const std::optional<QString> &language,
                   const QString &path);

    int lineCount() const { return int(m_lines.size()); }
    QString lineText(int index) const;
    const CodebaseSyntaxLanguage &syntax() const { return m_syntax; }
    // The colours of the scheme the view is drawn in.
    CodebaseSyntaxPalette syntaxPalette() const;

    // The selected part of one line; empty when nothing is selected.
    QString selectedText() const;
    void clearSelection();

    // Geometry, for inspection: a row's height, and the rectangle of line
    // `index` in viewport coordinates at the current scroll position.
    int rowHeight() const;
    QRect lineRect(int index) const;
    int codeColumnX() const;
    // The lines the last paint drew (first, one past the last), and how
    // many lines have been tokenized since the text was set.
    std::pair<int, int> lastPaintedLines() const { return m_lastPainted; }
    qsizetype tokenizedLineCount() const { return m_tokenized; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    struct Selection {
        int line = -1;
        qsizetype anchor = 0;
        qsizetype cursor = 0;
    };
    void updateFonts();
    void updateScrollBars();
    int lineAt(int viewportY) const;
    // Lays out the characters [from, to) of one line with its tokens'
    // colours (the whole line is tokenized, so a run cut by the window keeps
    // its kind); counts the line as tokenized.
    void layoutLine(int index, qsizetype from, qsizetype to, QTextLayout &layout,
                    const CodebaseSyntaxPalette &palette) const;
    // The characters of a line worth laying out at the current sideways
    // scroll: the whole line unless it is very long, then the stretch in
    // view on the character grid and a margin either side.
    std::pair<qsizetype, qsizetype> visibleColumns(int index) const;
    qsizetype cursorAt(int index, int viewportX) const;
    void copySelection() const;

    double m_scale;
    QList<QString> m_lines;
    CodebaseSyntaxLanguage m_syntax;
    QFont m_codeFont;
    QFont m_keywordFont;
    int m_codeWidth = 0; // widest code seen so far, in pixels
    Selection m_selection;
    bool m_selecting = false;
    std::pair<int, int> m_lastPainted{0, 0};
    mutable qsizetype m_tokenized = 0;
};

} // namespace corvane
