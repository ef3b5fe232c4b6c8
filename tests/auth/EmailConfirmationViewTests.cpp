/*
 * Drives the confirmation screen against a fake auth backend and a hand-advanced clock, checking
 * its texts, resend cooldown, links, behaviour when closed mid-request, and looks. The fixture
 * registers an unconfirmed account and builds the model; a test then opens a screen with showView,
 * presses its real buttons and waits on the event loop until the request has ended. Cooldown time
 * passes through the injected clock, so the button has to be refreshed before its title is read.
 * The backend's outage and handler and the current look are shared fixture state that outlives a
 * single screen, so tests looping over several screens reset them or order their cases to suit.
 */
#include "ui/kit/KitTesting.h"

#include "app/model/AppModelTestSupport.h"
#include "app/ui/AuthenticationWiring.h"
#include "auth/AuthenticationPalette.h"
#include "auth/AuthenticationShell.h"
#include "auth/EmailConfirmationView.h"
#include "support/LayoutCheck.h"
#include "support/WidgetTesting.h"
#include "ui/kit/Spinner.h"

#include <QAbstractButton>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QLayout>
#include <QNetworkReply>
#include <QTextEdit>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

namespace corvane {
namespace {

using namespace std::chrono_literals;
using testing::eventually;

// These sentences are compared word for word with the screen's labels, so a change of wording
// there has to be repeated here.
const QString sentNotice = QStringLiteral("A new verification email is on its way.");
const QString tooManyEmails = QStringLiteral("Too many emails were requested. Wait a moment before trying again.");
const QString resendFailed = QStringLiteral("We could not resend the confirmation email. Try again in a moment.");
const QString unreachable = QStringLiteral("Corvane could not reach the service. Check your connection and try again.");

class EmailConfirmationViewTest : public testing::AppModelTest {
protected:
    // Static because a default argument, as in showView, cannot name a non-static member; the
    // local State struct further down relies on this too.
    static inline const QString newAddress = QStringLiteral("new@example.com");

    void SetUp() override
    {
        testing::useLook(ColorScheme::dark);
        // An account that still waits for its confirmation.
        auth.addUser(newAddress, password, false);
        makeModel();
    }

    // Replaces the current screen with a new one. The new view is built before reset destroys the
    // old, and references or child pointers taken from the earlier screen dangle afterwards.
    EmailConfirmationView &showView(const QString &address = newAddress)
    {
        view.reset(makeEmailConfirmationView(*model, address, monotonic.clock()));
        // The widget gets laid out and reports itself visible, which the isVisible checks need,
        // without a window appearing on the desktop.
        view->setAttribute(Qt::WA_DontShowOnScreen);
        view->resize(760, 640);
        view->show();
        // Layouts settle from posted events.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        return *view;
    }

    // Looks a widget up by type and object name and gives null when either does not match, so
    // renaming an object in the view breaks the tests that dereference the result.
    template <typename T>
    T *child(const char *name) const
    {
        return view->findChild<T *>(QString::fromLatin1(name));
    }
    QAbstractButton *resendButton() const { return view->resendButton(); }
    QLabel *notice() const { return child<QLabel>("confirmationNotice"); }
    QLabel *error() const { return child<QLabel>("confirmationError"); }
    Spinner *resendSpinner() const { return resendButton()->findChild<Spinner *>(); }

    qsizetype resends() const { return auth.requests(QStringLiteral("resend")).size(); }

    // Clicks the resend button and waits for the request to end.
    void resend()
    {
        resendButton()->click();
        // ASSERT_TRUE needs a function returning void, and on failure it leaves this helper only,
        // not the test that called it.
        ASSERT_TRUE(eventually([&] { return !view->isSubmitting(); }));
    }

    // The button as the timer would show it now.
    QString shownTitle()
    {
        // Moving the injected clock does not repaint the title, so the refresh is called directly
        // instead of waiting for a real tick.
        view->refreshResendButton();
        return resendButton()->text();
    }

