#pragma once

#include "features/projects/GoalOverviewSummaries.h"
#include "ui/widgets/RoundedPanel.h"
#include "ui/kit/CorvanePalette.h"
#include "ui/kit/CorvaneType.h"

#include <QFont>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QString>
#include <QWidget>

class QPainter;

// The small pieces the project screens are drawn with: the text styles the
// screens name beyond the kit's, rounded panels, dots, a thin progress bar
// and the borderless text buttons. Main thread only.
namespace corvane {
class TextLabel;
}

namespace corvane::goalView {

// Headline 13 semibold, subheadline 11, caption2 10; a weight may be given.
QFont headlineFont(double scale);
QFont subheadlineFont(double scale, QFont::Weight weight = QFont::Normal);
QFont captionFont(double scale, QFont::Weight weight = QFont::Normal);
QFont caption2Font(double scale, QFont::Weight weight = QFont::Normal);
QFont calloutFont(double scale);
QFont bodyFont(double scale, QFont::Weight weight = QFont::Normal);

// The rounded panel the project screens lay their cards and chips on.
using RoundedPanel = corvane::RoundedPanel;

// A filled circle of a fixed diameter in a colour role at an opacity.
class Dot final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Dot)

public:
    Dot(int diameter, ColorRole role, double opacity = 1.0, QWidget *parent = nullptr);

    ColorRole colorRole() const { return m_role; }
    double opacity() const { return m_opacity; }
    void setColor(ColorRole role, double opacity = 1.0);

    // The dot filling `rect`, also for the list rows that paint one.
    static void paint(QPainter &painter, const QRectF &rect, const QColor &color);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    ColorRole m_role;
    double m_opacity;
};

// A linear progress bar: a rounded track in the secondary colour at a low
// opacity and the share done in the tint colour.
class ProgressLine final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ProgressLine)

public:
    ProgressLine(int thickness, ColorRole tint, QWidget *parent = nullptr);

    // 0 to 1; values outside are clamped when drawn.
    double value() const { return m_value; }
    void setValue(double value);
    ColorRole tint() const { return m_tint; }
    void setTint(ColorRole tint);

    // The bar filling `rect`: the track in `track` at its low opacity, the
    // share done in `tint`.
    static void paint(QPainter &painter, const QRectF &rect, double value, QColor track, const QColor &tint);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    double m_value = 0;
    ColorRole m_tint;
};

// A borderless button whose text is in the accent colour, caption semibold:
// the screens' "View all tasks", "+ Add idea" and the like.
class LinkButton final : public QPushButton {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LinkButton)

public:
    LinkButton(const QString &text, double scale, QWidget *parent = nullptr);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
};

// A multi-line plain-text editor in the system font of 16.5 points with a
// line spacing of 4, padded 9 points, under a 1-point rounded outline in the
// secondary colour at 25 %: the sheets' description boxes.
class OutlinedTextEditor final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(OutlinedTextEditor)

public:
    static constexpr double fontPoints = 16.5;
    static constexpr double lineSpacing = 4;
    static constexpr double padding = 9;
    static constexpr double cornerRadius = 7;
    static constexpr double outlineOpacity = 0.25;

    OutlinedTextEditor(double minimumHeight, double scale, QWidget *parent = nullptr);

    QPlainTextEdit *editor() const { return m_editor; }
    QString text() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QPlainTextEdit *m_editor;
};

// A one-pixel line in the separator colour, inset on both sides.
QWidget *insetDivider(int inset, QWidget *parent);

// A title in the system font of `points`, bold.
TextLabel *titleLabel(const QString &text, double points, double scale, QWidget *parent);

// The colour a task status is drawn in.
ColorRole statusRole(GoalOverviewSummaries::StatusColour colour);
ColorRole statusRole(TaskStatus status);

// A standard bordered button at the small control size.
QPushButton *borderedButton(const QString &text, double scale, QWidget *parent);

} // namespace corvane::goalView
