/*
 * Renders the inline text editors, the creation fields and the creation modal in the light and the
 * dark scheme, saves the images and checks them by layout faults and sampled pixels.
 * EditingGallery builds its rows at rest and stage() then drives some of them into hover, editing,
 * saving and failed states. HeldSave keeps a save pending until the test releases it, which makes
 * the saving state last long enough to be drawn. The look is set before any widget is built, and
 * staging comes after the gallery has been laid out.
 */
#include "ui/widgets/AdaptiveCreationSheet.h"
#include "ui/widgets/CorvaneTaskCreationField.h"
#include "ui/widgets/CorvaneTaskCreationPickerField.h"
#include "ui/widgets/InWindowCreationModal.h"
#include "ui/widgets/MacInlineEditableText.h"

#include "platform/Error.h"
#include "support/LayoutCheck.h"
#include "support/WidgetTesting.h"
#include "ui/kit/CardFrame.h"
#include "ui/kit/KitTesting.h"
#include "ui/kit/ProminentButton.h"
#include "ui/kit/StatusBadge.h"
#include "ui/kit/TextLabel.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTextEdit>
#include <QVBoxLayout>

#include <QCoro/QCoroSignal>
#include <QCoro/QCoroTask>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

namespace corvane {
namespace {

using namespace std::chrono_literals;

// A bare signal for coroutines to wait on. It remembers nothing: an emission with no waiter is
// lost, so the save must have started before release() is called. As Q_OBJECT is used in a source
// file, moc's output is included at the end.
class Latch final : public QObject {
    Q_OBJECT
Q_SIGNALS:
    void opened();
};

// A save that waits until its latch opens, then ends as told.
struct HeldSave {
    Latch latch;
    bool fails = false;

