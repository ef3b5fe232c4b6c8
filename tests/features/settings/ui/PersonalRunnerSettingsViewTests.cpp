/*
 * Runs the settings card on a real service object whose endpoint, keychain, defaults, service
 * manager and launcher are fakes, and checks both what the card displays and what reaches those
 * fakes. A test first arranges the fakes, then shows the view, because showing it is what creates
 * the service and begins the refresh loop. The loop parks in a held sleep after each refresh, and
 * that gives the tests a settled moment to read labels, click buttons and wait for a state. All
 * shared state lives in the rig, and table tests build a new rig per row so that nothing leaks
 * between rows. The last test places the same view inside the settings screen instead.
 */
#include "PersonalRunnerViewTestSupport.h"
#include "SettingsScreenTestSupport.h"

#include "features/settings/ui/SettingsBuildingBlocks.h"
#include "support/ScopedVariable.h"
#include "ui/kit/ElidedLabel.h"
#include "ui/kit/ProminentButton.h"
#include "ui/kit/TextLabel.h"

#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

#include <gtest/gtest.h>

namespace corvane::testing {
namespace {

using namespace Qt::StringLiterals;
using State = PersonalRunnerLocalState;

// For the plain TEST bodies and their tables. Inside a TEST_F the unqualified name finds the
// member inherited from the rig first. The inline static it copies is defined earlier in this
// translation unit, so it is already constructed when this one is initialised.
const QString computerName = PersonalRunnerRig::computerName;

// Gives the table lambdas the rig's record without qualification; TEST_F bodies reach the
// inherited static member instead. With the defaults the record is enabled but neither online nor
// busy.
QJsonObject runnerJSON(const QString &name, bool online = false, bool busy = false)
{
    return PersonalRunnerRig::runnerJSON(name, online, busy);
}

// Which rows and buttons of the card a user sees.
struct Shown {
    // Every flag starts false, so an expected value names just what is visible, and whatever it
    // leaves out is asserted to be hidden. Shown{.setUp = true} therefore also demands that no
    // error and no Pause are on the card.
    bool checkingThisMac = false;
    bool setUp = false;
    bool registered = false;
    bool chatGPTConnected = false;
    bool connectChatGPT = false;
    bool pause = false;
    bool start = false;
    bool resume = false;
    bool error = false;

    // The defaulted comparison takes in a new field by itself, but shown() and the stream operator
    // list the fields by hand and must be extended with it.
    friend bool operator==(const Shown &, const Shown &) = default;
};

// GoogleTest finds this operator by argument-dependent lookup and uses it in failure messages;
// without it a mismatch would print as raw bytes. The flags come out as 0 or 1.
std::ostream &operator<<(std::ostream &out, const Shown &shown)
{
    return out << "{checking " << shown.checkingThisMac << ", setUp " << shown.setUp << ", registered "
               << shown.registered << ", chatGPTConnected " << shown.chatGPTConnected << ", connectChatGPT "
               << shown.connectChatGPT << ", pause " << shown.pause << ", start " << shown.start << ", resume "
               << shown.resume << ", error " << shown.error << "}";
}

// The rig with what the tests read off the card.
class ViewRig : public PersonalRunnerRig {
public:
    // Needs an existing view, so makeView() or showSettled() has to run first.
    Shown shown() const
    {
        const PersonalRunnerSettingsView &v = *view;
        // isVisibleTo() asks whether the widget would be visible if the view were, so a hidden
        // parent inside the card counts as hidden while the view itself may be off screen.
        // isVisible() would be false for everything then.
        const auto seen = [&v](const QWidget *widget) { return widget->isVisibleTo(&v); };
        return Shown{.checkingThisMac = seen(v.localProgress()),
                     .setUp = seen(v.setUpButton()),
                     .registered = seen(v.registeredBody()),
                     .chatGPTConnected = seen(v.chatGPTConnectedRow()),
                     .connectChatGPT = seen(v.connectChatGPTButton()),
                     .pause = seen(v.pauseButton()),
                     .start = seen(v.startButton()),
                     .resume = seen(v.resumeButton()),
                     .error = seen(v.errorLabel())};
    }

    QString stateText() const { return view->stateLabelWidget()->text(); }
    // The cast is unchecked: it relies on the view using a TextLabel for its state label.
    ColorRole stateColor() const { return static_cast<TextLabel *>(view->stateLabelWidget())->colorRole(); }

