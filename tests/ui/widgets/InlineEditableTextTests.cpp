/*
 * Drives the inline text editor with window-level presses and keys, and checks what it saves,
 * shows and keeps as a draft. The fixture builds the widget over FakeSaver, whose queued outcomes
 * decide whether a save succeeds, throws or waits for a release. A table of sequences is replayed
 * step by step through perform(), and the state after the last step is compared; single tests then
 * cover several widgets at once, the pencil, colours, fonts and untouched text. The last tests use
 * the outside-click monitor on its own. The click helpers and perform() call settle() after input,
 * so queued work has run before the widgets are read.
 */
#include "ui/widgets/MacInlineEditableText.h"

#include "ui/widgets/MacInlineOutsideClickMonitor.h"
#include "platform/Error.h"
#include "support/Printers.h"
#include "ui/kit/KitTesting.h"
#include "ui/kit/TextLabel.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <QWindow>

#include <QCoro/QCoroSignal>
#include <QCoro/QCoroTask>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace corvane {
namespace {

// Serves both as the text SaveFailed reports and as the text expected in saveError() and in the
// error mark's tool tip. It has to stay above `sequences`, which copies it during start-up: such
// globals in one source file are initialised from top to bottom.
const QString saveFailure = QStringLiteral("The title could not be saved. Try again.");

// Thrown out of the save coroutine. A failing case passes only if the widget turns this exception
// into its errorDescription() text.
class SaveFailed final : public UserFacingError {
public:
    QString errorDescription() const override { return saveFailure; }
};

// Exists for its signal, which a coroutine can await. Because this Q_OBJECT class stands in a
// source file, the .moc include at the end of the file must stay, or the signal's code is not
// built.
class Latch final : public QObject {
    Q_OBJECT
Q_SIGNALS:
    void opened();
};

// How a save ends: it returns at once, throws at once, or stays suspended until
// FakeSaver::release() picks one of the two.
enum class Outcome { succeeds, fails, waits };

// The screen's side: records each save and answers as told; a held save
// waits until release().
class FakeSaver {
public:
    // Appended to before the outcome is looked at, so failing and held saves count here as well.
    QStringList calls;
    // Used up from the front, one entry for a save. Once the list is empty a save succeeds, so
    // {fails} means that the first save fails and a retry goes through.
    QList<Outcome> outcomes;

    // The returned callable holds a bare pointer to this saver, so the saver must still exist
    // whenever it is called.
    MacInlineEditableText::SaveOperation operation()
    {
        return [this](QString text) { return save(std::move(text)); };
    }

    // Ends a held save, with SaveFailed if `fails` is true. When no save is waiting the signal has
    // no listener and nothing is thrown, which lets TearDown() call this after tests that held
    // nothing.
    void release(bool fails)
    {
        // Set before the signal, because the resumed coroutine reads this flag to choose between
        // returning and throwing.
        m_heldFails = fails;
        Q_EMIT m_latch.opened();
        // Runs the events that the resumption queued, so the end of the save can reach the widget
        // before the caller goes on.
        QCoreApplication::processEvents();
    }

private:
    // The coroutine starts running as soon as it is called, so the text is recorded before the
    // call returns. Only the waiting path suspends; the other two finish or fail within the call.
    QCoro::Task<void> save(QString text)
    {
        calls.append(text);
        const Outcome outcome = outcomes.isEmpty() ? Outcome::succeeds : outcomes.takeFirst();
        if (outcome == Outcome::waits) {
            // One signal resumes whatever is waiting here, so two held saves would both end the
            // same way.
            co_await qCoro(&m_latch, &Latch::opened);
            if (m_heldFails)
                throw SaveFailed();
        } else if (outcome == Outcome::fails) {
            throw SaveFailed();
        }
    }