    // Every auth request from now on is read and never answered.
    void holdAuthRequests()
    {
        // The new handler stays in place for the rest of the test; a case that needs real answers
        // has to run before this call.
        auth.service().setHandler([](const testing::RecordedRequest &) { return testing::FakeReply{.stall = true}; });
    }
    void dropHeldRequests()
    {
        // A network manager is the parent of its replies, so they can be found here even after the
        // view that caused them is gone. Aborting finishes a held reply with an error.
        for (QNetworkReply *reply : network.findChildren<QNetworkReply *>()) {
            if (!reply->isFinished())
                reply->abort();
        }
    }
    bool requestsSettled()
    {
        // A reply that has already been deleted is no longer in the list, and an empty list counts
        // as settled.
        const QList<QNetworkReply *> replies = network.findChildren<QNetworkReply *>();
        return std::all_of(replies.cbegin(), replies.cend(), [](const QNetworkReply *reply) { return reply->isFinished(); });
    }

    QImage shot(const QString &name, ColorScheme scheme)
    {
        // The chosen look stays in force after the shot, so the caller has to set it back.
        testing::useLook(scheme);
        const QImage image = testing::renderWidget(*view, QSize(760, 640));
        EXPECT_FALSE(testing::saveScreenshot(image, QStringLiteral("auth/confirmation/%1-%2.png")
                                                        .arg(name, testing::schemeName(scheme)))
                         .isEmpty());
        EXPECT_EQ(testing::screenFaults(*view, image), QStringList());
        return image;
    }

