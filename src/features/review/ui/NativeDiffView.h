#pragma once

#include "features/review/NativeCodeToken.h"
#include "features/review/NativeDiffLine.h"
#include "ui/kit/CorvanePalette.h"

#include <QAbstractScrollArea>
#include <QCache>
#include <QColor>
#include <QFont>
#include <QList>
#include <QString>
#include <QStringView>

#include <utility>

class QPainter;

namespace corvane {

class NativeDiffModel;
class Spinner;

// One line of code in its base colour with its tokens' colours over it.
// Tokens whose range falls outside the code, or cuts a surrogate pair in
// two, are skipped rather than trusted.
struct NativeCodeText {
    QString code;
    QColor color;
    QList<NativeCodeToken> tokens;

    // A stretch of the code in one colour.
    struct Run {
        qsizetype start = 0;
        qsizetype length = 0;
        QColor color;
        friend bool operator==(const Run &, const Run &) = default;
    };

    // Runs covering the whole code in order, gaps in the base colour.
    QList<Run> runs(ColorScheme scheme) const;
    static QList<Run> runs(QStringView code, const QColor &color, const QList<NativeCodeToken> &tokens,
                           ColorScheme scheme);

    static QColor tokenColor(NativeCodeToken::Kind kind, ColorScheme scheme);

    // Code is drawn at a fixed 12 points in the desktop's monospace font,
    // whatever the interface scale.
    static QFont font();
};

// One row of a diff: old and new numbers, the marker and the code, on a
// background by kind. A painter, not a widget: the diff view draws only the
// rows it shows, so a long diff costs what a screenful costs. It borrows the
// line's text from the preparation and lives only while a row is painted.
class NativeDiffLineView final {
public:
    // Column widths and paddings, in points.
    static constexpr int numberWidth = 48;
    static constexpr int markerWidth = 22;
    static constexpr int horizontalPadding = 8;
    static constexpr int verticalPadding = 3;
    // Where the code column starts inside a row.
    static constexpr int codeColumnX = horizontalPadding + 2 * numberWidth + markerWidth;

    // `tokens` are those of `text`, the line's text; a meta line has none.
    NativeDiffLineView(const NativeDiffLine &line, QStringView text, QList<NativeCodeToken> tokens = {})
        : m_line(line), m_text(text), m_tokens(std::move(tokens))
    {
    }

    QString oldNumberText() const;
    QString newNumberText() const;
    // " " for context, "+" for addition, U+2212 for deletion, nothing for meta.
    QString markerText() const;
    // The line's text, or one space so an empty line keeps its height.
    NativeCodeText codeText(ColorScheme scheme) const;
    // Transparent for context lines.
    QColor background(ColorScheme scheme) const;

    // The height of every row for the number font and the code font.
    static int rowHeight(const QFont &numberFont);

    // Where an overlong line's text falls: the advance from the line's start
    // at each step of its units, measured as far as painting has needed.
    struct Advances {
        QList<qsizetype> starts{0};
        QList<qreal> xs{0.0};
        bool complete = false;

        // Measures on until a step reaches `x`, or the line ends.
        void measure(QStringView code, const QFont &font, qreal x);
    };

    // Draws the row into `row`; `codeOffset` is how far the code column is
    // scrolled sideways. With `advances` (the row's own, kept between
    // paints), only the measured steps of an overlong line that can be seen
    // are laid out. Returns the code's natural width as far as it was laid
    // out or measured, which the view uses to widen its sideways range.
    int paint(QPainter &painter, const QRect &row, const QFont &numberFont, const QColor &numberColor,
              int codeOffset, ColorScheme scheme, Advances *advances = nullptr) const;

private:
    QColor codeColor(ColorScheme scheme) const;

    NativeDiffLine m_line;
    QStringView m_text;
    QList<NativeCodeToken> m_tokens;
};

// One file's coloured diff. The view scrolls its own rows and paints only
// those in its viewport, so a diff of any length stays smooth; rows are all
// one height. The code column scrolls sideways as one, under one horizontal
// scroll bar, while the numbers and markers stay put. It is at least
// min(maxHeight, 240) high and asks for its rows' height: a host gives it the
// room it has and it scrolls the rest. Owns the model that prepares its patch
// off the main thread; while a new patch is prepared the old rows stay on
// screen. Rows are tokenized when they are first painted, and the tokens of
// the last few hundred rows painted are kept.
class NativeDiffView final : public QAbstractScrollArea {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(NativeDiffView)

public:
    static inline const QString preparingText = QStringLiteral("Preparing diff…");
    static constexpr double cornerRadius = 7;
    // Rows whose tokens are kept: a few screenfuls.
    static constexpr int tokenCacheRows = 512;

    // `patch` is not empty: a host shows its own sentence for a file without
    // one.
    NativeDiffView(const QString &patch, double maxHeight, QWidget *parent = nullptr);
    ~NativeDiffView() override;

    const QString &patch() const { return m_patch; }
    // Prepares the new patch; the old rows stay until it is ready.
    void setPatch(const QString &patch);
    double maxHeight() const { return m_maxHeight; }

    NativeDiffModel &model() const { return *m_model; }
    // True while preparing with nothing to show yet.
    bool isShowingProgress() const;

    // The rows shown: one per line of the preparation, except the empty
    // piece after the patch's final line feed, which ends the last line
    // rather than starting one.
    qsizetype rowCount() const;
    int rowHeight() const;
    // The widest code of the rows, as far as measured; the sideways range.
    int codeWidth() const { return m_codeWidth; }

    // Paint counter: rows drawn by the last paint, and their first index.
    int lastPaintedRowCount() const { return m_lastPaintedRowCount; }
    qsizetype lastPaintedFirstRow() const { return m_lastPaintedFirstRow; }
    // How many times a row was tokenized since the last preparation came.
    qint64 tokenizedRowCount() const { return m_tokenizedRowCount; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void showPreparation();
    void updateScrollBars();
    void placeSpinner();
    int minimumBoxHeight() const;
    int contentHeight() const;
    QList<NativeCodeToken> tokensOf(const NativeDiffLine &line);
    NativeDiffLineView::Advances *advancesOf(const NativeDiffLine &line);

    QString m_patch;
    double m_maxHeight;
    NativeDiffModel *m_model;
    Spinner *m_spinner;
    int m_codeWidth = 0;
    // The code is wider than its column: the sideways bar is there.
    bool m_scrollsSideways = false;
    int m_lastPaintedRowCount = 0;
    qsizetype m_lastPaintedFirstRow = 0;
    QCache<qint64, QList<NativeCodeToken>> m_tokens{tokenCacheRows};
    // How far the overlong rows painted lately reach at each step.
    QCache<qint64, NativeDiffLineView::Advances> m_advances{tokenCacheRows};
    qint64 m_tokenizedRowCount = 0;
};

} // namespace corvane
