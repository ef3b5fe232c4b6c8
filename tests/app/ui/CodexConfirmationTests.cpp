/*
 * Drives the sheet that asks whether a Codex client may connect, using the app model and a fake
 * service, without putting a window on screen. Each test hands the model a connection link, opens
 * the sheet on that model, then clicks or presses keys on the sheet's own widgets. Outcomes are
 * read from both sides: the sheet's texts, buttons and dialog result, and the model's pending
 * request, its error and the addresses it opened. The model has to exist before a link is handed
 * to it. Replies arrive through the event loop, so the tests poll for the model's state before
 * they read a result.
 */
#include "ui/kit/KitTesting.h"

#include "app/model/AppModelTestSupport.h"
#include "app/ui/CodexMcpConnectionConfirmationView.h"
#include "support/LayoutCheck.h"
#include "support/WidgetTesting.h"
#include "ui/kit/ElidedLabel.h"
#include "ui/kit/SymbolView.h"
#include "ui/kit/TextLabel.h"

#include <QLayout>
#include <QNetworkReply>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace corvane {
namespace {

using testing::eventually;
using testing::FakeReply;

// What the model answers when Connect is pressed before a workspace is ready. Nothing is posted in
// that case.
const QString stillLoading = QStringLiteral("Your current Corvane workspace is still loading. Try again in a moment.");
// The default redirect. The sheet shows just its host, "localhost", without port or path.
const QString loopbackRedirect = QStringLiteral("http://localhost:1455/auth/callback");

// A Codex client's connection link, its values percent-encoded as a client
// would send them.
QUrl codexLink(const QString &clientID, const QString &redirect)
{
    return QUrl(QStringLiteral("corvane://codex/connect?response_type=code&client_id=")
                + QString::fromLatin1(QUrl::toPercentEncoding(clientID)) + QStringLiteral("&redirect_uri=")
                + QString::fromLatin1(QUrl::toPercentEncoding(redirect))
                + QStringLiteral("&code_challenge=chal&code_challenge_method=S256&state=st"));
}

// Keeps one sheet at a time on top of the model, network and URL opener of the base fixture. The
// helpers act on whichever sheet openSheet() made last.
class CodexConfirmationTest : public testing::AppModelTest {
protected:
    // saveShot() also returns to the dark look, so a test starts and carries on in the same one.
    void SetUp() override { testing::useLook(ColorScheme::dark); }

    // Signed in, workspace ws-1 ("Acme") selected and ready.
    void signedInModel()
    {
        // The workspace replies are set up before signing in, because signing in is what makes the
        // model ask for them.
        serveReadyWorkspace();
        makeModel();
        signIn();
        // A failed ASSERT in a helper leaves the helper and not the test that called it, so the
        // test's own checks still run afterwards.
        ASSERT_EQ(model->session().authState(), AuthState::signedIn());
    }

    // The request is expected to be pending as soon as handleOpenURL() returns, with no wait. This
    // does not need a signed-in model.
    void receiveRequest(const QString &clientID = QStringLiteral("codex-cli"), const QString &redirect = loopbackRedirect)
    {
        model->handleOpenURL(codexLink(clientID, redirect));
        ASSERT_TRUE(model->pendingCodexMcpAuthorization().has_value());
    }

    // The reply and the counter below must name the same method and path, or approvals() would
    // count something other than what is served here.
    void serveApproval(FakeReply reply) { serve("POST", "/api/mcp/oauth/approve", std::move(reply)); }
    qsizetype approvals() const { return countOf("POST", "/api/mcp/oauth/approve"); }

    // The sheet as the root view opens it, off screen.
    CodexMcpConnectionConfirmationView &openSheet()
    {
        // The new sheet is built before the old one is destroyed, and a reference returned earlier
        // is dead after this line. Replacing a sheet this way does not cancel the model's pending
        // request.
        sheet = std::make_unique<CodexMcpConnectionConfirmationView>(*model);
        // Has to be set before show(). The widget still counts as visible, so isVisible() keeps
        // its meaning in the checks.
        sheet->setAttribute(Qt::WA_DontShowOnScreen);
        sheet->show();
        // Delivers the events posted by show(), so that the layout has settled before a test
        // measures it.
        QCoreApplication::processEvents();
        return *sheet;
    }

