/*
 * Builds the sheet that asks whether to let a Codex client connect, and keeps it in step with the
 * application model. The constructor lays out the labels and buttons, subscribes to the workspace
 * context and the model, then fills the texts through the same show methods that the signals call
 * later. The buttons start or cancel the authorization in the model, and the outcome comes back
 * through AppModel::changed, which updates the sheet and closes it once no request is pending.
 */
#include "app/ui/CodexMcpConnectionConfirmationView.h"

#include "app/model/AppModel.h"
#include "ui/kit/CorvaneLayoutMetrics.h"
#include "context/WorkspaceContext.h"
#include "ui/kit/ElidedLabel.h"
#include "ui/kit/ProminentButton.h"
#include "ui/kit/SymbolView.h"
#include "ui/kit/TextLabel.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

namespace corvane {

namespace {

// A caption over its value, the pair 4 points apart.
ElidedLabel *addDetail(QVBoxLayout *column, QStringView caption, const char *name, Qt::TextElideMode mode,
                       double scale, QWidget *parent)
{
    // The returned value label starts empty; the show methods set its text later. The caption's
    // object name is the value's name with "Caption" added, such as "clientNameCaption".
    auto *pair = new QVBoxLayout;
    pair->setSpacing(CodexMcpConnectionConfirmationView::detailSpacing);
    auto *captionLabel = new TextLabel(caption.toString(), TextStyle::caption, ColorRole::secondaryText, scale, parent);
    captionLabel->setObjectName(QString::fromLatin1(name) + QStringLiteral("Caption"));
    pair->addWidget(captionLabel);
    auto *value = new ElidedLabel(QString(), mode, TextStyle::body, ColorRole::primaryText, scale, parent);
    value->setObjectName(QString::fromLatin1(name));
    QFont font = value->font();
    font.setWeight(QFont::Medium);
    value->setFont(font);
    pair->addWidget(value);
    column->addLayout(pair);
    return value;
}

} // namespace

CodexMcpConnectionConfirmationView::CodexMcpConnectionConfirmationView(AppModel &model, QWidget *parent)
    : QDialog(parent), m_model(model)
{
    const double textScale = CorvaneLayoutMetrics{.scale = m_model.contentZoom()}.scale;
    setWindowTitle(titleText.toString());
    setWindowModality(Qt::WindowModal);
    setFixedWidth(fixedWidth);

    auto *symbolView = new SymbolView(symbol.toString(), symbolSize, ColorRole::accent, this);
    symbolView->setObjectName(QStringLiteral("codexSymbol"));

    auto *title = new TextLabel(titleText.toString(), TextStyle::title2, ColorRole::primaryText, textScale, this);
    title->setObjectName(QStringLiteral("codexTitle"));
    QFont titleFont = title->font();
    titleFont.setWeight(QFont::DemiBold);
    title->setFont(titleFont);
    title->setWordWrap(true);
    // 390 minus 24 on either side leaves 342 pixels, the width inside the layout's margins.
    title->setMaximumWidth(fixedWidth - 2 * padding);

    // The workspace first, as the question is about it; then who asks and
    // where the approval goes, which the user has no other way to see.
    auto *details = new QVBoxLayout;
    details->setSpacing(CorvaneSpacing::pixels(CorvaneSpacing::m));
    m_workspaceName = addDetail(details, workspaceCaption, "workspaceName", Qt::ElideRight, textScale, this);
    // Elided in the middle, so both the start and the end of a long client name or host stay
    // readable; the workspace name loses its end instead.
    m_clientName = addDetail(details, clientCaption, "clientName", Qt::ElideMiddle, textScale, this);
    m_redirectHost = addDetail(details, redirectCaption, "redirectHost", Qt::ElideMiddle, textScale, this);

    m_error = new TextLabel(QString(), TextStyle::callout, ColorRole::red, textScale, this);
    m_error->setObjectName(QStringLiteral("codexError"));
    m_error->setWordWrap(true);
    // Bounded, a wrapping label measures its height at the width it gets.
    m_error->setMaximumWidth(fixedWidth - 2 * padding);

    m_cancel = new QPushButton(cancelTitle.toString(), this);
    m_cancel->setObjectName(QStringLiteral("cancelButton"));
    m_cancel->setFont(CorvaneType::font(TextStyle::body, textScale));
    m_cancel->setMinimumHeight(CorvaneSpacing::pixels(CorvaneSpacing::minimumButtonHeight));
    // Return always means Connect, wherever the focus is.
    m_cancel->setAutoDefault(false);
    // Goes through the same override as Escape, so the guard and the cancellation in reject()
    // apply to both.
    connect(m_cancel, &QPushButton::clicked, this, &CodexMcpConnectionConfirmationView::reject);

    m_connect = new ProminentButton(connectTitle.toString(), textScale, this);
    m_connect->setObjectName(QStringLiteral("connectButton"));
    connect(m_connect, &QPushButton::clicked, this, &CodexMcpConnectionConfirmationView::connectToCodex);
    // The button keeps its width when its text turns to "Connecting…".
    m_connect->setText(connectingTitle.toString());
    // Measured while the longer title is set, which is why the text is switched before this line
    // and back after it.
    m_connect->setMinimumWidth(m_connect->sizeHint().width() + 2 * CorvaneSpacing::pixels(CorvaneSpacing::s));
    m_connect->setText(connectTitle.toString());

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(m_cancel);
    buttons->addStretch(1);
    buttons->addWidget(m_connect);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(padding, padding, padding, padding);
    layout->setSpacing(stackSpacing);
    layout->addWidget(symbolView, 0, Qt::AlignLeft);
    layout->addWidget(title);
    layout->addLayout(details);
    layout->addWidget(m_error);
    layout->addLayout(buttons);

    WorkspaceContext &workspaces = m_model.workspaceContext();
    connect(&workspaces, &WorkspaceContext::selectedWorkspaceChanged, this,
            &CodexMcpConnectionConfirmationView::showWorkspace);
    connect(&workspaces, &WorkspaceContext::workspacesChanged, this,
            &CodexMcpConnectionConfirmationView::showWorkspace);
    // The closing check comes last, after the texts and buttons have taken on the new state.
    connect(&m_model, &AppModel::changed, this, [this] {
        showRequest();
        showProgress();
        showError();
        closeWhenRequestEnds();
    });

    // Signals report only later changes, so the present state has to be read once here.
    showWorkspace();
    showRequest();
    showProgress();
    showError();
}

// QDialog sends Escape and the window's close here as well, so this one check keeps the sheet open
// while an approval is being sent.
void CodexMcpConnectionConfirmationView::reject()
{
    if (m_model.isAuthorizingCodexMcpConnection())
        return;
    // Cancelling can make the model emit changed before the call returns. The flag then stops
    // closeWhenRequestEnds() from accepting the dialog, and QDialog::reject() below gives it the
    // rejected result.
    m_cancelling = true;
    m_model.cancelCodexMcpAuthorization();
    m_cancelling = false;
    QDialog::reject();
}

void CodexMcpConnectionConfirmationView::connectToCodex()
{
    // The model would answer a second press with its "still loading" sentence.
    if (m_model.isAuthorizingCodexMcpConnection())
        return;
    // Nothing awaits the approval here: its progress, error and end arrive through the model's
    // changed signal.
    AppModel::startDetached(m_model.approveCodexMcpAuthorization(), QStringLiteral("Codex connection approval"));
}

void CodexMcpConnectionConfirmationView::showWorkspace()
{
    const std::optional<WorkspaceDTO> &workspace = m_model.workspaceContext().selectedWorkspace();
    m_workspaceName->setText(workspace ? workspace->name : workspaceFallback.toString());
}

void CodexMcpConnectionConfirmationView::showRequest()
{
    // A request that ends keeps its texts while the sheet goes away.
    const std::optional<CodexMcpAuthorizationRequest> &request = m_model.pendingCodexMcpAuthorization();
    if (!request)
        return;
    m_clientName->setText(request->clientID);
    // Only the host is shown; the path and query of the redirect address are left out.
    m_redirectHost->setText(QUrl(request->redirectURI, QUrl::StrictMode).host());
}

void CodexMcpConnectionConfirmationView::showProgress()
{
    const bool authorizing = m_model.isAuthorizingCodexMcpConnection();
    // Both buttons are locked during the approval, matching the checks in reject() and
    // connectToCodex(), and come back if it ends with the request still pending.
    m_cancel->setEnabled(!authorizing);
    m_connect->setEnabled(!authorizing);
    m_connect->setText(authorizing ? connectingTitle.toString() : connectTitle.toString());
}

void CodexMcpConnectionConfirmationView::showError()
{
    const std::optional<QString> &error = m_model.codexMcpConnectionError();
    m_error->setText(error.value_or(QString()));
    // A hidden label takes no room in the layout, so the height is fitted again after each change.
    m_error->setVisible(error.has_value());
    fitHeight();
}

void CodexMcpConnectionConfirmationView::closeWhenRequestEnds()
{
    // A request that is still pending keeps the sheet open, for instance to show an error. A sheet
    // that is not visible has nothing to close.
    if (m_model.pendingCodexMcpAuthorization() || m_cancelling || !isVisible())
        return;
    // accept() rather than reject(), which would ask the model to cancel a request that has
    // already ended.
    accept();
}

void CodexMcpConnectionConfirmationView::fitHeight()
{
    // The width is fixed; the height follows the content, error line included.
    if (QLayout *layout = this->layout()) {
        // Brings the layout up to date with the changed error label before its height is asked
        // for.
        layout->activate();
        // Wrapped text needs more height at a smaller width, so the height is computed for the
        // fixed width when the layout supports that; otherwise the size hint serves.
        resize(fixedWidth, layout->hasHeightForWidth() ? layout->totalHeightForWidth(fixedWidth)
                                                       : layout->totalSizeHint().height());
    }
}

} // namespace corvane
