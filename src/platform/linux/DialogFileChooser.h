#pragma once

#include "platform/FileChooser.h"

namespace corvane {

// Shows the file panel as a modal dialog over the active window. Qt's own
// panel rather than the desktop's native one, since only it can show the
// request's message line. Needs the widget application object, so it lives
// in the platform's GUI target; use it on the main thread.
class DialogFileChooser final : public FileChooser {
public:
    std::optional<QUrl> chooseFolder(const FileChooserRequest &request) override;
    std::optional<QUrl> chooseFile(const FileChooserRequest &request) override;

    // The object name of the message line inside the panel.
    static QString messageLabelName();
};

} // namespace corvane