    // The requests the fake service is holding end on the client's side, as
    // when the connection is lost.
    void dropHeldRequests()
    {
        // Relies on the replies being children of the fake network object. One that has finished
        // may still be waiting for its deletion, and it is passed over.
        for (QNetworkReply *reply : network.findChildren<QNetworkReply *>()) {
            if (!reply->isFinished())
                reply->abort();
        }
    }

    // Finds a part of the current sheet by object name and type. If either does not match, the
    // failure is recorded with the name and null is returned.
    template <typename T>
    T *part(const char *name) const
    {
        T *found = sheet->findChild<T *>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    // These look the widget up on each call instead of keeping a pointer, so they stay right after
    // openSheet() has replaced the sheet.
    QPushButton *cancelButton() const { return part<QPushButton>("cancelButton"); }
    QPushButton *connectButton() const { return part<QPushButton>("connectButton"); }
    TextLabel *errorLine() const { return part<TextLabel>("codexError"); }

    // The sheet is tall enough for everything it holds, at its fixed width.
    void expectWholeContent() const
    {
        EXPECT_EQ(sheet->width(), CodexMcpConnectionConfirmationView::fixedWidth);
        // Wrapped text makes the needed height depend on the width, so the layout is asked for the
        // height at the sheet's actual width.
        EXPECT_GE(sheet->height(), sheet->layout()->totalHeightForWidth(sheet->width()));
        for (const QWidget *child : sheet->findChildren<QWidget *>()) {
            // A hidden part, such as the error line before a failure, takes no room and its
            // geometry means nothing.
            if (!child->isVisible())
                continue;
            // A child's position is relative to its own parent, so it is mapped to the sheet
            // first. That makes nested parts comparable with the sheet's rectangle.
            EXPECT_TRUE(sheet->rect().contains(QRect(child->mapTo(sheet.get(), QPoint(0, 0)), child->size())))
                << child->objectName().toStdString();
        }
    }

    // Renders the open sheet in both looks, stores a picture of each and runs the screen checks on
    // it. The sheet must already be in the state to be pictured.
    void saveShot(const QString &name)
    {
        for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
            testing::useLook(scheme);
            const QImage shot = testing::renderWidget(*sheet, sheet->size());
            // Pixel (2, 2) lies in the 24-point margin, so it is bare background. More than 1% of
            // the pixels must differ from it, which a sheet painted empty would fail: at 390 by
            // 300 that is over 1170 pixels.
            EXPECT_GT(testing::shareOfPixelsUnlike(shot, shot.pixelColor(2, 2)), 0.01);
            EXPECT_FALSE(
                testing::saveScreenshot(shot, QStringLiteral("app/codex/%1-%2.png").arg(name, testing::schemeName(scheme)))
                    .isEmpty());
            EXPECT_EQ(testing::screenFaults(*sheet, shot), QStringList());
        }
        // The loop already ends on dark; this keeps the fixture's look fixed even if the order of
        // the schemes changes.
        testing::useLook(ColorScheme::dark);
    }

