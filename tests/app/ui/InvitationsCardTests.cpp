/*
 * Checks the card that lists pending workspace invitations and lets the user join or dismiss,
 * against the app model and a fake service. The fixture signs in with two invitations, builds the
 * card from the model's list and passes it each later change of that list, as its host would. A
 * click on a join button goes through the model to the service, and the tests wait until the model
 * no longer names an invitation being accepted. Geometry is valid only after a render has laid the
 * card out, so the helpers render before anything is measured.
 */
#include "ui/kit/KitTesting.h"

#include "app/model/AppModelTestSupport.h"
#include "app/ui/PendingWorkspaceInvitationsView.h"
#include "support/LayoutCheck.h"
#include "support/WidgetTesting.h"
#include "ui/kit/SymbolView.h"
#include "ui/kit/TextLabel.h"

#include <QAbstractButton>
#include <QLayout>
#include <QNetworkReply>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace corvane {
namespace {

using testing::eventually;
using testing::FakeReply;

// Shown in place of a server failure whose own text is too technical for the user. The sentence
// below it stands for a lost connection.
const QString fallback = QStringLiteral("The workspace invitation could not be accepted. Try again.");
const QString unreachable = QStringLiteral("Corvane could not reach the server. Check your connection and try again.");

// The height the label's text takes when wrapped at the label's own width:
// a label given less shows its text cut off.
int wrappedHeight(const QLabel &label)
{
    // The rectangle is far higher than any text here needs, so only its width limits the wrapping.
    // contentsRect() leaves out the label's margins, which the text cannot use.
    return label.fontMetrics()
        .boundingRect(QRect(0, 0, label.contentsRect().width(), 100000), Qt::TextWordWrap, label.text())
        .height();
}

// Gives the inner widget's box in the outer one's coordinates, so that widgets at different depths
// can be compared. The inner widget must be a descendant of the outer one.
QRect geometryIn(const QWidget &outer, const QWidget &inner)
{
    return QRect(inner.mapTo(&outer, QPoint(0, 0)), inner.size());
}

// Signed in to ws-1 with two invitations waiting: inv-1 to "Two" (ws-2) and
// inv-2 to a workspace whose name looks like markup.
class InvitationsCardTest : public testing::AppModelTest {
protected:
    // Has to appear on the card letter for letter, tags included. Shared by the replies and the
    // expected texts so that they cannot drift apart.
    static inline const QString thirdName = QStringLiteral("Three <b>&</b> Co");

    void SetUp() override
    {
        testing::useLook(ColorScheme::dark);
        serveReadyWorkspace();
        // The order matters: the tests take rows()[0] for inv-1 and rows()[1] for inv-2. The
        // replies are in place before signIn(), which loads them.
        servePendingInvitations({invitationJSON(QStringLiteral("inv-1"), QStringLiteral("ws-2"), QStringLiteral("Two")),
                                 invitationJSON(QStringLiteral("inv-2"), QStringLiteral("ws-3"), thirdName)});
        makeModel();
        signIn();
        // Every test builds on these two invitations. A failed ASSERT in SetUp keeps the test body
        // from running.
        ASSERT_EQ(model->workspaceInvitations().pendingWorkspaceInvitations().size(), 2);
    }

    // The card as the root view hosts it: it lists what the model holds.
    PendingWorkspaceInvitationsView &showCard(double scale = 1.0)
    {
        // The scale is fixed when the card is built, so a test that wants another one calls this
        // again, which destroys the card before. The callback only counts and does not close
        // anything.
        card = std::make_unique<PendingWorkspaceInvitationsView>(*model, model->workspaceInvitations().pendingWorkspaceInvitations(), scale,
                                                                 [this] { ++dismissals; });
        // The card is the connection's context object, so the connection ends with the card. After
        // card.reset() the lambda is therefore not run on an empty pointer.
        QObject::connect(&model->workspaceInvitations(), &AppWorkspaceInvitations::pendingWorkspaceInvitationsChanged, card.get(),
                         [this] { card->setInvitations(model->workspaceInvitations().pendingWorkspaceInvitations()); });
        // Renders once so that sizes and positions can be read straight after the call.
        layOut();
        return *card;
    }

    // At the width the root view gives it in a wide window, as high as it asks.
    QImage layOut() { return testing::renderWidget(*card, card->sizeHint()); }

