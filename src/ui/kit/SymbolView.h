#pragma once

#include "ui/kit/CorvanePalette.h"

#include <QWidget>

namespace corvane {

// One symbol of CorvaneIcons at a fixed size in a colour role, drawn in the
// scheme of the palette it inherits.
class SymbolView final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SymbolView)

public:
    SymbolView(const QString &symbol, int size, ColorRole role, QWidget *parent = nullptr);

    QString symbol() const { return m_symbol; }
    void setSymbol(const QString &symbol);
    ColorRole colorRole() const { return m_role; }
    void setColorRole(ColorRole role);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_symbol;
    int m_size;
    ColorRole m_role;
};

} // namespace corvane