    // As a member of the derived fixture, the view is destroyed before the base fixture's members,
    // such as the model and clock it was built from.
    std::unique_ptr<EmailConfirmationView> view;
};

TEST_F(EmailConfirmationViewTest, AFreshScreenShowsTheAddressAsGivenAndAFreeResend)
{
    // The second address catches markup being interpreted: read as HTML it would show as
    // ada&@example.com, not as typed. The third has no spaces to wrap at, which tests the width of
    // the card.
    const QString addresses[] = {
        newAddress,
        QStringLiteral("<b>ada</b>&amp;@example.com"),
        QStringLiteral("a.very.long.address.that.has.no.spaces.at.all.and.goes.on@subdomain.example.com"),
    };
    for (const QString &address : addresses) {
        SCOPED_TRACE(address.toStdString());
        showView(address);
        auto *shown = child<QTextEdit>("confirmationAddress");
        ASSERT_NE(shown, nullptr);
        EXPECT_EQ(shown->toPlainText(), address);
        EXPECT_TRUE(shown->isReadOnly());
        EXPECT_TRUE(shown->textInteractionFlags().testFlag(Qt::TextSelectableByMouse));
        // Selected and copied, it is the address exactly.
        shown->selectAll();
        shown->copy();
        EXPECT_EQ(QGuiApplication::clipboard()->text(), address);
        // However long, it stays inside the card, every line in view.
        auto *card = child<QWidget>("confirmationCard");
        EXPECT_LE(card->width(), AuthenticationShell::columnWidth);
        // Mapped into the card's coordinates, since the text's own geometry is relative to its
        // direct parent.
        const QRect box(shown->mapTo(card, QPoint(0, 0)), shown->size());
        EXPECT_TRUE(card->rect().contains(box));
        EXPECT_GE(shown->height(), shown->heightForWidth(shown->width()));

        EXPECT_EQ(child<QLabel>("confirmationTitle")->text(), u"Check your email");
        EXPECT_EQ(child<QLabel>("confirmationSentTo")->text(), u"We sent a confirmation link to");
        EXPECT_EQ(child<QLabel>("confirmationInstruction")->text(),
                  u"Open the link to confirm your email and return to Corvane.");
        EXPECT_FALSE(notice()->isVisible());
        EXPECT_FALSE(error()->isVisible());
        EXPECT_EQ(resendButton()->text(), u"Resend email");
        EXPECT_TRUE(resendButton()->isEnabled());
        EXPECT_GE(resendButton()->width(), EmailConfirmationView::resendLabelMinimumWidth);
        EXPECT_GE(resendButton()->height(), EmailConfirmationView::resendLabelMinimumHeight);
        EXPECT_FALSE(resendSpinner()->isVisible());
    }
    EXPECT_EQ(resends(), 0);
    EXPECT_FALSE(view->isTicking());
}

TEST_F(EmailConfirmationViewTest, AResendSendsOneRequestAndCountsDownThirtySecondsOnTheInjectedClock)
{
    showView();
    // Clicked directly instead of through resend(), because the running state has to be checked
    // before the event loop delivers the answer.
    resendButton()->click();
    // Running: only the spinner, disabled; a second press sends nothing.
    ASSERT_TRUE(view->isSubmitting());
    EXPECT_FALSE(resendButton()->isEnabled());
    EXPECT_TRUE(resendSpinner()->isVisible());
    // click() on a disabled button does nothing, so the count of one request below also proves
    // that the button was disabled in time.
    resendButton()->click();
    ASSERT_TRUE(eventually([&] { return !view->isSubmitting(); }));
    EXPECT_EQ(resends(), 1);
    EXPECT_EQ(auth.mails().size(), 1);
    EXPECT_FALSE(resendSpinner()->isVisible());
    EXPECT_TRUE(notice()->isVisible());
    EXPECT_EQ(notice()->text(), sentNotice);
    EXPECT_EQ(notice()->textFormat(), Qt::PlainText);
    EXPECT_FALSE(error()->isVisible());

    // Seconds left, rounded up, as each later entry of the timer shows them.
    const struct Step {
        std::chrono::milliseconds elapsed; // since the send ended
        QString title;
    } steps[] = {
        {0ms, QStringLiteral("Resend email in 30s")},    {200ms, QStringLiteral("Resend email in 30s")},
        {1000ms, QStringLiteral("Resend email in 29s")}, {1001ms, QStringLiteral("Resend email in 29s")},
        {28500ms, QStringLiteral("Resend email in 2s")}, {29000ms, QStringLiteral("Resend email in 1s")},
        {29999ms, QStringLiteral("Resend email in 1s")}, {30000ms, QStringLiteral("Resend email")},
        {95000ms, QStringLiteral("Resend email")},
    };
    std::chrono::milliseconds elapsed{0};
    for (const Step &step : steps) {
        SCOPED_TRACE(step.elapsed.count());
        // The steps hold total times while the clock takes increments: going from 1001ms to
        // 28500ms advances it by 27499ms.
        monotonic.advance(step.elapsed - elapsed);
        elapsed = step.elapsed;
        // At 200ms, 29.8s are left and round up to 30; at 1001ms, 28.999s give 29; at 29999ms the
        // last millisecond still shows 1s.
        EXPECT_EQ(shownTitle(), step.title);
        // The bound is strict: at exactly 30s the button is free and the ticking has stopped.
        const bool coolingDown = step.elapsed < 30s;
        EXPECT_EQ(resendButton()->isEnabled(), !coolingDown);
        EXPECT_EQ(view->isTicking(), coolingDown);
        // The 95s step lies 65s past the end of the cooldown, where a plain subtraction would go
        // negative.
        EXPECT_GE(view->secondsUntilResend(), 0);
    }
    // Free again: the next press sends the next mail.
    resend();
    EXPECT_EQ(resends(), 2);
    EXPECT_EQ(shownTitle(), u"Resend email in 30s");
}

// Each case fails one resend, then lets a second succeed on the same screen. The 429 case alone
// must disable the button; after the other failures the user may retry at once.
TEST_F(EmailConfirmationViewTest, OnlyARefusalForTooManyEmailsStartsTheCooldownAfterAFailure)
{
    const struct Case {
        const char *name;
        int outage; // the backend's answer to every request (0: connection closed)
        QString sentence;
        bool coolsDown;
    } cases[] = {
        {"too many e-mails", 429, tooManyEmails, true},
        {"the backend in trouble", 503, resendFailed, false},
        {"the backend unreachable", 0, unreachable, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        showView();
        auth.outage = c.outage;
        resend();
        EXPECT_FALSE(notice()->isVisible());
        EXPECT_TRUE(error()->isVisible());
        EXPECT_EQ(error()->text(), c.sentence);
        EXPECT_EQ(error()->textFormat(), Qt::PlainText);
        EXPECT_EQ(error()->palette().color(QPalette::WindowText), AuthenticationPalette::error);
        EXPECT_EQ(resendButton()->isEnabled(), !c.coolsDown);
        EXPECT_EQ(shownTitle(), c.coolsDown ? QStringLiteral("Resend email in 30s") : QStringLiteral("Resend email"));

        // A new send clears the old error before it starts, and this time
        // it goes through.
        auth.outage.reset();
        // Needed for the 429 case, whose cooldown must end before the button can be pressed again.
        // Without the refresh that follows, the button could still be disabled and the click would
        // be ignored.
        monotonic.advance(30s);
        view->refreshResendButton();
        resendButton()->click();
        EXPECT_FALSE(error()->isVisible());
        EXPECT_FALSE(notice()->isVisible());
        ASSERT_TRUE(eventually([&] { return !view->isSubmitting(); }));
        EXPECT_EQ(notice()->text(), sentNotice);
        EXPECT_FALSE(error()->isVisible());
        // The cooldown is the screen's alone: a new screen starts free.
        showView();
        // The previous screen had just begun its 30s and the clock has not moved, so a cooldown
        // shared between screens would show up here.
        EXPECT_TRUE(resendButton()->isEnabled());
        EXPECT_EQ(resendButton()->text(), u"Resend email");
    }
}

TEST_F(EmailConfirmationViewTest, BothLinksLeadBackToSignInWithoutARequest)
{
    for (const char *link : {"useAnotherEmailButton", "backToSignInButton"}) {
        SCOPED_TRACE(link);
        // Each round signs up under its own address, so the second does not meet the account made
        // by the first.
        const QString address = QString::fromLatin1(link) + QStringLiteral("@example.com");
        auth.requireConfirmation = true;
        testing::await(model->session().signUp(address, password));
        ASSERT_EQ(model->session().authState(), AuthState::confirmationRequired(address));
        showView(address);
        // Counted after the sign-up, so that only requests caused by the link would make a
        // difference.
        const qsizetype before = auth.service().requestCount();
        child<QAbstractButton>(link)->click();
        EXPECT_EQ(model->session().authState(), AuthState::signedOut());
        EXPECT_EQ(model->session().authMessage(), std::nullopt);
        QCoreApplication::processEvents();
        EXPECT_EQ(auth.service().requestCount(), before);
    }
    // The two sit in one row, 16 points apart.
    auto *useAnother = child<QAbstractButton>("useAnotherEmailButton");
    auto *back = child<QAbstractButton>("backToSignInButton");
    EXPECT_EQ(useAnother->text(), u"Use another email");
    EXPECT_EQ(back->text(), u"Back to sign in");
    // QRect::right() is left + width - 1, hence the extra 1: a link at 0 with width 100 has right
    // 99, and a neighbour starting at 116 gives 116 - 99 - 1 = 16.
    EXPECT_EQ(back->geometry().left() - useAnother->geometry().right() - 1, EmailConfirmationView::linkSpacing);
    EXPECT_EQ(back->geometry().center().y(), useAnother->geometry().center().y());
}

TEST_F(EmailConfirmationViewTest, AScreenClosedWhileItsResendRunsIsNotWrittenTo)
{
    const struct Case {
        const char *name;
        bool held; // the reply is held and then dropped, else it comes back
    } cases[] = {{"the resend comes back", false}, {"the held resend is dropped", true}};
    // The held case comes last because its handler is not put back. It also means that only the
    // first case produces a mail, which the final count of one relies on.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.held)
            holdAuthRequests();
        const qsizetype sent = auth.service().requestCount();
        showView();
        resendButton()->click();
        ASSERT_TRUE(view->isSubmitting());
        view.reset();
        // The view can no longer be asked about its request, so the service's count tells when it
        // has arrived; dropping the reply sooner could cancel it before it was ever received.
        ASSERT_TRUE(eventually([&] { return auth.service().requestCount() == sent + 1; }));
        if (c.held)
            dropHeldRequests();
        ASSERT_TRUE(eventually([&] { return requestsSettled(); }));
        // Runs completions still queued, so that a late write to the destroyed view would happen
        // inside this test.
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(auth.mails().size(), 1);
}

TEST_F(EmailConfirmationViewTest, TheScreenLooksTheSameInTheLightAndTheDarkLook)
{
    const struct State {
        const char *name;
        // Run after showView, since it acts on the screen then open.
        std::function<void()> arrange;
        QString button;
        QString address = newAddress;
    } states[] = {
        {"idle", [] {}, QStringLiteral("Resend email")},
        {"long-address", [] {}, QStringLiteral("Resend email"),
         QStringLiteral("a.very.long.address.that.has.no.spaces.at.all.and.goes.on@subdomain.example.com")},
        {"cooling-down",
         [&] {
             resend();
             // 12.4s into the cooldown leaves 17.6s, shown rounded up as 18s.
             monotonic.advance(12400ms);
         },
         QStringLiteral("Resend email in 18s")},
        {"error",
         [&] {
             auth.outage = 503;
             resend();
             auth.outage.reset();
         },
         QStringLiteral("Resend email")},
    };
    for (const State &state : states) {
        SCOPED_TRACE(state.name);
        showView(state.address);
        state.arrange();
        // Besides checking the title, this refreshes the button, so the pictures below show the
        // time the clock was moved to.
        EXPECT_EQ(shownTitle(), state.button);
        const QImage dark = shot(QString::fromLatin1(state.name), ColorScheme::dark);
        const QImage light = shot(QString::fromLatin1(state.name), ColorScheme::light);
        // The screen uses its own fixed palette, so switching the look must not change a single
        // pixel.
        EXPECT_EQ(dark, light);
        EXPECT_EQ(dark.pixelColor(2, 2).rgb(), AuthenticationPalette::background.rgb());
        // More than 2% of the pixels must differ from the background, so two equally blank
        // pictures cannot pass.
        EXPECT_GT(testing::shareOfPixelsUnlike(dark, AuthenticationPalette::background), 0.02);
        // Nothing overlaps: the card's parts come one under the other.
        QWidget *previous = nullptr;
        for (const char *name : {"confirmationSymbol", "confirmationTitle", "confirmationSentTo", "confirmationAddress",
                                 "confirmationInstruction", "confirmationNotice", "confirmationError", "resendButton"}) {
            auto *part = child<QWidget>(name);
            // Hidden messages are skipped and the gap is measured between visible neighbours: in
            // the error state, the error is compared with the instruction, not with the hidden
            // notice.
            if (!part->isVisible())
                continue;
            if (previous) {
                // geometry() is relative to the parent, so this measures a gap only while the
                // parts share one parent.
                EXPECT_EQ(part->geometry().top() - previous->geometry().bottom() - 1, EmailConfirmationView::cardSpacing)
                    << name;
            }
            previous = part;
        }
        // The last shot left the light look on; the next screen is to be built under the dark one
        // again.
        testing::useLook(ColorScheme::dark);
    }
}

} // namespace
} // namespace corvane