    Latch m_latch;
    bool m_heldFails = false;
};

// A display that is not itself a QLabel gives a null string. Qt compares that equal to an empty
// one, so a case expecting empty text would not notice the difference.
QString shownText(const MacInlineEditableText &widget)
{
    const auto *label = qobject_cast<const QLabel *>(widget.displayView());
    return label ? label->text() : QString();
}

// Delivers posted events first, then handles what is pending in the event loop. It does not wait
// for time to pass, so it covers queued work but not timers that have yet to run out.
void settle()
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

// A press and release as the window system delivers them, at a point of
// `widget`.
void clickAt(QWidget &widget, QPoint point)
{
    // The press goes to the window's handle and not straight to the widget, so Qt itself finds the
    // widget under the point and moves the focus as for a user's press. The point is therefore
    // translated into window coordinates; for a top-level widget mapTo() leaves it unchanged.
    QWidget *window = widget.window();
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, widget.mapTo(window, point));
    settle();
}

void clickCentre(QWidget &widget)
{
    clickAt(widget, widget.rect().center());
}

// ASSERT_TRUE returns only from this helper. The caller continues with the failure recorded and
// has to ask HasFatalFailure() if it wants to stop.
void activate(QWidget &window)
{
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    settle();
}

// A window holding the widget above another field and some empty room, and
// a second window beside it.
class InlineEditingTest : public ::testing::Test {
protected:
    static constexpr QStringView savedValue = u"Fix the login";

    // Resets the colour scheme for each test, since the colour test below leaves the dark look set
    // when it ends.
    void SetUp() override { testing::useLook(ColorScheme::light); }
    // A save still held ends before the widgets go.
    void TearDown() override { saver.release(false); }

    // Builds both windows anew and returns the widget, which the first window owns. A second call
    // within one test destroys the earlier windows, so references and pointers from before are
    // invalid afterwards; the looping tests fetch the widget again in each pass. An empty
    // `display` selects the text display with the placeholder "Add text…".
    MacInlineEditableText &make(bool multiline, QString value = savedValue.toString(),
                                MacInlineEditableText::DisplayBuilder display = {})
    {
        if (!display)
            display = MacInlineEditableText::textDisplay(TextStyle::body, ColorRole::primaryText,
                                                         QStringLiteral("Add text…"));
        window = std::make_unique<QWidget>();
        window->setWindowTitle(QStringLiteral("main"));
        auto *column = new QVBoxLayout(window.get());
        editable = new MacInlineEditableText(
            std::move(value), QStringLiteral("Task title"), multiline, true, saver.operation(), std::move(display));
        column->addWidget(editable);
        otherField = new QLineEdit;
        column->addWidget(otherField);
        // Leaves free room at the bottom for clicks that should land on no field. They aim 10
        // pixels in from the lower right corner, which at 480 by 360 is the point (470, 350).
        column->addStretch();
        window->resize(480, 360);
        window->show();
        otherWindow = std::make_unique<QWidget>();
        otherWindow->setWindowTitle(QStringLiteral("other"));
        otherWindow->setGeometry(600, 0, 200, 200);
        otherWindow->show();
        // EXPECT rather than ASSERT, because this function returns a value and ASSERT can only be
        // used in a void function.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(otherWindow.get()));
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        // Comes last, so that the main window, and not the one shown after it, is active when the
        // test's own steps start.
        activate(*window);
        return *editable;
    }

    // Declared before the windows and so destroyed after them, because the widget inside holds an
    // operation that points to this saver.
    FakeSaver saver;
    std::unique_ptr<QWidget> window;
    std::unique_ptr<QWidget> otherWindow;
    // Owned by `window` and replaced together with it on each make().
    MacInlineEditableText *editable = nullptr;
    QLineEdit *otherField = nullptr;
};

// What can happen to the widget in a sequence; perform() turns each entry into input or a call.
// The last three come from the surrounding screen, the others from the user.
enum class Act {
    clickDisplay,
    type,
    pressReturn,
    pressEscape,
    clickElsewhere,
    clickInsideEditor,
    clickOtherWindow,
    tabAway,
    activateOtherWindow,
    newValue,
    releaseSave,
    failHeldSave,
};

