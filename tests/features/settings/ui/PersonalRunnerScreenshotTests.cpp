/*
 * Renders the personal runner card to PNG files in the light and dark schemes and checks each
 * picture for layout faults and for being blank. Every picture has its own rig, which is arranged,
 * shown until it settles and brought to the wanted state before save draws it. The first test
 * covers the card's states, including two that need a failed disconnect or a start held halfway.
 * The second provokes a short and a long error at a larger scale and measures that no visible
 * button is squeezed or cut off.
 */
#include "PersonalRunnerViewTestSupport.h"

#include "support/LayoutCheck.h"
#include "support/WidgetTesting.h"

#include <QMessageBox>
#include <QPushButton>

#include <gtest/gtest.h>

namespace corvane::testing {
namespace {

using namespace Qt::StringLiterals;
using State = PersonalRunnerLocalState;

const QSize pictureSize(640, 520);

// Changes the view it is given, its margins and its background, before drawing it, so it belongs
// at the end of a rig's use. The name and the scheme together form the file name, and a repeated
// pair would name the same file.
void save(PersonalRunnerSettingsView &view, const QString &name, ColorScheme scheme, QSize size = pictureSize)
{
    // The section as it stands in the settings' detail column.
    view.setContentsMargins(32, 32, 32, 32);
    // The view paints its own background, which the last check below samples as the colour to
    // compare with.
    view.setAutoFillBackground(true);
    const QImage image = renderWidget(view, size);
    const QString path = saveScreenshot(image, u"settings/personal-runner-%1-%2.png"_s.arg(name, schemeName(scheme)));
    EXPECT_EQ(testing::screenFaults(view, image), QStringList());
    EXPECT_FALSE(path.isEmpty());
    // Takes the pixel just inside the bottom right corner as background and requires more than 2 %
    // of the picture to differ from it. For 640 by 520 pixels that is over 6,656 of 332,800, so an
    // empty card fails.
    EXPECT_GT(shareOfPixelsUnlike(image, image.pixelColor(image.width() - 2, image.height() - 2)), 0.02);
}

TEST(PersonalRunnerScreenshots, RendersTheCardInItsMainStatesInBothSchemes)
{
    // How to bring a fresh rig to a state, and the state it must then report; the check keeps a
    // picture from being saved under the wrong name.
    struct Case {
        const char *name;
        std::function<void(PersonalRunnerRig &)> arrange;
        State state;
    };
    const QList<Case> cases{
        {"not-set-up", [](PersonalRunnerRig &) {}, State::notSetUp},
        {"chatgpt-not-connected",
         [](PersonalRunnerRig &rig) {
             // The runner is registered and known to the service, but no ChatGPT connection is set
             // up, which is all that separates this case from the online one.
             rig.storeRegistration();
             rig.runner = PersonalRunnerRig::runnerJSON(u"Ada’s ThinkPad X1"_s);
         },
         State::chatGPTNotConnected},
        {"online", [](PersonalRunnerRig &rig) { rig.setUpConnected(true); }, State::online},
        {"paused",
         [](PersonalRunnerRig &rig) {
             rig.setUpConnected(true);
             rig.setPaused();
         },
         State::paused},
    };
    for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        SCOPED_TRACE(schemeName(scheme).toStdString());
        // The scheme is set before the rigs are built. Each scheme yields six pictures: the four
        // cases, then the busy error and the start in progress.
        useLook(scheme);
        for (const Case &c : cases) {
            SCOPED_TRACE(c.name);
            PersonalRunnerRig rig;
            c.arrange(rig);
            rig.showSettled();
            ASSERT_EQ(rig.view->service()->state(), c.state);
            save(*rig.view, QString::fromLatin1(c.name), scheme);
        }

        {
            // Busy, and a ChatGPT disconnect that the keychain refused: the
            // error under the card's rows.
            PersonalRunnerRig rig;
            rig.setUpConnected(true, true);
            rig.showSettled();
            // The refusal is switched on only after the card has settled, so that it meets the
            // removal made by the disconnect.
            rig.keychain->failCalls(InMemoryKeychainStore::Call::remove, KeychainStatus::interactionNotAllowed);
            rig.view->disconnectChatGPTButton()->click();
            QPushButton *confirm = rig.view->chatGPTDisconnectConfirmation()->findChild<QPushButton *>(u"confirmButton"_s);
            ASSERT_NE(confirm, nullptr);
            confirm->click();
            ASSERT_TRUE(QTest::qWaitFor([&] { return rig.view->service()->errorMessage().has_value(); }, 5000));
            // The error may be there before the confirmation has gone, so both are awaited; the
            // picture should show the card without the question.
            ASSERT_TRUE(QTest::qWaitFor([&] { return rig.view->chatGPTDisconnectConfirmation() == nullptr; }, 5000));
            ASSERT_EQ(rig.view->service()->state(), State::busy);
            save(*rig.view, u"busy-error"_s, scheme);
        }

        {
            // Starting: the background service is slow to stop, so the start
            // stays on its first wait while the picture is taken.
            HeldSleeper agentWaits;
            // The rig is declared after the held sleeper and so destroyed before it, which keeps
            // the sleeper alive for as long as the rig can use it.
            PersonalRunnerRig rig;
            rig.agentSleep = agentWaits.sleeper();
            rig.setUpConnected(true);
            rig.manager.setRunning(false);
            rig.showSettled();
            // The large count keeps the service reported as running, so the start has to wait, and
            // the sleeper holds it there. One waiting sleep is the sign that the start has got
            // that far.
            rig.manager.setRunningChecks(1000);
            rig.view->startButton()->click();
            ASSERT_TRUE(QTest::qWaitFor([&] { return agentWaits.waitingCount() == 1; }, 5000));
            ASSERT_EQ(rig.view->service()->state(), State::starting);
            save(*rig.view, u"starting"_s, scheme);
            // The count is cleared before the sleeper lets go; otherwise the resumed start would
            // still find the service running. The start then runs through to online, so the view
            // is not destroyed in the middle of it.
            rig.manager.setRunningChecks(0);
            agentWaits.release();
            ASSERT_TRUE(rig.stateSettles(State::online));
            rig.view.reset();
        }
    }
    useLook(ColorScheme::light);
}

// The card grows with its error sentence, however many lines it wraps onto:
// every button above it keeps its height. At 125 %, in the width the page
// has in the first window and in a narrower one, with a short sentence (the
// keychain refused to forget ChatGPT) and a long one (the service manager
// refused to start the runner, in its own words).
TEST(PersonalRunnerScreenshots, TheCardGrowsWithAWrappedErrorAndCutsNoButton)
{
    // An action that leaves the settled card with an error sentence; the loop below waits for that
    // sentence.
    struct Case {
        const char *name;
        std::function<void(PersonalRunnerRig &)> fail;
    };
    const QList<Case> cases{
        {"keychain",
         [](PersonalRunnerRig &rig) {
             rig.keychain->failCalls(InMemoryKeychainStore::Call::remove, KeychainStatus::interactionNotAllowed);
             rig.view->disconnectChatGPTButton()->click();
             QPushButton *confirm =
                 rig.view->chatGPTDisconnectConfirmation()->findChild<QPushButton *>(u"confirmButton"_s);
             // A failed ASSERT leaves only this lambda, not the test, which would go on to its
             // wait for the error message.
             ASSERT_NE(confirm, nullptr);
             confirm->click();
         }},
        {"start",
         [](PersonalRunnerRig &rig) {
             // The failing answer is set before the click, because the start runs this command.
             // Its long text is what makes the sentence wrap.
             rig.manager.setAnswer(u"systemctl:restart"_s,
                                   {.status = 1,
                                    .standardError = "Failed to start com.corvane.personal-runner.service: Unit "
                                                     "com.corvane.personal-runner.service is masked."});
             rig.view->startButton()->click();
         }},
    };
    for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        useLook(scheme);
        for (const Case &c : cases) {
            // Two schemes, two errors and two widths make eight pictures, each from a new rig so
            // that no error carries over.
            for (const int width : {640, 420}) {
                SCOPED_TRACE(schemeName(scheme).toStdString() + " " + c.name + " " + std::to_string(width));
                PersonalRunnerRig rig;
                rig.scale = 1.25;
                rig.setUpConnected(false);
                // The runner is connected but its service is stopped, so there is something to
                // start. The scale is set before the view is shown.
                rig.manager.setRunning(false);
                rig.showSettled();
                c.fail(rig);
                ASSERT_TRUE(QTest::qWaitFor([&] { return rig.view->service()->errorMessage().has_value(); }, 5000));
                ASSERT_TRUE(
                    QTest::qWaitFor([&] { return rig.view->chatGPTDisconnectConfirmation() == nullptr; }, 5000));
                // The name reads, for example, "error-start-125-420". Its 125 is written by hand
                // and has to follow the rig's scale. The height of 760 leaves the card room to
                // grow.
                save(*rig.view, u"error-%1-125-%2"_s.arg(QLatin1String(c.name)).arg(width), scheme, QSize(width, 760));
                // Hidden buttons are skipped, as the layout gives them no place. For the others, a
                // height below the size hint means that the layout squeezed them to make room for
                // the error.
                for (const QPushButton *button : rig.view->findChildren<QPushButton *>()) {
                    if (!button->isVisibleTo(rig.view.get()))
                        continue;
                    SCOPED_TRACE(button->text().toStdString());
                    EXPECT_GE(button->height(), button->sizeHint().height());
                    // Whole inside every widget around it, none of which
                    // would draw its lower part.
                    for (const QWidget *around = button->parentWidget(); around != rig.view.get();
                         around = around->parentWidget()) {
                        // Puts the button in the coordinates of each widget around it, up to but
                        // not including the view. A button 32 px high that starts at 100 in a
                        // widget 120 high reaches to 132, and the message says it is cut at 20 of
                        // 32 px.
                        const QRect shown(button->mapTo(around, QPoint(0, 0)), button->size());
                        EXPECT_TRUE(around->rect().contains(shown))
                            << "cut by " << around->objectName().toStdString() << " at "
                            << around->height() - shown.top() << " of " << shown.height() << " px";
                    }
                }
            }
        }
    }
    // The look is set for more than one rig, so it is put back to light for the tests that follow.
    useLook(ColorScheme::light);
}

} // namespace
} // namespace corvane::testing
