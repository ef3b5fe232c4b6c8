/*
 * Assembles a sheet's closing row from left to right. The layout is made without a parent, so the
 * caller has to add it to the sheet's own layout.
 */
#include "ui/widgets/SheetButtonRow.h"

#include "ui/kit/CorvaneType.h"
#include "ui/kit/ProminentButton.h"

#include <QHBoxLayout>
#include <QPushButton>

namespace corvane {

SheetButtonRow SheetButtonRow::make(const Titles &titles, int spacing, double scale, QWidget &sheet)
{
    SheetButtonRow row;
    row.layout = new QHBoxLayout;
    row.layout->setSpacing(spacing);
    row.layout->addStretch(1);
    row.cancel = new QPushButton(titles.cancelTitle, &sheet);
    row.cancel->setObjectName(titles.cancelName);
    // In a dialog, an auto-default button would take over Enter once it has focus.
    row.cancel->setAutoDefault(false);
    row.cancel->setMinimumHeight(CorvaneSpacing::pixels(CorvaneSpacing::minimumButtonHeight, scale));
    row.layout->addWidget(row.cancel);
    row.action = new ProminentButton(titles.actionTitle, scale, &sheet);
    row.action->setObjectName(titles.actionName);
    row.layout->addWidget(row.action);
    return row;
}

} // namespace corvane