    // The lowest edge, in the card, of the visible rows above the error.
    int bottomOfRowsAboveTheError() const
    {
        // Stays 0 when none of the three rows is visible, so a comparison against it then accepts
        // any position inside the card.
        int bottom = 0;
        for (QWidget *row : {view->localProgress(), static_cast<QWidget *>(view->setUpButton()),
                             view->registeredBody()}) {
            // Hidden rows are skipped because their geometry may be stale. Mapping the point at
            // the row's full height into card coordinates gives its lower edge: a row at y 40 that
            // is 30 high yields 70, directly comparable with the top of the error label.
            if (row->isVisibleTo(view.get()))
                bottom = std::max(bottom, row->mapTo(view->card(), QPoint(0, row->height())).y());
        }
        return bottom;
    }
};

// Inheriting the rig lets TEST_F bodies use its fakes and helpers unqualified, with a new set for
// each test. Tests that loop over a table use plain TEST and construct a ViewRig per row.
class PersonalRunnerSettingsViewTest : public ::testing::Test, public ViewRig {};

// Everything up to the wait is checked without returning to the event loop, so no network reply
// can have been handled and the card is still in its initial state.
TEST_F(PersonalRunnerSettingsViewTest, ShowsThisMacLoadingAndCheckingUntilTheFirstSnapshotArrives)
{
    setUpConnected();
    makeView();
    // Nothing is made or asked before the view is on screen.
    EXPECT_EQ(view->service(), nullptr);
    view->show();
    ASSERT_NE(view->service(), nullptr);
    EXPECT_EQ(view->nameLabel()->text(), u"This computer"_s);
    EXPECT_EQ(stateText(), u"Loading…"_s);
    EXPECT_EQ(stateColor(), ColorRole::secondaryText);
    EXPECT_EQ(view->dotColor(), ColorRole::secondaryText);
    EXPECT_EQ(shown(), Shown{.checkingThisMac = true});
    EXPECT_EQ(view->localProgress()->findChild<QLabel *>(u"progressText"_s)->text(), u"Checking this computer…"_s);

    // One waiting sleeper means that the first refresh has ended and the loop is in its pause, so
    // the labels below come from the service's record.
    ASSERT_TRUE(QTest::qWaitFor([&] { return sleeps.waitingCount() == 1; }, 5000));
    EXPECT_EQ(view->nameLabel()->text(), computerName);
    EXPECT_EQ(stateText(), u"Online"_s);
}

TEST(PersonalRunnerSettingsViewCases, ShowsTheBodyAndStateOfWhatTheServiceAndThisComputerHold)
{
    struct Case {
        const char *what;
        // Runs before the view exists, so the first refresh already sees the arranged state.
        std::function<void(ViewRig &)> arrange;
        QString name;
        QString label;
        ColorRole color;
        Shown shown;
    };
    // The rows differ in which of three things exist: the service's record, the local registration
    // and the ChatGPT credential. Either of the first two is enough for the registered body, but
    // the label stays "Not set up" until both are there. After a failed lookup with nothing stored
    // the label is "Offline", while the body still offers the set-up button.
    const QList<Case> cases{
        {"nothing anywhere", [](auto &) {}, u"This computer"_s, u"Not set up"_s, ColorRole::secondaryText,
         Shown{.setUp = true}},
        {"a record on the service without a local registration",
         [](auto &t) { t.runner = runnerJSON(u"Sam's workstation"_s, true); }, u"Sam's workstation"_s,
         u"Not set up"_s, ColorRole::secondaryText, Shown{.registered = true, .connectChatGPT = true}},
        {"a local registration without a record on the service", [](auto &t) { t.storeRegistration(); },
         u"This computer"_s, u"Not set up"_s, ColorRole::secondaryText, Shown{.registered = true, .connectChatGPT = true}},
        {"registered, ChatGPT not connected",
         [](auto &t) {
             // Registration and record are both present and the ChatGPT credential is left out,
             // which setUpConnected() would have stored.
             t.storeRegistration();
             t.runner = runnerJSON(computerName);
         },
         computerName, u"ChatGPT not connected"_s, ColorRole::secondaryText,
         Shown{.registered = true, .connectChatGPT = true}},
        {"online", [](auto &t) { t.setUpConnected(true); }, computerName, u"Online"_s, ColorRole::green,
         Shown{.registered = true, .chatGPTConnected = true, .pause = true}},
        {"busy and online", [](auto &t) { t.setUpConnected(true, true); }, computerName, u"Busy"_s,
         ColorRole::orange, Shown{.registered = true, .chatGPTConnected = true, .pause = true}},
        {"the background service stopped",
         [](auto &t) {
             t.setUpConnected(true);
             // Has to follow setUpConnected(), which marks the background service as running. The
             // record still says online, so the row shows that a stopped local service outweighs
             // it.
             t.manager.setRunning(false);
         },
         computerName, u"Offline"_s, ColorRole::secondaryText,
         Shown{.registered = true, .chatGPTConnected = true, .start = true}},
        {"neither online nor busy", [](auto &t) { t.setUpConnected(false); }, computerName, u"Offline"_s,
         ColorRole::secondaryText, Shown{.registered = true, .chatGPTConnected = true, .start = true}},
        {"paused by the user",
         [](auto &t) {
             t.setUpConnected(true);
             // The manager keeps running and the record stays online, so "Paused" here comes from
             // the stored flag alone, which outranks both.
             t.setPaused();
         },
         computerName, u"Paused"_s, ColorRole::secondaryText,
         Shown{.registered = true, .chatGPTConnected = true, .resume = true}},
        // The error stays under whatever the body shows.
        {"a failed answer while the background service is stopped",
         [](auto &t) {
             t.setUpConnected(true);
             t.manager.setRunning(false);
             // The first GET uses up this reply, so the record arranged above never reaches the
             // card and the name stays "This computer". The held sleep prevents a second GET that
             // would bring it.
             t.getReplies.append(failureReply(500, "Runner lookup failed."));
         },
         u"This computer"_s, u"Offline"_s, ColorRole::secondaryText,
         Shown{.registered = true, .chatGPTConnected = true, .start = true, .error = true}},
        {"a failed answer with nothing set up",
         [](auto &t) { t.getReplies.append(failureReply(500, "Runner lookup failed.")); }, u"This computer"_s,
         u"Offline"_s, ColorRole::secondaryText, Shown{.setUp = true, .error = true}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Each case on fresh fakes of its own.
        ViewRig t;
        c.arrange(t);
        t.showSettled();
        EXPECT_EQ(t.view->nameLabel()->text(), c.name);
        EXPECT_EQ(t.stateText(), c.label);
        EXPECT_EQ(t.stateColor(), c.color);
        EXPECT_EQ(t.view->dotColor(), c.color);
        EXPECT_EQ(t.shown(), c.shown);
        // No state here has an action running: every control can be used.
        for (QPushButton *button : {t.view->setUpButton(), t.view->connectChatGPTButton(),
                                    t.view->disconnectChatGPTButton(), t.view->disconnectButton()})
            EXPECT_TRUE(button->isEnabled()) << button->text().toStdString();
        // The disconnect button has no flag in Shown, so its visibility is checked separately. It
        // is offered for half-registered states too, where just the record or just the local
        // registration exists.
        if (c.shown.registered) {
            EXPECT_TRUE(t.view->disconnectButton()->isVisibleTo(t.view.get()));
            EXPECT_EQ(t.view->disconnectButton()->text(), u"Disconnect Personal Runner"_s);
        }
        if (c.shown.error) {
            // Guards the dereference on the next line. A failed ASSERT leaves the whole test, so
            // later rows are not run.
            ASSERT_TRUE(t.view->service()->errorMessage().has_value());
            EXPECT_EQ(t.view->errorLabel()->text(), *t.view->service()->errorMessage());
            EXPECT_FALSE(t.view->errorLabel()->text().isEmpty());
            // Compares the top of the error with the lowest visible row in the same card
            // coordinates; touching edges are accepted.
            EXPECT_GE(t.view->errorLabel()->mapTo(t.view->card(), QPoint(0, 0)).y(), t.bottomOfRowsAboveTheError());
        }
    }
}

TEST(PersonalRunnerSettingsViewCases, EveryButtonKeepsItsHeightWhenTheErrorTakesTwoLines)
{
    ViewRig t;
    t.setUpConnected(true);
    t.manager.setRunning(false);
    t.getReplies.append(failureReply(500, "The runner lookup failed because the service took too long to answer; "
                                          "try again in a minute."));
    // The view is made here so that it can be narrowed from the rig's 640 to 420, which makes the
    // long error wrap. showSettled() keeps an existing view and does not reset the size.
    t.makeView().resize(420, 480);
    t.showSettled();
    ASSERT_TRUE(t.view->errorLabel()->isVisibleTo(t.view.get()));
    // Proves that the error really wrapped; on a single line the height checks below would show
    // nothing. With a line spacing of 17, for example, the label must be at least 34 high.
    ASSERT_GE(t.view->errorLabel()->height(), 2 * t.view->errorLabel()->fontMetrics().lineSpacing());
    for (QPushButton *button : {t.view->connectChatGPTButton(), t.view->disconnectChatGPTButton(),
                                t.view->disconnectButton()}) {
        // A hidden button is not laid out, so its height means nothing. Connect ChatGPT is skipped
        // this way, since the rig is already connected.
        if (!button->isVisibleTo(t.view.get()))
            continue;
        SCOPED_TRACE(button->text().toStdString());
        EXPECT_GE(button->height(), 28);
        // The size hint is checked besides the fixed floor of 28, because a larger font can need
        // more than 28 and a layout short of room could squeeze the button below it.
        EXPECT_GE(button->height(), button->sizeHint().height());
    }
}

TEST_F(PersonalRunnerSettingsViewTest, ShowsTheServicesTextsAsPlainText)
{
    // The name contains tags and an ampersand, which a label left to detect its format could
    // render as rich text.
    runner = runnerJSON(u"<b>Ada</b> & Co"_s);
    storeRegistration();
    showSettled();
    EXPECT_EQ(view->nameLabel()->text(), u"<b>Ada</b> & Co"_s);
    EXPECT_EQ(view->errorLabel()->textFormat(), Qt::PlainText);
    EXPECT_EQ(static_cast<QLabel *>(view->stateLabelWidget())->textFormat(), Qt::PlainText);
}

TEST(PersonalRunnerSettingsViewCases, EachButtonStartsItsOperationAndTheCardFollowsItsTransientState)
{
    struct Case {
        const char *what;
        std::function<void(ViewRig &)> arrange;
        // A function rather than a pointer, because the view does not exist yet when the table is
        // built.
        std::function<QPushButton *(PersonalRunnerSettingsView &)> button;
        QString transientLabel;
        State finalState;
    };
    const QList<Case> cases{
        {"Set up this computer", [](auto &) {}, [](auto &v) { return v.setUpButton(); }, u"Setting up"_s,
         State::chatGPTNotConnected},
        {"Connect ChatGPT, whose run stores no credential",
         [](auto &t) {
             // The fake run leaves no credential behind, so this row ends in the state it began
             // in. The transient label checked after the click is what proves that something ran.
             t.storeRegistration();
             t.runner = runnerJSON(computerName);
         },
         [](auto &v) { return v.connectChatGPTButton(); }, u"Connecting ChatGPT…"_s, State::chatGPTNotConnected},
        {"Start",
         [](auto &t) {
             t.setUpConnected(true);
             // Start is offered only with the background service stopped. The record is already
             // online, so the card can settle on online as soon as the service runs.
             t.manager.setRunning(false);
         },
         [](auto &v) { return v.startButton(); }, u"Starting…"_s, State::online},
        {"Pause", [](auto &t) { t.setUpConnected(true, true); }, [](auto &v) { return v.pauseButton(); },
         u"Pausing…"_s, State::paused},
        {"Resume",
         [](auto &t) {
             t.setUpConnected(true);
             t.setPaused();
         },
         [](auto &v) { return v.resumeButton(); }, u"Resuming…"_s, State::online},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ViewRig t;
        c.arrange(t);
        t.showSettled();
        QPushButton *button = c.button(*t.view);
        ASSERT_TRUE(button->isVisibleTo(t.view.get()));
        ASSERT_TRUE(button->isEnabled());
        // click() calls the connected slots before it returns, and nothing up to stateSettles()
        // runs the event loop. The operation therefore cannot finish before its transient state
        // has been read.
        button->click();

        // The service's transient state shows at once, in blue; the button
        // that started it (where it has a rule) and both disconnect buttons
        // wait for its end, and no Pause, Start or Resume is offered.
        EXPECT_EQ(t.stateText(), c.transientLabel);
        EXPECT_EQ(t.stateColor(), ColorRole::blue);
        EXPECT_EQ(t.view->dotColor(), ColorRole::blue);
        EXPECT_FALSE(t.view->disconnectButton()->isEnabled());
        EXPECT_FALSE(t.view->disconnectChatGPTButton()->isEnabled());
        const Shown during = t.shown();
        EXPECT_FALSE(during.pause || during.start || during.resume) << during;
        if (button == t.view->setUpButton() || button == t.view->connectChatGPTButton()) {
            EXPECT_FALSE(button->isEnabled());
        }

        // stateSettles() runs the event loop for up to five seconds until the state matches, which
        // lets the operation complete.
        ASSERT_TRUE(t.stateSettles(c.finalState)) << t.stateText().toStdString();
        EXPECT_TRUE(t.view->disconnectButton()->isEnabled());
    }
}

TEST_F(PersonalRunnerSettingsViewTest, TheButtonsReachTheServiceWithTheirRequestsAndRuns)
{
    showSettled();
    view->setUpButton()->click();
    ASSERT_TRUE(stateSettles(State::chatGPTNotConnected));
    // Asserts the count first, since first() on an empty list is undefined. Exactly one POST also
    // rules out a repeated registration.
    ASSERT_EQ(postedBodies().size(), 1);
    EXPECT_EQ(postedBodies().first(),
              (QJsonObject{{u"action"_s, u"register"_s}, {u"displayName"_s, computerName}}));
    // The registration is in the keychain by the time the state settles, written from the
    // service's answer to "register".
    EXPECT_TRUE(holds(PersonalRunnerKeychain::registrationAccount));
    // The registered body, with the record the service sent.
    EXPECT_EQ(view->nameLabel()->text(), computerName);
    // The extra parentheses keep the macro from splitting the braced list at its commas; an
    // initialiser with a single field does not need them.
    EXPECT_EQ(shown(), (Shown{.registered = true, .connectChatGPT = true}));

    view->connectChatGPTButton()->click();
    // Waits for the error rather than for a state, because the run ends in the same state as
    // before the click.
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->errorLabel()->isVisibleTo(view.get()); }, 5000));
    // The whole list is compared, so this also shows that setting up recorded no launcher run of
    // its own.
    EXPECT_EQ(launcher.runs(), (QList<QStringList>{{u"--connect-chatgpt"_s}}));
    EXPECT_EQ(view->errorLabel()->text(), u"ChatGPT authorization completed without saving a local credential."_s);
    EXPECT_EQ(stateText(), u"ChatGPT not connected"_s);
}