    // The returned function holds a pointer to this object, so the HeldSave must outlive every
    // save started through it.
    MacInlineEditableText::SaveOperation operation()
    {
        // The lambda is no coroutine itself; it returns the task of a member function. The
        // suspended code therefore depends on the HeldSave and not on the lambda object.
        return [this](QString) { return wait(); };
    }
    void release(bool failing)
    {
        // Must be set before the signal, because the resumed wait() reads it to choose how to end.
        fails = failing;
        Q_EMIT latch.opened();
    }

private:
    QCoro::Task<void> wait();
};

class NotSaved final : public UserFacingError {
public:
    QString errorDescription() const override { return QStringLiteral("The title could not be saved. Try again."); }
};

// Defined here and not in the class because it throws NotSaved, which has to be a complete type by
// then.
QCoro::Task<void> HeldSave::wait()
{
    co_await qCoro(&latch, &Latch::opened);
    if (fails)
        throw NotSaved();
}

void settle()
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

const QString taskTitle = QStringLiteral("Fix the login redirect loop");
const QString taskDetails = QStringLiteral(
    "Signing in from the invitation e-mail sends the browser back to the sign-in page. Keep the invitation's "
    "workspace through the redirect and land on its task list.");

// One labelled row of the gallery.
void addRow(QGridLayout &grid, const QString &caption, QWidget *widget)
{
    // An empty grid already reports one row, so the first caption goes into row 1 and row 0 stays
    // empty. Each later call adds a row below the last.
    const int row = grid.rowCount();
    auto *label = new TextLabel(caption, TextStyle::caption, ColorRole::secondaryText);
    grid.addWidget(label, row, 0, Qt::AlignTop | Qt::AlignLeft);
    grid.addWidget(widget, row, 1);
}

MacInlineEditableText *inlineText(bool multiline, const QString &value, MacInlineEditableText::SaveOperation save)
{
    const TextStyle style = multiline ? TextStyle::body : TextStyle::sectionTitle;
    auto *widget = new MacInlineEditableText(
        value, QStringLiteral("Task title"), multiline, true, std::move(save),
        MacInlineEditableText::textDisplay(style, ColorRole::primaryText, QStringLiteral("Add task details…")));
    // textDisplay gets the style for the text at rest. The one-line widget takes the same font
    // itself too, and its children inherit it unless they set their own.
    if (!multiline)
        widget->setFont(CorvaneType::font(TextStyle::sectionTitle));
    return widget;
}

// Sends real key events to the editor, so call it only after beginEditing() on the same widget.
void type(MacInlineEditableText &widget, const QString &text)
{
    QTest::keyClicks(widget.editor(), text);
}

QComboBox *picker(const QStringList &choices)
{
    auto *box = new QComboBox;
    box->addItems(choices);
    return box;
}

// The inline text in its states, one-line and multi-line, and the creation
// fields of the composer.
class EditingGallery {
public:
    EditingGallery()
    {
        window = std::make_unique<QWidget>();
        window->setAutoFillBackground(true);
        auto *grid = new QGridLayout(window.get());
        grid->setContentsMargins(24, 24, 24, 24);
        grid->setHorizontalSpacing(24);
        grid->setVerticalSpacing(18);
        // The second column takes all the spare width, so captions keep their natural width and
        // the widgets line up.
        grid->setColumnStretch(1, 1);

        const auto succeeds = [](QString) -> QCoro::Task<void> { co_return; };
        const auto fails = [](QString) -> QCoro::Task<void> {
            throw NotSaved();
            // Never reached, but its presence makes the lambda a coroutine. The exception is then
            // stored in the task and met by whoever awaits it, instead of flying out of the call
            // itself.
            co_return;
        };

        addRow(*grid, QStringLiteral("At rest"), inlineText(false, taskTitle, succeeds));
        hovered = inlineText(false, taskTitle, succeeds);
        addRow(*grid, QStringLiteral("Pointer over it"), hovered);
        editing = inlineText(false, taskTitle, succeeds);
        addRow(*grid, QStringLiteral("Editing"), editing);
        // This save stays pending until savingHeld is released, so the row is still saving when
        // the image is taken.
        saving = inlineText(false, taskTitle, savingHeld.operation());
        addRow(*grid, QStringLiteral("Saving"), saving);
        failed = inlineText(false, taskTitle, fails);
        addRow(*grid, QStringLiteral("Save failed"), failed);
        addRow(*grid, QStringLiteral("Details at rest"), inlineText(true, taskDetails, succeeds));
        addRow(*grid, QStringLiteral("No details"), inlineText(true, QString(), succeeds));
        multilineEditing = inlineText(true, taskDetails, succeeds);
        addRow(*grid, QStringLiteral("Details editing"), multilineEditing);
        multilineFailed = inlineText(true, taskDetails, failingHeld.operation());
        addRow(*grid, QStringLiteral("Escape, then the save failed"), multilineFailed);

        auto *fields = new QWidget;
        auto *column = new QVBoxLayout(fields);
        column->setContentsMargins(0, 8, 0, 0);
        column->setSpacing(14);
        auto *title = new QLineEdit;
        title->setPlaceholderText(QStringLiteral("Short summary"));
        column->addWidget(new CorvaneTaskCreationField(QStringLiteral("Task title"), false, title));
        auto *question = new QTextEdit;
        question->setAcceptRichText(false);
        question->setPlainText(QStringLiteral("Keep the workspace through the sign-in redirect."));
        question->setFixedHeight(64);
        column->addWidget(new CorvaneTaskCreationField(QStringLiteral("What needs doing?"), true, question));
        auto *pickers = new QWidget;
        auto *pickerRow = new QHBoxLayout(pickers);
        pickerRow->setContentsMargins(0, 0, 0, 0);
        pickerRow->setSpacing(12);
        pickerRow->addWidget(new CorvaneTaskCreationPickerField(
            QStringLiteral("AI provider"), picker({QStringLiteral("Codex"), QStringLiteral("Claude Code")})));
        pickerRow->addWidget(new CorvaneTaskCreationPickerField(
            QStringLiteral("Task mode"), picker({QStringLiteral("Standard"), QStringLiteral("Plan first")})));
        column->addWidget(pickers);
        column->addWidget(new CorvaneTaskCreationPickerField(
            QStringLiteral("Repository"),
            picker({QStringLiteral("corvane/desktop"), QStringLiteral("corvane/service")})));
        addRow(*grid, QStringLiteral("Creation fields"), fields);
        // Gives an extra empty row after the last one all the spare height, so the rows above stay
        // packed at the top.
        grid->setRowStretch(grid->rowCount(), 1);
    }

