/*
 * Tests the upgrade dialog from its opening to the end of a checkout, with the fake service
 * answering the POST and a fake URL opener standing in for the browser. A press on Subscribe puts
 * the sheet in its opening state, the reply's transaction id goes into the query of a checkout
 * URL, and the opener's answer decides whether the sheet closes or shows an error. Replies are
 * served and the model is made before openSheet. As a sheet may be deleted once it closes, the
 * fixture watches it through a QPointer and its waits test that pointer first.
 */
#include "SettingsScreenTestSupport.h"

#include "features/settings/BillingService.h"

#include <QLayout>
#include <QPushButton>
#include <QUrlQuery>

#include <gtest/gtest.h>

namespace corvane::testing {
namespace {

using namespace Qt::StringLiterals;

class NativeUpgradeSheetTest : public SettingsScreenTest {
protected:
    NativeUpgradeSheet &openSheet()
    {
        // A new host replaces the one from an earlier call, so a test can open several sheets in
        // turn. The sheet is released from its unique_ptr, and the QPointer turns null by itself
        // when the sheet is deleted.
        host = std::make_unique<QWidget>();
        host->resize(800, 600);
        host->show();
        sheet = makeUpgradeSheet(*host).release();
        sheet->open();
        return *sheet;
    }

    void pressSubscribe() { QTest::mouseClick(sheet->subscribeButton(), Qt::LeftButton); }

    bool settled()
    {
        // True once the checkout has ended either way, false if that takes too long. The null test
        // comes first so that a sheet already deleted is not asked for its state.
        return eventually([&] { return !sheet || !sheet->isOpeningCheckout(); });
    }