struct Step {
    Act act;
    // Read only for `type`, as the keys to press, and for `newValue`, as the value to set.
    QString text = {};
};

// One scripted run. The fields up to `steps` set it up; those from `saves` on are the state
// expected after the last step, and they are not compared in between.
struct Sequence {
    // Becomes part of the test's name, so it must be unique and use only characters GoogleTest
    // accepts there, such as letters and digits.
    const char *name;
    bool multiline;
    QList<Outcome> outcomes;
    QList<Step> steps;
    // The texts in the order they were handed to the saver, including those whose save failed.
    QStringList saves;
    bool editing;
    bool saving;
    // std::nullopt means no error and a hidden error mark.
    std::optional<QString> error;
    QString draft;
    // Text of the display, which follows setValue(). The fake saver never calls that, so after a
    // successful save the draft is "Fix the login now" while the display still reads "Fix the
    // login".
    QString shown;
    bool editorFocused;
};

// GoogleTest finds this through the namespace of the argument, so it must stay beside the struct.
// It prints the name instead of a dump of the object.
void PrintTo(const Sequence &value, std::ostream *out)
{
    *out << value.name;
}

// Carries out one step. A fatal failure in here ends only this function, so the caller has to
// check for it after each step.
void perform(const Step &step, MacInlineEditableText &editable, QWidget &window, QWidget &otherWindow,
             FakeSaver &saver)
{
    switch (step.act) {
    case Act::clickDisplay:
        clickCentre(*editable.displayButton());
        break;
    case Act::type:
        // Typing into a null or wrong focus widget would say nothing about the editor, so a
        // missing focus stops the run here.
        ASSERT_EQ(QApplication::focusWidget(), editable.editor()) << "the editor holds no focus to type into";
        QTest::keyClicks(QApplication::focusWidget(), step.text);
        break;
    case Act::pressReturn:
        // Sent to the window and not to the editor, so the key goes to whatever holds the focus at
        // that moment, even after a save has closed the editor.
        QTest::keyClick(window.windowHandle(), Qt::Key_Return);
        break;
    case Act::pressEscape:
        QTest::keyClick(window.windowHandle(), Qt::Key_Escape);
        break;
    case Act::clickElsewhere:
        clickAt(window, QPoint(window.width() - 10, window.height() - 10));
        break;
    case Act::clickInsideEditor:
        clickCentre(*editable.editor());
        break;
    case Act::clickOtherWindow:
        clickCentre(otherWindow);
        break;
    case Act::tabAway:
        QTest::keyClick(window.windowHandle(), Qt::Key_Tab);
        break;
    case Act::activateOtherWindow:
        activate(otherWindow);
        break;
    case Act::newValue:
        editable.setValue(step.text);
        break;
    case Act::releaseSave:
        saver.release(false);
        break;
    case Act::failHeldSave:
        saver.release(true);
        break;
    }
    // Lets queued effects of this step happen before the next step or the final checks.
    settle();
}

// The saved value with " now" typed after it. Comparing with this also checks that the editor
// opens with its cursor at the end of the text. Must stay above `sequences`, which copies it.
const QString edited = QStringLiteral("Fix the login now");

