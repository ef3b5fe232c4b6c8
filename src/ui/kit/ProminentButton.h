#pragma once

#include "ui/kit/CorvanePalette.h"

#include <QPushButton>

namespace corvane {

// The screens' primary action: a push button filled with the accent colour,
// its text in whichever of white and the dark text colour reads better on
// that fill; disabled, a quiet fill with the tertiary text colour. It paints
// itself, so the fill is the colour of the table and not a style's shade of
// it. Never shorter than the visual language's 28 points, whatever the
// layout around it has left. Never a dialog's default button unless the
// caller makes it one with setDefault(true): Return in a field of the
// dialog must not press it behind the user's back.
class ProminentButton final : public QPushButton {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ProminentButton)

public:
    explicit ProminentButton(const QString &text, double scale = 1.0, QWidget *parent = nullptr);

    // A symbol of CorvaneIcons before the text, drawn in the text's colour;
    // an empty name takes the symbol away.
    void setSymbol(const QString &symbol);
    QString symbol() const { return m_symbol; }

    // The fill's role: the accent, or red for a destructive action.
    void setFillRole(ColorRole role);
    ColorRole fillRole() const { return m_fillRole; }

    // The text colour used on the role's fill of the given palette.
    static QColor textColor(const QPalette &palette, ColorRole fill = ColorRole::accent);

    // The fill under the text: the role's colour, a little deeper while
    // pressed; disabled, the separator colour.
    static QColor fillColor(const QPalette &palette, bool enabled, bool pressed, ColorRole fill = ColorRole::accent);

    QSize sizeHint() const override;
    // The text as painted at the button's width: the whole text, or its start
    // and "…" when the layout left too little room.
    QString shownText() const;

protected:
    void changeEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void updateColors();
    QString m_symbol;
    ColorRole m_fillRole = ColorRole::accent;
    double m_scale;
    bool m_updating = false;
};

} // namespace corvane