    // Empty until openSheet(). As a member of the derived fixture it is destroyed before the
    // members of the base class.
    std::unique_ptr<CodexMcpConnectionConfirmationView> sheet;
};

// The model is never signed in before the first click, so there is no workspace to connect. The
// refusal has to leave everything as it was, so that the user can try again from the same sheet.
TEST_F(CodexConfirmationTest, WithoutAWorkspaceItSaysCurrentWorkspaceAndConnectReportsTheStillLoadingSentence)
{
    makeModel();
    receiveRequest();
    openSheet();

    EXPECT_EQ(part<TextLabel>("workspaceNameCaption")->text(), u"Current workspace");
    EXPECT_EQ(part<ElidedLabel>("workspaceName")->text(), u"Current workspace");
    EXPECT_EQ(part<TextLabel>("codexTitle")->text(), u"Connect Codex to Corvane?");
    EXPECT_EQ(part<SymbolView>("codexSymbol")->symbol(), u"link.badge.plus");
    EXPECT_EQ(part<SymbolView>("codexSymbol")->colorRole(), ColorRole::accent);
    // Fixed points, whatever the zoom: 390 wide, 24 inside, 18 between the parts.
    for (const double zoom : {1.25, 1.0}) {
        SCOPED_TRACE(zoom);
        // The zoom is set before the sheet is opened again, so each sheet is built under it. 1.0
        // comes last, which leaves the normal zoom for the rest of the test.
        model->setContentZoom(zoom);
        openSheet();
        EXPECT_EQ(sheet->width(), 390);
        EXPECT_EQ(sheet->layout()->contentsMargins(), QMargins(24, 24, 24, 24));
        EXPECT_EQ(sheet->layout()->spacing(), 18);
        EXPECT_EQ(part<SymbolView>("codexSymbol")->size(), QSize(30, 30));
    }
    EXPECT_FALSE(errorLine()->isVisible());

    // The model refuses at once without sending anything, so the checks below need no wait.
    connectButton()->click();

    EXPECT_TRUE(errorLine()->isVisible());
    EXPECT_EQ(errorLine()->text(), stillLoading);
    EXPECT_EQ(errorLine()->colorRole(), ColorRole::red);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_TRUE(connectButton()->isEnabled());
    EXPECT_EQ(approvals(), 0);
    EXPECT_TRUE(model->pendingCodexMcpAuthorization().has_value());
    expectWholeContent();
    saveShot(QStringLiteral("still-loading"));

    // The workspace row follows the context once a workspace is selected.
    serveReadyWorkspace();
    // The sheet stays open throughout, so its label can only change by following the model.
    signIn();
    EXPECT_EQ(part<ElidedLabel>("workspaceName")->text(), u"Acme");
}

TEST_F(CodexConfirmationTest, ShowsWhichClientAsksAndWhereTheApprovalReturnsAsPlainText)
{
    struct Case {
        QString clientID;
        QString redirect;
        QString host;
    } const cases[] = {
        {QStringLiteral("codex-cli"), loopbackRedirect, QStringLiteral("localhost")},
        {QStringLiteral("<b>Codex</b> & friends"), QStringLiteral("http://127.0.0.1:61234/cb"),
         QStringLiteral("127.0.0.1")},
        {QStringLiteral("desktop"), QStringLiteral("http://[::1]:8080/cb"), QStringLiteral("::1")},
    };
    signedInModel();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.clientID.toStdString());
        // Clears the request of the case before. In the first pass nothing is pending, and the
        // call must then do no harm.
        model->cancelCodexMcpAuthorization();
        receiveRequest(c.clientID, c.redirect);
        openSheet();
        // Stops the test if a part is missing, before the checks below dereference it.
        for (const char *name : {"clientNameCaption", "clientName", "redirectHostCaption", "redirectHost"})
            ASSERT_NE(sheet->findChild<QWidget *>(QString::fromLatin1(name)), nullptr) << name;

        EXPECT_EQ(part<ElidedLabel>("workspaceName")->text(), u"Acme");
        EXPECT_EQ(part<TextLabel>("clientNameCaption")->text(), u"Requested by");
        EXPECT_EQ(part<ElidedLabel>("clientName")->text(), c.clientID);
        // The displayed text equals the full text only if nothing was cut to fit the sheet's
        // width.
        EXPECT_EQ(part<ElidedLabel>("clientName")->displayedText(), c.clientID);
        EXPECT_EQ(part<TextLabel>("redirectHostCaption")->text(), u"Returns to");
        EXPECT_EQ(part<ElidedLabel>("redirectHost")->text(), c.host);
        // Caption over value, each below the one before, in the workspace
        // row's styles.
        int previousBottom = -1;
        for (const char *name : {"workspaceNameCaption", "workspaceName", "clientNameCaption", "clientName",
                                 "redirectHostCaption", "redirectHost"}) {
            SCOPED_TRACE(name);
            const QWidget *row = part<QWidget>(name);
            const QRect box(row->mapTo(sheet.get(), QPoint(0, 0)), row->size());
            // QRect::bottom() is the last row inside the box, so a box from 24 with height 16 ends
            // at 39 and the next may start at 40. Starting from -1 lets the first box begin at 0.
            EXPECT_GT(box.top(), previousBottom);
            previousBottom = box.bottom();
        }
        for (const char *caption : {"workspaceNameCaption", "clientNameCaption", "redirectHostCaption"}) {
            EXPECT_EQ(part<TextLabel>(caption)->textFormat(), Qt::PlainText);
            EXPECT_EQ(part<TextLabel>(caption)->colorRole(), ColorRole::secondaryText);
        }
        for (const char *value : {"workspaceName", "clientName", "redirectHost"})
            EXPECT_EQ(part<ElidedLabel>(value)->font().weight(), QFont::Medium);
        expectWholeContent();
    }
    saveShot(QStringLiteral("request"));
}