// Each row gives name, multi-line flag, outcomes and steps, then the expected saves, editing,
// saving, error, draft, shown text and editor focus. In ReturnRetriesAFailedSave the first Return
// uses up {fails}, so the edit stays open with an error; the second finds no outcome left and
// succeeds. The saves are therefore {edited, edited}, the error is gone and editing is false.
// Where Escape is pressed the draft goes back to the value, even if a save already under way still
// completes.
const Sequence sequences[] = {
    {"ChangeThenClickElsewhereSavesOnce", false, {},
     {{Act::clickDisplay}, {Act::type, QStringLiteral(" now")}, {Act::clickElsewhere}},
     {edited}, false, false, std::nullopt, edited, QStringLiteral("Fix the login"), false},
    {"NoChangeSavesNothing", false, {}, {{Act::clickDisplay}, {Act::clickElsewhere}},
     {}, false, false, std::nullopt, QStringLiteral("Fix the login"), QStringLiteral("Fix the login"), false},
    {"ReturnCommitsTheOneLineField", false, {},
     {{Act::clickDisplay}, {Act::type, QStringLiteral(" now")}, {Act::pressReturn}},
     {edited}, false, false, std::nullopt, edited, QStringLiteral("Fix the login"), false},
    {"ReturnIsALineBreakInTheMultiLineEditor", true, {},
     {{Act::clickDisplay}, {Act::type, QStringLiteral(" first")}, {Act::pressReturn},
      {Act::type, QStringLiteral("then")}, {Act::pressReturn}},
     {}, true, false, std::nullopt, QStringLiteral("Fix the login first\nthen\n"), QStringLiteral("Fix the login"),
     true},
    {"TheMultiLineTextIsSavedByAClickElsewhere", true, {},
     {{Act::clickDisplay}, {Act::pressReturn}, {Act::type, QStringLiteral("then")}, {Act::clickElsewhere}},
     {QStringLiteral("Fix the login\nthen")}, false, false, std::nullopt, QStringLiteral("Fix the login\nthen"),
     QStringLiteral("Fix the login"), false},
    {"EscapeRestoresTheValue", false, {},
     {{Act::clickDisplay}, {Act::type, QStringLiteral(" now")}, {Act::pressEscape}},
     {}, false, false, std::nullopt, QStringLiteral("Fix the login"), QStringLiteral("Fix the login"), false},
    {"EscapeDuringASaveEndsTheEditAndTheSaveStillLands", false, {Outcome::waits},
     {{Act::clickDisplay}, {Act::type, QStringLiteral(" now")}, {Act::pressReturn}, {Act::pressEscape},
      {Act::releaseSave}},
     {edited}, false, false, std::nullopt, QStringLiteral("Fix the login"), QStringLiteral("Fix the login"), false},
    {"AFailureAfterEscapeLeavesTheMarkBesideTheDisplay", false, {Outcome::waits},
     {{Act::clickDisplay}, {Act::type, QStringLiteral(" now")}, {Act::pressReturn}, {Act::pressEscape},
      {Act::failHeldSave}},
     {edited}, false, false, saveFailure, QStringLiteral("Fix the login"), QStringLiteral("Fix the login"), false},
    {"AFailedSaveKeepsEditorTextFocusAndMark", false, {Outcome::fails},
     {{Act::clickDisplay}, {Act::type, QStringLiteral(" now")}, {Act::pressReturn}},
     {edited}, true, false, saveFailure, edited, QStringLiteral("Fix the login"), true},
    {"ReturnRetriesAFailedSave", false, {Outcome::fails},
     {{Act::clickDisplay}, {Act::type, QStringLiteral(" now")}, {Act::pressReturn}, {Act::pressReturn}},
     {edited, edited}, false, false, std::nullopt, edited, QStringLiteral("Fix the login"), false},
    {"APressInsideTheEditorNeverCommits", true, {},
     {{Act::clickDisplay}, {Act::type, QStringLiteral(" now")}, {Act::clickInsideEditor}},
     {}, true, false, std::nullopt, edited, QStringLiteral("Fix the login"), true},
    {"APressInAnotherWindowNeverCommits", false, {},
     {{Act::clickDisplay}, {Act::type, QStringLiteral(" now")}, {Act::clickOtherWindow}},
     {}, true, false, std::nullopt, edited, QStringLiteral("Fix the login"), true},
    {"MovingTheFocusAwayCommits", false, {},
     {{Act::clickDisplay}, {Act::type, QStringLiteral(" now")}, {Act::tabAway}},
     {edited}, false, false, std::nullopt, edited, QStringLiteral("Fix the login"), false},
    {"AnotherWindowBecomingActiveDoesNotCommit", false, {},
     {{Act::clickDisplay}, {Act::type, QStringLiteral(" now")}, {Act::activateOtherWindow}},
     {}, true, false, std::nullopt, edited, QStringLiteral("Fix the login"), false},
    {"ANewValueWhileEditingLeavesTheDraftAlone", false, {},
     {{Act::clickDisplay}, {Act::type, QStringLiteral(" now")}, {Act::newValue, QStringLiteral("Fixed elsewhere")}},
     {}, true, false, std::nullopt, edited, QStringLiteral("Fixed elsewhere"), true},
    {"AfterEscapeANewValueShowsAndBecomesTheDraft", false, {},
     {{Act::clickDisplay}, {Act::type, QStringLiteral(" now")}, {Act::pressEscape},
      {Act::newValue, QStringLiteral("Fixed elsewhere")}},
     {}, false, false, std::nullopt, QStringLiteral("Fixed elsewhere"), QStringLiteral("Fixed elsewhere"), false},
    {"WhileSavingReturnPressesAndFocusLossDoNothing", false, {Outcome::waits},
     {{Act::clickDisplay}, {Act::type, QStringLiteral(" now")}, {Act::pressReturn}, {Act::pressReturn},
      {Act::clickElsewhere}, {Act::tabAway}},
     {edited}, true, true, std::nullopt, edited, QStringLiteral("Fix the login"), false},
};

