/*
 * Answers an update check with a fixed explanation in a message box.
 */
#include "app/UpdateController.h"

#include <QMessageBox>

namespace corvane {

void PackageManagerUpdateController::checkForUpdates(QWidget *window)
{
    auto *box = new QMessageBox(QMessageBox::Information, title.toString(), message.toString(), QMessageBox::Ok,
                                window);
    box->setObjectName(QStringLiteral("updateCheck"));
    box->setTextFormat(Qt::PlainText);
    box->setInformativeText(detail.toString());
    // open() returns at once and no pointer is kept, so the box deletes itself when closed.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

} // namespace corvane
