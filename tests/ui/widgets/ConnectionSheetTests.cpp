/*
 * Checks that the sheet for connecting a coding agent is a plain picture of its Inputs: texts,
 * enabled buttons, visible parts and callbacks follow from that one value. The fixture's open()
 * builds and renders a sheet, and part(), button() and shows() look up its children by object
 * name. A press does not change the sheet by itself; the callback's owner passes new Inputs
 * through setInputs(), and the tests play that role. Rendering comes before positions and sizes
 * are compared.
 */
#include "ui/widgets/CodingAgentConnectionSheet.h"
#include "support/WidgetTesting.h"
#include "ui/kit/KitTesting.h"
#include "ui/kit/Spinner.h"
#include "ui/kit/SymbolView.h"
#include "ui/kit/TextLabel.h"

#include <QLayout>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace corvane {
namespace {

using namespace Qt::StringLiterals;
using Inputs = CodingAgentConnectionSheet::Inputs;

class ConnectionSheetTest : public ::testing::Test {
protected:
    void SetUp() override { testing::useLook(ColorScheme::light); }

    // Replaces the sheet of an earlier call, so references and child pointers taken from that one
    // are no longer valid. It is rendered at the size it chose for itself, which leaves the layout
    // settled for the geometry checks.
    CodingAgentConnectionSheet &open(Inputs inputs, double scale = 1.0)
    {
        sheet = std::make_unique<CodingAgentConnectionSheet>(std::move(inputs), CorvaneLayoutMetrics{.scale = scale});
        testing::renderWidget(*sheet, sheet->size());
        return *sheet;
    }

