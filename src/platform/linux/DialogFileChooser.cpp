/*
 * Runs a modal Qt file panel and turns the user's pick into an optional local file URL. Both
 * choosers go through runPanel and differ only in the file mode they pass. The dialog lives on the
 * stack for one call, so nothing carries over to the next.
 */
#include "DialogFileChooser.h"

#include <QApplication>
#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>

namespace corvane {

using namespace Qt::Literals::StringLiterals;

namespace {

std::optional<QUrl> runPanel(const FileChooserRequest &request, QFileDialog::FileMode mode)
{
    QFileDialog dialog(QApplication::activeWindow(), request.title);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(mode);
    if (mode == QFileDialog::Directory)
        dialog.setOption(QFileDialog::ShowDirsOnly);
    else if (!request.nameFilters.isEmpty())
        dialog.setNameFilters(request.nameFilters);
    if (request.startFolder)
        dialog.setDirectory(*request.startFolder);
    if (!request.message.isEmpty()) {
        // Qt's panel lays itself out on a grid; the message goes in a row of
        // its own below everything else, as plain text.
        auto *label = new QLabel(request.message, &dialog);
        label->setObjectName(DialogFileChooser::messageLabelName());
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
        // Rows count from 0, so rowCount() is the first free row: in a grid of 4 rows the label
        // lands in row 4, spanning every column. A layout that is not a grid takes it at its end.
        if (auto *grid = qobject_cast<QGridLayout *>(dialog.layout()))
            grid->addWidget(label, grid->rowCount(), 0, 1, grid->columnCount());
        else if (dialog.layout())
            dialog.layout()->addWidget(label);
    }
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    const QStringList chosen = dialog.selectedFiles();
    // An accepted panel without a usable path gives the same answer as a cancelled one, so callers
    // handle a single empty case.
    if (chosen.isEmpty() || chosen.first().isEmpty())
        return std::nullopt;
    return QUrl::fromLocalFile(chosen.first());
}

} // namespace

QString DialogFileChooser::messageLabelName()
{
    return u"fileChooserMessage"_s;
}

std::optional<QUrl> DialogFileChooser::chooseFolder(const FileChooserRequest &request)
{
    return runPanel(request, QFileDialog::Directory);
}

std::optional<QUrl> DialogFileChooser::chooseFile(const FileChooserRequest &request)
{
    return runPanel(request, QFileDialog::ExistingFile);
}

} // namespace corvane