class InlineEditingSequence : public InlineEditingTest, public ::testing::WithParamInterface<Sequence> {};

TEST_P(InlineEditingSequence, EndsWithTheExpectedSavesAndState)
{
    const Sequence &sequence = GetParam();
    // Queued before the steps run, as a save takes its outcome at the moment it is called.
    saver.outcomes = sequence.outcomes;
    MacInlineEditableText &widget = make(sequence.multiline);
    for (const Step &step : sequence.steps) {
        perform(step, widget, *window, *otherWindow, saver);
        if (::testing::Test::HasFatalFailure())
            return;
    }

    EXPECT_EQ(saver.calls, sequence.saves);
    EXPECT_EQ(widget.isEditing(), sequence.editing);
    // The flag and the visible widget are compared separately, so a state change that the view
    // does not follow is noticed.
    EXPECT_EQ(widget.editor()->isVisible(), sequence.editing);
    EXPECT_EQ(widget.isSaving(), sequence.saving);
    EXPECT_EQ(widget.savingIndicator()->isVisible(), sequence.saving);
    EXPECT_EQ(widget.saveError(), sequence.error);
    EXPECT_EQ(widget.errorMark()->isVisible(), sequence.error.has_value());
    // The tool tip is compared only when an error is expected, since an empty optional must not be
    // dereferenced.
    if (sequence.error) {
        EXPECT_TRUE(widget.errorMark()->toolTip().contains(*sequence.error));
    }
    EXPECT_EQ(widget.draft(), sequence.draft);
    EXPECT_EQ(shownText(widget), sequence.shown);
    EXPECT_EQ(widget.isEditorFocused(), sequence.editorFocused);
}

// Names each test after its row instead of its index, as in
// EndsWithTheExpectedSavesAndState/NoChangeSavesNothing, so reordering the table does not rename
// tests.
INSTANTIATE_TEST_SUITE_P(Sequences, InlineEditingSequence, ::testing::ValuesIn(sequences),
                         [](const ::testing::TestParamInfo<Sequence> &info) { return std::string(info.param.name); });

