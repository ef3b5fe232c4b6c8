/*
 * Exercises the new-task composer against an application model whose HTTP replies come from a
 * local fake, then compares three things: what the widgets show, what the composer model holds and
 * what was sent to the server. The fixture registers the replies first, builds the model, signs in
 * and waits for the repositories. A test adds its own replies, stored defaults or programs on disk
 * before it opens the sheet, because the sheet starts asking as soon as it exists. Answers arrive
 * through the event loop, so anything that depends on one is polled with eventually() and the rest
 * is checked at once. The last tests put the same composer into the main window's modal to check
 * opening, closing, size under zoom and rendering.
 */
#include "ui/kit/KitTesting.h"

#include "app/model/AppModelScreenContext.h"
#include "app/model/AppModelTestSupport.h"
#include "app/model/ServiceIntegrations.h"
#include "app/ui/ComposerWiring.h"
#include "app/ui/MainShellView.h"
#include "features/composer/ui/ComposerWidgets.h"
#include "features/composer/ui/NewTaskSheet.h"
#include "ui/widgets/CodingAgentConnectionSheet.h"
#include "ui/widgets/InWindowCreationModal.h"
#include "local/execution/LocalCodexExecutionService.h"
#include "records/PersonalRunnerFeatureFlags.h"
#include "support/ScopedVariable.h"
#include "support/LayoutCheck.h"
#include "support/WidgetTesting.h"
#include "ui/kit/Spinner.h"
#include "ui/kit/TextLabel.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QImageWriter>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace corvane {
namespace {

using namespace Qt::StringLiterals;
using testing::eventually;
using testing::FakeReply;
using testing::ScopedVariable;
using testing::await;

// Gives the address of a provider's connection status. With "/models" appended it is also the
// address of the OpenRouter list, so both replies are registered from this one prefix.
QByteArray statusPath(TaskAIProvider provider)
{
    return "/api/ai-provider/" + wireValue(provider).toUtf8();
}

// The id is used for the name as well. Label, id and compatibility are the parts the picker text
// is made of: "GPT Luna", "openai/gpt-5.6-luna" and "supported" become "GPT Luna
// (openai/gpt-5.6-luna) · Supported".
QJsonObject openRouterModel(const QString &id, const QString &label, const QString &compatibility)
{
    return QJsonObject{{u"id"_s, id},
                       {u"name"_s, id},
                       {u"label"_s, label},
                       {u"compatibility"_s, compatibility},
                       {u"compatibilityReasons"_s, QJsonArray{}},
                       {u"pricing"_s, QJsonObject{}},
                       {u"supportedParameters"_s, QJsonArray{}}};
}

QImage sampleImage(QColor color)
{
    QImage image(160, 100, QImage::Format_RGB32);
    image.fill(color);
    return image;
}

// Encodes in memory, so no file is needed. The composer's addImage() takes encoded bytes and a
// QImage side by side; tests pass this result together with the image it was made from, so that
// the two agree.
QByteArray pngBytes(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter(&buffer, "png").write(image);
    return bytes;
}

// Sets or clears the personal-runner switch for one test.
class RunnerSwitch final {
public:
    // The switch lives in the process environment, so it reaches past the test that sets it.
    // Construct it before openSheet(), as the tests here do, and keep it alive while the sheet is
    // being checked.
    explicit RunnerSwitch(bool on)
    {
        if (on)
            qputenv(PersonalRunnerFeatureFlags::settingsUIVariable, "1");
        else
            qunsetenv(PersonalRunnerFeatureFlags::settingsUIVariable);
    }
    // Leaves the variable unset whichever way the switch was turned, so the next case starts from
    // "off".
    ~RunnerSwitch() { qunsetenv(PersonalRunnerFeatureFlags::settingsUIVariable); }
};

// The composer on a signed-in application model over the loopback fake:
// one workspace with two repositories, every provider connected and
// OpenRouter listing two models.
class NewTaskSheetTest : public testing::AppModelTest {
protected:
    // The order matters: the replies are registered before the model exists and signs in, since
    // both may send requests straight away. The final wait lets tests count repositories without
    // polling. If it fails, GoogleTest skips the test body.
    void SetUp() override
    {
        testing::useLook(ColorScheme::light);
        serveReadyWorkspace();
        serveRepositories({u"acme/app"_s, u"acme/site"_s});
        // Every provider answers "connected", so a missing key is never the reason for a disabled
        // create button in these tests.
        for (const TaskAIProvider provider : {TaskAIProvider::openai, TaskAIProvider::openrouter,
                                              TaskAIProvider::gemini, TaskAIProvider::ollama,
                                              TaskAIProvider::opencode, TaskAIProvider::anthropic})
            serve("GET", statusPath(provider), jsonReply(200, QJsonObject{{u"connected"_s, true}}));
        // The picker keeps this order: index 0 is the supported model and index 1 the experimental
        // one. Tests select by these indexes, so a reordering here changes what they check.
        serve("GET", statusPath(TaskAIProvider::openrouter) + "/models",
              jsonReply(200, QJsonObject{{u"models"_s,
                                          QJsonArray{openRouterModel(u"openai/gpt-5.6-luna"_s, u"GPT Luna"_s,
                                                                     u"supported"_s),
                                                     openRouterModel(u"acme/fast-1"_s, u"Fast One"_s,
                                                                     u"experimental"_s)}}}));
        // The runner is enabled but not online. That pair leads to the "Studio Mac — Offline"
        // label and to the waiting note once it is chosen.
        serve("GET", "/api/v1/personal-runner",
              jsonReply(200, QJsonObject{{u"runner"_s, QJsonObject{{u"id"_s, u"runner-1"_s},
                                                                  {u"displayName"_s, u"Studio Mac"_s},
                                                                  {u"enabled"_s, true},
                                                                  {u"online"_s, false},
                                                                  {u"busy"_s, false}}}}));
        makeModel();
        signIn();
        ASSERT_TRUE(eventually([&] { return model->repositoryContext().hasLoaded(); }));
    }

    // Opens a sheet and replaces the one from an earlier call, so a reference returned before is
    // dangling afterwards. Loops over cases rely on this to start each case with a fresh composer.
    NewTaskSheet &openSheet(TaskComposerInputs inputs = {})
    {
        // Both callbacks are overwritten, so a test that passes its own onDismiss or
        // onOpenSettings will not see it called.
        inputs.onDismiss = [this] { ++dismissals; };
        inputs.onOpenSettings = [this] { ++settingsOpenings; };
        // As the shell presents it.
        std::unique_ptr<ScreenContext> made = testing::screenContextOf(*model);
        // The new sheet is built on the new context while the old pair is still alive. reset()
        // then deletes the old sheet, and only the next line lets go of the context that sheet was
        // built on. Swapping the two lines would destroy the old context under a living sheet.
        sheet.reset(makeNewTaskSheet(*model, *made, std::move(inputs)));
        context = std::move(made);
        sheet->resize(560, 900);
        sheet->show();
        return *sheet;
    }