    // The rows in the card's order.
    QList<QWidget *> rows() const
    {
        // The rows have to be children of the card itself; one placed inside another container
        // would not be found.
        return card->findChildren<QWidget *>(QStringLiteral("invitationRow"), Qt::FindDirectChildrenOnly);
    }
    // The row carries its invitation's ID as a dynamic property, which lets a test tell the rows
    // apart without reading their text.
    static QString idOf(const QWidget *row) { return row->property("invitationID").toString(); }
    static QPushButton *joinButton(const QWidget *row) { return row->findChild<QPushButton *>(QStringLiteral("joinButton")); }
    QAbstractButton *dismissButton() const { return card->findChild<QAbstractButton *>(QStringLiteral("dismissButton")); }
    QWidget *errorLine() const { return card->findChild<QWidget *>(QStringLiteral("invitationErrorLine")); }
    TextLabel *errorLabel() const { return card->findChild<TextLabel *>(QStringLiteral("invitationError")); }

    qsizetype acceptances() const { return countOf("POST", "/api/v1/invitations/accept"); }
    void serveAcceptance(FakeReply reply) { serve("POST", "/api/v1/invitations/accept", std::move(reply)); }

    // The service's full answer to an accepted invitation: the workspace, the signed-in user's
    // membership in it and the invitation, now marked accepted. The user ID and the address come
    // from the fixture, so they match the account that signed in.
    FakeReply acceptedInto(const QString &invitationID, const QString &workspaceID, const QString &name)
    {
        return jsonReply(
            200, QJsonObject{{QStringLiteral("workspace"),
                              QJsonObject{{QStringLiteral("id"), workspaceID}, {QStringLiteral("name"), name}}},
                             {QStringLiteral("membership"), QJsonObject{{QStringLiteral("userId"), userID()},
                                                                         {QStringLiteral("role"), QStringLiteral("member")}}},
                             {QStringLiteral("invitation"),
                              QJsonObject{{QStringLiteral("id"), invitationID},
                                          {QStringLiteral("email"), email},
                                          {QStringLiteral("role"), QStringLiteral("member")},
                                          {QStringLiteral("status"), QStringLiteral("accepted")},
                                          {QStringLiteral("expiresAt"), QStringLiteral("2030-01-01T00:00:00Z")},
                                          {QStringLiteral("createdAt"), QStringLiteral("2024-01-01T00:00:00Z")}}}});
    }

    // The requests the fake service is holding end on the client's side, as
    // when the connection is lost.
    void dropHeldRequests()
    {
        for (QNetworkReply *reply : network.findChildren<QNetworkReply *>()) {
            // A finished reply can still be a child of the network object until it is deleted, so
            // only running ones are aborted.
            if (!reply->isFinished())
                reply->abort();
        }
    }

    // The scheme only goes into the file name here. The caller must have set the same look before,
    // or the picture would be stored under the wrong name.
    void saveShot(const QString &name, ColorScheme scheme)
    {
        // Rendering at the current size hint also resizes the card, so an error line that has
        // appeared since the last layout gets its room.
        const QImage shot = layOut();
        EXPECT_GT(testing::shareOfPixelsUnlike(shot, shot.pixelColor(2, 2)), 0.01);
        EXPECT_FALSE(testing::saveScreenshot(
                         shot, QStringLiteral("app/invitations/%1-%2.png").arg(name, testing::schemeName(scheme)))
                         .isEmpty());
        EXPECT_EQ(testing::screenFaults(*card, shot), QStringList());
    }

