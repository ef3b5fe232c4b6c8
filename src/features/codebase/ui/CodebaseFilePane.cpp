/*
 * Shows the open file as a header, holding its path and language, above a stack of three pages: a
 * loading line, the source view and a symbol with a sentence. The constructor builds the pages
 * once, and refresh then picks one from the view model's state, at construction and again on each
 * fileChanged signal. The page choice is kept in m_body, which the text accessors read to decide
 * whose content counts. The record last given to the source view is kept as well, so an equal one
 * is not loaded twice.
 */
#include "features/codebase/ui/CodebaseFilePane.h"

#include "features/codebase/CodebaseBrowserViewModel.h"
#include "features/codebase/ui/CodebaseSourceView.h"
#include "features/codebase/ui/private/CodebaseViewParts.h"
#include "ui/kit/CorvaneType.h"
#include "ui/kit/ElidedLabel.h"
#include "ui/kit/SeparatorLine.h"
#include "ui/kit/Spinner.h"
#include "ui/kit/TextLabel.h"

#include <QHBoxLayout>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace corvane {

namespace {

// In points before scaling.
constexpr double headerVertical = 10;
constexpr double headerSpacing = 8;
constexpr double pathPoints = 14;
constexpr double loadingSpacing = 8;
// Times the scale, unrounded.
constexpr double headerSide = 40;

} // namespace

// Widgets are children of the pane or of the stack, so Qt deletes them with it and the members are
// plain pointers. The labels, pages and m_stack must all exist before refresh runs at the end,
// because it writes to them without null checks.
CodebaseFilePane::CodebaseFilePane(CodebaseBrowserViewModel &viewModel, double scale, QWidget *parent)
    : QWidget(parent), m_viewModel(&viewModel), m_scale(scale)
{
    setObjectName(QStringLiteral("codebaseFilePane"));
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);

    auto *header = new QHBoxLayout;
    header->setContentsMargins(CorvaneSpacing::pixels(headerSide, scale), CorvaneSpacing::pixels(headerVertical, scale),
                               CorvaneSpacing::pixels(headerSide, scale),
                               CorvaneSpacing::pixels(headerVertical, scale));
    header->setSpacing(CorvaneSpacing::pixels(headerSpacing, scale));
    m_path = new ElidedLabel(noFileSelectedText.toString(), Qt::ElideMiddle, TextStyle::body, ColorRole::primaryText,
                             scale, this);
    m_path->setObjectName(QStringLiteral("codebaseFilePath"));
    m_path->setFont(codebaseView::font(pathPoints, scale, QFont::Medium));
    header->addWidget(m_path, 0);
    m_language = new TextLabel(QString(), TextStyle::caption, ColorRole::secondaryText, scale, this);
    m_language->setObjectName(QStringLiteral("codebaseFileLanguage"));
    m_language->hide();
    header->addWidget(m_language);
    // This stretch takes the spare width, which keeps the language right beside the path instead
    // of at the far edge.
    header->addStretch(1);
    stack->addLayout(header);
    stack->addWidget(new SeparatorLine(this));

    m_stack = new QStackedWidget(this);
    m_loading = new QWidget(m_stack);
    auto *loading = new QVBoxLayout(m_loading);
    auto *loadingRow = new QHBoxLayout;
    loadingRow->setSpacing(CorvaneSpacing::pixels(loadingSpacing, scale));
    loadingRow->addStretch(1);
    loadingRow->addWidget(new Spinner(Spinner::smallSize, m_loading));
    loadingRow->addWidget(
        new TextLabel(loadingFileText.toString(), TextStyle::body, ColorRole::secondaryText, scale, m_loading));
    loadingRow->addStretch(1);
    loading->addStretch(1);
    loading->addLayout(loadingRow);
    loading->addStretch(1);
    m_stack->addWidget(m_loading);
    m_source = new CodebaseSourceView(scale, m_stack);
    m_stack->addWidget(m_source);
    m_message = new codebaseView::SymbolMessage(scale, m_stack);
    m_message->setObjectName(QStringLiteral("codebaseFileMessage"));
    m_stack->addWidget(m_message);
    stack->addWidget(m_stack, 1);

    // The signal only reports later changes, so the direct call below draws whatever the model
    // already holds.
    connect(&viewModel, &CodebaseBrowserViewModel::fileChanged, this, &CodebaseFilePane::refresh);
    refresh();
}

QString CodebaseFilePane::headerText() const
{
    return m_path->text();
}

// Asks isHidden and not isVisible: a label in a pane that is not on screen yet is not visible, but
// it counts as hidden only once hide or setVisible(false) was called on it.
QString CodebaseFilePane::languageText() const
{
    return m_language->isHidden() ? QString() : m_language->text();
}

// The message page keeps its last symbol while another page is in front, so m_body decides whether
// that symbol is current.
QString CodebaseFilePane::bodySymbol() const
{
    return m_body == Body::noFile || m_body == Body::undisplayable ? m_message->symbol() : QString();
}

QString CodebaseFilePane::bodyText() const
{
    switch (m_body) {
    case Body::loading:
        return loadingFileText.toString();
    case Body::source:
        return QString();
    case Body::noFile:
    case Body::undisplayable:
        return m_message->text();
    }
    return QString();
}

// The order of the tests matters: loading wins over a record that is still held, then text, then
// no record, and what remains is a record that cannot be shown as text.
void CodebaseFilePane::refresh()
{
    if (!m_viewModel)
        return;
    const std::optional<QString> &path = m_viewModel->selectedPath();
    const std::optional<CodebaseBrowserFile> &file = m_viewModel->selectedFile();
    m_path->setText(path.value_or(noFileSelectedText.toString()));
    const bool showsLanguage = file && file->language && !file->language->isEmpty();
    m_language->setText(showsLanguage ? *file->language : QString());
    m_language->setVisible(showsLanguage);

    if (m_viewModel->isLoadingFile()) {
        m_body = Body::loading;
        m_stack->setCurrentWidget(m_loading);
    } else if (file && file->isText()) {
        m_body = Body::source;
        // The same record again (a cached reopen) keeps its scroll position.
        if (m_shownFile != file) {
            m_source->setFile(*file);
            // The other branches leave m_shownFile alone. Going from text A to a binary file and
            // back to A therefore skips setFile, which would set both scroll bars to zero and drop
            // the selection.
            m_shownFile = file;
        }
        m_stack->setCurrentWidget(m_source);
    } else if (!file) {
        m_body = Body::noFile;
        m_message->setContent(QStringLiteral("doc.text"), selectFileText.toString());
        m_stack->setCurrentWidget(m_message);
    } else {
        // The branch above took the empty case, so file holds a record here and may be
        // dereferenced. Its own message is preferred to the general sentence.
        m_body = Body::undisplayable;
        m_message->setContent(file->isBinary() ? QStringLiteral("doc.fill")
                                               : QStringLiteral("doc.text.magnifyingglass"),
                              file->message.value_or(cannotDisplayText.toString()));
        m_stack->setCurrentWidget(m_message);
    }
}

} // namespace corvane
