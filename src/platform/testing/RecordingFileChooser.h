#pragma once

#include "platform/FileChooser.h"

#include <QList>
#include <QUrl>

#include <functional>
#include <optional>

namespace corvane::testing {

// Records every panel it is asked to show and answers with the next of the
// queued answers (none once the queue is empty: the user cancelled). A test
// may also act while the "panel" is open (say, change a folder).
class RecordingFileChooser final : public FileChooser {
public:
    enum class Kind { folder, file };

    struct Presentation {
        Kind kind;
        FileChooserRequest request;
    };

    std::optional<QUrl> chooseFolder(const FileChooserRequest &request) override
    {
        return answer(Kind::folder, request);
    }
    std::optional<QUrl> chooseFile(const FileChooserRequest &request) override { return answer(Kind::file, request); }

    // Queues the folder or file the next panel confirms.
    void answerWithPath(const QString &path) { answers.append(QUrl::fromLocalFile(path)); }
    // Queues a cancelled panel.
    void answerWithCancel() { answers.append(std::nullopt); }

    QList<Presentation> presentations;
    QList<std::optional<QUrl>> answers;
    std::function<void(const Presentation &)> onPresent;

private:
    std::optional<QUrl> answer(Kind kind, const FileChooserRequest &request)
    {
        presentations.append(Presentation{kind, request});
        if (onPresent)
            onPresent(presentations.last());
        return answers.isEmpty() ? std::nullopt : answers.takeFirst();
    }
};

} // namespace corvane::testing