    // Declared before the sheet because members are destroyed in reverse order: the sheet goes
    // first, then the context it was built with.
    std::unique_ptr<ScreenContext> context;
    std::unique_ptr<NewTaskSheet> sheet;
    int dismissals = 0;
    int settingsOpenings = 0;
};

// Asks whether the widget would be visible inside its window, which takes hidden parents into
// account but not whether the window itself is on screen. A null pointer counts as not shown, so a
// negative check also passes when the widget does not exist at all.
bool shown(const QWidget *widget)
{
    return widget && widget->isVisibleTo(widget->window());
}

// Each row opens a sheet of its own and checks three sections. The title section appears only in
// the row that passes an initial title; agent and "Run with" appear together, and only while the
// agent is the executor.
TEST_F(NewTaskSheetTest, SectionsFollowTheTitleTheExecutorAndTheRunnerSwitch)
{
    struct Case {
        const char *name;
        QString initialTitle;
        bool runnerSwitch;
        QString assignee; // a picker key; empty keeps the agent
        bool title, agent, runWith;
    };
    const Case cases[] = {
        // Local runs can be found with the installed defaults too.
        {"agent, switch off", QString(), false, QString(), false, true, true},
        {"agent, switch on", u"Fix the login"_s, true, QString(), true, true, true},
        {"agent chosen again, switch on", QString(), true, u"corvane"_s, false, true, true},
        {"nobody, switch on", QString(), true, u"unassigned"_s, false, false, false},
        {"a person, switch on", QString(), true, u"human:u-9"_s, false, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const RunnerSwitch runnerSwitch(c.runnerSwitch);
        NewTaskSheet &view = openSheet(TaskComposerInputs{.initialTitle = c.initialTitle});
        if (!c.assignee.isEmpty()) {
            // Going through "unassigned" first makes the later choice a real change. For the
            // "corvane" row this proves that the agent sections come back after being hidden, not
            // merely that they were there from the start.
            view.model().selectAssignee(u"unassigned"_s);
            view.model().selectAssignee(c.assignee);
        }
        EXPECT_EQ(shown(view.section(u"title")), c.title);
        EXPECT_EQ(shown(view.section(u"agent")), c.agent);
        EXPECT_EQ(shown(view.section(u"runWith")), c.runWith);
        if (c.runWith && !c.runnerSwitch) {
            // No coding agent is signed in here: "This computer" waits,
            // disabled, beside the way to sign one in.
            ASSERT_TRUE(eventually([&] { return view.model().localAgents().has_value(); }));
            EXPECT_EQ(view.runWithPicker()->itemText(1), u"This computer"_s);
            EXPECT_TRUE(shown(view.findChild<QWidget *>(u"localAgentsNote"_s)));
            EXPECT_TRUE(shown(view.connectAgentButton()));
        }
        if (c.runWith && c.runnerSwitch) {
            // The runner's reply labels the second option; choosing it shows
            // the waiting note.
            const auto runnerIndex = [&view] { return view.runWithPicker()->findData(u"runner-1"_s); };
            ASSERT_TRUE(eventually([&] { return runnerIndex() > 0; }));
            EXPECT_EQ(view.runWithPicker()->itemText(runnerIndex()), u"Studio Mac — Offline"_s);
            // Choosing through the widget, not the model, shows that the picker passes the
            // runner's id on to the model.
            view.runWithPicker()->setCurrentIndex(runnerIndex());
            EXPECT_EQ(view.model().executionTargetID(), u"runner-1"_s);
            EXPECT_TRUE(shown(view.findChild<QLabel *>(u"runnerWaitingNote"_s)));
        }
    }
}

// Follows one submission from an empty form to the moment the request is out and unanswered.
// Nothing is checked after the reply, as none is given.
TEST_F(NewTaskSheetTest, WhileCreatingTheControlsAreOffAndTheButtonSaysCreating)
{
    FakeReply held = FakeReply::json(201, "{}");
    // A stalled reply keeps the request open, which holds the composer in its submitting state for
    // the checks below. With an ordinary 201 that state could be over before they run.
    held.stall = true;
    serve("POST", "/api/v1/tasks", held);
    NewTaskSheet &view = openSheet(TaskComposerInputs{.initialRepositoryID = u"repo-1"_s});
    // Waiting for the connection status first leaves the missing description as the one thing that
    // blocks the button, so the next two checks really test the description.
    ASSERT_TRUE(eventually([&] { return view.model().connection(TaskAIProvider::openai).has_value(); }));
    EXPECT_FALSE(view.createButton()->isEnabled()); // no description yet
    // Real key events go through the editor, so this covers the path from the editor to the model
    // and the hiding of the placeholder too.
    QTest::keyClicks(view.descriptionBox()->editor(), u"Make sign-in faster"_s);
    EXPECT_EQ(view.model().description(), u"Make sign-in faster"_s);
    EXPECT_FALSE(view.descriptionBox()->placeholder()->isVisible());
    ASSERT_TRUE(view.createButton()->isEnabled());
    EXPECT_EQ(view.createButton()->text(), u"Create task"_s);
    EXPECT_FALSE(view.submitSpinner()->isVisible());

    QTest::mouseClick(view.createButton(), Qt::LeftButton);
    // Reaching the count of one shows that the click has sent its request; the submitting state is
    // then read while that request is still open.
    ASSERT_TRUE(eventually([&] { return countOf("POST", "/api/v1/tasks") == 1; }));
    EXPECT_TRUE(view.model().isSubmitting());
    EXPECT_EQ(view.createButton()->text(), u"Creating…"_s);
    EXPECT_TRUE(view.submitSpinner()->isVisible());
    for (const QWidget *control : {static_cast<QWidget *>(view.createButton()), static_cast<QWidget *>(view.cancelButton()),
                                   static_cast<QWidget *>(view.closeButton())})
        EXPECT_FALSE(control->isEnabled()) << control->objectName().toStdString();
    // The sheet must not close itself on the click: while the outcome is unknown, the typed text
    // has to remain.
    EXPECT_EQ(dismissals, 0);
}

TEST_F(NewTaskSheetTest, TheModelsStateReachesTheWidgets)
{
    // The remembered provider has to be stored before the sheet opens, so that the composer starts
    // on OpenRouter and asks for its model list.
    memoryDefaults.setValue(TaskComposerModel::providerKey, u"openrouter"_s);
    NewTaskSheet &view = openSheet(TaskComposerInputs{.initialRepositoryID = u"repo-1"_s});

    // The repository picker lists the context's repositories after its
    // placeholder, with the initial one chosen.
    ASSERT_EQ(view.repositoryPicker()->count(), 3);
    EXPECT_EQ(view.repositoryPicker()->itemText(0), u"Choose a repository…"_s);
    EXPECT_EQ(view.repositoryPicker()->currentText(), u"acme/app"_s);

    // The OpenRouter list: the first model is taken when none is remembered.
    ASSERT_TRUE(eventually([&] { return view.modelPicker()->count() == 2; }));
    EXPECT_EQ(view.modelPicker()->itemText(0), u"GPT Luna (openai/gpt-5.6-luna) · Supported"_s);
    EXPECT_EQ(view.modelPicker()->itemText(1), u"Fast One (acme/fast-1) · Experimental"_s);
    EXPECT_TRUE(view.modelPicker()->isEnabled());
    EXPECT_EQ(view.findChild<QLabel *>(u"connectionLine"_s)->text(), u"OpenRouter API key connected"_s);
    // The note belongs to the chosen model's compatibility. It is hidden for the supported model
    // at index 0 and appears when index 1, the experimental one, is chosen.
    const QWidget *note = view.findChild<QLabel *>(u"experimentalNote"_s);
    EXPECT_FALSE(shown(note));
    view.modelPicker()->setCurrentIndex(1);
    EXPECT_EQ(view.model().selectedOpenRouterModel(), u"acme/fast-1"_s);
    EXPECT_TRUE(shown(note));
    // A search that hides the chosen model keeps it shown in the picker.
    QTest::keyClicks(view.modelSearch(), u"luna"_s);
    EXPECT_EQ(view.modelPicker()->count(), 2);
    EXPECT_EQ(view.modelPicker()->currentText(), u"Fast One (acme/fast-1) · Experimental"_s);
    view.modelPicker()->setCurrentIndex(0);
    // The key is appended, so the search now reads "luna!", which matches no model. GPT Luna was
    // chosen on the line before and is the single entry left, listed only because it is chosen.
    QTest::keyClicks(view.modelSearch(), u"!"_s);
    EXPECT_EQ(view.modelPicker()->count(), 1);
    EXPECT_EQ(view.modelPicker()->currentText(), u"GPT Luna (openai/gpt-5.6-luna) · Supported"_s);

    // Two images: the section opens with a thumbnail each, in order; the
    // remove button takes one away.
    EXPECT_FALSE(shown(view.section(u"imagesContent")));
    view.model().addImage(pngBytes(sampleImage(Qt::red)), u"red.png"_s, u"image/png"_s, sampleImage(Qt::red));
    view.model().addImage(pngBytes(sampleImage(Qt::blue)), u"blue.png"_s, u"image/png"_s, sampleImage(Qt::blue));
    EXPECT_TRUE(shown(view.section(u"imagesContent")));
    QList<ComposerAttachmentThumbnail *> thumbnails = view.imagesStrip()->findChildren<ComposerAttachmentThumbnail *>();
    ASSERT_EQ(thumbnails.size(), 2);
    EXPECT_EQ(thumbnails.at(0)->filename(), u"red.png"_s);
    EXPECT_EQ(thumbnails.at(1)->filename(), u"blue.png"_s);
    // Removing the first of the two shows that the button acts on its own picture: blue.png must
    // be the one that stays.
    QTest::mouseClick(thumbnails.at(0)->removeButton(), Qt::LeftButton);
    ASSERT_EQ(view.model().attachments().size(), 1);
    EXPECT_EQ(view.model().attachments().at(0).filename, u"blue.png"_s);
    // The model drops the attachment within the click, but the thumbnail widget may outlive it
    // until the event loop runs, hence the polling here and not for the model.
    EXPECT_TRUE(eventually([&] {
        return view.imagesStrip()->findChildren<ComposerAttachmentThumbnail *>().size() == 1;
    }));

    // The one error line shows the model's sentence.
    EXPECT_FALSE(shown(view.errorLine()));
    // These are 9 × 1024 × 1024 = 9,437,184 bytes, which is over the limit. They are not a PNG at
    // all, yet the sentence expected is the one about size, so size is what gets reported for such
    // input.
    view.model().addImage(QByteArray(9 * 1024 * 1024, 'x'), u"huge.png"_s, u"image/png"_s, sampleImage(Qt::green));
    EXPECT_TRUE(shown(view.errorLine()));
    EXPECT_EQ(view.errorLabel()->text(), TaskComposerModel::imageTooLarge);
}

// Whether the widget lies whole inside the scroll area's visible part.
bool inView(const QScrollArea *scroll, const QWidget *widget)
{
    const QRect area(widget->mapTo(scroll->viewport(), QPoint(0, 0)), widget->size());
    return widget->isVisible() && scroll->viewport()->rect().contains(area);
}

// In a composer shorter than its form, what appears at the bottom (the
// error line, a new thumbnail) is scrolled to, wherever the form was.
TEST_F(NewTaskSheetTest, TheErrorLineAndNewThumbnailsScrollIntoView)
{
    // Only the second case gets as far as this reply. The first submits without a description and
    // is stopped by the composer's own check, so the two error sentences come from different
    // paths.
    FakeReply refused = errorReply(500);
    serve("POST", "/api/v1/tasks", refused);
    // The target is a function, not a pointer, because a thumbnail does not exist until the action
    // has run. It is looked up afresh on every poll.
    struct Case {
        const char *name;
        std::function<void(NewTaskSheet &)> act;
        std::function<QWidget *(NewTaskSheet &)> target;
    };
    const Case cases[] = {
        {"a check's sentence", [](NewTaskSheet &view) { view.model().submit(); },
         [](NewTaskSheet &view) { return view.errorLine(); }},
        {"a failed create's sentence",
         [](NewTaskSheet &view) {
             view.model().setDescription(u"Make sign-in faster"_s);
             view.model().submit();
         },
         [](NewTaskSheet &view) { return view.errorLine(); }},
        {"a new thumbnail",
         [](NewTaskSheet &view) {
             view.model().setAdvancedExpanded(true);
             view.model().addImage(pngBytes(sampleImage(Qt::red)), u"red.png"_s, u"image/png"_s,
                                   sampleImage(Qt::red));
         },
         [](NewTaskSheet &view) {
             // value(0) gives a null pointer for an empty list where at(0) would assert, so the
             // polling below can run before the thumbnail has been made.
             return static_cast<QWidget *>(view.imagesStrip()->findChildren<ComposerAttachmentThumbnail *>().value(0));
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        NewTaskSheet &view = openSheet(TaskComposerInputs{.initialRepositoryID = u"repo-1"_s});
        // Less than half the height openSheet() gives, so that the form no longer fits and its
        // lower end starts out of view.
        view.resize(560, 420);
        ASSERT_TRUE(eventually([&] { return view.model().connection(TaskAIProvider::openai).has_value(); }));
        auto *scroll = view.findChild<QScrollArea *>(u"composerForm"_s);
        ASSERT_NE(scroll, nullptr);
        // Lets the pending resize and layout take effect first. Otherwise a late layout could move
        // the form after it has been put at the top on the next line.
        QApplication::processEvents();
        scroll->verticalScrollBar()->setValue(0);

        c.act(view);

        // Two waits, because appearing and being scrolled to are separate steps: the scroll
        // position can only be right once the new widget has its place in the layout.
        ASSERT_TRUE(eventually([&] { return c.target(view) != nullptr && c.target(view)->isVisible(); }));
        EXPECT_TRUE(eventually([&] { return inView(scroll, c.target(view)); }))
            << "scrolled to " << scroll->verticalScrollBar()->value();
        // Ends the case while its context is still alive. The view reference must not be used
        // after this line.
        sheet.reset();
    }
}

TEST_F(NewTaskSheetTest, PastedImageDataOnTheDescriptionBecomesAnAttachmentNotText)
{
    NewTaskSheet &view = openSheet();
    // The clipboard takes ownership in setMimeData(), so this object is never deleted here. It
    // carries an image and no text, which means that anything appearing in the editor would come
    // from the image.
    auto *data = new QMimeData;
    data->setImageData(sampleImage(Qt::darkCyan));
    QApplication::clipboard()->setMimeData(data);
    view.descriptionBox()->editor()->setFocus();
    view.descriptionBox()->editor()->paste();
    // The name and type are the composer's own, since clipboard image data has neither.
    ASSERT_EQ(view.model().attachments().size(), 1);
    EXPECT_EQ(view.model().attachments().at(0).filename, u"pasted-image.png"_s);
    EXPECT_EQ(view.model().attachments().at(0).mimeType, u"image/png"_s);
    EXPECT_TRUE(view.descriptionBox()->editor()->toPlainText().isEmpty());
    // The clipboard is shared by the whole process, so the image is taken off it again before
    // other tests paste.
    QApplication::clipboard()->clear();
}

// Qt's own file dialog, the one a desktop without a native dialog shows,
// hands over its selection only as it closes.
TEST_F(NewTaskSheetTest, FilesChosenInTheFileDialogBecomeAttachments)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // Each QFile goes out of scope at the end of its pass, which closes it and writes out its
    // data. The files are therefore complete before the dialog opens.
    for (const auto &[name, color] :
         {std::pair{u"login.png"_s, QColor(Qt::red)}, std::pair{u"error.png"_s, QColor(Qt::blue)}}) {
        QFile file(folder.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(pngBytes(sampleImage(color)));
    }
    NewTaskSheet &view = openSheet();
    // The button sits in the images section, which starts closed. It is opened first so that the
    // click lands on a visible button.
    view.model().setImagesExpanded(true);
    QTest::mouseClick(view.addImagesButton(), Qt::LeftButton);
    // The dialog must already exist when the click returns. This also shows that it is opened
    // without blocking, since a dialog run in its own loop would keep mouseClick() from returning.
    QFileDialog *dialog = view.fileDialog();
    ASSERT_NE(dialog, nullptr);
    dialog->setDirectory(folder.path());
    // "fileNameEdit" and, below, "buttonBox" are object names inside Qt's own dialog, not names
    // from this application. The null checks catch a dialog that is built differently.
    auto *name = dialog->findChild<QLineEdit *>(u"fileNameEdit"_s);
    ASSERT_NE(name, nullptr);
    // Qt's dialog reads several names from one line when each is in quotes. The attachments are
    // expected in the order written here, login.png before error.png.
    name->setText(u"\"login.png\" \"error.png\""_s);
    auto *buttons = dialog->findChild<QDialogButtonBox *>(u"buttonBox"_s);
    ASSERT_NE(buttons, nullptr);
    QTest::mouseClick(buttons->button(QDialogButtonBox::Open), Qt::LeftButton);

    // The dialog's disappearance is the signal to wait for; from then on the attachments must be
    // there without further polling.
    ASSERT_TRUE(eventually([&] { return view.fileDialog() == nullptr; }));
    ASSERT_EQ(view.model().attachments().size(), 2);
    EXPECT_EQ(view.model().attachments().at(0).filename, u"login.png"_s);
    EXPECT_EQ(view.model().attachments().at(1).filename, u"error.png"_s);
    EXPECT_FALSE(view.model().isFileImporterPresented());
    EXPECT_EQ(view.imagesStrip()->findChildren<ComposerAttachmentThumbnail *>().size(), 2);
    EXPECT_FALSE(shown(view.errorLine()));
}

TEST_F(NewTaskSheetTest, TheAssigneePopoverListsMembersAndAChoiceClosesIt)
{
    // Registered before the popover opens. The member's userId "u-2" becomes the key "human:u-2"
    // and thereby the button name "assignee-human:u-2" used below.
    serve("GET", "/api/v1/workspaces/ws-1/members",
          jsonReply(200, QJsonObject{{u"workspace"_s, QJsonObject{{u"id"_s, u"ws-1"_s}, {u"name"_s, u"Acme"_s}}},
                                     {u"members"_s,
                                      QJsonArray{QJsonObject{{u"userId"_s, u"u-2"_s},
                                                             {u"displayName"_s, u"Grace"_s},
                                                             {u"email"_s, u"grace@acme.test"_s},
                                                             {u"role"_s, u"member"_s},
                                                             {u"status"_s, u"active"_s}}}},
                                     {u"invitations"_s, QJsonArray{}}}));
    NewTaskSheet &view = openSheet();
    // Starts from a mode other than standard, so that the return to standard after a person is
    // chosen can be seen. With the mode left alone that later check might prove nothing.
    view.model().setWorkMode(TaskExecutionMode::deep);
    QTest::mouseClick(view.assigneeButton(), Qt::LeftButton);
    ASSERT_NE(view.assigneePopover(), nullptr);
    // The member rows come with the server's reply, after the popover is already open, and they
    // change its height. The position is checked only after that growth.
    ASSERT_TRUE(eventually([&] { return view.assigneePopover()->findChild<QPushButton *>(u"assignee-human:u-2"_s); }));
    // It hangs below the button and, grown by the members, still leaves it clear.
    const QRect button(view.assigneeButton()->mapToGlobal(QPoint(0, 0)), view.assigneeButton()->size());
    // Both rectangles are compared in screen coordinates. QRect::bottom() is the last row inside,
    // top + height - 1: a button at y = 100 with height 30 has bottom 129, so a popover starting
    // at 130 passes and one starting at 129 does not.
    EXPECT_GT(view.assigneePopover()->geometry().top(), button.bottom());
    EXPECT_FALSE(view.assigneePopover()->geometry().intersects(button));
    EXPECT_NE(view.assigneePopover()->findChild<QPushButton *>(u"assignee-unassigned"_s), nullptr);
    const QPushButton *agent = view.assigneePopover()->findChild<QPushButton *>(u"assignee-corvane"_s);
    ASSERT_NE(agent, nullptr);
    // The agent is the executor when nothing has been chosen, so its row carries the mark.
    EXPECT_NE(agent->findChild<QWidget *>(u"selectedMark"_s), nullptr);

    QTest::mouseClick(view.assigneePopover()->findChild<QPushButton *>(u"assignee-human:u-2"_s), Qt::LeftButton);
    EXPECT_TRUE(eventually([&] { return view.assigneePopover() == nullptr; }));
    EXPECT_FALSE(view.model().isAssigneePickerPresented());
    EXPECT_EQ(view.model().executorType(), ExecutorType::human);
    // Choosing a person takes back the deep mode set above, as well as hiding the agent section.
    EXPECT_EQ(view.model().workMode(), TaskExecutionMode::standard);
    EXPECT_FALSE(shown(view.section(u"agent")));
    const QWidget *face = view.assigneeButton()->findChild<QWidget *>(u"assigneeFace"_s);
    ASSERT_NE(face, nullptr);
    EXPECT_EQ(view.assigneeButton()->toolTip(), plainTextToolTip(u"Grace"_s));
}

// ---- running the task on this computer

// Codex and Claude Code as this computer has them, for the application
// model's execution service: a Codex sign-in in CODEX_HOME and stand-in
// programs in the home's .local/bin. The Codex program signs in when asked
// to ("login"); the Claude Code one answers its status command.
class LocalAgentsOnThisComputer final {
public:
    // Everything is placed under QDir::homePath(), which is asked again on each use, so HOME must
    // not change while this object lives or the destructor would look in another place. Construct
    // it before the sheet opens, because that is when agents are looked for.
    LocalAgentsOnThisComputer()
        : m_codexHome(QDir(QDir::homePath()).filePath(u"codex-home"_s))
        , m_codexHomeVariable("CODEX_HOME", m_codexHome.toUtf8())
    {
        QDir().mkpath(m_codexHome);
        QDir().mkpath(bin());
        // Any first argument other than "login" ends with exit code 2. On "login" the program
        // writes the same content as signInCodex(), so both ways lead to the same signed-in state.
        // The JSON stands in single quotes in the script and so must not contain one.
        writeProgram(u"codex"_s, QByteArray("#!/bin/sh\n[ \"$1\" = login ] || exit 2\nprintf '%s' '") + signedIn
                                     + "' > \"$CODEX_HOME/auth.json\"\n");
    }
    ~LocalAgentsOnThisComputer()
    {
        // Removes the Codex home and both programs, including a claude that was never installed,
        // for which remove() simply returns false. The next case then finds only what it sets up
        // itself.
        QDir(m_codexHome).removeRecursively();
        QFile::remove(QDir(bin()).filePath(u"codex"_s));
        QFile::remove(QDir(bin()).filePath(u"claude"_s));
    }
    LocalAgentsOnThisComputer(const LocalAgentsOnThisComputer &) = delete;
    LocalAgentsOnThisComputer &operator=(const LocalAgentsOnThisComputer &) = delete;

    // Puts the sign-in in place directly, without running the program. ASSERT_TRUE returns only
    // from this helper, so after a failure the calling test still goes on.
    void signInCodex() const
    {
        QFile file(QDir(m_codexHome).filePath(u"auth.json"_s));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(signedIn);
    }
    // The program prints {"loggedIn":true} or {"loggedIn":false} whatever its arguments are.
    // Passing false is different from not calling this at all: Claude Code is then installed but
    // not signed in.
    void installClaude(bool loggedIn) const
    {
        writeProgram(u"claude"_s, QByteArray("#!/bin/sh\nprintf '{\"loggedIn\":") + (loggedIn ? "true" : "false")
                                      + "}'\n");
    }

private:
    static constexpr const char *signedIn = R"({"auth_mode":"chatgpt","tokens":{"access_token":"a","refresh_token":"r"}})";

    static QString bin() { return QDir(QDir::homePath()).filePath(u".local/bin"_s); }
    static void writeProgram(const QString &name, const QByteArray &script)
    {
        QFile file(QDir(bin()).filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(script);
        // Closing writes the script out before it is marked as executable, so it cannot be started
        // half written. A file newly created by QFile has no execute permission, which is why it
        // is set explicitly.
        file.close();
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    // Must stay declared before m_codexHomeVariable: members are initialized in this order, and
    // the variable's value is made from this path.
    QString m_codexHome;
    ScopedVariable m_codexHomeVariable;
};

// The id "task-9" is part of the local-execution address that the tests serve and count, so the
// two have to be changed together.
QJsonObject createdTask()
{
    return QJsonObject{{u"id"_s, u"task-9"_s},
                       {u"taskNumber"_s, 9},
                       {u"identifier"_s, u"AC-9"_s},
                       {u"title"_s, u"Make sign-in faster"_s},
                       {u"status"_s, u"working"_s},
                       {u"executor"_s, QJsonObject{{u"type"_s, u"corvane"_s}}},
                       {u"attentionRequired"_s, false},
                       {u"validationStatus"_s, u"pending"_s},
                       {u"priority"_s, u"normal"_s},
                       {u"createdAt"_s, u"2025-01-01T00:00:00Z"_s},
                       {u"updatedAt"_s, u"2025-01-01T00:00:00Z"_s}};
}

// For each set of signed-in agents this checks the options offered, what a choice hides, and the
// two requests that follow: the one creating the task and the one starting its local run.
TEST_F(NewTaskSheetTest, RunWithOffersEachSignedInAgentAndTheChosenOneRunsTheTask)
{
    struct Case {
        const char *name;
        bool codex;
        bool claude;
        QString choose; // the option's text
        QString provider; // what the run's start names
    };
    const Case cases[] = {
        {"Codex alone", true, false, u"Codex on this computer"_s, u"codex"_s},
        {"Claude Code alone", false, true, u"Claude Code on this computer"_s, u"claude_code"_s},
        {"both, Claude Code chosen", true, true, u"Claude Code on this computer"_s, u"claude_code"_s},
        {"both, Codex chosen", true, true, u"Codex on this computer"_s, u"codex"_s},
    };
    serve("POST", "/api/v1/tasks", jsonReply(201, QJsonObject{{u"ok"_s, true}, {u"task"_s, createdTask()}}));
    // The run goes no further than its start.
    serve("POST", "/api/v1/tasks/task-9/local-execution", errorReply(409));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const RunnerSwitch runnerSwitch(false);
        const LocalAgentsOnThisComputer agents;
        if (c.codex)
            agents.signInCodex();
        if (c.claude)
            agents.installClaude(true);
        // The fake's request log runs on through all cases, so a start is recognized by the count
        // rising above this value. For the same reason last() is used below to pick out the
        // request of the current case.
        const qsizetype startsBefore = countOf("POST", "/api/v1/tasks/task-9/local-execution");
        NewTaskSheet &view = openSheet(TaskComposerInputs{.initialRepositoryID = u"repo-1"_s});
        ASSERT_TRUE(eventually([&] { return shown(view.section(u"runWith")) && view.model().localAgents(); }));
        QStringList texts;
        for (int index = 0; index < view.runWithPicker()->count(); ++index)
            texts.append(view.runWithPicker()->itemText(index));
        // The expected order is fixed: the cloud first, then Codex, then Claude Code, whichever of
        // them are signed in. As soon as one is, the disabled "This computer" entry and its note
        // are gone.
        QStringList expected{u"Corvane Cloud"_s};
        if (c.codex)
            expected.append(u"Codex on this computer"_s);
        if (c.claude)
            expected.append(u"Claude Code on this computer"_s);
        EXPECT_EQ(texts, expected);
        EXPECT_FALSE(shown(view.findChild<QWidget *>(u"localAgentsNote"_s)));

        // From the second case on, the defaults still hold the provider chosen in the case before.
        // The provider picker is expected here all the same, so a remembered agent alone does not
        // preselect a run on this computer.
        EXPECT_TRUE(shown(view.providerPicker()));
        view.runWithPicker()->setCurrentIndex(view.runWithPicker()->findText(c.choose));
        EXPECT_EQ(memoryDefaults.value(u"corvane.localExecution.defaultProvider"_s).value_or(QVariant()).toString(),
                  c.provider);
        // The agent here brings its own model: no provider, no model list,
        // no key to connect.
        EXPECT_FALSE(shown(view.providerPicker()));
        EXPECT_TRUE(shown(view.modePicker()));
        const QLabel *summary = view.findChild<QLabel *>(u"modelSummary"_s);
        ASSERT_TRUE(shown(summary));
        // section() keeps what stands before " on this": "Claude Code on this computer" gives
        // "Claude Code", and the sentence is then built around that name.
        EXPECT_EQ(summary->text(), c.choose.section(u" on this"_s, 0, 0) + u" on this computer uses its own model."_s);
        EXPECT_FALSE(shown(view.findChild<QLabel *>(u"connectionLine"_s)));
        ASSERT_TRUE(eventually([&] { return view.model().connection(TaskAIProvider::openai).has_value(); }));
        QTest::keyClicks(view.descriptionBox()->editor(), u"Make sign-in faster"_s);
        ASSERT_TRUE(view.createButton()->isEnabled());
        QTest::mouseClick(view.createButton(), Qt::LeftButton);
        ASSERT_TRUE(eventually([&] { return countOf("POST", "/api/v1/tasks/task-9/local-execution") > startsBefore; }));

        const QJsonObject created = QJsonDocument::fromJson(requestsTo("POST", "/api/v1/tasks").last().body).object();
        // A local run is expressed by the owner alone; the target kind remains "cloud" in the same
        // request. A change to one of these fields must not be assumed to carry over to the other.
        EXPECT_EQ(created.value(u"executionOwner"_s).toString(), u"local"_s);
        EXPECT_EQ(created.value(u"executionTargetKind"_s).toString(), u"cloud"_s);
        const QJsonObject start =
            QJsonDocument::fromJson(requestsTo("POST", "/api/v1/tasks/task-9/local-execution").last().body).object();
        EXPECT_EQ(start.value(u"action"_s).toString(), u"start"_s);
        EXPECT_EQ(start.value(u"provider"_s).toString(), c.provider);
        // Waits for the run to wind down before the case ends, because the agents object then
        // deletes the programs and the Codex home that a run would use.
        await(model->localWork().localExecutionService()->waitForLocalRuns());
        sheet.reset();
    }
}

TEST_F(NewTaskSheetTest, WithoutASignedInAgentThisComputerWaitsDisabledUntilConnectSignsIn)
{
    // The Codex sign-in of the sheet goes through the integrations, as the
    // app's own model has them.
    AppModelEnvironment env = environment();
    env.makeIntegrations = ServiceIntegrations::make;
    // The old model is destroyed before its successor is built from the same environment. This is
    // possible only because no sheet is open yet: a sheet refers to the model it was made for. The
    // new model has to sign in and load its repositories again.
    model.reset();
    model = std::make_unique<AppModel>(env);
    signIn();
    ASSERT_TRUE(eventually([&] { return model->repositoryContext().hasLoaded(); }));

    const RunnerSwitch runnerSwitch(true);
    const LocalAgentsOnThisComputer agents;
    agents.installClaude(false);
    NewTaskSheet &view = openSheet();
    // Two independent answers are awaited, the runner's and the local agents'. Either one can
    // change the options, so indexes are read only after both are in.
    ASSERT_TRUE(eventually([&] {
        return view.runWithPicker()->findData(u"runner-1"_s) > 0 && view.model().localAgents().has_value();
    }));
    // "This computer" comes directly after the cloud and ahead of the runner, so its index is 1
    // even with the runner switch on.
    const int here = view.runWithPicker()->findData(TaskComposerModel::thisComputerTargetID);
    ASSERT_EQ(here, 1);
    EXPECT_EQ(view.runWithPicker()->itemText(here), u"This computer"_s);
    // QComboBox has no call for asking whether an entry is enabled. That is a flag on the item,
    // reached through the standard item model behind the picker.
    const auto *items = qobject_cast<QStandardItemModel *>(view.runWithPicker()->model());
    ASSERT_NE(items, nullptr);
    EXPECT_FALSE(items->item(here)->isEnabled());
    const QWidget *note = view.findChild<QWidget *>(u"localAgentsNote"_s);
    ASSERT_TRUE(shown(note));
    EXPECT_NE(note->findChild<QLabel *>(), nullptr);
    EXPECT_EQ(note->findChild<QLabel *>()->text(), u"Connect Codex or Claude Code to run tasks here."_s);
    EXPECT_EQ(view.connectAgentButton()->text(), u"Connect…"_s);
    EXPECT_FALSE(view.agentConnectionSheet());

    QTest::mouseClick(view.connectAgentButton(), Qt::LeftButton);
    CodingAgentConnectionSheet *connection = view.agentConnectionSheet();
    ASSERT_NE(connection, nullptr);
    // This state comes from the installed program answering "loggedIn": false.
    EXPECT_EQ(connection->inputs().claudeState, ClaudeCodeConnectionState::needsConnection);
    // Waits until the modal has faded in completely, so that the screenshot does not show a
    // half-transparent sheet.
    ASSERT_TRUE(eventually([&] { return view.findChild<InWindowCreationModal *>()->presentation() == 1.0; }));
    testing::useLook(ColorScheme::light);
    EXPECT_FALSE(testing::saveScreenshot(testing::renderWidget(view, QSize(560, 900)),
                                         u"composer/composer-connect-agent.png"_s)
                     .isEmpty());

    // Signing Codex in from the sheet enables its option in place.
    connection->inputs().onConnect();
    ASSERT_TRUE(eventually([&] { return view.agentConnectionSheet() == nullptr; }));
    // The new option takes index 1, the place of "This computer". The old entry is replaced, not
    // merely enabled, so looking up its id afterwards gives -1.
    ASSERT_TRUE(eventually([&] { return view.runWithPicker()->findText(u"Codex on this computer"_s) == 1; }));
    EXPECT_EQ(view.runWithPicker()->findData(TaskComposerModel::thisComputerTargetID), -1);
    EXPECT_FALSE(shown(note));
    view.runWithPicker()->setCurrentIndex(1);
    EXPECT_EQ(view.model().executionOwner(), TaskExecutionOwner::local);
    EXPECT_EQ(view.model().localProvider(), LocalExecutionProviderKind::codex);
    // The closing fade must be over as well, or the connection sheet would still show through in
    // the picture.
    ASSERT_TRUE(eventually([&] { return view.findChild<InWindowCreationModal *>()->presentation() == 0.0; }));
    EXPECT_EQ(testing::saveScreenshot(testing::renderWidget(view, QSize(560, 900)), u"composer/composer-run-here.png"_s)
                  .isEmpty(),
              false);

    // A person as executor has no "Run with" at all.
    view.model().selectAssignee(u"human:u-9"_s);
    EXPECT_FALSE(shown(view.section(u"runWith")));
}

// Tests the shortening on its own, without a model or a widget. The ending says whether a model is
// supported, so the name has to give way instead of it.
TEST(ComposerModelPickerTest, ALongModelNameGivesWayAndItsEndingStays)
{
    const QFontMetrics metrics(QApplication::font());
    const QString name = u"Very Long Reasoning Model With Many Words (vendor/very-long-reasoning-model-2026)"_s;
    struct Case {
        const char *name;
        QString ending;
        int width; // in pixels beyond the ending
    };
    const Case cases[] = {
        {"supported, a little room", u" · Supported"_s, 60},
        {"experimental, more room", u" · Experimental"_s, 200},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString text = name + c.ending;
        // The width is measured with the application's font, not fixed, so the test does not
        // depend on which font is installed. If the ending takes 70 pixels, the first case allows
        // 70 + 60 = 130, enough for the ending and a few letters of the name.
        const int width = metrics.horizontalAdvance(c.ending) + c.width;
        const QString shown = ComposerModelPicker::fittedText(text, metrics, width);
        EXPECT_TRUE(shown.endsWith(c.ending)) << shown.toStdString();
        EXPECT_TRUE(shown.startsWith(u"Very"_s)) << shown.toStdString();
        EXPECT_TRUE(shown.contains(u'…')) << shown.toStdString();
        EXPECT_LE(metrics.horizontalAdvance(shown), width);
    }
    // Room enough: the whole text.
    EXPECT_EQ(ComposerModelPicker::fittedText(u"GPT (gpt) · Supported"_s, metrics, 1000), u"GPT (gpt) · Supported"_s);
}

TEST_F(NewTaskSheetTest, TheModelPickerShowsTheEndingOfALongModelName)
{
    // Takes the place of the two-model list that the fixture serves at the same address. It has to
    // be registered before the sheet opens and asks for the list.
    serve("GET", statusPath(TaskAIProvider::openrouter) + "/models",
          jsonReply(200, QJsonObject{{u"models"_s,
                                      QJsonArray{openRouterModel(u"vendor/very-long-reasoning-model-2026-preview"_s,
                                                                 u"Very Long Reasoning Model Preview Edition"_s,
                                                                 u"supported"_s)}}}));
    memoryDefaults.setValue(TaskComposerModel::providerKey, u"openrouter"_s);
    NewTaskSheet &view = openSheet(TaskComposerInputs{.initialRepositoryID = u"repo-1"_s});
    ASSERT_TRUE(eventually([&] { return view.modelPicker()->currentText().endsWith(u" · Supported"_s); }));
    // The accessor's type does not offer shownText(), the text as it is drawn. currentText() would
    // give the full text whatever the width.
    auto *picker = dynamic_cast<ComposerModelPicker *>(view.modelPicker());
    ASSERT_NE(picker, nullptr);
    // Makes sure the text really is wider than the picker. Without this, a wider picker or a
    // shorter name would let the next check pass with nothing shortened.
    ASSERT_GT(picker->fontMetrics().horizontalAdvance(picker->currentText()), picker->width());
    EXPECT_TRUE(picker->shownText().endsWith(u" · Supported"_s)) << picker->shownText().toStdString();
}

// ---- over the main window

class ComposerOverShellTest : public NewTaskSheetTest {
protected:
    // Builds the main window at zoom 1.0 on the fixture's model. A second call replaces the
    // window, which invalidates the reference returned earlier.
    MainShellView &showShell()
    {
        shellView = std::make_unique<MainShellView>(*model, RootDestination::tasks, 1.0);
        shellView->resize(1280, 860);
        shellView->show();
        return *shellView;
    }

    std::unique_ptr<MainShellView> shellView;
};

TEST_F(ComposerOverShellTest, NewTaskOpensTheComposerInTheModalAndEscapeClosesIt)
{
    MainShellView &shell = showShell();
    ASSERT_TRUE(shell.newTaskButton()->isEnabled());
    QTest::mouseClick(shell.newTaskButton(), Qt::LeftButton);
    ASSERT_TRUE(shell.isNewTaskPresented());
    ASSERT_NE(shell.creationModal(), nullptr);
    // With no fade left, closing takes effect at once, so the checks after Escape need no polling.
    shell.creationModal()->setFadeDuration(std::chrono::milliseconds(0));
    NewTaskSheet *composer = shell.newTaskSheet();
    ASSERT_NE(composer, nullptr);
    EXPECT_TRUE(composer->isVisible());
    // Without an initial repository the composer takes over the main window's selection; having
    // none selected there must give an empty id.
    EXPECT_EQ(composer->model().selectedRepositoryID(), model->repositoryContext().selectedRepositoryID().value_or(QString()));

    QTest::keyClick(shell.creationModal(), Qt::Key_Escape);
    EXPECT_FALSE(shell.isNewTaskPresented());
    EXPECT_FALSE(shell.creationModal()->isPresented());

    // Ctrl+N opens it again; "Cancel" closes it.
    shell.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&shell));
    QTest::keyClick(&shell, Qt::Key_N, Qt::ControlModifier);
    ASSERT_TRUE(shell.isNewTaskPresented());
    // Asked for again, since the pointer from the first opening belongs to a composer that has
    // been closed.
    ASSERT_NE(shell.newTaskSheet(), nullptr);
    QTest::mouseClick(shell.newTaskSheet()->cancelButton(), Qt::LeftButton);
    EXPECT_FALSE(shell.isNewTaskPresented());
}

// The composer is laid out in fixed points: at 125 % its card is the size
// it is at 100 %, filled by the form.
TEST_F(ComposerOverShellTest, TheComposersCardKeepsItsSizeAtEveryZoom)
{
    MainShellView &shell = showShell();
    // A default QSize is invalid and counts as empty. The first pass, at 1.0, therefore stores its
    // size, and the pass at 1.25 is compared with it.
    QSize atFullSize;
    for (const double zoom : {1.0, 1.25}) {
        SCOPED_TRACE(zoom);
        // The zoom changes under a window that already exists, so this covers the live change. The
        // last test builds a new window for each zoom instead.
        model->setContentZoom(zoom);
        shell.openComposer();
        ASSERT_TRUE(shell.isNewTaskPresented());
        NewTaskSheet *composer = shell.newTaskSheet();
        ASSERT_NE(composer, nullptr);
        QWidget *card = composer->parentWidget();
        ASSERT_NE(card, nullptr);
        // Runs the event loop once so that the layout is applied before anything is measured.
        QTest::qWait(0);
        EXPECT_EQ(card->width(), 560);
        EXPECT_EQ(composer->width(), card->width());
        if (atFullSize.isEmpty())
            atFullSize = card->size();
        else
            EXPECT_EQ(card->size(), atFullSize);
        // Closes the composer so that the next pass opens a new one at its own zoom.
        shell.setNewTaskPresented(false);
    }
}

TEST_F(ComposerOverShellTest, RendersTheComposerOverTheMainWindowInBothLooks)
{
    memoryDefaults.setValue(TaskComposerModel::providerKey, u"openrouter"_s);
    MainShellView &shell = showShell();
    IdeaDTO idea;
    idea.id = u"idea-1"_s;
    idea.title = u"Offline mode"_s;
    idea.description = u"Keep the task list readable without a network."_s;
    shell.openComposerForIdea(idea);
    // Drawn once the card is fully shown, never half faded in over the list.
    ASSERT_TRUE(eventually([&] { return shell.creationModal()->presentation() == 1.0; }));
    NewTaskSheet *composer = shell.newTaskSheet();
    ASSERT_NE(composer, nullptr);
    ASSERT_TRUE(eventually([&] { return composer->modelPicker()->count() == 2; }));
    TaskComposerModel &state = composer->model();
    state.setSelectedRepositoryID(u"repo-1"_s);
    state.addImage(pngBytes(sampleImage(QColor(0x3B, 0x6F, 0xE0))), u"login-screen.png"_s, u"image/png"_s,
                   sampleImage(QColor(0x3B, 0x6F, 0xE0)));
    state.addImage(pngBytes(sampleImage(QColor(0xD9, 0x82, 0x2B))), u"error-state.png"_s, u"image/png"_s,
                   sampleImage(QColor(0xD9, 0x82, 0x2B)));
    // Added on purpose to bring up the error line, which then appears in the pictures of the
    // form's end together with the two accepted images.
    state.addImage(QByteArray(9 * 1024 * 1024, 'x'), u"huge.png"_s, u"image/png"_s, sampleImage(Qt::gray));
    ASSERT_TRUE(shown(composer->errorLine()));

    auto *form = composer->findChild<QScrollArea *>(u"composerForm"_s);
    ASSERT_NE(form, nullptr);
    for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        testing::useLook(scheme);
        // The top of the form, then its end with the images and the error line.
        for (const bool end : {false, true}) {
            // The maximum is read again for every picture, since changing the look may change the
            // length of the form.
            form->verticalScrollBar()->setValue(end ? form->verticalScrollBar()->maximum() : 0);
            const QImage shot = testing::renderWidget(shell, QSize(1280, 860));
            // Guards against an empty picture: more than 5 % of the pixels must differ from the
            // window's background. At 1280 × 860 without scaling that is over 55,040 of 1,100,800
            // pixels.
            EXPECT_GT(testing::shareOfPixelsUnlike(shot, CorvanePalette::color(ColorRole::window, scheme)), 0.05);
            const QString name = u"composer/composer-%1%2.png"_s.arg(testing::schemeName(scheme),
                                                                    end ? u"-end"_s : QString());
            EXPECT_FALSE(testing::saveScreenshot(shot, name).isEmpty());
            // Comparing with an empty list, instead of only asking whether there are faults, makes
            // a failure print each one that was found.
            EXPECT_EQ(testing::screenFaults(shell, shot), QStringList());
        }
    }
}

// The composer over a 1280 × 800 main window at 100 % and at 125 %, in both
// looks, at the top of its form and at its end: nothing is cut, nothing
// overlaps, no text is faint.
TEST_F(ComposerOverShellTest, RendersTheComposerInA1280By800WindowAtEveryZoom)
{
    for (const double zoom : {1.0, 1.25}) {
        SCOPED_TRACE(zoom);
        // The model and the window below are given the same zoom, and the model first, so that the
        // window does not start with a value that differs from the model's.
        model->setContentZoom(zoom);
        // The window as the app builds it at that zoom.
        shellView = std::make_unique<MainShellView>(*model, RootDestination::tasks, zoom);
        shellView->resize(1280, 800);
        shellView->show();
        MainShellView &shell = *shellView;
        shell.openComposer();
        ASSERT_TRUE(eventually([&] { return shell.creationModal()->presentation() == 1.0; }));
        NewTaskSheet *composer = shell.newTaskSheet();
        ASSERT_NE(composer, nullptr);
        auto *form = composer->findChild<QScrollArea *>(u"composerForm"_s);
        ASSERT_NE(form, nullptr);
        const QString percent = zoom == 1.0 ? u"100"_s : u"125"_s;
        // The end of the scroll range is known only once the form is laid out, so it is read after
        // the modal is fully shown and no earlier.
        const std::pair<QString, int> positions[] = {{u"top"_s, 0}, {u"end"_s, form->verticalScrollBar()->maximum()}};
        for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
            testing::useLook(scheme);
            for (const auto &[where, position] : positions) {
                form->verticalScrollBar()->setValue(position);
                const QImage shot = testing::renderWidget(shell, QSize(1280, 800));
                EXPECT_EQ(testing::screenFaults(shell, shot), QStringList()) << where.toStdString();
                EXPECT_FALSE(testing::saveScreenshot(shot, u"composer/composer-1280-%1-%2-%3.png"_s.arg(
                                                               percent, testing::schemeName(scheme), where))
                                 .isEmpty());
            }
        }
        // Closes the composer before the next pass replaces the window that holds it.
        shell.setNewTaskPresented(false);
    }
}

} // namespace
} // namespace corvane
