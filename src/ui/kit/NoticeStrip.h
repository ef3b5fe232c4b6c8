#pragma once

#include "ui/kit/CorvanePalette.h"
#include "ui/kit/CorvaneType.h"

#include <QWidget>

class QHBoxLayout;

namespace corvane {

class SymbolView;
class TextLabel;

// A screen's one-line notice ("Project updated."): a symbol and its text in
// one colour role, the text wrapping when long. The symbol sits centred on
// the text's first line, however many lines follow. The caller sets the
// insets (contentsMargins) and shows or hides the strip.
class NoticeStrip final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(NoticeStrip)

public:
    NoticeStrip(const QString &symbol, ColorRole role, TextStyle style, double symbolPoints, double spacing,
                double scale, QWidget *parent = nullptr);

    QString text() const;
    void setText(const QString &text);

    SymbolView *symbolView() const { return m_symbol; }
    TextLabel *label() const { return m_label; }

private:
    SymbolView *m_symbol;
    TextLabel *m_label;
};

} // namespace corvane
