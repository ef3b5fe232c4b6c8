#include "ui/kit/NoticeStrip.h"

#include "ui/kit/SymbolView.h"
#include "ui/kit/TextLabel.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include <algorithm>

namespace corvane {

NoticeStrip::NoticeStrip(const QString &symbol, ColorRole role, TextStyle style, double symbolPoints, double spacing,
                         double scale, QWidget *parent)
    : QWidget(parent)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(CorvaneSpacing::pixels(spacing, scale));
    m_label = new TextLabel(QString(), style, role, scale, this);
    m_label->setWordWrap(true);

    // The symbol in a box as tall as the first line, centred in it, so it
    // lines up with the text and not with the top of the line's leading.
    auto *box = new QWidget(this);
    const int lineHeight = m_label->fontMetrics().height();
    const int side = CorvaneSpacing::pixels(symbolPoints, scale);
    box->setFixedSize(side, std::max(lineHeight, side));
    auto *boxLayout = new QVBoxLayout(box);
    boxLayout->setContentsMargins(0, 0, 0, 0);
    m_symbol = new SymbolView(symbol, side, role, box);
    boxLayout->addWidget(m_symbol, 0, Qt::AlignCenter);

    row->addWidget(box, 0, Qt::AlignTop);
    row->addWidget(m_label, 1, Qt::AlignTop);
}

QString NoticeStrip::text() const
{
    return m_label->text();
}

void NoticeStrip::setText(const QString &text)
{
    m_label->setText(text);
}

} // namespace corvane