    // Puts each widget in its state once the gallery is laid out.
    void stage()
    {
        // No real pointer is involved, so the hover state is produced by sending the enter event
        // straight to the display button.
        QEvent enter(QEvent::Enter);
        QApplication::sendEvent(hovered->displayButton(), &enter);
        editing->beginEditing();
        type(*editing, QStringLiteral(" after sign-in"));
        saving->beginEditing();
        type(*saving, QStringLiteral(" for invitations"));
        saving->commit();
        failed->beginEditing();
        type(*failed, QStringLiteral(" for invitations"));
        failed->commit();
        multilineEditing->beginEditing();
        QTest::keyClick(multilineEditing->editor(), Qt::Key_Return);
        type(*multilineEditing, QStringLiteral("Check the e-mail link too."));
        multilineFailed->beginEditing();
        type(*multilineFailed, QStringLiteral(" Soon."));
        // The order matters: the save starts, the edit is cancelled while it is pending, and only
        // then does it fail. Released before the cancel, the failure would meet an editor that is
        // still open, which is another state.
        multilineFailed->commit();
        multilineFailed->cancelEditing();
        failingHeld.release(true);
        // Lets the finished saves update their widgets before the caller grabs the image.
        settle();
    }

    // Owns every widget below through the layout; the raw pointers are only for staging and
    // checks.
    std::unique_ptr<QWidget> window;
    MacInlineEditableText *hovered = nullptr;
    MacInlineEditableText *editing = nullptr;
    MacInlineEditableText *saving = nullptr;
    MacInlineEditableText *failed = nullptr;
    MacInlineEditableText *multilineEditing = nullptr;
    MacInlineEditableText *multilineFailed = nullptr;
    // Declared after window and so destroyed before it. A save still waiting on the latch should
    // be released while both the latch and the widgets exist.
    HeldSave savingHeld;
    HeldSave failingHeld;
};

// A window with a sample card, and a new-project sheet over it.
std::unique_ptr<QWidget> modalOverAWindow(InWindowCreationModal *&modal)
{
    auto host = std::make_unique<QWidget>();
    host->setAutoFillBackground(true);
    auto *layout = new QVBoxLayout(host.get());
    layout->setContentsMargins(32, 28, 32, 28);
    layout->setSpacing(16);
    layout->addWidget(new TextLabel(QStringLiteral("Projects"), TextStyle::screenTitle, ColorRole::primaryText));
    const std::pair<QString, ColorRole> projects[] = {
        {QStringLiteral("Invitations that keep their workspace"), ColorRole::blue},
        {QStringLiteral("Faster task list"), ColorRole::green},
    };
    for (const auto &[name, status] : projects) {
        auto *card = new CardFrame;
        auto *row = new QHBoxLayout(card);
        auto *text = new QVBoxLayout;
        text->addWidget(new TextLabel(name, TextStyle::sectionTitle, ColorRole::primaryText));
        text->addWidget(new TextLabel(QStringLiteral("4 tasks · updated today"), TextStyle::caption,
                                      ColorRole::secondaryText));
        row->addLayout(text, 1);
        // The colour doubles as the status: blue reads as in progress, and anything else, here
        // green, as done.
        row->addWidget(new StatusBadge(status == ColorRole::blue ? QStringLiteral("In progress")
                                                                 : QStringLiteral("Done"),
                                       status));
        layout->addWidget(card);
    }
    layout->addStretch();

    auto *form = new QWidget;
    auto *column = new QVBoxLayout(form);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(16);
    column->addWidget(new TextLabel(QStringLiteral("New project"), TextStyle::title2, ColorRole::primaryText));
    auto *name = new QLineEdit(QStringLiteral("Sign-in polish"));
    column->addWidget(new CorvaneTaskCreationField(QStringLiteral("Project name"), false, name));
    auto *context = new QTextEdit;
    context->setAcceptRichText(false);
    context->setPlainText(QStringLiteral("Small fixes around sign-in and invitations before the next release."));
    // The stretch of 1 gives this field the height left over in the sheet, so the buttons stay at
    // the bottom.
    column->addWidget(new CorvaneTaskCreationField(QStringLiteral("Context"), false, context), 1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    auto *cancel = new QPushButton(QStringLiteral("Cancel"));
    cancel->setMinimumHeight(28);
    buttons->addWidget(cancel);
    buttons->addWidget(new ProminentButton(QStringLiteral("Create project")));
    column->addLayout(buttons);

    // At scale 0.9 the sheet is 504 wide with an ideal height of 612, as 560 and 680 are
    // multiplied by 0.9. That leaves dimmed window on all sides in the 1000 by 760 render.
    const AdaptiveCreationSheetSize size = AdaptiveCreationSheetModifier::size(QSizeF(1440, 875), 0.9);
    modal = new InWindowCreationModal(true, [] {}, new AdaptiveCreationSheet(form, size), *host);
    modal->setFadeDuration(0ms);
    return host;
}

TEST(EditingWidgetsScreenshots, RendersTheGalleryAndTheModalInBothSchemes)
{
    for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        SCOPED_TRACE(testing::schemeName(scheme).toStdString());
        // Comes before any widget of this round, so that everything is built and drawn in the
        // scheme under test.
        testing::useLook(scheme);
        const QColor windowColor = CorvanePalette::color(ColorRole::window, scheme);

        {
            EditingGallery gallery;
            // Called for its layout at the final size; its image is ignored, since the states are
            // staged only afterwards and then grabbed.
            testing::renderWidget(*gallery.window, QSize(820, 900));
            gallery.stage();
            const QImage image = gallery.window->grab().toImage();
            EXPECT_FALSE(
                testing::saveScreenshot(image, QStringLiteral("widgets/editing-widgets-%1.png")
                                                   .arg(testing::schemeName(scheme)))
                    .isEmpty());
            EXPECT_EQ(testing::screenFaults(*gallery.window, image), QStringList());
            // Guards against a blank render: of 820 by 900 points, more than 2 percent must differ
            // from the background, about 14,760 pixels at one pixel per point.
            EXPECT_GT(testing::shareOfPixelsUnlike(image, windowColor), 0.02);
            // These checks confirm that the image shows the intended states: one save still
            // pending, one failed, and one whose error mark appeared after the edit was cancelled.
            EXPECT_TRUE(gallery.saving->isSaving());
            EXPECT_TRUE(gallery.failed->saveError().has_value());
            EXPECT_TRUE(gallery.multilineFailed->errorMark()->isVisible());
            // Ends the pending save while the gallery is still alive, so no coroutine is left
            // waiting on a latch that is about to be destroyed.
            gallery.savingHeld.release(false);
        }

        InWindowCreationModal *modal = nullptr;
        const std::unique_ptr<QWidget> host = modalOverAWindow(modal);
        // The overlay was built before the host had this size, so the checks below also rely on it
        // following the host's resize.
        const QImage image = testing::renderWidget(*host, QSize(1000, 760));
        EXPECT_FALSE(testing::saveScreenshot(
                         image, QStringLiteral("widgets/creation-modal-%1.png").arg(testing::schemeName(scheme)))
                         .isEmpty());
        EXPECT_EQ(testing::screenFaults(*host, image), QStringList());
        // The host is dimmed behind the card, and the card is drawn.
        const QColor corner = image.pixelColor(4, image.height() - 4);
        EXPECT_FALSE(testing::near(corner, windowColor, 2));
        EXPECT_LT(corner.lightness(), windowColor.lightness());
        const QRect card = modal->card()->geometry();
        // The form has margins of 24, so 8 pixels in from the card's left edge there is only the
        // sheet's own background, which must be undimmed.
        EXPECT_TRUE(testing::near(image.pixelColor(card.left() + 8, card.center().y()), windowColor, 3));
        // Its rounded lower corners show the dimmed, shadowed window, not the
        // sheet and not whatever was there before.
        for (const QPoint point : {card.bottomLeft(), card.bottomRight()}) {
            const QColor shown = image.pixelColor(point);
            EXPECT_FALSE(testing::near(shown, windowColor, 3));
            // The card's shadow may make the corner darker than the backdrop, but not lighter
            // beyond a rounding allowance of 2.
            EXPECT_LE(shown.lightness(), corner.lightness() + 2);
            EXPECT_LE(std::abs(shown.red() - shown.blue()), 6) << "a tinted corner";
        }
    }
}

} // namespace
} // namespace corvane

#include "EditingWidgetsScreenshotTests.moc"