TEST_F(InlineEditingTest, OfSeveralWidgetsOnlyTheEditingOneReacts)
{
    FakeSaver secondSaver;
    make(false);
    auto *second = new MacInlineEditableText(
        QStringLiteral("Ship it"), QStringLiteral("Idea title"), false, true, secondSaver.operation(),
        MacInlineEditableText::textDisplay(TextStyle::body, ColorRole::primaryText, QString()));
    // The cast is valid because make() installed a QVBoxLayout. Index 1 puts the second widget
    // between the first one and the plain field.
    static_cast<QVBoxLayout *>(window->layout())->insertWidget(1, second);
    settle();

    clickCentre(*editable->displayButton());
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral(" now"));
    // The press on the second widget ends the first edit and opens the second.
    clickCentre(*second->displayButton());
    EXPECT_EQ(saver.calls, QStringList{edited});
    EXPECT_FALSE(editable->isEditing());
    EXPECT_TRUE(second->isEditing());

    // The second widget's text was not changed, so closing it saves nothing, and the first widget,
    // already closed, must not save again.
    clickAt(*window, QPoint(window->width() - 10, window->height() - 10));
    EXPECT_EQ(saver.calls, QStringList{edited});
    EXPECT_TRUE(secondSaver.calls.isEmpty());
    EXPECT_FALSE(second->isEditing());
}

TEST_F(InlineEditingTest, OnlyAnEditableWidgetOpensAndShowsThePencil)
{
    for (const bool isEditable : {true, false}) {
        SCOPED_TRACE(isEditable ? "editable" : "not editable");
        MacInlineEditableText &widget = make(false);
        widget.setEditable(isEditable);
        // Sent by hand, since the test moves no pointer. It has to come before the click, because
        // the pencil is expected to be gone once the editor is open.
        QEvent enter(QEvent::Enter);
        QApplication::sendEvent(widget.displayButton(), &enter);
        EXPECT_EQ(widget.pencilBadge()->isVisible(), isEditable);

        clickCentre(*widget.displayButton());
        EXPECT_EQ(widget.isEditing(), isEditable);
        EXPECT_FALSE(widget.pencilBadge()->isVisible());
        // The display still reads as text, not as a greyed-out control.
        EXPECT_TRUE(widget.displayView()->isEnabled());
    }
}

// A title long enough to fill its first line up to the trailing edge: the
// pencil stands beside the text, never over its last letters, and the text
// does not move when the pencil comes.
TEST_F(InlineEditingTest, ThePencilNeverCoversTheTextOfALongTitle)
{
    const QString title =
        QStringLiteral("Fix the timezone drift in delivery estimates for orders placed after six in the evening");
    for (const bool multiline : {false, true}) {
        SCOPED_TRACE(multiline ? "multi-line" : "one line");
        MacInlineEditableText &widget =
            make(multiline, title, MacInlineEditableText::textDisplay(TextStyle::screenTitle, ColorRole::primaryText,
                                                                      QStringLiteral("Task title")));
        // The layout has to be finished before the text's rectangle is taken as the reference.
        settle();
        QWidget *text = widget.displayView();
        const QRect before(text->mapTo(&widget, QPoint(0, 0)), text->size());
        // Checks the premise: a height of more than two lines means the title wraps. With a short
        // title the overlap check would prove little.
        ASSERT_GT(before.height(), 2 * text->fontMetrics().height()) << "the title wraps";

        QEvent enter(QEvent::Enter);
        QApplication::sendEvent(widget.displayButton(), &enter);
        settle();
        QWidget *pencil = widget.pencilBadge();
        ASSERT_TRUE(pencil->isVisible());
        const QRect badge = pencil->geometry();
        const QRect shown(text->mapTo(&widget, QPoint(0, 0)), text->size());
        EXPECT_EQ(shown, before);
        EXPECT_FALSE(badge.intersects(shown)) << badge.left() << " left of the text's edge " << shown.right();
        EXPECT_TRUE(widget.rect().contains(badge));
        // The pencil's top may lie at most one line height below the top of the text, which ties
        // it to the first line however many lines follow.
        EXPECT_LE(badge.top(), shown.top() + text->fontMetrics().height()) << "at the first line";
    }
}