    std::unique_ptr<PendingWorkspaceInvitationsView> card;
    // Counts over the whole test and is not set back when showCard() builds another card.
    int dismissals = 0;
};

TEST_F(InvitationsCardTest, ListsEachInvitationUnderTheHeaderAsPlainText)
{
    for (const double scale : {1.0, 1.25}) {
        // The look is set before the card is built, so each of the four combinations gets a card
        // of its own.
        for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
            SCOPED_TRACE(scale);
            testing::useLook(scheme);
            showCard(scale);

            EXPECT_EQ(card->findChild<TextLabel *>(QStringLiteral("invitationsTitle"))->text(), u"Workspace invitations");
            EXPECT_EQ(card->findChild<TextLabel *>(QStringLiteral("invitationsTitle"))->font().weight(), QFont::DemiBold);
            EXPECT_EQ(card->findChild<SymbolView *>(QStringLiteral("invitationsSymbol"))->symbol(), u"envelope.badge");
            TextLabel *subtitle = card->findChild<TextLabel *>(QStringLiteral("invitationsSubtitle"));
            EXPECT_EQ(subtitle->text(), u"You have been invited to join a workspace.");
            EXPECT_EQ(subtitle->colorRole(), ColorRole::secondaryText);

            const QList<QWidget *> shown = rows();
            ASSERT_EQ(shown.size(), 2);
            const QString texts[] = {QStringLiteral("You've been invited to Two"),
                                     QStringLiteral("You've been invited to ") + thirdName};
            // Starts from the subtitle, so the first row has to lie below the header and the
            // second below the first.
            int previousBottom = geometryIn(*card, *subtitle).bottom();
            for (int i = 0; i < 2; ++i) {
                TextLabel *text = shown[i]->findChild<TextLabel *>(QStringLiteral("invitationText"));
                EXPECT_EQ(text->text(), texts[i]);
                EXPECT_EQ(text->textFormat(), Qt::PlainText);
                EXPECT_EQ(text->font().weight(), QFont::DemiBold);
                EXPECT_EQ(joinButton(shown[i])->text(), u"Join workspace");
                // An icon appears on a join button only while its invitation is being joined.
                EXPECT_TRUE(joinButton(shown[i])->icon().isNull());
                EXPECT_TRUE(joinButton(shown[i])->isEnabled());
                // Rows take the card's whole inner width, one under the other.
                const QRect box = geometryIn(*card, *shown[i]);
                // The inner width is the card's width less the padding on both sides: 560 - 2 × 40
                // = 480 at scale 1, and 700 - 2 × 50 = 600 at 1.25.
                EXPECT_EQ(box.width(), card->width() - 2 * card->layout()->contentsMargins().left());
                EXPECT_GT(box.top(), previousBottom);
                previousBottom = box.bottom();
            }
            EXPECT_FALSE(errorLine()->isVisible());
            // Comparing with == is exact here, as 1.0 and 1.25 both have exact binary values. The
            // two scales get different names, so one does not overwrite the other.
            saveShot(scale == 1.0 ? QStringLiteral("card") : QStringLiteral("card-1.25"), scheme);
        }
    }
}

TEST_F(InvitationsCardTest, SizesFollowTheScaleButTheRowCornersDoNot)
{
    // Each row is the first one times the scale, rounded to whole pixels. At 1.15 the padding is
    // 46 and the width 644 exactly, while the close button's 28 gives 32.2 and so 32.
    struct Case {
        double scale;
        int padding;
        int maximumWidth;
        int spacing;
        int closeSide;
        int rowPadding;
    } const cases[] = {
        {1.0, 40, 560, 18, 28, 16},
        {1.25, 50, 700, 23, 35, 20}, // 22.5 points is 23 pixels
        // 20.7 and 18.4 round once, as every length of every screen does.
        {1.15, 46, 644, 21, 32, 18},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.scale);
        showCard(c.scale);
        EXPECT_EQ(card->layout()->contentsMargins(), QMargins(c.padding, c.padding, c.padding, c.padding));
        EXPECT_EQ(card->layout()->spacing(), c.spacing);
        EXPECT_EQ(card->maximumWidth(), c.maximumWidth);
        // The card asks for its full maximum width, so layOut() shows it as wide as it may become.
        EXPECT_EQ(card->sizeHint().width(), c.maximumWidth);
        EXPECT_EQ(dismissButton()->size(), QSize(c.closeSide, c.closeSide));
        QWidget *row = rows().constFirst();
        EXPECT_EQ(row->layout()->contentsMargins(), QMargins(c.rowPadding, c.rowPadding, c.rowPadding, c.rowPadding));
        // A scaled button is never below the 28-point minimum times the scale.
        EXPECT_GE(joinButton(row)->height(), int(std::lround(28 * c.scale)));

        // With a 12-point radius the row's fill reaches x = 7 on its second
        // pixel row; a radius scaled to 15 points would not reach x = 8.
        const QImage shot = layOut();
        // The row's top left corner in the card's picture; the probes below are offsets from it.
        const QPoint corner = row->mapTo(card.get(), QPoint(0, 0));
        const QColor cardColor = CorvanePalette::color(ColorRole::card, ColorScheme::dark);
        // Taken deep inside the padding, which is at least 40 pixels wide here, so no content can
        // lie on it.
        const QColor background = shot.pixelColor(2, 2);
        // The wider tolerance leaves room for smoothing along the curve. Pixel (1, 1) has to show
        // the background: its centre is about 14.8 from the arc's centre at (12, 12), outside the
        // radius of 12.
        EXPECT_TRUE(testing::near(shot.pixelColor(corner + QPoint(7, 1)), cardColor, 24));
        EXPECT_TRUE(testing::near(shot.pixelColor(corner + QPoint(1, 1)), background, 8));
        EXPECT_TRUE(testing::near(shot.pixelColor(corner + QPoint(row->width() / 2, row->height() / 2)), cardColor));
    }
}

