#pragma once

#include "ui/kit/CorvanePalette.h"

#include <QFont>
#include <QIcon>
#include <QString>
#include <QStringView>
#include <QToolButton>
#include <QWidget>

// The small pieces the idea screens are drawn with beyond the kit's: the
// text styles they name, a borderless menu label and a line-limited label.
// Main thread only.
namespace corvane::ideaView {

// Headline 13 semibold; caption 11, caption2 10, callout 12, at a weight.
QFont headlineFont(double scale);
QFont captionFont(double scale, QFont::Weight weight = QFont::Normal);
QFont caption2Font(double scale);
QFont calloutFont(double scale, QFont::Weight weight = QFont::Normal);

// A symbol for a bordered button beside its title, square at the leading
// edge of the icon size with `room` pixels of nothing after it, so that the
// style's own few pixels between icon and title do not leave the symbol
// touching the title. It still takes the palette's colours when drawn. Give
// the button an icon size of side + room by side.
QIcon symbolWithRoomAfter(QStringView symbol, int room);

// The label of a borderless menu: an optional symbol and the text in a role,
// then a small chevron; no bevel. Disabled, it reads in the tertiary colour.
class MenuLabelButton final : public QToolButton {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MenuLabelButton)

public:
    MenuLabelButton(double scale, QWidget *parent = nullptr);

    void setLabel(const QString &symbol, const QString &text, ColorRole role);
    QString symbol() const { return m_symbol; }
    ColorRole colorRole() const { return m_role; }
    // Without the chevron: a menu whose label is a symbol alone.
    void setShowsChevron(bool shows);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    int symbolSize() const;
    int chevronSize() const;

    double m_scale;
    QString m_symbol;
    ColorRole m_role = ColorRole::secondaryText;
    bool m_showsChevron = true;
    bool m_hovered = false;
};

// Wrapping plain text cut to at most `lines` lines, the last one ending in
// an ellipsis when the text goes on; the whole text is then its tooltip.
class LineLimitedLabel final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LineLimitedLabel)

public:
    LineLimitedLabel(const QString &text, int lines, ColorRole role, QWidget *parent = nullptr);

    QString text() const { return m_text; }
    // The lines as drawn at `width` pixels.
    QStringList shownLines(int width) const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    QString m_text;
    int m_lines;
    ColorRole m_role;
};

} // namespace corvane::ideaView