// Set-up, the ChatGPT connection, Start and Resume all run the runner's
// runtime; Pause and the disconnections do not.
TEST(PersonalRunnerSettingsViewCases, WithoutTheRuntimeTheCardSaysSoAndOffersNothingThatNeedsIt)
{
    struct Case {
        const char *what;
        std::function<void(ViewRig &)> arrange;
        State state;
        Shown shown;
    };
    // The states are those the same arrangements give with the runtime present; what changes is
    // the offer. "Not set up" shows none of the tracked rows, stopped loses Start and paused loses
    // Resume, while running keeps Pause.
    const QList<Case> cases{
        {"not set up", [](ViewRig &) {}, State::notSetUp, Shown{}},
        {"ChatGPT not connected", [](ViewRig &rig) { rig.storeRegistration(); rig.runner = rig.runnerJSON(computerName); },
         State::chatGPTNotConnected, Shown{.registered = true}},
        {"stopped", [](ViewRig &rig) { rig.setUpConnected(false); rig.manager.setRunning(false); }, State::offline,
         Shown{.registered = true, .chatGPTConnected = true}},
        {"paused", [](ViewRig &rig) { rig.setUpConnected(false); rig.setPaused(); }, State::paused,
         Shown{.registered = true, .chatGPTConnected = true}},
        {"running", [](ViewRig &rig) { rig.setUpConnected(true); }, State::online,
         Shown{.registered = true, .chatGPTConnected = true, .pause = true}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ViewRig rig;
        // Done before the view makes its service, so the runtime is absent from the first refresh
        // on.
        rig.launcher.removeRuntime();
        c.arrange(rig);
        rig.showSettled();
        ASSERT_TRUE(rig.stateSettles(c.state));

        EXPECT_EQ(rig.shown(), c.shown);
        const auto *missing = rig.view->findChild<QWidget *>(u"personalRunnerRuntimeMissing"_s);
        ASSERT_NE(missing, nullptr);
        EXPECT_TRUE(missing->isVisibleTo(rig.view.get()));
        EXPECT_EQ(static_cast<const TextLabel *>(missing)->text(),
                  u"The Personal Runner's runtime is not installed on this computer."_s);

        // Reached anyway, each refuses with the sentence and runs nothing.
        await(rig.view->service()->start());
        EXPECT_EQ(rig.view->service()->errorMessage(),
                  u"The Personal Runner's runtime is not installed on this computer."_s);
        EXPECT_TRUE(rig.launcher.runs().isEmpty());
        // The rig points the unit folder at "units" under its temporary home, so a missing file
        // shows that start() refused before writing the unit.
        EXPECT_FALSE(QFileInfo::exists(rig.home.filePath(u"units/com.corvane.personal-runner.service"_s)));
    }
}

TEST(PersonalRunnerSettingsViewCases, EachDisconnectAsksFirstAndCancelChangesNothing)
{
    struct Case {
        const char *what;
        std::function<QPushButton *(PersonalRunnerSettingsView &)> button;
        // Returns null while no dialog exists, which the checks before the first click and after a
        // cancel rely on.
        std::function<ConfirmationDialog *(PersonalRunnerSettingsView &)> dialog;
        // Kept apart from the dialog pointer because the two change at different times: the flag
        // drops as soon as a button is clicked, while the dialog object may go later.
        std::function<bool(PersonalRunnerSettingsView &)> showing;
        QString title;
        QString message;
        QString action;
        QString transientLabel; // right after the confirmation; empty: none
        State finalState;
        // Checks the fakes after the final state is reached: what was posted, which credentials
        // remain and whether the background service still runs.
        std::function<void(ViewRig &)> confirmed;
    };
    const QList<Case> cases{
        {"the runner", [](auto &v) { return v.disconnectButton(); },
         [](auto &v) { return v.disconnectConfirmation(); },
         [](auto &v) { return v.showingDisconnectConfirmation(); }, u"Disconnect Personal Runner?"_s,
         u"This revokes this computer, stops its background runner, and removes only its local Runner credential. "
         u"ChatGPT stays connected. Existing Task and PR history is unchanged."_s,
         u"Disconnect"_s, u"Disconnecting…"_s, State::notSetUp,
         [](auto &t) {
             // Comparing the whole list demands one revoke and nothing else. The other checks
             // separate the two credentials: the registration goes and the ChatGPT one stays.
             EXPECT_EQ(t.postedBodies(), (QList<QJsonObject>{{{u"action"_s, u"revoke"_s}}}));
             EXPECT_FALSE(t.holds(PersonalRunnerKeychain::registrationAccount));
             EXPECT_TRUE(t.holds(PersonalRunnerKeychain::chatGPTAccount));
             EXPECT_FALSE(t.manager.isRunning());
         }},
        {"ChatGPT", [](auto &v) { return v.disconnectChatGPTButton(); },
         [](auto &v) { return v.chatGPTDisconnectConfirmation(); },
         [](auto &v) { return v.showingChatGPTDisconnectConfirmation(); }, u"Disconnect ChatGPT?"_s,
         u"This removes the local ChatGPT OAuth credentials. Your Personal Runner registration remains connected."_s,
         u"Disconnect ChatGPT"_s, QString(), State::chatGPTNotConnected,
         [](auto &t) {
             // Disconnecting ChatGPT is purely local, so no POST may appear, and the registration
             // and the running background service are left alone.
             EXPECT_TRUE(t.postedBodies().isEmpty());
             EXPECT_FALSE(t.holds(PersonalRunnerKeychain::chatGPTAccount));
             EXPECT_TRUE(t.holds(PersonalRunnerKeychain::registrationAccount));
             EXPECT_TRUE(t.manager.isRunning());
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ViewRig t;
        t.setUpConnected(true);
        PersonalRunnerSettingsView &v = t.showSettled();
        // Taken before any dialog opens, so that the cancelled pass can be compared with the
        // untouched card.
        const Shown before = t.shown();
        const QString stateBefore = t.stateText();
        EXPECT_EQ(c.dialog(v), nullptr);
        EXPECT_FALSE(c.showing(v));

        // Cancelling comes first because confirming changes the state for good. Using the same
        // view for both passes also shows that the dialog can be opened again after a cancel.
        for (const bool confirm : {false, true}) {
            SCOPED_TRACE(confirm ? "confirmed" : "cancelled");
            c.button(v)->click();
            ConfirmationDialog *dialog = c.dialog(v);
            ASSERT_NE(dialog, nullptr);
            EXPECT_TRUE(dialog->isVisible());
            EXPECT_TRUE(c.showing(v));
            EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
            // The title is the dialog's first line, whatever the window
            // manager does with the window title.
            EXPECT_EQ(dialog->text(), c.title);
            EXPECT_EQ(dialog->informativeText(), c.message);
            auto *confirmButton = dialog->findChild<QPushButton *>(u"confirmButton"_s);
            auto *cancelButton = dialog->findChild<QPushButton *>(u"cancelButton"_s);
            ASSERT_NE(confirmButton, nullptr);
            ASSERT_NE(cancelButton, nullptr);
            EXPECT_EQ(confirmButton->text(), c.action);
            EXPECT_EQ(cancelButton->text(), u"Cancel"_s);
            EXPECT_EQ(static_cast<QPushButton *>(dialog->actionButton()), confirmButton);
            EXPECT_EQ(dialog->cancelButton(), cancelButton);

            if (!confirm) {
                cancelButton->click();
                EXPECT_FALSE(c.showing(v));
                // The old dialog must be gone before the next pass, or the lookup there could
                // return it instead of the new one.
                ASSERT_TRUE(QTest::qWaitFor([&] { return c.dialog(v) == nullptr; }, 5000));
                // Runs the event loop a little longer, so that a request started by mistake would
                // have time to arrive before the checks that nothing changed.
                QTest::qWait(50);
                EXPECT_EQ(t.stateText(), stateBefore);
                EXPECT_EQ(t.shown(), before);
                EXPECT_TRUE(t.postedBodies().isEmpty());
                EXPECT_TRUE(t.holds(PersonalRunnerKeychain::registrationAccount));
                EXPECT_TRUE(t.holds(PersonalRunnerKeychain::chatGPTAccount));
                EXPECT_TRUE(t.manager.isRunning());
                continue;
            }
            confirmButton->click();
            EXPECT_FALSE(c.showing(v));
            // Checked before the event loop runs again, while the revocation is still under way.
            // The ChatGPT row names no transient state, so it goes straight to its final one.
            if (!c.transientLabel.isEmpty()) {
                EXPECT_EQ(t.stateText(), c.transientLabel);
                EXPECT_FALSE(v.disconnectButton()->isEnabled());
                EXPECT_FALSE(v.disconnectChatGPTButton()->isEnabled());
            }
            ASSERT_TRUE(t.stateSettles(c.finalState)) << t.stateText().toStdString();
            c.confirmed(t);
        }
    }
}

TEST_F(PersonalRunnerSettingsViewTest, RefreshesEveryFifteenSecondsWhileShownAndStopsWhenHidden)
{
    setUpConnected(true);
    showSettled();
    EXPECT_EQ(requestsOf("GET"), 1);
    // The sleeper records the requested duration and holds, so the interval is verified without
    // fifteen seconds passing.
    EXPECT_EQ(sleeps.durations, (QList<std::chrono::nanoseconds>{std::chrono::seconds(15)}));

    // The switch is asked once, before the first refresh.
    switchOn = false;
    runner = runnerJSON(computerName, true, true);
    sleeps.release();
    // Both conditions are needed: the second GET alone could be counted before its answer is
    // shown, and a waiting sleeper alone could still be the first sleep.
    ASSERT_TRUE(QTest::qWaitFor([&] { return requestsOf("GET") == 2 && sleeps.waitingCount() == 1; }, 5000));
    EXPECT_EQ(stateText(), u"Busy"_s);
    // Restored because the view's next loop, started when it is shown again, asks the switch anew.
    switchOn = true;

    // Hidden during the wait: the loop ends without another refresh.
    view->hide();
    // Hiding cancels the sleep's token, which wakes the held sleeper and brings the count to zero
    // without a release().
    ASSERT_TRUE(QTest::qWaitFor([&] { return sleeps.waitingCount() == 0; }, 5000));
    QTest::qWait(100);
    EXPECT_EQ(requestsOf("GET"), 2);
    EXPECT_EQ(sleeps.durations.size(), 2);

    // Shown again: a new loop refreshes at once, on the same service.
    PersonalRunnerService *first = view->service();
    view->show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return requestsOf("GET") == 3 && sleeps.waitingCount() == 1; }, 5000));
    EXPECT_EQ(view->service(), first);
    EXPECT_EQ(sleeps.durations.size(), 3);
}