TEST_F(InvitationsCardTest, TheCloseButtonIsANamedCircleThatOnlyAnswersInsideIt)
{
    showCard();
    QAbstractButton *close = dismissButton();
    ASSERT_NE(close, nullptr);
    EXPECT_EQ(close->accessibleName(), u"Dismiss workspace invitations");
    EXPECT_EQ(close->toolTip(), plainTextToolTip(QStringLiteral("Dismiss")));

    // Inside the button's square but outside its circle: with a side of 28 the centre is at 14, so
    // (1, 1) is about 18 away and the radius is 14.
    QTest::mouseClick(close, Qt::LeftButton, {}, QPoint(1, 1));
    EXPECT_EQ(dismissals, 0);
    QTest::mouseClick(close, Qt::LeftButton, {}, QPoint(close->width() / 2, close->height() / 2));
    EXPECT_EQ(dismissals, 1);
    // Dismissing is the host's: the card and the model keep the invitations.
    EXPECT_EQ(rows().size(), 2);
    EXPECT_EQ(model->workspaceInvitations().pendingWorkspaceInvitations().size(), 2);
}

TEST_F(InvitationsCardTest, WhileTheFirstIsJoinedEveryJoinButtonIsDisabledButTheCardCanBeClosed)
{
    // Left unanswered, so the joining state lasts until the test drops the request.
    serveAcceptance(FakeReply{.stall = true});
    showCard();
    joinButton(rows()[0])->click();
    ASSERT_TRUE(eventually([&] { return acceptances() == 1; }));

    const QList<QWidget *> shown = rows();
    ASSERT_EQ(shown.size(), 2);
    EXPECT_EQ(joinButton(shown[0])->text(), u"Joining…");
    // The row being joined changes both its text and its icon. The other row keeps its usual look
    // and is merely disabled.
    EXPECT_FALSE(joinButton(shown[0])->icon().isNull());
    EXPECT_EQ(joinButton(shown[1])->text(), u"Join workspace");
    EXPECT_TRUE(joinButton(shown[1])->icon().isNull());
    for (QWidget *row : shown)
        EXPECT_FALSE(joinButton(row)->isEnabled());
    // A click on the disabled button of the other row starts nothing.
    joinButton(shown[1])->click();
    EXPECT_EQ(acceptances(), 1);
    for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        // The look changes under the same live card, so it has to take on the new colours while
        // the join is still running.
        testing::useLook(scheme);
        saveShot(QStringLiteral("joining"), scheme);
    }

    // Only joining is locked. The user need not wait for the service to get rid of the card.
    EXPECT_TRUE(dismissButton()->isEnabled());
    dismissButton()->click();
    EXPECT_EQ(dismissals, 1);

    // Ends the held request and waits for the model to notice, so that no join is still running
    // when the fixture is taken down.
    dropHeldRequests();
    ASSERT_TRUE(eventually([&] { return !model->workspaceInvitations().acceptingWorkspaceInvitationID(); }));
}