TEST_F(CodexConfirmationTest, WhileAnApprovalIsBeingSentNothingClosesTheSheet)
{
    signedInModel();
    receiveRequest();
    // A stalled reply is never answered, so the sending state lasts until the test drops the
    // request.
    serveApproval(FakeReply{.stall = true});
    openSheet();

    connectButton()->click();
    // The click only starts the approval. Waiting for it to reach the fake service makes sure
    // there is a held request to drop later.
    ASSERT_TRUE(eventually([&] { return approvals() == 1; }));

    EXPECT_EQ(connectButton()->text(), u"Connecting…");
    EXPECT_FALSE(connectButton()->isEnabled());
    EXPECT_FALSE(cancelButton()->isEnabled());
    // Escape, a direct reject() and close() are tried one by one, as each could get past a guard
    // placed on another. close() returns false when the window refuses to close.
    QTest::keyClick(sheet.get(), Qt::Key_Escape);
    EXPECT_TRUE(sheet->isVisible());
    sheet->reject();
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_FALSE(sheet->close());
    EXPECT_TRUE(sheet->isVisible());
    // Return presses no second approval (the model would answer it with its
    // "still loading" sentence).
    QTest::keyClick(sheet.get(), Qt::Key_Return);
    // Both are checked because a second attempt that the model turned down would post nothing and
    // would show only as an error.
    EXPECT_EQ(approvals(), 1);
    EXPECT_EQ(model->codexMcpConnectionError(), std::nullopt);
    EXPECT_TRUE(model->pendingCodexMcpAuthorization().has_value());
    saveShot(QStringLiteral("connecting"));

    // Once the approval has failed, the sheet can be closed again.
    dropHeldRequests();
    ASSERT_TRUE(eventually([&] { return !model->isAuthorizingCodexMcpConnection(); }));
    EXPECT_EQ(errorLine()->text(), u"Corvane could not reach the server. Check your connection and try again.");
    QTest::keyClick(sheet.get(), Qt::Key_Escape);
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_EQ(model->pendingCodexMcpAuthorization(), std::nullopt);
}