TEST_F(PersonalRunnerSettingsViewTest, WithTheSwitchOffTheLoopEndsBeforeTheFirstRefresh)
{
    setUpConnected(true);
    switchOn = false;
    // showSettled() cannot be used here: it waits for a sleeping loop, and this loop ends before
    // it ever sleeps.
    makeView().show();
    // No event marks something that does not happen, so the test allows a fixed time before
    // checking that there were no requests, no manager calls and no sleeps.
    QTest::qWait(100);
    EXPECT_EQ(service.requestCount(), 0);
    EXPECT_TRUE(manager.calls().isEmpty());
    EXPECT_TRUE(sleeps.durations.isEmpty());
    EXPECT_EQ(stateText(), u"Loading…"_s);
    EXPECT_EQ(shown(), Shown{.checkingThisMac = true});
}

TEST_F(PersonalRunnerSettingsViewTest, AnActionStillRunningWhenTheViewGoesEndsWithoutIt)
{
    HeldSleeper agentWaits;
    // Replaces the rig's sleeper that returns at once. The service's environment copies it when
    // the view is first shown, so it has to be set before showSettled().
    agentSleep = agentWaits.sleeper();
    setUpConnected(true);
    manager.setRunning(false);
    showSettled();
    // The start waits for the old background service to stop.
    manager.setRunningChecks(1000);
    view->startButton()->click();
    // The start is now suspended inside the launch agent's own wait, which is the moment at which
    // the view is to be destroyed.
    ASSERT_TRUE(QTest::qWaitFor([&] { return agentWaits.waitingCount() == 1; }, 5000));
    const int requestsBefore = service.requestCount();

    // Destroys the view and the service it owns while the start is suspended.
    view.reset();
    // Must come before release(), so that the resumed start finds the old background service
    // stopped instead of waiting again.
    manager.setRunningChecks(0);
    agentWaits.release();
    // The background service is started all the same, to its last check.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return manager.isRunning() && manager.commandLines().last().contains(u" is-active "_s); }, 5000));
    // Leaves time for a stray refresh to reach the endpoint before the request count is compared.
    QTest::qWait(100);
    // Its service went with the view: no refresh follows the start.
    EXPECT_EQ(service.requestCount(), requestsBefore);
}

// ---- the section on the settings screen

class PersonalRunnerSectionTest : public SettingsScreenTest {};

TEST_F(PersonalRunnerSectionTest, SignedInTheSectionIsTheRunnerViewWhichMakesItsServiceOnlyWhenShown)
{
    // Set before start() and held in a local for the whole test, so the switch is on while the
    // screen is built and the section chosen.
    ScopedVariable runnerSwitch("CORVANE_ENABLE_PERSONAL_RUNNER_UI", "1");
    start();
    // Not on screen, so that no background service is asked about.
    makeScreen();
    choose(SettingsSection::personalRunner);
    // The cast gives null for any other kind of page, so the assertion that follows proves which
    // view the section uses.
    auto *page = qobject_cast<PersonalRunnerSettingsView *>(screen->page());
    ASSERT_NE(page, nullptr);
    // Choosing the section builds the view, but the service waits for the view to be shown, so the
    // card is still at its initial label.
    EXPECT_EQ(page->service(), nullptr);
    EXPECT_EQ(page->stateLabelWidget()->text(), u"Loading…"_s);
}

} // namespace
} // namespace corvane::testing