// The row and the lock on the buttons end at different moments: the row goes when the model drops
// the invitation, the lock once the reload after the join is done. Holding the reload makes the
// time between them visible.
TEST_F(InvitationsCardTest, AJoinedRowLeavesOnceTheModelDropsItAndTheButtonsReturnAfterTheReload)
{
    // The service is set up for the state after the join, with ws-2 among the workspaces and only
    // inv-2 still waiting. It has to be in place before the click, because the reload follows the
    // join by itself.
    serveAcceptance(acceptedInto(QStringLiteral("inv-1"), QStringLiteral("ws-2"), QStringLiteral("Two")));
    serveWorkspaces({testing::FakeWorkspace{.id = QStringLiteral("ws-1"), .name = QStringLiteral("Acme")},
                     testing::FakeWorkspace{.id = QStringLiteral("ws-2"), .name = QStringLiteral("Two"),
                                            .role = QStringLiteral("member")}});
    serveSetup(QStringLiteral("ws-2"));
    servePendingInvitations({invitationJSON(QStringLiteral("inv-2"), QStringLiteral("ws-3"), thirdName)});
    // The reload after the join waits out a 503 for as long as the test holds it.
    serveOnce("GET", "/api/account/profile", errorReply(503));
    sleeps.hold();
    showCard();

    joinButton(rows()[0])->click();
    ASSERT_TRUE(eventually([&] { return rows().size() == 1; }));
    // The model still names inv-1 although its row is gone. That is what keeps the remaining
    // button disabled, and its text stays "Join workspace" because the ID is not its own.
    ASSERT_EQ(model->workspaceInvitations().acceptingWorkspaceInvitationID(), QStringLiteral("inv-1"));
    EXPECT_EQ(idOf(rows()[0]), u"inv-2");
    EXPECT_EQ(joinButton(rows()[0])->text(), u"Join workspace");
    EXPECT_FALSE(joinButton(rows()[0])->isEnabled());

    // Lets the wait after the 503 end, so the reload can go on and finish.
    sleeps.release();
    ASSERT_TRUE(eventually([&] { return !model->workspaceInvitations().acceptingWorkspaceInvitationID(); }));
    EXPECT_TRUE(joinButton(rows()[0])->isEnabled());
    EXPECT_FALSE(errorLine()->isVisible());
    // Joining also switches to the workspace that was joined.
    EXPECT_EQ(model->workspaceContext().selectedWorkspaceID(), QStringLiteral("ws-2"));
}

TEST_F(InvitationsCardTest, AFailedJoinShowsTheRedErrorUnderTheRowsUntilTheNextJoinStarts)
{
    // The sentence depends on the kind of failure: a readable refusal is shown as the service
    // wrote it, a technical text gives way to the fallback, and a lost connection has its own
    // sentence. held marks the case that the test has to end itself.
    struct Case {
        const char *name;
        FakeReply reply;
        bool held;
        QString sentence;
    } const cases[] = {
        {"refused with a sentence", errorReply(409), false, QStringLiteral("refused")},
        {"a server failure with a technical text", opaqueErrorReply(500), false, fallback},
        {"held, then the connection is lost", FakeReply{.stall = true}, true, unreachable},
    };
    // One card serves all the cases, so from the second on there is an old error line that the
    // next click must remove.
    showCard();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        serveAcceptance(c.reply);
        // Earlier cases have already sent acceptances, so the held case waits for one more than
        // this number.
        const qsizetype sent = acceptances();
        joinButton(rows()[0])->click();
        // The next join has cleared the line of the one before.
        EXPECT_FALSE(errorLine()->isVisible());
        if (c.held) {
            ASSERT_TRUE(eventually([&] { return acceptances() == sent + 1; }));
            dropHeldRequests();
        }
        ASSERT_TRUE(eventually([&] { return !model->workspaceInvitations().acceptingWorkspaceInvitationID(); }));
        // The error line has just become visible and makes the card higher. Without a new layout
        // the positions compared at the end of the pass would be out of date.
        layOut();

        EXPECT_TRUE(errorLine()->isVisible());
        EXPECT_EQ(errorLabel()->text(), c.sentence);
        EXPECT_EQ(errorLabel()->textFormat(), Qt::PlainText);
        EXPECT_EQ(errorLabel()->colorRole(), ColorRole::red);
        auto *symbol = card->findChild<SymbolView *>(QStringLiteral("invitationErrorSymbol"));
        EXPECT_EQ(symbol->symbol(), u"exclamationmark.circle.fill");
        EXPECT_EQ(symbol->colorRole(), ColorRole::red);
        EXPECT_TRUE(symbol->isVisible());
        const QList<QWidget *> shown = rows();
        // A failed join removes nothing, so both invitations can be tried again.
        ASSERT_EQ(shown.size(), 2);
        for (QWidget *row : shown) {
            EXPECT_TRUE(joinButton(row)->isEnabled());
            EXPECT_EQ(joinButton(row)->text(), u"Join workspace");
        }
        EXPECT_TRUE(dismissButton()->isEnabled());
        EXPECT_GT(geometryIn(*card, *errorLine()).top(), geometryIn(*card, *shown[1]).bottom());
    }
}