// A 28-point title is edited at 28 points, not in a body-size field.
// The display keeps the colours its builder gave it, although it stands
// inside a button: a value in its role, an empty one's text in the
// secondary colour, a caller's label in its own role.
TEST_F(InlineEditingTest, TheDisplayShowsItsTextInItsOwnColour)
{
    struct Case {
        const char *name;
        QString value;
        // Left empty, it makes make() fall back to its own text display with the "Add text…"
        // placeholder.
        MacInlineEditableText::DisplayBuilder display;
        ColorRole shown;
    };
    const QList<Case> cases = {
        {"a value", savedValue.toString(), {}, ColorRole::primaryText},
        {"no value", QString(), {}, ColorRole::secondaryText},
        {"a caller's placeholder", QString(),
         [](const QString &) -> QWidget * {
             return new TextLabel(QStringLiteral("Add Project context…"), TextStyle::body, ColorRole::secondaryText);
         },
         ColorRole::secondaryText},
    };
    for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        // Set before the widgets are built, replacing the light look from SetUp().
        testing::useLook(scheme);
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.name) + " " + testing::schemeName(scheme).toStdString());
            MacInlineEditableText &widget = make(true, c.value, c.display);
            const auto *label = widget.displayButton()->findChild<QLabel *>();
            ASSERT_NE(label, nullptr);
            // Asks the label which palette role it paints its text with, so the check looks at the
            // colour in use and not at a fixed role.
            EXPECT_EQ(label->palette().color(label->foregroundRole()), CorvanePalette::textColor(c.shown, scheme));
        }
    }
}

TEST_F(InlineEditingTest, TheEditorWritesInTheDisplaysFont)
{
    QFont title = QApplication::font();
    // Size, weight and letter spacing are all set because the comparison below covers the whole
    // font. An editor that took over only the size would fail it.
    title.setPointSizeF(28);
    title.setWeight(QFont::DemiBold);
    title.setLetterSpacing(QFont::AbsoluteSpacing, -0.35);
    for (const bool multiline : {false, true}) {
        SCOPED_TRACE(multiline ? "multi-line" : "one line");
        MacInlineEditableText &widget = make(multiline, savedValue.toString(), [title](const QString &value) {
            auto *label = new QLabel(value);
            label->setFont(title);
            return label;
        });
        clickCentre(*widget.displayButton());
        ASSERT_TRUE(widget.isEditing());
        EXPECT_EQ(widget.editor()->font(), title);
        // At least one line of the title font must fit into the editor, or the large text would be
        // cut off.
        EXPECT_GE(widget.editor()->height(), QFontMetrics(title).height());
    }
}

TEST_F(InlineEditingTest, AnUntouchedValueIsNeverRewrittenByTheEditor)
{
    // Line endings and non-breaking spaces that an editor would normalise.
    const QString value = QStringLiteral("First line\r\nSecond\u00A0line");
    // The editor is opened and closed without typing. If the draft were simply read back from the
    // editor, "\r\n" could come back as "\n", look like a change and be saved.
    MacInlineEditableText &widget = make(true, value);
    clickCentre(*widget.displayButton());
    clickAt(*window, QPoint(window->width() - 10, window->height() - 10));
    EXPECT_TRUE(saver.calls.isEmpty());
    EXPECT_EQ(widget.draft(), value);
}

// The monitor alone: which presses count as outside, and that each counts once
// and still reaches what was pressed.
struct Press {
    const char *name;
    // Handed to the monitor's constructor. False must silence it even for a press that would
    // otherwise count.
    bool active;
    // Where the press lands. The two targets ending in Outside lie in the area's window but not in
    // the area.
    enum Target { insideArea, buttonOutside, labelOutside, otherWindow } target;
    Qt::MouseButton button;
    int reports;
};

void PrintTo(const Press &value, std::ostream *out)
{
    *out << value.name;
}

class OutsideClickMonitorPress : public ::testing::TestWithParam<Press> {};

