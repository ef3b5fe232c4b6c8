/*
 * Drives the real file panel of the chooser without a user. The chooser blocks in a modal loop
 * until its panel closes, so each test first queues a callback and then calls the chooser. The
 * callback runs inside that loop, inspects the panel and cancels or confirms it, after which the
 * call returns the result to check.
 */
#include "platform/linux/DialogFileChooser.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

using namespace corvane;
using namespace Qt::Literals::StringLiterals;

namespace {

// Hidden dialogs are passed over, so one left from an earlier call is not mistaken for the open
// panel; null means none is showing.
QFileDialog *openPanel()
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto *dialog = qobject_cast<QFileDialog *>(widget); dialog && dialog->isVisible())
            return dialog;
    }
    return nullptr;
}

// Runs `act` on the panel once its modal loop is running; the panel is
// closed afterwards in any case, so a failed check cannot leave it open.
void onceThePanelIsOpen(std::function<void(QFileDialog &)> act)
{
    // The zero timer fires once an event loop runs, here the panel's own. This must therefore be
    // called before the chooser, which does not return while the panel is open.
    QTimer::singleShot(0, [act = std::move(act)] {
        QFileDialog *dialog = openPanel();
        if (!dialog) {
            ADD_FAILURE() << "no file panel is open";
            return;
        }
        act(*dialog);
        if (dialog->isVisible())
            dialog->reject();
    });
}

} // namespace

TEST(DialogFileChooserTest, AsksForOneFolderWithTheTitleAndMessageAndReportsCancelAsNone)
{
    const QTemporaryDir start;
    const FileChooserRequest request{
        .title = u"Choose local repository"_s,
        .message = u"Choose the local checkout for corvane/app to <b>applying</b> these changes."_s,
        .nameFilters = {},
        .startFolder = start.path(),
    };
    // Set in the callback, so the test cannot pass with its panel checks never run.
    bool inspected = false;
    onceThePanelIsOpen([&](QFileDialog &dialog) {
        inspected = true;
        EXPECT_EQ(dialog.windowTitle(), request.title);
        EXPECT_EQ(dialog.fileMode(), QFileDialog::Directory);
        EXPECT_TRUE(dialog.testOption(QFileDialog::ShowDirsOnly));
        EXPECT_EQ(dialog.acceptMode(), QFileDialog::AcceptOpen);
        EXPECT_TRUE(dialog.isModal());
        // Both sides are made canonical because the temporary folder may be reached through a
        // symbolic link.
        EXPECT_EQ(QDir(dialog.directory()).canonicalPath(), QDir(start.path()).canonicalPath());
        const auto *message = dialog.findChild<QLabel *>(DialogFileChooser::messageLabelName());
        // A failure here returns from the callback only; the wrapper then rejects the panel, so
        // the chooser still returns.
        ASSERT_NE(message, nullptr);
        EXPECT_EQ(message->text(), request.message);
        // The message contains <b> tags, which must appear as typed and not as formatting.
        EXPECT_EQ(message->textFormat(), Qt::PlainText);
        dialog.reject();
    });
    DialogFileChooser chooser;
    EXPECT_EQ(chooser.chooseFolder(request), std::nullopt);
    EXPECT_TRUE(inspected);
}

TEST(DialogFileChooserTest, ReturnsTheConfirmedFolderOrFile)
{
    const QTemporaryDir root;
    // The chooser's result is compared as a whole URL, so symbolic links are resolved up front.
    const QString folder = QDir(root.path()).canonicalPath() + u"/checkout"_s;
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString file = folder + u"/avatar.png"_s;
    {
        QFile bytes(file);
        ASSERT_TRUE(bytes.open(QIODevice::WriteOnly));
        bytes.write("png");
    }
    DialogFileChooser chooser;

    onceThePanelIsOpen([&](QFileDialog &dialog) {
        dialog.setDirectory(root.path());
        dialog.selectFile(folder);
        static_cast<QDialog &>(dialog).accept(); // the panel's own accept, public on QDialog
    });
    EXPECT_EQ(chooser.chooseFolder({.title = u"Folder"_s}), QUrl::fromLocalFile(folder));

    onceThePanelIsOpen([&](QFileDialog &dialog) {
        EXPECT_EQ(dialog.fileMode(), QFileDialog::ExistingFile);
        EXPECT_EQ(dialog.nameFilters(), QStringList{u"Images (*.png *.jpg)"_s});
        // The request has no message, so no label may be added.
        EXPECT_EQ(dialog.findChild<QLabel *>(DialogFileChooser::messageLabelName()), nullptr);
        dialog.setDirectory(folder);
        dialog.selectFile(file);
        static_cast<QDialog &>(dialog).accept(); // the panel's own accept, public on QDialog
    });
    EXPECT_EQ(chooser.chooseFile({.title = u"Avatar"_s, .nameFilters = {u"Images (*.png *.jpg)"_s}}),
              QUrl::fromLocalFile(file));
}