TEST_F(InvitationsCardTest, AVeryLongErrorWrapsOverSeveralLinesInsideTheCard)
{
    const QString sentence = QStringLiteral(
        "This invitation was sent to another address than the one you signed in with, so it cannot be accepted "
        "here; ask the workspace owner to invite this address instead, or sign in with the invited address and "
        "open the invitation again.");
    // A 409 whose text is readable, so the long sentence reaches the card unchanged and not as the
    // fallback.
    serveAcceptance(errorReplyWithText(409, sentence, {}));
    for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        testing::useLook(scheme);
        showCard();
        joinButton(rows()[0])->click();
        ASSERT_TRUE(eventually([&] { return !model->workspaceInvitations().acceptingWorkspaceInvitationID(); }));
        // Comes before the measurements because its render is what lays the card out with the
        // error line in it.
        saveShot(QStringLiteral("long-error"), scheme);

        TextLabel *label = errorLabel();
        ASSERT_EQ(label->text(), sentence);
        EXPECT_TRUE(label->wordWrap());
        // Three line heights show that the text really wrapped. The next check compares with the
        // height the text needs at this width, so a label whose last line is cut off fails.
        EXPECT_GE(label->height(), 3 * label->fontMetrics().height());
        EXPECT_GE(label->contentsRect().height(), wrappedHeight(*label));
        const int inset = card->layout()->contentsMargins().left();
        const QRect box = geometryIn(*card, *label);
        // At scale 1 the card is 560 wide with an inset of 40, so the label has to end by x = 520.
        // The same inset applies at the bottom.
        EXPECT_LE(box.right(), card->width() - inset);
        EXPECT_LE(box.bottom(), card->height() - inset);
    }
}

TEST_F(InvitationsCardTest, ACardClosedWhileItsJoinRunsIsNotWrittenTo)
{
    // The replies for the reload that follows the successful join. They stay the same for both
    // cases.
    serveWorkspaces({testing::FakeWorkspace{.id = QStringLiteral("ws-1"), .name = QStringLiteral("Acme")},
                     testing::FakeWorkspace{.id = QStringLiteral("ws-2"), .name = QStringLiteral("Two"),
                                            .role = QStringLiteral("member")}});
    serveSetup(QStringLiteral("ws-2"));
    servePendingInvitations({invitationJSON(QStringLiteral("inv-2"), QStringLiteral("ws-3"), thirdName)});
    // remaining is 1 in both cases for different reasons. The first case joins inv-1 and leaves
    // inv-2. The second then finds inv-2 in the top row, and its dropped join keeps it.
    struct Case {
        const char *name;
        FakeReply reply;
        bool held;
        qsizetype remaining;
    } const cases[] = {
        {"the join comes back", acceptedInto(QStringLiteral("inv-1"), QStringLiteral("ws-2"), QStringLiteral("Two")),
         false, 1},
        {"the held join is dropped", FakeReply{.stall = true}, true, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        serveAcceptance(c.reply);
        showCard();
        // The first case has already sent an acceptance, so the held one is recognised by the
        // count going up from here.
        const qsizetype sent = acceptances();
        joinButton(rows()[0])->click();
        ASSERT_TRUE(model->workspaceInvitations().acceptingWorkspaceInvitationID().has_value());
        // The card goes while the model is still waiting for the service. The model has to finish
        // the join without it, and the change of the list must not reach the destroyed card.
        card.reset();
        if (c.held) {
            ASSERT_TRUE(eventually([&] { return acceptances() == sent + 1; }));
            dropHeldRequests();
        }

        ASSERT_TRUE(eventually([&] { return !model->workspaceInvitations().acceptingWorkspaceInvitationID(); }));
        EXPECT_EQ(model->workspaceInvitations().pendingWorkspaceInvitations().size(), c.remaining);
        // held also serves as the expectation: only the dropped join leaves an error in the model,
        // even though no card is there to show it.
        EXPECT_EQ(model->workspaceInvitations().workspaceInvitationError().has_value(), c.held);
    }
}

} // namespace
} // namespace corvane
