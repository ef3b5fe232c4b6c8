#pragma once

#include "features/codebase/CodebaseBrowserRecords.h"

#include <QPointer>
#include <QStringView>
#include <QWidget>

#include <optional>

class QStackedWidget;

namespace corvane {

class CodebaseBrowserViewModel;
class CodebaseSourceView;
class ElidedLabel;
class TextLabel;

namespace codebaseView {
class SymbolMessage;
}

// The right-hand pane of the Codebase screen: the open path (or "No file
// selected") with the file's language, then its text in the source view,
// "Loading file…", or a symbol and a sentence saying why it is not shown.
// Draws the browser view model's selectedPath, selectedFile and
// isLoadingFile; it asks nothing of the model. Main thread only.
class CodebaseFilePane final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CodebaseFilePane)

public:
    static constexpr QStringView noFileSelectedText = u"No file selected";
    static constexpr QStringView loadingFileText = u"Loading file…";
    static constexpr QStringView selectFileText = u"Select a file to inspect it.";
    static constexpr QStringView cannotDisplayText = u"This file cannot be displayed.";

    enum class Body { loading, source, noFile, undisplayable };

    CodebaseFilePane(CodebaseBrowserViewModel &viewModel, double scale, QWidget *parent = nullptr);

    Body body() const { return m_body; }
    QString headerText() const;
    // Empty when the header shows no language.
    QString languageText() const;
    QString bodySymbol() const;
    QString bodyText() const;
    CodebaseSourceView *sourceView() const { return m_source; }

private:
    void refresh();

    QPointer<CodebaseBrowserViewModel> m_viewModel;
    double m_scale;
    Body m_body = Body::noFile;
    std::optional<CodebaseBrowserFile> m_shownFile;

    ElidedLabel *m_path = nullptr;
    TextLabel *m_language = nullptr;
    QStackedWidget *m_stack = nullptr;
    QWidget *m_loading = nullptr;
    CodebaseSourceView *m_source = nullptr;
    codebaseView::SymbolMessage *m_message = nullptr;
};

} // namespace corvane