    template <typename T>
    T *part(const char *name) const
    {
        // Searches at any depth and needs both the name and the type to match, so a part that
        // changed its widget class is reported as missing too.
        T *found = sheet->findChild<T *>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    QPushButton *button(const char *name) const { return part<QPushButton>(name); }
    // Asks whether the part would be seen if the sheet were, so the answer does not depend on the
    // sheet being on screen, and a part inside a hidden container counts as hidden.
    bool shows(const char *name) const { return part<QWidget>(name)->isVisibleTo(sheet.get()); }

    // Everything shown lies inside the sheet, whose height fits its content.
    void expectWholeContent() const
    {
        // Wrapped text gets taller as it gets narrower, so the height needed is asked for at the
        // sheet's actual width.
        EXPECT_GE(sheet->height(), sheet->layout()->totalHeightForWidth(sheet->width()));
        for (const QWidget *child : sheet->findChildren<QWidget *>()) {
            if (child->isVisibleTo(sheet.get())) {
                // Children may be nested in other widgets, so their origin is mapped into the
                // sheet's coordinates before the rectangles are compared. Hidden children are
                // skipped, since their geometry says nothing about what is seen.
                EXPECT_TRUE(sheet->rect().contains(QRect(child->mapTo(sheet.get(), QPoint(0, 0)), child->size())))
                    << child->objectName().toStdString();
            }
        }
    }

    std::unique_ptr<CodingAgentConnectionSheet> sheet;
};

TEST_F(ConnectionSheetTest, ShowsWhatItsInputsSay)
{
    struct Case {
        const char *name;
        Inputs inputs;
        const char16_t *codex;
        bool codexEnabled;
        const char16_t *claude;
        bool claudeEnabled;
        const char16_t *footer;
        bool progress;
        const char16_t *status;
        const char16_t *statusSymbol;
        ColorRole statusRole;
        bool installHint;
    };
    // The two connections do not act alike. A Codex connection disables both connect buttons,
    // shows the progress and turns the footer into Cancel. A Claude Code connection disables just
    // its own button and leaves the Codex side and the footer as they were; its status line also
    // stays at "Connect Claude" while the button reads "Connecting…".
    const Case cases[] = {
        {"nothing in progress", Inputs{}, u"Connect", true, u"Connect Claude", true, u"Not now", false,
         u"Connect Claude", u"circle", ColorRole::secondaryText, false},
        {"Codex connecting", Inputs{.isConnecting = true}, u"Connecting\u2026", false, u"Connect Claude", false,
         u"Cancel", true, u"Connect Claude", u"circle", ColorRole::secondaryText, false},
        {"Claude Code connecting", Inputs{.isConnectingClaude = true}, u"Connect", true, u"Connecting\u2026", false,
         u"Not now", false, u"Connect Claude", u"circle", ColorRole::secondaryText, false},
        {"Claude Code not installed", Inputs{.claudeState = ClaudeCodeConnectionState::notInstalled}, u"Connect", true,
         u"Claude Code not installed", false, u"Not now", false, u"Claude Code not installed", u"circle",
         ColorRole::secondaryText, true},
        {"Claude Code connected", Inputs{.claudeState = ClaudeCodeConnectionState::connected}, u"Connect", true,
         u"Connect Claude", true, u"Not now", false, u"Connected", u"checkmark.circle.fill", ColorRole::green, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        open(c.inputs);
        EXPECT_EQ(part<TextLabel>("title")->text(), u"Connect a coding agent");
        EXPECT_EQ(part<TextLabel>("note")->text(),
                  u"Use a coding agent to work on Corvane Tasks. Your draft will be preserved.");
        EXPECT_EQ(part<TextLabel>("claudeNote")->text(), u"Uses your Claude account on this computer");
        EXPECT_EQ(button("codexButton")->text(), QString::fromUtf16(c.codex));
        EXPECT_EQ(button("codexButton")->isEnabled(), c.codexEnabled);
        EXPECT_EQ(button("claudeButton")->text(), QString::fromUtf16(c.claude));
        EXPECT_EQ(button("claudeButton")->isEnabled(), c.claudeEnabled);
        EXPECT_EQ(button("cancelButton")->text(), QString::fromUtf16(c.footer));
        EXPECT_EQ(shows("progress"), c.progress);
        EXPECT_EQ(part<TextLabel>("claudeStatus")->text(), QString::fromUtf16(c.status));
        EXPECT_EQ(part<TextLabel>("claudeStatus")->colorRole(), c.statusRole);
        EXPECT_EQ(part<SymbolView>("claudeStatusSymbol")->symbol(), QString::fromUtf16(c.statusSymbol));
        // The symbol takes the same colour role as the status text beside it, so the two change
        // together.
        EXPECT_EQ(part<SymbolView>("claudeStatusSymbol")->colorRole(), c.statusRole);
        EXPECT_EQ(shows("claudeDetail"), c.installHint);
        if (c.installHint) {
            EXPECT_EQ(part<TextLabel>("claudeDetail")->text(), u"Install the official Claude Code CLI to use Claude locally");
        }
        EXPECT_FALSE(shows("codexError"));
        EXPECT_FALSE(shows("claudeError"));
        expectWholeContent();
    }
}

TEST_F(ConnectionSheetTest, ButtonsCallBackAndThePresenterPassesTheNewValuesIn)
{
    int connects = 0;
    int claudeConnects = 0;
    int cancels = 0;
    // The counters are captured by reference, so they keep counting when the inputs are copied
    // into the sheet or passed in again.
    Inputs inputs{.onConnect = [&] { ++connects; },
                  .onConnectClaude = [&] { ++claudeConnects; },
                  .onCancel = [&] { ++cancels; }};
    open(inputs);
    // As a presenter does: the press starts the connection, the sheet follows.
    inputs.onConnect = [&] {
        ++connects;
        // Starts from a copy of the current inputs so that the callbacks survive, because
        // setInputs() takes the whole value. It replaces onConnect while that same callback is
        // running, and the sheet has to cope with this.
        Inputs connecting = sheet->inputs();
        connecting.isConnecting = true;
        sheet->setInputs(std::move(connecting));
    };
    sheet->setInputs(inputs);

    // Comes before the Codex press, because that one disables the Claude Code button as well.
    QTest::mouseClick(button("claudeButton"), Qt::LeftButton);
    EXPECT_EQ(claudeConnects, 1);
    QTest::mouseClick(button("codexButton"), Qt::LeftButton);
    EXPECT_EQ(connects, 1);
    EXPECT_EQ(button("codexButton")->text(), u"Connecting\u2026");
    // While Codex connects, neither connect button answers; the footer cancels.
    QTest::mouseClick(button("codexButton"), Qt::LeftButton);
    QTest::mouseClick(button("claudeButton"), Qt::LeftButton);
    QTest::mouseClick(button("cancelButton"), Qt::LeftButton);
    EXPECT_EQ(connects, 1);
    EXPECT_EQ(claudeConnects, 1);
    EXPECT_EQ(cancels, 1);

    // Not installed, the Claude Code button never calls back.
    open(Inputs{.claudeState = ClaudeCodeConnectionState::notInstalled, .onConnectClaude = [&] { ++claudeConnects; }});
    QTest::mouseClick(button("claudeButton"), Qt::LeftButton);
    EXPECT_EQ(claudeConnects, 1);
}

TEST_F(ConnectionSheetTest, BothErrorsShowAtOnceEachInItsPlace)
{
    // The first message has over a hundred characters, so it gives expectWholeContent() wrapped
    // text to fit. Claude Code is set as not installed to have its hint on show together with its
    // error, which the order checks below need.
    open(Inputs{.errorMessage = u"The ChatGPT sign-in did not finish. Try again, or use another account to connect "
                                u"Codex to this workspace."_s,
                .claudeState = ClaudeCodeConnectionState::notInstalled,
                .claudeError = u"Claude Code could not be started."_s});
    // Fatal, since comparing the positions of hidden parts would mean nothing.
    ASSERT_TRUE(shows("codexError"));
    ASSERT_TRUE(shows("claudeError"));
    EXPECT_EQ(part<TextLabel>("codexErrorText")->text().left(28), u"The ChatGPT sign-in did not ");
    EXPECT_EQ(part<TextLabel>("codexErrorText")->colorRole(), ColorRole::red);
    EXPECT_EQ(part<TextLabel>("claudeError")->text(), u"Claude Code could not be started.");
    EXPECT_EQ(part<TextLabel>("claudeError")->colorRole(), ColorRole::red);

    // The parts sit in different containers, so their own y values are not comparable; mapped to
    // the sheet, a smaller value means higher up.
    const auto top = [this](const char *name) { return part<QWidget>(name)->mapTo(sheet.get(), QPoint(0, 0)).y(); };
    // The Codex error sits under the header and above the Codex row; the
    // Claude Code error inside its section, above its button.
    EXPECT_LT(top("note"), top("codexError"));
    EXPECT_LT(top("codexError"), top("codexButton"));
    EXPECT_LT(top("claudeDetail"), top("claudeError"));
    EXPECT_LT(top("claudeError"), top("claudeButton"));
    expectWholeContent();
}

TEST_F(ConnectionSheetTest, SizesFollowTheLayoutScale)
{
    // The larger scale multiplies the base values by 1.25: 440 becomes 550, 24 becomes 30 and 16
    // becomes 20.
    for (const auto &[scale, width, inset, spacing] : {std::tuple{1.0, 440, 24, 16}, std::tuple{1.25, 550, 30, 20}}) {
        SCOPED_TRACE(scale);
        open(Inputs{}, scale);
        EXPECT_EQ(sheet->width(), width);
        EXPECT_EQ(sheet->layout()->contentsMargins(), QMargins(inset, inset, inset, inset));
        EXPECT_EQ(sheet->layout()->spacing(), spacing);
        // 28 x 1.25 is exactly 35, so the cast to int drops nothing; a scale with a fractional
        // result would need a rounding rule here.
        EXPECT_EQ(part<QWidget>("codexMark")->size(), QSize(int(28 * scale), int(28 * scale)));
    }
}

} // namespace
} // namespace corvane
