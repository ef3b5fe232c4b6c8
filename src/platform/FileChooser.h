#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

namespace corvane {

// What a file or folder panel shows.
struct FileChooserRequest {
    // The panel's window title.
    QString title;
    // The line that says what the choice is for; empty shows none.
    QString message;
    // Files only: name filters as the desktop's panels take them
    // ("Images (*.png *.jpg)"); empty allows every file.
    QStringList nameFilters;
    // The folder the panel opens in; none: the panel's own choice.
    std::optional<QString> startFolder;

    friend bool operator==(const FileChooserRequest &, const FileChooserRequest &) = default;
};

// Asks the user to pick one existing folder or file, modally, from model or
// local code without that code knowing about dialogs. The app implements it
// with the desktop's file panel; tests answer with a fake. Runs on the main
// thread; the call returns once the panel is closed.
class FileChooser {
public:
    virtual ~FileChooser() = default;

    // One existing folder (files cannot be chosen, one selection only), as a
    // local file URL; none when the user cancels or confirms nothing.
    virtual std::optional<QUrl> chooseFolder(const FileChooserRequest &request) = 0;
    // One existing file (no folders, one selection only), as a local file
    // URL; none when the user cancels or confirms nothing.
    virtual std::optional<QUrl> chooseFile(const FileChooserRequest &request) = 0;
};

} // namespace corvane
