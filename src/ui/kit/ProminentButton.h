#pragma once

#include <QPushButton>

namespace corvane {

// The screens' primary action: a push button filled with the accent colour,
// its text in whichever of white and the dark text colour reads better on
// that fill; disabled, a quiet fill with the tertiary text colour. It paints
// itself, so the fill is the colour of the table and not a style's shade of
// it. Never shorter than the visual language's 28 points.
class ProminentButton final : public QPushButton {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ProminentButton)

public:
    explicit ProminentButton(const QString &text, double scale = 1.0, QWidget *parent = nullptr);

    // A symbol of CorvaneIcons before the text, drawn in the text's colour.
    void setSymbol(const QString &symbol);

    // The text colour used on the accent fill of the given palette.
    static QColor textColor(const QPalette &palette);

    // The fill under the text: the accent, a little deeper while pressed;
    // disabled, the separator colour.
    static QColor fillColor(const QPalette &palette, bool enabled, bool pressed);

    QSize sizeHint() const override;

protected:
    void changeEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void updateColors();
    QString m_symbol;
    double m_scale;
    bool m_updating = false;
};

} // namespace corvane