TEST_P(OutsideClickMonitorPress, ReportsOnlyLeftPressesOutsideInTheSameWindow)
{
    const Press &press = GetParam();
    QWidget window;
    auto *column = new QVBoxLayout(&window);
    auto *area = new QWidget;
    // A bare QWidget asks for no size of its own, so without a minimum height the layout could
    // leave nothing to press.
    area->setMinimumHeight(60);
    column->addWidget(area);
    auto *button = new QPushButton(QStringLiteral("Elsewhere"));
    column->addWidget(button);
    // A label lets the press travel on to its parents.
    auto *label = new QLabel(QStringLiteral("Text"));
    column->addWidget(label);
    window.resize(300, 200);
    window.show();
    QWidget other;
    other.setGeometry(400, 0, 100, 100);
    other.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&other));

    int reports = 0;
    // The pointer is not kept. The monitor is tied to `area`, and the test further down shows that
    // it stops reporting once its area is deleted.
    new MacInlineOutsideClickMonitor(*area, press.active, [&reports] { ++reports; });
    // Counts the button's own clicks, to show that the monitor notices a press without swallowing
    // it.
    QSignalSpy clicked(button, &QPushButton::clicked);

    // The casts give the branches one common type, as QPushButton* and QLabel* do not convert to
    // each other.
    QWidget *target = press.target == Press::insideArea      ? area
                      : press.target == Press::buttonOutside ? static_cast<QWidget *>(button)
                      : press.target == Press::labelOutside  ? static_cast<QWidget *>(label)
                                                             : &other;
    QTest::mouseClick(target->window()->windowHandle(), press.button, {},
                      target->mapTo(target->window(), target->rect().center()));
    settle();

    EXPECT_EQ(reports, press.reports);
    // A left press on the button must click it exactly once, whether the monitor is active or not.
    EXPECT_EQ(clicked.count(), press.target == Press::buttonOutside && press.button == Qt::LeftButton ? 1 : 0);
}

// The first two presses count. The other four each break one condition: place, window, mouse
// button or active flag.
INSTANTIATE_TEST_SUITE_P(
    Presses, OutsideClickMonitorPress,
    ::testing::Values(Press{"OnAButtonOutside", true, Press::buttonOutside, Qt::LeftButton, 1},
                      Press{"OnALabelWhosePressTravelsUp", true, Press::labelOutside, Qt::LeftButton, 1},
                      Press{"InsideTheArea", true, Press::insideArea, Qt::LeftButton, 0},
                      Press{"InAnotherWindow", true, Press::otherWindow, Qt::LeftButton, 0},
                      Press{"WithTheRightButton", true, Press::buttonOutside, Qt::RightButton, 0},
                      Press{"WhileInactive", false, Press::buttonOutside, Qt::LeftButton, 0}),
    [](const ::testing::TestParamInfo<Press> &info) { return std::string(info.param.name); });

TEST(OutsideClickMonitor, GoesWithItsAreaAndFollowsUpdates)
{
    QWidget window;
    auto *column = new QVBoxLayout(&window);
    auto *area = new QWidget;
    area->setMinimumHeight(60);
    column->addWidget(area);
    auto *button = new QPushButton(QStringLiteral("Elsewhere"));
    column->addWidget(button);
    window.resize(300, 200);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // The position is worked out on every call, as deleting the area later lets the layout move
    // the button.
    const auto pressButton = [&] {
        QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, button->mapTo(&window, button->rect().center()));
        settle();
    };

    // Two counters tell the old callback from the new one. The first press comes while the monitor
    // is inactive and counts nowhere; after update() the next raises only `second`, to 1.
    int first = 0;
    int second = 0;
    auto *monitor = new MacInlineOutsideClickMonitor(*area, false, [&first] { ++first; });
    pressButton();
    monitor->update(true, [&second] { ++second; });
    pressButton();
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 1);

    // The window and the button stay, so the next press would raise `second` to 2 if the monitor
    // went on without its area.
    delete area;
    pressButton();
    EXPECT_EQ(second, 1);
}

} // namespace
} // namespace corvane

#include "InlineEditableTextTests.moc"
