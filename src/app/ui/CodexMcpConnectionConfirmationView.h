#pragma once

#include <QDialog>
#include <QStringView>

class QPushButton;

namespace corvane {

class AppModel;
class ElidedLabel;
class ProminentButton;
class TextLabel;

// The sheet in which the user approves or refuses a Codex client's request
// to connect to the selected workspace. It keeps no state of its own: every
// text and every enabled flag follows the model's published state as it
// changes, and both buttons only call the model. Besides the workspace it
// names the requesting client and the host the approval returns to, so the
// user sees who asks before granting anything; both are shown as plain text.
//
// While an approval is being sent nothing closes it (Escape, reject(), the
// window's close); any other close cancels the request through the model.
// Fixed sizes; the text styles follow the model's content zoom as it was when
// the sheet was built. The model must outlive the sheet (AppModel lives for
// the whole run).
class CodexMcpConnectionConfirmationView final : public QDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CodexMcpConnectionConfirmationView)

public:
    static constexpr QStringView symbol = u"link.badge.plus";
    static constexpr QStringView titleText = u"Connect Codex to Corvane?";
    static constexpr QStringView workspaceCaption = u"Current workspace";
    // Shown in place of the name while no workspace is selected.
    static constexpr QStringView workspaceFallback = u"Current workspace";
    static constexpr QStringView clientCaption = u"Requested by";
    static constexpr QStringView redirectCaption = u"Returns to";
    static constexpr QStringView cancelTitle = u"Cancel";
    static constexpr QStringView connectTitle = u"Connect";
    static constexpr QStringView connectingTitle = u"Connecting…";

    static constexpr int fixedWidth = 390;
    static constexpr int padding = 24;
    static constexpr int stackSpacing = 18;
    static constexpr int detailSpacing = 4;
    static constexpr int symbolSize = 30;

    explicit CodexMcpConnectionConfirmationView(AppModel &model, QWidget *parent = nullptr);

    // Refused while an approval runs; otherwise cancels the request and closes.
    void reject() override;

private:
    void connectToCodex();
    void showWorkspace();
    void showRequest();
    void showProgress();
    void showError();
    void closeWhenRequestEnds();
    void fitHeight();

    AppModel &m_model;
    ElidedLabel *m_workspaceName = nullptr;
    ElidedLabel *m_clientName = nullptr;
    ElidedLabel *m_redirectHost = nullptr;
    TextLabel *m_error = nullptr;
    QPushButton *m_cancel = nullptr;
    ProminentButton *m_connect = nullptr;
    // Set while reject() cancels, so that the request it clears is not read
    // as an approval that ended.
    bool m_cancelling = false;
};

} // namespace corvane