TEST_F(CodexConfirmationTest, AFailedApprovalShowsTheRedErrorAndEveryWayOfClosingThenCancelsTheRequest)
{
    const QString refusal = QStringLiteral("This Codex client is not allowed.");
    // Each way of closing receives the sheet and its Cancel button and uses the one it needs.
    struct Case {
        const char *name;
        std::function<void(CodexMcpConnectionConfirmationView &, QPushButton &cancel)> close;
    } const cases[] = {
        {"Cancel", [](CodexMcpConnectionConfirmationView &, QPushButton &cancel) { cancel.click(); }},
        {"Escape", [](CodexMcpConnectionConfirmationView &view, QPushButton &) { QTest::keyClick(&view, Qt::Key_Escape); }},
        {"the window's close", [](CodexMcpConnectionConfirmationView &view, QPushButton &) { view.close(); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        signedInModel();
        receiveRequest();
        serveApproval(jsonReply(403, QJsonObject{{QStringLiteral("error"), refusal}}));
        openSheet();

        connectButton()->click();
        // The button is disabled within the click itself, before any reply can have been handled,
        // so a quick second click finds it disabled.
        EXPECT_FALSE(connectButton()->isEnabled());
        ASSERT_TRUE(eventually([&] { return !model->isAuthorizingCodexMcpConnection(); }));

        EXPECT_TRUE(errorLine()->isVisible());
        EXPECT_EQ(errorLine()->text(), refusal);
        EXPECT_EQ(errorLine()->colorRole(), ColorRole::red);
        EXPECT_TRUE(connectButton()->isEnabled());
        EXPECT_TRUE(cancelButton()->isEnabled());
        EXPECT_EQ(connectButton()->text(), u"Connect");
        EXPECT_EQ(part<TextLabel>("codexTitle")->text(), u"Connect Codex to Corvane?");
        EXPECT_TRUE(sheet->isVisible());
        expectWholeContent();
        // The sheet looks the same in all three cases up to this point, so only the first is
        // pictured.
        if (&c == &cases[0])
            saveShot(QStringLiteral("failed"));

        c.close(*sheet, *cancelButton());

        EXPECT_FALSE(sheet->isVisible());
        EXPECT_EQ(sheet->result(), QDialog::Rejected);
        EXPECT_EQ(model->pendingCodexMcpAuthorization(), std::nullopt);
        // The error goes away together with the request it belonged to.
        EXPECT_EQ(model->codexMcpConnectionError(), std::nullopt);
        EXPECT_TRUE(urlOpener.urls.isEmpty());
    }
}

TEST_F(CodexConfirmationTest, ASuccessfulApprovalHandsTheRedirectToTheBrowserAndCloses)
{
    // The address to open comes from the service's reply and not from the link: it carries the
    // granted code as well as the client's state.
    const QString granted = QStringLiteral("http://localhost:1455/auth/callback?code=granted&state=st");
    signedInModel();
    receiveRequest();
    serveApproval(jsonReply(200, QJsonObject{{QStringLiteral("redirect_to"), granted}}));
    openSheet();

    connectButton()->click();
    EXPECT_EQ(connectButton()->text(), u"Connecting…");
    ASSERT_TRUE(eventually([&] { return !model->pendingCodexMcpAuthorization().has_value(); }));

    // Read without another wait: once the request is gone, the redirect must already have been
    // handed over.
    EXPECT_EQ(urlOpener.urls, QList<QUrl>{QUrl(granted)});
    // The end of the approval is waited for separately, so the test does not depend on it coming
    // in the same step as the end of the request.
    EXPECT_TRUE(eventually([&] { return !model->isAuthorizingCodexMcpConnection(); }));
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_EQ(sheet->result(), QDialog::Accepted);
    EXPECT_EQ(approvals(), 1);
}

TEST_F(CodexConfirmationTest, ASheetClosedWhileItsApprovalRunsIsNotWrittenTo)
{
    const QString granted = QStringLiteral("http://localhost:1455/auth/callback?code=granted");
    // handedBack tells whether the approval succeeds, and every expectation after the wait follows
    // from it.
    struct Case {
        const char *name;
        FakeReply reply;
        bool handedBack;
    } const cases[] = {
        {"the approval comes back", jsonReply(200, QJsonObject{{QStringLiteral("redirect_to"), granted}}), true},
        {"the held approval is dropped", FakeReply{.stall = true}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        signedInModel();
        // The first case opens an address. Left in the list, it would break the second case, which
        // expects none.
        urlOpener.urls.clear();
        receiveRequest();
        serveApproval(c.reply);
        openSheet();
        // The count runs on across the cases, so the held case compares with the number before its
        // own click.
        const qsizetype sent = approvals();

        connectButton()->click();
        ASSERT_TRUE(model->isAuthorizingCodexMcpConnection());
        // Destroys the sheet outright. A close() would be refused while the approval runs, as the
        // test above shows.
        sheet.reset();
        if (!c.handedBack) {
            // Without this wait there might be no held reply yet for dropHeldRequests() to abort.
            ASSERT_TRUE(eventually([&] { return approvals() == sent + 1; }));
            dropHeldRequests();
        }

        ASSERT_TRUE(eventually([&] { return !model->isAuthorizingCodexMcpConnection(); }));
        EXPECT_EQ(urlOpener.urls.size(), c.handedBack ? 1 : 0);
        // A lost connection keeps the request pending and records an error, so the user can try
        // again. A success leaves neither.
        EXPECT_EQ(model->pendingCodexMcpAuthorization().has_value(), !c.handedBack);
        EXPECT_EQ(model->codexMcpConnectionError().has_value(), !c.handedBack);
    }
}

} // namespace
} // namespace corvane