    std::unique_ptr<QWidget> host;
    QPointer<NativeUpgradeSheet> sheet;
};

// Makes three attempts in a row, two clicks and one direct call, and expects a single POST and a
// single opened URL.
TEST_F(NativeUpgradeSheetTest, ADoublePressSendsOneCheckoutAndShowsTheBusyButtonsMeanwhile)
{
    serveCheckout(u"txn_1"_s);
    start();
    NativeUpgradeSheet &shown = openSheet();

    pressSubscribe();
    // Before the reply: the first press holds the sheet in its opening state.
    EXPECT_TRUE(shown.isOpeningCheckout());
    EXPECT_FALSE(shown.notNowButton()->isEnabled());
    EXPECT_FALSE(shown.subscribeButton()->isEnabled());
    EXPECT_TRUE(shown.progress()->isVisibleTo(&shown));
    auto *progressText = shown.progress()->findChild<QLabel *>(u"progressLabelText"_s);
    ASSERT_NE(progressText, nullptr);
    EXPECT_EQ(progressText->text(), u"Opening checkout…"_s);
    // Escape does not close it either.
    shown.reject();
    EXPECT_TRUE(shown.isVisible());
    // The disabled button swallows a click; the action itself refuses too.
    pressSubscribe();
    shown.openCheckout();

    ASSERT_TRUE(eventually([&] { return !sheet || !sheet->isVisible(); }));
    EXPECT_EQ(countOf("POST", checkoutPath), 1);
    EXPECT_EQ(urlOpener.urls.size(), 1);
}

// Each way a checkout can end, as the user sees it: the browser opens and
// the sheet closes, or the sheet stays open with the sentence and a usable
// Subscribe button.
TEST_F(NativeUpgradeSheetTest, EndsEachCheckoutAsTheUserSeesIt)
{
    // A reply, the browser's answer to it, and what the user is left with. The two optionals are
    // independent: a browser that refuses is handed a URL and still ends in an error.
    struct Case {
        const char *name;
        FakeReply reply;
        bool browserRefuses;
        std::optional<QString> openedTransaction; // none: nothing may be opened
        std::optional<QString> error;             // none: the sheet closes
    };
    // The id is trimmed before use, so "txn_42\n" opens txn_42, while three spaces leave nothing
    // and count as checkout not configured. A reply with no id at all gives the other sentence,
    // checkoutFailed.
    const QList<Case> cases = {
        {"an id with a trailing newline", jsonReply(200, QJsonObject{{u"transactionId"_s, u"txn_42\n"_s}}), false,
         u"txn_42"_s, std::nullopt},
        {"a blank id", jsonReply(200, QJsonObject{{u"transactionId"_s, u"   "_s}}), false, std::nullopt,
         BillingService::checkoutNotConfigured},
        {"a browser that refuses", jsonReply(200, QJsonObject{{u"transactionId"_s, u"txn_7"_s}}), true, u"txn_7"_s,
         BillingService::checkoutFailed},
        {"a refusal of the service", errorReply(402), false, std::nullopt, u"refused"_s},
        {"a reply without an id", jsonReply(200, QJsonObject{}), false, std::nullopt, BillingService::checkoutFailed},
    };
    start();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        serve("POST", checkoutPath, c.reply);
        // The opener is shared by all cases; without clearing it, a URL from an earlier case would
        // be counted in this one.
        urlOpener.urls.clear();
        urlOpener.result = !c.browserRefuses;
        NativeUpgradeSheet &shown = openSheet();
        pressSubscribe();
        ASSERT_TRUE(settled());

        if (c.openedTransaction) {
            ASSERT_EQ(urlOpener.urls.size(), 1);
            const QUrl opened = urlOpener.urls.first();
            EXPECT_EQ(opened.path(), u"/billing/checkout"_s);
            // Full decoding turns an escaped newline back into a real one, so an id that had not
            // been trimmed would fail the comparison.
            EXPECT_EQ(QUrlQuery(opened).queryItemValue(u"_ptxn"_s, QUrl::FullyDecoded), *c.openedTransaction);
        } else {
            EXPECT_TRUE(urlOpener.urls.isEmpty());
        }
        if (!c.error) {
            EXPECT_TRUE(!sheet || !sheet->isVisible());
            EXPECT_EQ(shown.result(), QDialog::Accepted);
        } else {
            ASSERT_TRUE(sheet);
            EXPECT_TRUE(shown.isVisible());
            EXPECT_EQ(shown.errorMessage(), c.error);
            EXPECT_TRUE(shown.errorLine()->isVisibleTo(&shown));
            EXPECT_EQ(shown.errorLabel()->text(), *c.error);
            EXPECT_TRUE(shown.subscribeButton()->isEnabled());
            EXPECT_TRUE(shown.notNowButton()->isEnabled());
            EXPECT_EQ(shown.subscribeButton()->text(), u"Subscribe to Corvane Cloud"_s);
        }
        // Removes the sheet of this case, open or closed, before the next one is made. If it has
        // already gone the pointer is null, and deleting null does nothing.
        delete sheet;
    }
}

TEST_F(NativeUpgradeSheetTest, PressingSubscribeAgainClearsTheErrorAtOnceAndNotNowCloses)
{
    // The first POST gets the 500 and later ones get the standing checkout reply, so one sheet
    // sees a failure and then a success.
    serveOnce("POST", checkoutPath, errorReply(500));
    serveCheckout(u"txn_2"_s);
    start();
    NativeUpgradeSheet &shown = openSheet();
    pressSubscribe();
    ASSERT_TRUE(settled());
    ASSERT_EQ(shown.errorMessage(), u"refused"_s);
    // The error line sits under the plan box, above the buttons.
    EXPECT_GT(shown.errorLine()->geometry().top(), shown.planBox()->geometry().bottom());
    EXPECT_LT(shown.errorLine()->geometry().bottom(), shown.notNowButton()->geometry().top());

    pressSubscribe();
    // Checked without waiting, so the old error has to go when the button is pressed, not when the
    // second reply comes in.
    EXPECT_EQ(shown.errorMessage(), std::nullopt);
    EXPECT_FALSE(shown.errorLine()->isVisibleTo(&shown));
    ASSERT_TRUE(eventually([&] { return !sheet || !sheet->isVisible(); }));
    EXPECT_EQ(countOf("POST", checkoutPath), 2);

    // A fresh sheet starts without an error, and leaving it by "Not now" adds no request: the
    // count stays at the two from before.
    NativeUpgradeSheet &again = openSheet();
    EXPECT_EQ(again.errorMessage(), std::nullopt);
    QTest::mouseClick(again.notNowButton(), Qt::LeftButton);
    EXPECT_FALSE(again.isVisible());
    EXPECT_EQ(again.result(), QDialog::Rejected);
    EXPECT_EQ(countOf("POST", checkoutPath), 2);
}

TEST_F(NativeUpgradeSheetTest, WithoutAServiceClientSaysBillingIsUnavailableAndSendsNothing)
{
    // The empty bundle must be in place before the model is made, because the model is then left
    // without a service client. The answer comes within the click, so nothing is waited for.
    bundle = InMemoryBundleInfo(QJsonObject{});
    makeModel();
    ASSERT_EQ(model->apiClient(), nullptr);
    NativeUpgradeSheet &shown = openSheet();
    pressSubscribe();
    EXPECT_EQ(shown.errorMessage(), u"Billing is unavailable until your account is ready."_s);
    EXPECT_FALSE(shown.isOpeningCheckout());
    EXPECT_TRUE(shown.subscribeButton()->isEnabled());
    EXPECT_TRUE(shown.notNowButton()->isEnabled());
    EXPECT_EQ(service.requestCount(), 0);
}

// The sheet has no field: it opens on "Not now", which shows its focus ring,
// so that a Space that closes the sheet is never a surprise.
TEST_F(NativeUpgradeSheetTest, OpensOnNotNowWhichShowsItsFocusRing)
{
    start();
    NativeUpgradeSheet &shown = openSheet();
    shown.activateWindow();
    // hasFocus is true only in the active window, so the focus cannot be checked before
    // activation.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&shown));
    QPushButton *notNow = shown.notNowButton();
    ASSERT_TRUE(notNow->hasFocus());
    // Compares two pictures of the same button, with and without the focus. If they were equal,
    // the user could not see where the focus is.
    const QImage focused = notNow->grab().toImage();
    shown.subscribeButton()->setFocus();
    EXPECT_NE(notNow->grab().toImage(), focused) << "no focus ring";
}

TEST_F(NativeUpgradeSheetTest, IsWindowModalAndScalesItsWidthAndPadding)
{
    start();
    // The zoom is set before the sheet is built. At 1.25 the expected width of 525 is 420 × 1.25,
    // and the left margin of 30 is 24 × 1.25.
    model->setContentZoom(1.25);
    NativeUpgradeSheet &shown = openSheet();
    EXPECT_EQ(shown.windowModality(), Qt::WindowModal);
    EXPECT_EQ(shown.width(), 525);
    EXPECT_EQ(shown.layout()->contentsMargins().left(), 30);
}

} // namespace
} // namespace corvane::testing
