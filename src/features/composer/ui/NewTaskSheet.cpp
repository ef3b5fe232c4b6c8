/*
 * Builds the sheet for a new task once, then keeps it in step with a TaskComposerModel. Handlers
 * on the fields write the user's input to the model; the model's changed signal, or a change in
 * the repository list, runs refresh, which rereads the model and updates the widgets. Because of
 * that loop, refresh sets the pickers with their signals blocked and ignores calls made while it
 * runs. The assignee popover also opens and closes from the model's state. Agent connections run
 * as coroutines that can outlast the sheet, so they check a guarded pointer after waiting.
 */
#include "features/composer/ui/NewTaskSheet.h"

#include "ui/kit/CorvaneLayoutMetrics.h"
#include "context/RepositoryContext.h"
#include "context/WorkspaceContext.h"
#include "core/NativeActionMessageMapper.h"
#include "features/composer/ui/ComposerWidgets.h"
#include "features/integrations/IntegrationService.h"
#include "features/integrations/PersonalRunnerLookup.h"
#include "ui/widgets/CodingAgentConnectionSheet.h"
#include "ui/widgets/CorvaneTaskCreationField.h"
#include "ui/widgets/CorvaneTaskCreationPickerField.h"
#include "ui/widgets/InWindowCreationModal.h"
#include "ui/widgets/TaskAssigneeRow.h"
#include "platform/DetachedTask.h"
#include "platform/SystemLog.h"
#include "platform/UrlOpener.h"
#include "ui/kit/CorvaneArtwork.h"
#include "ui/kit/CorvaneIcons.h"
#include "ui/kit/CorvaneMenus.h"
#include "ui/kit/CorvanePalette.h"
#include "ui/kit/CorvaneType.h"
#include "ui/kit/ElidedLabel.h"
#include "ui/kit/ProminentButton.h"
#include "ui/kit/Spinner.h"
#include "ui/kit/SymbolView.h"
#include "ui/kit/TextButton.h"
#include "ui/kit/TextLabel.h"
#include "ui/kit/TransparentScrollArea.h"
#include "ui/widgets/ScreenContext.h"

#include <QComboBox>
#include <QFileDialog>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QShortcut>
#include <QShowEvent>
#include <QStandardItemModel>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <utility>

namespace corvane {

namespace {

// The order here is the order in the provider picker. Items carry the enum value as data and are
// found by it, so entries can be reordered freely; a provider left out would leave the picker
// blank when the model selects it.
constexpr std::array<TaskAIProvider, 6> offeredProviders = {TaskAIProvider::openai,   TaskAIProvider::openrouter,
                                                            TaskAIProvider::gemini,   TaskAIProvider::ollama,
                                                            TaskAIProvider::opencode, TaskAIProvider::anthropic};

const QString chooseRepositoryOption = QStringLiteral("Choose a repository…");
const QString titlePlaceholder = QStringLiteral("Give the task a clear title.");
const QString descriptionPlaceholder = QStringLiteral("Describe the outcome you want.");
const QString membersUnavailablePrefix = QStringLiteral("Members unavailable: ");
const QString loadingTeammates = QStringLiteral("Loading teammates…");
const QString noKeyConnected = QStringLiteral("No API key connected.");
const QString connectKeyTitle = QStringLiteral("Connect API key");
const QString promptTitle = QStringLiteral("Connect a repository to create this Task.");
const QString promptBody = QStringLiteral(
    "Corvane uses GitHub to access the repositories you choose, work on the code, and create pull requests for "
    "review. Access is limited to the repositories you select and can be revoked at any time.");
const QString connectGitHubTitle = QStringLiteral("Connect GitHub");
const QString openingGitHubTitle = QStringLiteral("Opening GitHub…");
const QString securityLink = QStringLiteral("Security at Corvane →");
const QString gitHubAccessLink = QStringLiteral("How GitHub access works →");
const QString imagesTitle = QStringLiteral("Images");
const QString optionalText = QStringLiteral("Optional");
const QString addImagesTitle = QStringLiteral("Add images");
const QString imagesHint = QStringLiteral("Up to 3 images");
const QString advancedTitle = QStringLiteral("Advanced");
const QString additionalRepositoriesTitle = QStringLiteral("Additional repositories");
const QString addRepositoryTitle = QStringLiteral("+ Add repository");
const QString removeTitle = QStringLiteral("Remove");
const QString connectAgentTitle = QStringLiteral("Connect…");
// Serves two cases in connectClaudeAgent: a connection that returns false, and the fallback text
// for an exception.
const QString claudeNotSignedIn = QStringLiteral("Claude Code did not finish signing in. Try again.");

const Logger &sheetLogger()
{
    static const Logger instance(QStringLiteral("com.corvane.Corvane"), QStringLiteral("task-composer"));
    return instance;
}

QString searchPlaceholder(TaskAIProvider provider)
{
    return QStringLiteral("Search %1 models").arg(TaskComposerModel::providerName(provider));
}

QString modelPickerTitle(TaskAIProvider provider)
{
    return QStringLiteral("%1 model").arg(TaskComposerModel::providerName(provider));
}

// A flat button whose face is a layout of its own, drawn on a rounded fill
// (the assignee button) or, for list rows, on a fill only while hovered.
class FaceButton final : public QPushButton {
public:
    FaceButton(double radius, bool filled, QWidget *parent) : QPushButton(parent), m_radius(radius), m_filled(filled)
    {
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        setAttribute(Qt::WA_Hover);
    }

    // The label and icon live in a layout that QPushButton knows nothing of, so its own hint would
    // be that of an empty button. The layout's size is used once there is one.
    QSize sizeHint() const override { return layout() ? layout()->sizeHint() : QPushButton::sizeHint(); }
    QSize minimumSizeHint() const override
    {
        return layout() ? layout()->minimumSize() : QPushButton::minimumSizeHint();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // An unset QColor is invalid, and that stands for "no fill" below: a list row that is
        // neither hovered nor pressed draws no background.
        QColor fill;
        if (m_filled) {
            fill = CorvanePalette::color(ColorRole::secondaryText, *this);
            // Scales the alpha by the same factor ComposerFilledBox uses, so an opaque colour ends
            // at 0.07 and the button matches the boxes around it.
            fill.setAlphaF(fill.alphaF() * float(ComposerFilledBox::fillOpacity));
        } else if (underMouse() || isDown()) {
            fill = CorvanePalette::color(ColorRole::selectionFill, *this);
        }
        if (fill.isValid()) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(fill);
            painter.drawRoundedRect(QRectF(rect()), m_radius, m_radius);
        }
        if (hasFocus()) {
            painter.setPen(QPen(CorvanePalette::color(ColorRole::accent, *this), 1));
            painter.setBrush(Qt::NoBrush);
            painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), m_radius, m_radius);
        }
    }

private:
    double m_radius;
    bool m_filled;
};

// A text button drawn as a link: no frame, the accent colour.
QPushButton *linkButton(const QString &text, const QFont &font, QWidget *parent, ColorRole role = ColorRole::accent)
{
    return new TextButton(text, role, font, 0, parent);
}

// A one-pixel line in the separator colour.
class Divider final : public QWidget {
public:
    explicit Divider(QWidget *parent) : QWidget(parent)
    {
        setFixedHeight(1);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter(this).fillRect(rect(), CorvanePalette::color(ColorRole::separator, *this));
    }
};

QWidget *divider(QWidget *parent)
{
    return new Divider(parent);
}

void clearLayout(QLayout *layout)
{
    // Takes items from the front until none is left. Spacers and stretches go too, so a caller
    // that needs a stretch has to add it again.
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *widget = item->widget()) {
            // Out of the tree at once, deleted once the signal that led
            // here (a click on it, perhaps) has returned.
            widget->hide();
            widget->setParent(nullptr);
            widget->deleteLater();
        }
        else if (QLayout *inner = item->layout())
            clearLayout(inner);
        // For a nested layout the item is the layout object itself, freed here after its contents.
        // For a widget it is just the wrapper, and the widget goes by deleteLater.
        delete item;
    }
}

// Replaces a combo box's options only when they changed, so an open list
// or the user's place in it is not reset by an unrelated change.
void setOptions(QComboBox &box, const QList<std::pair<QString, QString>> &options, const QString &current)
{
    // Reads back what the box holds as value and text pairs, in order, so the comparison below
    // notices a renamed entry and a changed order as well as a new one.
    QList<std::pair<QString, QString>> shown;
    for (int index = 0; index < box.count(); ++index)
        shown.append({box.itemData(index).toString(), box.itemText(index)});
    // Clearing the box moves its index to -1, and the first item added moves it to 0. Unblocked,
    // the second step would tell the model that the user had picked the first option.
    const QSignalBlocker blocker(&box);
    if (shown != options) {
        box.clear();
        for (const auto &[value, text] : options)
            box.addItem(text, value);
    }
    // Runs even when the options stayed the same, since the model's choice may have changed alone.
    // A value not in the list gives -1 and leaves the box without a selection.
    box.setCurrentIndex(box.findData(current));
}

// Returns the widget and hands its layout back through the reference. The parent may be null: the
// widget gets one when it is put into a layout that belongs to a widget.
QWidget *column(QWidget *parent, int spacing, QVBoxLayout *&layout)
{
    auto *widget = new QWidget(parent);
    layout = new QVBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return widget;
}

} // namespace

NewTaskSheet::NewTaskSheet(ScreenContext &context, NewTaskSheetEnvironment environment, TaskComposerInputs inputs,
                           QWidget *parent)
    : QWidget(parent), m_context(context), m_environment(std::move(environment)), m_scale(fixedScale)
{
    // The services keep no state; the sheet's own pair lives as long as it.
    if (APIClient *client = m_environment.apiClient) {
        m_integrations = std::make_unique<IntegrationService>(*client);
        m_runner = std::make_unique<PersonalRunnerLookup>(*client);
    }
    // Without an API client both service pointers are null here, and the composer factory gets
    // them like that. The model must exist before build, whose section makers read the title and
    // description from it.
    m_model = std::make_unique<TaskComposerModel>(m_environment.composer(m_integrations.get(), m_runner.get()),
                                                  std::move(inputs));
    build();
}

NewTaskSheet::~NewTaskSheet()
{
    // Nothing is redrawn while the sheet goes.
    m_refreshing = true;
    m_claudeWait.cancel();
    // Deleting the popover runs its destroyed handler, which may still write to the model. The
    // model is alive at this point, and the flag set above stops refresh from answering.
    if (m_popover)
        delete m_popover;
    // Matches the appear call in showEvent, so a sheet that was never shown does not report
    // leaving.
    if (m_appeared)
        m_model->disappear();
}

// Assembles a fixed header, a scrolling form and a fixed footer, then connects the signals and
// fills everything in with a first refresh.
void NewTaskSheet::build()
{
    setObjectName(QStringLiteral("newTaskSheet"));
    setAccessibleName(sheetTitle.toString());
    setFont(CorvaneType::font(TextStyle::body, m_scale));

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(makeHeader());
    layout->addWidget(divider(this));

    m_scroll = makeTransparentScrollArea(makeForm(), this);
    m_scroll->setObjectName(QStringLiteral("composerForm"));
    layout->addWidget(m_scroll, 1);

    layout->addWidget(divider(this));
    layout->addWidget(makeFooter());

    // Return is the create button's key, except where the editor takes it
    // as a line break.
    for (const int key : {int(Qt::Key_Return), int(Qt::Key_Enter)}) {
        auto *shortcut = new QShortcut(QKeySequence(key), this);
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        connect(shortcut, &QShortcut::activated, this, [this] {
            // A shortcut fires whatever state the button is in, so it has to ask. The enabled
            // state mirrors the model's canSubmit and is false while it refuses a submission.
            if (m_createButton->isEnabled())
                m_model->submit();
        });
    }

    connect(m_model.get(), &TaskComposerModel::changed, this, &NewTaskSheet::refresh);
    RepositoryContext &repositories = m_context.repositoryContext();
    // The loop works because the three signals share one member pointer type; a signal with other
    // parameters would need its own connect.
    for (const auto signal : {&RepositoryContext::repositoriesChanged, &RepositoryContext::isLoadingChanged,
                              &RepositoryContext::hasLoadedChanged})
        connect(&repositories, signal, this, &NewTaskSheet::refresh);
    // Has to stay last: refresh touches widgets from all the sections and does not check that they
    // exist.
    refresh();
}

QWidget *NewTaskSheet::makeHeader()
{
    auto *header = new QWidget(this);
    header->setObjectName(QStringLiteral("composerHeader"));
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(CorvaneSpacing::pixels(20, m_scale), CorvaneSpacing::pixels(16, m_scale),
                            CorvaneSpacing::pixels(20, m_scale), CorvaneSpacing::pixels(12, m_scale));
    row->setSpacing(CorvaneSpacing::pixels(16, m_scale));

    QVBoxLayout *titles = nullptr;
    QWidget *stack = column(header, CorvaneSpacing::pixels(4, m_scale), titles);
    auto *kicker = new TextLabel(QStringLiteral("Work"), TextStyle::caption, ColorRole::secondaryText, m_scale, stack);
    QFont kickerFont = CorvaneType::systemFont(10, QFont::Bold, m_scale);
    kickerFont.setLetterSpacing(QFont::AbsoluteSpacing, 1.2 * m_scale);
    kicker->setFont(kickerFont);
    titles->addWidget(kicker);
    auto *title = new TextLabel(sheetTitle.toString(), TextStyle::title2, ColorRole::primaryText, m_scale, stack);
    title->setObjectName(QStringLiteral("composerTitle"));
    title->setFont(CorvaneType::systemFont(18, QFont::DemiBold, m_scale));
    titles->addWidget(title);
    row->addWidget(stack, 0, Qt::AlignTop);
    row->addStretch(1);

    m_closeButton = new QToolButton(header);
    m_closeButton->setObjectName(QStringLiteral("closeComposer"));
    m_closeButton->setAutoRaise(true);
    m_closeButton->setFixedSize(CorvaneSpacing::pixels(28, m_scale), CorvaneSpacing::pixels(28, m_scale));
    m_closeButton->setIcon(CorvaneIcons::icon(u"xmark", ColorRole::secondaryText));
    m_closeButton->setIconSize(QSize(CorvaneSpacing::pixels(12, m_scale), CorvaneSpacing::pixels(12, m_scale)));
    m_closeButton->setToolTip(closeToolTip.toString());
    m_closeButton->setAccessibleName(closeToolTip.toString());
    m_closeButton->setCursor(Qt::PointingHandCursor);
    connect(m_closeButton, &QToolButton::clicked, this, [this] {
        // The sheet does not close itself. It asks its host through an optional callback, read at
        // the moment of the click.
        if (m_model->inputs().onDismiss)
            m_model->inputs().onDismiss();
    });
    row->addWidget(m_closeButton, 0, Qt::AlignTop);
    return header;
}

QWidget *NewTaskSheet::makeFooter()
{
    auto *footer = new QWidget(this);
    footer->setObjectName(QStringLiteral("composerFooter"));
    auto *row = new QHBoxLayout(footer);
    row->setContentsMargins(CorvaneSpacing::pixels(20, m_scale), CorvaneSpacing::pixels(16, m_scale),
                            CorvaneSpacing::pixels(20, m_scale), CorvaneSpacing::pixels(16, m_scale));
    row->setSpacing(CorvaneSpacing::pixels(8, m_scale));
    row->addStretch(1);
    m_cancelButton = new QPushButton(QStringLiteral("Cancel"), footer);
    m_cancelButton->setObjectName(QStringLiteral("cancelComposer"));
    m_cancelButton->setMinimumHeight(CorvaneSpacing::pixels(CorvaneSpacing::minimumButtonHeight, m_scale));
    connect(m_cancelButton, &QPushButton::clicked, this, [this] {
        if (m_model->inputs().onDismiss)
            m_model->inputs().onDismiss();
    });
    row->addWidget(m_cancelButton);
    m_createButton = new ProminentButton(createTitle.toString(), m_scale, footer);
    m_createButton->setObjectName(QStringLiteral("createTask"));
    m_createButton->setDefault(true);
    // No check is needed as in the shortcut above, because a disabled button sends no click.
    connect(m_createButton, &QPushButton::clicked, this, [this] { m_model->submit(); });
    row->addWidget(m_createButton);
    m_submitSpinner = new Spinner(CorvaneSpacing::pixels(Spinner::smallSize, m_scale), footer);
    m_submitSpinner->setObjectName(QStringLiteral("creatingSpinner"));
    row->addWidget(m_submitSpinner);
    return footer;
}

QWidget *NewTaskSheet::makeForm()
{
    auto *form = new QWidget;
    form->setObjectName(QStringLiteral("composerSections"));
    auto *stack = new QVBoxLayout(form);
    stack->setContentsMargins(CorvaneSpacing::pixels(20, m_scale), CorvaneSpacing::pixels(16, m_scale),
                              CorvaneSpacing::pixels(20, m_scale), CorvaneSpacing::pixels(16, m_scale));
    stack->setSpacing(CorvaneSpacing::pixels(16, m_scale));
    // The order of these calls is the order on screen. Sections that refresh hides take up no room
    // in a box layout, so they can stay in the stack for good.
    stack->addWidget(makeTitleSection());
    stack->addWidget(makeDescriptionSection());
    stack->addWidget(makeRepositoryRow());
    stack->addWidget(makeAgentSection());
    stack->addWidget(makeGitHubPrompt());
    m_membersError = new TextLabel(QString(), TextStyle::caption, ColorRole::secondaryText, m_scale, form);
    m_membersError->setObjectName(QStringLiteral("membersError"));
    m_membersError->setWordWrap(true);
    stack->addWidget(m_membersError);
    stack->addWidget(makeImagesSection());
    stack->addWidget(makeAdvancedSection());
    stack->addWidget(makeErrorLine());
    stack->addStretch(1);
    return form;
}

QWidget *NewTaskSheet::makeTitleSection()
{
    auto *box = new ComposerFilledBox(6);
    box->setMinimumHeight(CorvaneSpacing::pixels(34, m_scale));
    auto *inner = new QHBoxLayout(box);
    inner->setContentsMargins(CorvaneSpacing::pixels(10, m_scale), 0, CorvaneSpacing::pixels(10, m_scale), 0);
    m_titleEdit = new QLineEdit(box);
    m_titleEdit->setObjectName(QStringLiteral("taskTitle"));
    m_titleEdit->setFrame(false);
    m_titleEdit->setPlaceholderText(titlePlaceholder);
    m_titleEdit->setText(m_model->title());
    QPalette clear = m_titleEdit->palette();
    // The line edit's own background is made transparent so that the tinted box behind it shows
    // through.
    clear.setColor(QPalette::Base, Qt::transparent);
    m_titleEdit->setPalette(clear);
    inner->addWidget(m_titleEdit);
    // Listens to textEdited, which Qt sends for the user's typing but not for setText. Refresh can
    // therefore set the text without a signal blocker.
    connect(m_titleEdit, &QLineEdit::textEdited, this, [this](const QString &text) { m_model->setTitle(text); });
    m_titleSection = new CorvaneTaskCreationField(QStringLiteral("Task title"), false, box);
    m_titleSection->setObjectName(QStringLiteral("titleSection"));
    return m_titleSection;
}

QWidget *NewTaskSheet::makeDescriptionSection()
{
    m_descriptionBox = new ComposerDescriptionBox(descriptionPlaceholder, m_scale);
    ComposerDescriptionEditor *editor = m_descriptionBox->editor();
    // Filled before the connection below is made, so the starting text is not written back to the
    // model. The box is already listening and hides its placeholder if there is text.
    editor->setPlainText(m_model->description());
    connect(editor, &QPlainTextEdit::textChanged, this,
            [this, editor] { m_model->setDescription(editor->toPlainText()); });
    editor->onPasteImages = [this](const QMimeData &data) { m_model->pasteImages(data); };
    editor->onDropImages = [this](const QMimeData &data) { m_model->handleImageDrop(data); };
    // Replaces the handler the box installed for itself, so it must update the box as well as the
    // model. The model's change may set the box again through refresh, which does nothing when the
    // state is the same.
    editor->onDropTargetedChanged = [this](bool targeted) {
        m_descriptionBox->setDropTargeted(targeted);
        m_model->setDropTargeted(targeted);
    };
    auto *field = new CorvaneTaskCreationField(QStringLiteral("What needs doing?"), true, m_descriptionBox);
    field->setObjectName(QStringLiteral("descriptionSection"));
    return field;
}

QWidget *NewTaskSheet::makeRepositoryRow()
{
    auto *row = new QWidget;
    row->setObjectName(QStringLiteral("repositoryRow"));
    auto *grid = new QGridLayout(row);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(CorvaneSpacing::pixels(16, m_scale));
    grid->setVerticalSpacing(CorvaneSpacing::pixels(12, m_scale));
    // Equal stretch gives both columns the same width. Repository and assignee share the first
    // row, and "Run with" stands below the repository.
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);

    m_repositoryPicker = new QComboBox;
    m_repositoryPicker->setObjectName(QStringLiteral("repositoryPicker"));
    m_repositoryPicker->setAccessibleName(QStringLiteral("Repository"));
    connect(m_repositoryPicker, &QComboBox::currentIndexChanged, this, [this](int index) {
        // An index of -1 means no selection and must not reach the model as a choice. Refresh sets
        // this picker with signals blocked, so its own updates do not arrive here.
        if (index >= 0)
            m_model->setSelectedRepositoryID(m_repositoryPicker->itemData(index).toString());
    });
    grid->addWidget(new CorvaneTaskCreationPickerField(QStringLiteral("Repository"), m_repositoryPicker), 0, 0,
                    Qt::AlignTop);
    grid->addWidget(makeAssigneeCell(), 0, 1, Qt::AlignTop);

    // The picker looks like the composer's other pickers; the notes sit
    // under its box.
    QVBoxLayout *runColumn = nullptr;
    m_runWithSection = column(nullptr, CorvaneSpacing::pixels(4, m_scale), runColumn);
    m_runWithSection->setObjectName(QStringLiteral("runWithSection"));
    m_runWithPicker = new QComboBox;
    m_runWithPicker->setObjectName(QStringLiteral("runWithPicker"));
    m_runWithPicker->setAccessibleName(QStringLiteral("Run with"));
    connect(m_runWithPicker, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (index >= 0)
            m_model->selectRunTarget(m_runWithPicker->itemData(index).toString());
    });
    runColumn->addWidget(new CorvaneTaskCreationPickerField(QStringLiteral("Run with"), m_runWithPicker));

    m_localAgentsNote = new QWidget(m_runWithSection);
    m_localAgentsNote->setObjectName(QStringLiteral("localAgentsNote"));
    auto *noteRow = new QHBoxLayout(m_localAgentsNote);
    noteRow->setContentsMargins(0, 0, 0, 0);
    noteRow->setSpacing(CorvaneSpacing::pixels(8, m_scale));
    auto *noteText = new TextLabel(TaskComposerModel::localAgentsNote, TextStyle::caption, ColorRole::secondaryText,
                                   m_scale, m_localAgentsNote);
    noteText->setWordWrap(true);
    noteRow->addWidget(noteText, 1);
    m_connectAgentButton = linkButton(connectAgentTitle, CorvaneType::font(TextStyle::caption, m_scale),
                                      m_localAgentsNote);
    m_connectAgentButton->setObjectName(QStringLiteral("connectCodingAgent"));
    // Opens the connection sheet inside the window; the note's visibility is decided separately in
    // refreshRunWith.
    connect(m_connectAgentButton, &QPushButton::clicked, this, [this] { presentAgentConnection(); });
    noteRow->addWidget(m_connectAgentButton, 0, Qt::AlignTop);
    runColumn->addWidget(m_localAgentsNote);

    m_runnerNote = new TextLabel(TaskComposerModel::runnerWaitingNote, TextStyle::caption, ColorRole::secondaryText,
                                 m_scale, m_runWithSection);
    m_runnerNote->setObjectName(QStringLiteral("runnerWaitingNote"));
    m_runnerNote->setWordWrap(true);
    runColumn->addWidget(m_runnerNote);
    grid->addWidget(m_runWithSection, 1, 0, Qt::AlignTop);
    return row;
}

QWidget *NewTaskSheet::makeAssigneeCell()
{
    QVBoxLayout *cell = nullptr;
    QWidget *widget = column(nullptr, CorvaneSpacing::pixels(6, m_scale), cell);
    widget->setObjectName(QStringLiteral("assigneeCell"));
    auto *caption = new TextLabel(QStringLiteral("Assigned to"), TextStyle::caption, ColorRole::secondaryText, m_scale,
                                  widget);
    caption->setFont(CorvaneType::systemFont(11, QFont::DemiBold, m_scale));
    cell->addWidget(caption);

    auto *button = new FaceButton(8, true, widget);
    m_assigneeButton = button;
    m_assigneeButton->setObjectName(QStringLiteral("assigneeButton"));
    m_assigneeButton->setAccessibleName(QStringLiteral("Assigned to"));
    m_assigneeButton->setMinimumHeight(CorvaneSpacing::pixels(36, m_scale));
    m_assigneeButton->setFont(CorvaneType::font(TextStyle::callout, m_scale));
    m_assigneeFace = new QHBoxLayout(m_assigneeButton);
    m_assigneeFace->setContentsMargins(CorvaneSpacing::pixels(10, m_scale), 0, CorvaneSpacing::pixels(10, m_scale), 0);
    m_assigneeFace->setSpacing(CorvaneSpacing::pixels(8, m_scale));
    // The stretch and the arrows stay for the life of the button. RefreshAssignee swaps just the
    // content in front of them, at index 0.
    m_assigneeFace->addStretch(1);
    m_assigneeFace->addWidget(new SymbolView(QStringLiteral("chevron.up.chevron.down"),
                                             CorvaneSpacing::pixels(10, m_scale), ColorRole::secondaryText,
                                             m_assigneeButton));
    // Changes the model and no more. Refresh sees the new state and opens or closes the popover,
    // so there is one place where that happens.
    connect(m_assigneeButton, &QPushButton::clicked, this, [this] { m_model->toggleAssigneePicker(); });
    cell->addWidget(m_assigneeButton);
    return widget;
}

QWidget *NewTaskSheet::makeAgentSection()
{
    QVBoxLayout *stack = nullptr;
    m_agentSection = column(nullptr, CorvaneSpacing::pixels(12, m_scale), stack);
    m_agentSection->setObjectName(QStringLiteral("agentSection"));

    auto *pickers = new QGridLayout;
    pickers->setHorizontalSpacing(CorvaneSpacing::pixels(16, m_scale));
    pickers->setColumnStretch(0, 1);
    pickers->setColumnStretch(1, 1);
    m_providerPicker = new QComboBox;
    m_providerPicker->setObjectName(QStringLiteral("providerPicker"));
    m_providerPicker->setAccessibleName(QStringLiteral("AI provider"));
    for (const TaskAIProvider provider : offeredProviders)
        m_providerPicker->addItem(displayName(provider), int(provider));
    // Connected after the items are added: the first item put into an empty combo box becomes
    // current and would send a change to the model. The mode picker below follows the same order.
    connect(m_providerPicker, &QComboBox::currentIndexChanged, this, [this](int index) {
        // The item data is the enum stored as an int, so it is cast back here. The loops and
        // addItem calls that fill the pickers must keep storing it that way.
        if (index >= 0)
            m_model->setModelProvider(TaskAIProvider(m_providerPicker->itemData(index).toInt()));
    });
    m_modePicker = new QComboBox;
    m_modePicker->setObjectName(QStringLiteral("modePicker"));
    m_modePicker->setAccessibleName(QStringLiteral("Task mode"));
    m_modePicker->addItem(QStringLiteral("Standard"), int(TaskExecutionMode::standard));
    m_modePicker->addItem(QStringLiteral("Deep"), int(TaskExecutionMode::deep));
    connect(m_modePicker, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (index >= 0)
            m_model->setWorkMode(TaskExecutionMode(m_modePicker->itemData(index).toInt()));
    });
    // Kept so that refreshAgent can move the mode field between the two columns later.
    m_agentPickers = pickers;
    m_providerField = new CorvaneTaskCreationPickerField(QStringLiteral("AI provider"), m_providerPicker);
    pickers->addWidget(m_providerField, 0, 0, Qt::AlignTop);
    m_modeField = new CorvaneTaskCreationPickerField(QStringLiteral("Task mode"), m_modePicker);
    pickers->addWidget(m_modeField, 0, 1, Qt::AlignTop);
    // Holds the second column open while "Task mode" stands in the first, so
    // it keeps the width of the fields above it.
    m_agentPickersFiller = new QWidget;
    // Starts hidden, in the same cell as the mode field. This matches the layout with the provider
    // shown, which refreshAgent takes as the starting point.
    m_agentPickersFiller->hide();
    pickers->addWidget(m_agentPickersFiller, 0, 1);
    stack->addLayout(pickers);

    QVBoxLayout *modelColumn = nullptr;
    QWidget *modelArea = column(nullptr, CorvaneSpacing::pixels(6, m_scale), modelColumn);
    m_modelSummary = new TextLabel(QString(), TextStyle::callout, ColorRole::primaryText, m_scale, modelArea);
    m_modelSummary->setObjectName(QStringLiteral("modelSummary"));
    modelColumn->addWidget(m_modelSummary);

    QVBoxLayout *listColumn = nullptr;
    m_modelListArea = column(modelArea, CorvaneSpacing::pixels(6, m_scale), listColumn);
    m_modelSearch = new QLineEdit(m_modelListArea);
    m_modelSearch->setObjectName(QStringLiteral("modelSearch"));
    m_modelSearch->setClearButtonEnabled(true);
    m_modelSearch->setMinimumHeight(CorvaneSpacing::pixels(CorvaneSpacing::textFieldHeight,
                                                           m_scale) - CorvaneSpacing::pixels(4, m_scale));
    // Asks for the provider when the text is edited. A provider captured now would go stale as
    // soon as the user picked another, and the search text would be stored under the wrong one.
    connect(m_modelSearch, &QLineEdit::textEdited, this,
            [this](const QString &text) { m_model->setModelSearch(shownModelProvider(), text); });
    listColumn->addWidget(m_modelSearch);
    auto *pickerRow = new QHBoxLayout;
    pickerRow->setSpacing(CorvaneSpacing::pixels(8, m_scale));
    m_modelPickerLabel = new TextLabel(QString(), TextStyle::callout, ColorRole::primaryText, m_scale, m_modelListArea);
    pickerRow->addWidget(m_modelPickerLabel);
    m_modelPicker = new ComposerModelPicker(m_modelListArea);
    m_modelPicker->setObjectName(QStringLiteral("modelPicker"));
    m_modelPicker->setMinimumHeight(CorvaneSpacing::pixels(28, m_scale));
    // The width hint comes from 16 characters instead of the longest option, so a long model name
    // cannot widen the form. ComposerModelPicker then shortens the text to the space it has.
    m_modelPicker->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_modelPicker->setMinimumContentsLength(16);
    m_modelPicker->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_modelPickerLabel->setBuddy(m_modelPicker);
    connect(m_modelPicker, &QComboBox::currentIndexChanged, this, [this](int index) {
        // The data is the option's id, not the text shown, which may be shortened. As with the
        // search field, the provider is read at the time of the choice.
        if (index >= 0)
            m_model->setSelectedModel(shownModelProvider(), m_modelPicker->itemData(index).toString());
    });
    pickerRow->addWidget(m_modelPicker, 1);
    listColumn->addLayout(pickerRow);
    m_experimentalNote = new TextLabel(TaskComposerModel::experimentalModelNote, TextStyle::caption,
                                       ColorRole::secondaryText, m_scale, m_modelListArea);
    m_experimentalNote->setObjectName(QStringLiteral("experimentalNote"));
    listColumn->addWidget(m_experimentalNote);
    modelColumn->addWidget(m_modelListArea);

    auto *line = new QHBoxLayout;
    line->setSpacing(CorvaneSpacing::pixels(8, m_scale));
    m_connectionText = new TextLabel(QString(), TextStyle::caption, ColorRole::secondaryText, m_scale, modelArea);
    m_connectionText->setObjectName(QStringLiteral("connectionLine"));
    line->addWidget(m_connectionText);
    m_connectButton = linkButton(connectKeyTitle, CorvaneType::font(TextStyle::caption, m_scale), modelArea);
    m_connectButton->setObjectName(QStringLiteral("connectApiKey"));
    connect(m_connectButton, &QPushButton::clicked, this, [this] { m_model->openSettings(); });
    line->addWidget(m_connectButton);
    line->addStretch(1);
    modelColumn->addLayout(line);

    auto *field = new CorvaneTaskCreationField(QStringLiteral("Model"), false, modelArea);
    stack->addWidget(field);
    return m_agentSection;
}

QWidget *NewTaskSheet::makeGitHubPrompt()
{
    auto *card = new ComposerFilledBox(8);
    m_gitHubPrompt = card;
    card->setObjectName(QStringLiteral("gitHubPrompt"));
    auto *stack = new QVBoxLayout(card);
    stack->setContentsMargins(CorvaneSpacing::pixels(12, m_scale), CorvaneSpacing::pixels(12, m_scale),
                              CorvaneSpacing::pixels(12, m_scale), CorvaneSpacing::pixels(12, m_scale));
    stack->setSpacing(CorvaneSpacing::pixels(10, m_scale));
    auto *title = new TextLabel(promptTitle, TextStyle::callout, ColorRole::primaryText, m_scale, card);
    title->setFont(CorvaneType::systemFont(CorvaneType::pointSize(TextStyle::callout), QFont::DemiBold, m_scale));
    title->setWordWrap(true);
    stack->addWidget(title);
    auto *body = new TextLabel(promptBody, TextStyle::caption, ColorRole::secondaryText, m_scale, card);
    body->setWordWrap(true);
    stack->addWidget(body);
    m_gitHubError = new TextLabel(QString(), TextStyle::caption, ColorRole::red, m_scale, card);
    m_gitHubError->setObjectName(QStringLiteral("gitHubError"));
    m_gitHubError->setWordWrap(true);
    stack->addWidget(m_gitHubError);

    auto *row = new QHBoxLayout;
    row->setSpacing(CorvaneSpacing::pixels(12, m_scale));
    auto *connectButton = new ProminentButton(connectGitHubTitle, m_scale, card);
    m_gitHubButton = connectButton;
    m_gitHubButton->setObjectName(QStringLiteral("connectGitHub"));
    // The mark is drawn at twice the icon size set below, so it is scaled down and not up. Its
    // colour is the button's text colour at the time the prompt is built.
    m_gitHubButton->setIcon(QIcon(QPixmap::fromImage(CorvaneArtwork::gitHubMark(
        CorvaneSpacing::pixels(16, m_scale) * 2, ProminentButton::textColor(m_gitHubButton->palette())))));
    m_gitHubButton->setIconSize(QSize(CorvaneSpacing::pixels(16, m_scale), CorvaneSpacing::pixels(16, m_scale)));
    connect(m_gitHubButton, &QPushButton::clicked, this, [this] { m_model->connectGitHub(); });
    row->addWidget(m_gitHubButton);
    const QFont linkFont = CorvaneType::systemFont(CorvaneType::pointSize(TextStyle::caption), QFont::DemiBold, m_scale);
    for (const auto &[text, path] : {std::pair{securityLink, securityPath}, std::pair{gitHubAccessLink, gitHubAccessPath}}) {
        QPushButton *link = linkButton(text, linkFont, card);
        // A QString of its own for the handler, which runs long after the loop variables are gone.
        const QString linkPath = path.toString();
        connect(link, &QPushButton::clicked, this, [this, linkPath] {
            // Works on a copy, so the configured host stays unchanged. Setting the path replaces
            // the old one and keeps the scheme and host.
            QUrl url = m_environment.webHost;
            url.setPath(linkPath);
            m_context.urlOpener().open(url);
        });
        row->addWidget(link);
    }
    row->addStretch(1);
    stack->addLayout(row);
    return card;
}

QWidget *NewTaskSheet::makeImagesSection()
{
    QVBoxLayout *stack = nullptr;
    QWidget *section = column(nullptr, 0, stack);
    section->setObjectName(QStringLiteral("imagesSection"));

    auto *header = new QHBoxLayout;
    header->setSpacing(CorvaneSpacing::pixels(5, m_scale));
    m_imagesToggle = new QToolButton(section);
    m_imagesToggle->setObjectName(QStringLiteral("imagesToggle"));
    m_imagesToggle->setText(imagesTitle);
    m_imagesToggle->setAutoRaise(true);
    m_imagesToggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_imagesToggle->setCursor(Qt::PointingHandCursor);
    // The open or closed state is kept in the model. The click flips it there, and refreshImages
    // then sets the arrow and shows or hides the content.
    connect(m_imagesToggle, &QToolButton::clicked, this,
            [this] { m_model->setImagesExpanded(!m_model->isImagesExpanded()); });
    header->addWidget(m_imagesToggle);
    header->addWidget(new TextLabel(optionalText, TextStyle::caption, ColorRole::secondaryText, m_scale, section));
    header->addStretch(1);
    stack->addLayout(header);

    QVBoxLayout *content = nullptr;
    m_imagesContent = column(section, CorvaneSpacing::pixels(12, m_scale), content);
    m_imagesContent->setObjectName(QStringLiteral("imagesContent"));
    m_imagesContent->layout()->setContentsMargins(0, CorvaneSpacing::pixels(8, m_scale), 0, 0);
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(CorvaneSpacing::pixels(8, m_scale));
    m_addImagesButton = new QPushButton(addImagesTitle, m_imagesContent);
    m_addImagesButton->setObjectName(QStringLiteral("addImages"));
    m_addImagesButton->setFont(CorvaneType::font(TextStyle::caption, m_scale));
    m_addImagesButton->setMinimumHeight(CorvaneSpacing::pixels(24, m_scale));
    connect(m_addImagesButton, &QPushButton::clicked, this, &NewTaskSheet::presentFileDialog);
    buttons->addWidget(m_addImagesButton);
    buttons->addWidget(new TextLabel(imagesHint, TextStyle::caption, ColorRole::secondaryText, m_scale, m_imagesContent));
    buttons->addStretch(1);
    content->addLayout(buttons);

    m_thumbnails = new QWidget;
    auto *strip = new QHBoxLayout(m_thumbnails);
    strip->setContentsMargins(0, 0, 0, 0);
    strip->setSpacing(CorvaneSpacing::pixels(9, m_scale));
    // Pushes the thumbnails to the left. RefreshImages removes this stretch along with the old
    // thumbnails and has to add a new one.
    strip->addStretch(1);
    m_thumbnailScroll = makeTransparentScrollArea(m_thumbnails, m_imagesContent);
    m_thumbnailScroll->setObjectName(QStringLiteral("thumbnailStrip"));
    // The strip scrolls sideways only; refreshImages sets its height to that of the tallest
    // thumbnail.
    m_thumbnailScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    content->addWidget(m_thumbnailScroll);
    stack->addWidget(m_imagesContent);
    return section;
}

QWidget *NewTaskSheet::makeAdvancedSection()
{
    QVBoxLayout *stack = nullptr;
    QWidget *section = column(nullptr, 0, stack);
    section->setObjectName(QStringLiteral("advancedSection"));
    m_advancedToggle = new QToolButton(section);
    m_advancedToggle->setObjectName(QStringLiteral("advancedToggle"));
    m_advancedToggle->setText(advancedTitle);
    m_advancedToggle->setAutoRaise(true);
    m_advancedToggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_advancedToggle->setCursor(Qt::PointingHandCursor);
    connect(m_advancedToggle, &QToolButton::clicked, this,
            [this] { m_model->setAdvancedExpanded(!m_model->isAdvancedExpanded()); });
    stack->addWidget(m_advancedToggle, 0, Qt::AlignLeft);

    QVBoxLayout *content = nullptr;
    m_advancedContent = column(section, CorvaneSpacing::pixels(12, m_scale), content);
    m_advancedContent->setObjectName(QStringLiteral("advancedContent"));
    m_advancedContent->layout()->setContentsMargins(0, CorvaneSpacing::pixels(8, m_scale), 0, 0);
    QVBoxLayout *repositories = nullptr;
    QWidget *list = column(nullptr, CorvaneSpacing::pixels(8, m_scale), repositories);
    // The rows have a layout of their own, so refreshAdvanced can empty it without removing the
    // add button below.
    m_additionalRows = new QVBoxLayout;
    m_additionalRows->setSpacing(CorvaneSpacing::pixels(8, m_scale));
    repositories->addLayout(m_additionalRows);
    m_addRepositoryButton = new QPushButton(addRepositoryTitle, list);
    m_addRepositoryButton->setObjectName(QStringLiteral("addRepository"));
    m_addRepositoryButton->setMinimumHeight(CorvaneSpacing::pixels(CorvaneSpacing::minimumButtonHeight, m_scale));
    auto *menu = new QMenu(m_addRepositoryButton);
    m_addRepositoryButton->setMenu(menu);
    // Rebuilt at each opening, so it reflects the repositories loaded by then. The primary
    // repository and those already added are left out, which keeps a repository from being offered
    // twice.
    connect(menu, &QMenu::aboutToShow, this, [this, menu] {
        menu->clear();
        const QString primary = m_model->selectedRepositoryID();
        for (const RepositoryDTO &repository : m_context.repositoryContext().repositories()) {
            if (repository.id == primary || m_model->additionalRepositoryIDs().contains(repository.id))
                continue;
            // Copied, because the handler runs after the loop's reference has ended and the list
            // itself may have been replaced.
            const QString id = repository.id;
            QAction *entry = CorvaneMenus::addTextEntry(*menu, repository.fullName);
            connect(entry, &QAction::triggered, this, [this, id] { m_model->addAdditionalRepositoryID(id); });
        }
    });
    repositories->addWidget(m_addRepositoryButton, 0, Qt::AlignLeft);
    content->addWidget(new CorvaneTaskCreationField(additionalRepositoriesTitle, false, list));
    stack->addWidget(m_advancedContent);
    return section;
}

QWidget *NewTaskSheet::makeErrorLine()
{
    m_errorLine = new QWidget;
    m_errorLine->setObjectName(QStringLiteral("errorLine"));
    auto *row = new QHBoxLayout(m_errorLine);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(CorvaneSpacing::pixels(10, m_scale));
    // Sizes the symbol by the line height of the message's font, so the two stay in proportion
    // when the scale changes.
    const int iconSize = QFontMetrics(CorvaneType::font(TextStyle::callout, m_scale)).height();
    row->addWidget(new SymbolView(QStringLiteral("exclamationmark.triangle.fill"), iconSize, ColorRole::red, m_errorLine),
                   0, Qt::AlignVCenter);
    m_errorLabel = new TextLabel(QString(), TextStyle::callout, ColorRole::red, m_scale, m_errorLine);
    m_errorLabel->setObjectName(QStringLiteral("errorMessage"));
    m_errorLabel->setWordWrap(true);
    row->addWidget(m_errorLabel, 1);
    return m_errorLine;
}

// Looks a section up by a fixed name. The widget is returned even while hidden, so a caller has to
// test its visibility separately, and an unknown name gives null.
QWidget *NewTaskSheet::section(QStringView name) const
{
    if (name == u"title")
        return m_titleSection;
    if (name == u"runWith")
        return m_runWithSection;
    if (name == u"agent")
        return m_agentSection;
    if (name == u"gitHubPrompt")
        return m_gitHubPrompt;
    if (name == u"membersError")
        return m_membersError;
    if (name == u"imagesContent")
        return m_imagesContent;
    if (name == u"advancedContent")
        return m_advancedContent;
    if (name == u"error")
        return m_errorLine;
    return nullptr;
}

// The signal handlers call this at the time of the event, so that a search or a model choice is
// stored for the provider then on screen.
TaskAIProvider NewTaskSheet::shownModelProvider() const
{
    return m_model->modelProvider();
}

// ---- reading the model

void NewTaskSheet::refresh()
{
    // A change signalled during the pass calls this again. The nested call returns at once and is
    // not made up for later, so the pass cannot recurse.
    if (m_refreshing)
        return;
    m_refreshing = true;
    const TaskComposerModel &model = *m_model;
    const bool submitting = model.isSubmitting();

    // Depends on the title the sheet was opened with, not on the current one. Emptying the field
    // while typing therefore does not make it disappear.
    m_titleSection->setVisible(!model.inputs().initialTitle.isEmpty());
    // Written only when it differs, because setText moves the cursor to the end. While the user
    // types, the model already holds the same text and the cursor is left alone.
    if (m_titleEdit->text() != model.title())
        m_titleEdit->setText(model.title());
    ComposerDescriptionEditor *editor = m_descriptionBox->editor();
    // Compared first for the same reason as the title: setPlainText replaces the whole document
    // and discards the cursor's place and the undo history.
    if (editor->toPlainText() != model.description()) {
        const QSignalBlocker blocker(editor);
        editor->setPlainText(model.description());
    }
    m_descriptionBox->setDropTargeted(model.isDropTargeted());

    refreshRepositories();
    refreshAssignee();
    refreshRunWith();
    refreshAgent();

    m_gitHubPrompt->setVisible(model.showsGitHubPrompt());
    const std::optional<QString> gitHubError = m_environment.gitHubConnectionError();
    m_gitHubError->setVisible(gitHubError.has_value());
    m_gitHubError->setText(gitHubError.value_or(QString()));
    m_gitHubButton->setText(model.isConnectingGitHub() ? openingGitHubTitle : connectGitHubTitle);
    // Disabled during a GitHub connection and also while the task is being submitted, so neither
    // can be started on top of the other.
    m_gitHubButton->setEnabled(!model.isConnectingGitHub() && !submitting);

    m_membersError->setVisible(model.workspaceMembersError().has_value());
    m_membersError->setText(membersUnavailablePrefix + model.workspaceMembersError().value_or(QString()));

    refreshImages();
    refreshAdvanced();

    m_errorLine->setVisible(model.errorMessage().has_value());
    m_errorLabel->setText(model.errorMessage().value_or(QString()));
    // The line sits at the foot of the form: a new sentence is scrolled to.
    if (model.errorMessage() && model.errorMessage() != m_shownError)
        scrollIntoView(m_errorLine);
    // Remembered even when empty. The same error present through several refreshes scrolls once,
    // but one that is cleared and then returns scrolls again.
    m_shownError = model.errorMessage();

    // Both ways out of the sheet are shut while a submission runs and come back if it ends with
    // the sheet still open.
    m_closeButton->setEnabled(!submitting);
    m_cancelButton->setEnabled(!submitting);
    m_createButton->setText(submitting ? creatingTitle.toString() : createTitle.toString());
    m_createButton->setEnabled(model.canSubmit());
    m_submitSpinner->setVisible(submitting);

    // An open list is refilled before the checks below open a new one. ShowPopover fills its own
    // list, so in this order a new popover is not filled twice.
    if (m_popover)
        refreshPopover();
    // Brings the popover in line with the model: opened when it should be there and is not, closed
    // in the opposite case, and left alone when both agree.
    if (model.isAssigneePickerPresented() && !m_popover)
        showPopover();
    else if (!model.isAssigneePickerPresented() && m_popover)
        m_popover->close();
    m_refreshing = false;
}

void NewTaskSheet::refreshRepositories()
{
    // The first row has an empty id and stands for "nothing chosen". An empty selection in the
    // model finds this row, and picking it writes an empty id back.
    QList<std::pair<QString, QString>> options{{QString(), chooseRepositoryOption}};
    for (const RepositoryDTO &repository : m_context.repositoryContext().repositories())
        options.append({repository.id, repository.fullName});
    setOptions(*m_repositoryPicker, options, m_model->selectedRepositoryID());
}

void NewTaskSheet::refreshAssignee()
{
    const TaskComposerModel::AssigneeRow current = m_model->currentAssignee();
    // The face is rebuilt only for a different assignee, so unrelated changes do not replace the
    // row. The pointer test lets the first call through, when nothing has been built yet.
    if (m_assigneeFaceContent && current == m_shownAssignee)
        return;
    m_shownAssignee = current;
    if (m_assigneeFaceContent) {
        // The old content leaves the layout and is hidden at once, so it is not seen beside the
        // new one before deleteLater takes effect.
        m_assigneeFace->removeWidget(m_assigneeFaceContent);
        m_assigneeFaceContent->hide();
        m_assigneeFaceContent->deleteLater();
    }
    if (current.isPlainText) {
        auto *text = new TextLabel(current.label, TextStyle::callout, ColorRole::primaryText, m_scale, m_assigneeButton);
        m_assigneeFaceContent = text;
    } else {
        m_assigneeFaceContent =
            new TaskAssigneeRow(current.label, current.avatarUrl, current.isAgent, std::nullopt, 1.0, m_assigneeButton);
    }
    m_assigneeFaceContent->setObjectName(QStringLiteral("assigneeFace"));
    // Lets the mouse through to the button underneath; otherwise a click on the name or picture
    // would land on this child widget.
    m_assigneeFaceContent->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Index 0 is in front of the stretch and the arrows added in makeAssigneeCell.
    m_assigneeFace->insertWidget(0, m_assigneeFaceContent);
    m_assigneeButton->setToolTip(plainTextToolTip(current.label));
}

void NewTaskSheet::refreshRunWith()
{
    const bool shows = m_model->showsRunWith();
    m_runWithSection->setVisible(shows);
    // The options and notes are not brought up to date while the section is hidden. The refresh
    // that shows it again fills them in.
    if (!shows)
        return;
    QList<std::pair<QString, QString>> options;
    const QList<TaskComposerModel::RunTargetOption> targets = m_model->runTargetOptions();
    for (const TaskComposerModel::RunTargetOption &option : targets)
        options.append({option.id, option.text});
    setOptions(*m_runWithPicker, options, m_model->runTargetID());
    // A disabled entry stays in the list, greyed, and cannot be picked.
    if (auto *items = qobject_cast<QStandardItemModel *>(m_runWithPicker->model())) {
        // Rows and targets share the same index, since the options were appended in the order of
        // the targets. The second bound keeps the loop inside the box's rows.
        for (int index = 0; index < targets.size() && index < items->rowCount(); ++index) {
            if (QStandardItem *item = items->item(index))
                item->setEnabled(targets.at(index).enabled);
        }
    }
    m_localAgentsNote->setVisible(m_model->showsLocalAgentsNote());
    m_runnerNote->setVisible(m_model->showsRunnerWaitingNote());
}

void NewTaskSheet::refreshAgent()
{
    const TaskComposerModel &model = *m_model;
    // The section belongs to one executor type. Its contents are still updated while it is hidden,
    // so they are current when it appears.
    m_agentSection->setVisible(model.executorType() == ExecutorType::corvane);
    const TaskAIProvider provider = model.modelProvider();
    {
        // Without the blockers, setCurrentIndex would run the pickers' handlers and write the
        // values just read back to the model.
        const QSignalBlocker providers(m_providerPicker);
        m_providerPicker->setCurrentIndex(m_providerPicker->findData(int(provider)));
        const QSignalBlocker modes(m_modePicker);
        m_modePicker->setCurrentIndex(m_modePicker->findData(int(model.workMode())));
    }

    // A run on this computer has no provider to choose: "Task mode" takes
    // the first column, and the model line names the agent's own model.
    const bool showsProvider = model.showsProviderChoice();
    // Moves the field only when the choice changes. Asking for visibility relative to the section
    // gives the right answer even while the sheet or the section is hidden.
    if (m_providerField->isVisibleTo(m_agentSection) != showsProvider) {
        m_providerField->setVisible(showsProvider);
        m_agentPickersFiller->setVisible(!showsProvider);
        m_agentPickers->removeWidget(m_modeField);
        // With the provider shown, the mode stands in column 1 and the filler is hidden. Without
        // it, the mode moves to column 0 and the filler takes column 1.
        m_agentPickers->addWidget(m_modeField, 0, showsProvider ? 1 : 0, Qt::AlignTop);
    }
    const std::optional<QString> localNote = model.localModelNote();
    // A run with a local model note has no list, whatever the provider offers. Exactly one of the
    // summary and the list is shown.
    const bool hasList = !localNote && TaskComposerModel::hasModelList(provider);
    m_modelSummary->setVisible(!hasList);
    m_modelSummary->setText(localNote.value_or(modelSummary(provider, model.workMode())));
    m_modelListArea->setVisible(hasList);
    if (hasList) {
        m_modelSearch->setPlaceholderText(searchPlaceholder(provider));
        // As with the title, writing only a different text keeps the cursor in place. This also
        // brings back the search stored for a provider when the user switches to it.
        if (m_modelSearch->text() != model.modelSearch(provider))
            m_modelSearch->setText(model.modelSearch(provider));
        m_modelPickerLabel->setText(modelPickerTitle(provider));
        m_modelPicker->setAccessibleName(modelPickerTitle(provider));
        QList<std::pair<QString, QString>> options;
        for (const TaskComposerModel::ModelOption &option : model.modelOptions(provider))
            options.append({option.id, option.text});
        setOptions(*m_modelPicker, options, model.selectedModel(provider));
        m_modelPicker->setEnabled(model.isModelPickerEnabled(provider));
        m_experimentalNote->setVisible(model.showsExperimentalNote(provider));
    }

    const TaskComposerModel::ConnectionLine line = model.connectionLine();
    // There are three cases. With a local note, neither text nor button is shown; with no key, the
    // fixed sentence and the button appear; otherwise the model's own text stands alone.
    m_connectionText->setText(line.needsConnection ? noKeyConnected : line.text);
    m_connectionText->setVisible(!localNote);
    m_connectButton->setVisible(!localNote && line.needsConnection);
}

void NewTaskSheet::refreshImages()
{
    const TaskComposerModel &model = *m_model;
    m_imagesToggle->setArrowType(model.isImagesExpanded() ? Qt::DownArrow : Qt::RightArrow);
    m_imagesContent->setVisible(model.isImagesExpanded());

    QList<QUuid> ids;
    // The ids in order decide whether the strip is rebuilt, so changes elsewhere in the model
    // leave the thumbnails and the scroll position alone.
    for (const TaskAttachment &attachment : model.attachments())
        ids.append(attachment.id);
    m_thumbnailScroll->setVisible(!ids.isEmpty());
    if (ids == m_shownAttachments)
        return;
    // Stores the new ids and keeps the old ones, which are needed below to tell new images from
    // those already shown.
    const QList<QUuid> shownBefore = std::exchange(m_shownAttachments, ids);
    auto *strip = static_cast<QHBoxLayout *>(m_thumbnails->layout());
    clearLayout(strip);
    int height = 0;
    ComposerAttachmentThumbnail *added = nullptr;
    for (const TaskAttachment &attachment : model.attachments()) {
        auto *thumbnail = new ComposerAttachmentThumbnail(attachment.image, attachment.filename, m_scale, m_thumbnails);
        // The handler removes by id and not by position, so it stays right whatever is added or
        // removed before the click.
        const QUuid id = attachment.id;
        connect(thumbnail, &ComposerAttachmentThumbnail::removeRequested, this,
                [this, id] { m_model->removeAttachment(id); });
        strip->addWidget(thumbnail, 0, Qt::AlignBottom);
        height = std::max(height, thumbnail->height());
        // Ends as the last new image: going from A to A, B, C leaves C's thumbnail here. After a
        // removal nothing is new, and the form does not scroll.
        if (!shownBefore.contains(id))
            added = thumbnail;
    }
    strip->addStretch(1);
    m_thumbnailScroll->setFixedHeight(height);
    // A new image may land below the form's fold: it is scrolled to.
    if (added)
        scrollIntoView(added);
}

void NewTaskSheet::scrollIntoView(QWidget *widget)
{
    // Once the form has laid out what just appeared, so its place is known.
    QTimer::singleShot(0, this, [this, target = QPointer<QWidget>(widget)] {
        // Also gives up when the widget lies in a hidden part of the form, such as the collapsed
        // image section, where there is nothing to scroll to.
        if (!target || !target->isVisibleTo(m_scroll->widget()))
            return;
        // Applies any pending layout now, so the position used below is the final one and not that
        // from before the widget appeared.
        m_scroll->widget()->layout()->activate();
        m_scroll->ensureWidgetVisible(target, 0, CorvaneSpacing::pixels(16, m_scale));
    });
}

void NewTaskSheet::refreshAdvanced()
{
    const TaskComposerModel &model = *m_model;
    m_advancedToggle->setArrowType(model.isAdvancedExpanded() ? Qt::DownArrow : Qt::RightArrow);
    m_advancedContent->setVisible(model.isAdvancedExpanded());
    // Further repositories can be added only once a primary one is chosen.
    m_addRepositoryButton->setEnabled(!model.selectedRepositoryID().isEmpty());

    const QStringList ids = model.sortedAdditionalRepositoryIDs();
    if (ids == m_shownAdditional)
        return;
    m_shownAdditional = ids;
    clearLayout(m_additionalRows);
    const QList<RepositoryDTO> &repositories = m_context.repositoryContext().repositories();
    for (const QString &id : ids) {
        const auto found = std::find_if(repositories.begin(), repositories.end(),
                                        [&](const RepositoryDTO &repository) { return repository.id == id; });
        auto *row = new QHBoxLayout;
        row->setSpacing(CorvaneSpacing::pixels(8, m_scale));
        // Falls back to the bare id when the repository is not in the loaded list, so the row can
        // still be recognised and removed.
        auto *name = new ElidedLabel(found != repositories.end() ? found->fullName : id, Qt::ElideMiddle,
                                     TextStyle::body, ColorRole::primaryText, m_scale);
        name->setObjectName(QStringLiteral("additionalRepository"));
        row->addWidget(name, 1);
        row->addSpacing(CorvaneSpacing::pixels(8, m_scale));
        auto *remove = linkButton(removeTitle, CorvaneType::font(TextStyle::body, m_scale), nullptr, ColorRole::red);
        remove->setObjectName(QStringLiteral("removeAdditionalRepository"));
        connect(remove, &QPushButton::clicked, this, [this, id] { m_model->removeAdditionalRepositoryID(id); });
        row->addWidget(remove);
        m_additionalRows->addLayout(row);
    }
}

// ---- the assignee popover

void NewTaskSheet::showPopover()
{
    auto *popover = new QFrame(this, Qt::Popup);
    m_popover = popover;
    popover->setObjectName(QStringLiteral("assigneePopover"));
    // Closing deletes the popover, and the destroyed handler below depends on that: it is how a
    // close by the user gets back to the model.
    popover->setAttribute(Qt::WA_DeleteOnClose);
    popover->setFrameShape(QFrame::StyledPanel);
    popover->setAutoFillBackground(true);
    QPalette palette = popover->palette();
    palette.setColor(QPalette::Window, CorvanePalette::color(ColorRole::card, palette));
    popover->setPalette(palette);
    popover->setFixedWidth(CorvaneSpacing::pixels(260, m_scale));
    auto *list = new QVBoxLayout(popover);
    list->setContentsMargins(CorvaneSpacing::pixels(5, m_scale), CorvaneSpacing::pixels(5, m_scale),
                             CorvaneSpacing::pixels(5, m_scale), CorvaneSpacing::pixels(5, m_scale));
    list->setSpacing(CorvaneSpacing::pixels(2, m_scale));
    connect(popover, &QObject::destroyed, this, [this] {
        // Closed by a click outside, by Escape or by a choice.
        if (m_model->isAssigneePickerPresented())
            m_model->setAssigneePickerPresented(false);
    });
    // Filled before it is sized and shown, so the popover appears with its rows in place.
    refreshPopover();
    popover->adjustSize();
    // Below the button, hanging from its bottom edge as the detail pane's
    // list does, so the list never covers the button however it grows once
    // the members arrive.
    const QPoint topLeft = m_assigneeButton->mapToGlobal(QPoint(0, 0));
    popover->move(topLeft.x(), topLeft.y() + m_assigneeButton->height() + CorvaneSpacing::pixels(4, m_scale));
    popover->show();
}

void NewTaskSheet::refreshPopover()
{
    QLayout *list = m_popover->layout();
    // All rows are built anew, including the selection mark. This can happen inside a row's own
    // click, which is why clearLayout puts off the deletion.
    clearLayout(list);
    const QFont rowFont = CorvaneType::font(TextStyle::callout, m_scale);
    for (const TaskComposerModel::AssigneeRow &row : m_model->assigneeRows()) {
        auto *button = new FaceButton(6, false, m_popover);
        button->setObjectName(QStringLiteral("assignee-") + row.key);
        // The button has no text of its own, since the label is a child widget, so assistive tools
        // need the name set here.
        button->setAccessibleName(row.label);
        button->setMinimumHeight(CorvaneSpacing::pixels(30, m_scale));
        button->setFont(rowFont);
        auto *face = new QHBoxLayout(button);
        face->setContentsMargins(CorvaneSpacing::pixels(7, m_scale), CorvaneSpacing::pixels(3, m_scale),
                                 CorvaneSpacing::pixels(7, m_scale), CorvaneSpacing::pixels(3, m_scale));
        face->setSpacing(CorvaneSpacing::pixels(8, m_scale));
        QWidget *content = nullptr;
        if (row.isPlainText)
            content = new TextLabel(row.label, TextStyle::callout, ColorRole::primaryText, m_scale, button);
        else
            content = new TaskAssigneeRow(row.label, row.avatarUrl, row.isAgent, row.disambiguatingEmail, 1.0, button);
        // The content and the check mark let the mouse through, so the whole row acts as one
        // button.
        content->setAttribute(Qt::WA_TransparentForMouseEvents);
        face->addWidget(content);
        face->addStretch(1);
        if (row.isSelected) {
            auto *check = new SymbolView(QStringLiteral("checkmark"), CorvaneSpacing::pixels(11, m_scale),
                                         ColorRole::accent, button);
            check->setObjectName(QStringLiteral("selectedMark"));
            check->setAttribute(Qt::WA_TransparentForMouseEvents);
            face->addWidget(check);
        }
        const QString key = row.key;
        // Passes the row's key to the model and leaves the popover alone; whether it closes
        // follows from the model's state at the next refresh.
        connect(button, &QPushButton::clicked, this, [this, key] { m_model->selectAssignee(key); });
        list->addWidget(button);
    }
    // The loading row comes after the assignees, so those already known can be picked while the
    // rest are on their way.
    if (m_model->showsMembersLoadingRow()) {
        auto *loading = new QWidget(m_popover);
        loading->setObjectName(QStringLiteral("membersLoading"));
        auto *row = new QHBoxLayout(loading);
        row->setContentsMargins(CorvaneSpacing::pixels(7, m_scale), CorvaneSpacing::pixels(6, m_scale),
                                CorvaneSpacing::pixels(7, m_scale), CorvaneSpacing::pixels(6, m_scale));
        row->setSpacing(CorvaneSpacing::pixels(7, m_scale));
        row->addWidget(new Spinner(CorvaneSpacing::pixels(12, m_scale), loading));
        row->addWidget(new TextLabel(loadingTeammates, TextStyle::caption, ColorRole::secondaryText, m_scale, loading));
        row->addStretch(1);
        list->addWidget(loading);
    }
    // The row count may have changed while the popover is open. The top left corner stays put, so
    // it grows or shrinks downward.
    m_popover->adjustSize();
}

// ---- images

void NewTaskSheet::presentFileDialog()
{
    // One dialog at a time: a second click while it is open does nothing.
    if (m_fileDialog)
        return;
    auto *dialog = new QFileDialog(this, addImagesTitle);
    m_fileDialog = dialog;
    dialog->setObjectName(QStringLiteral("imageFileDialog"));
    dialog->setFileMode(QFileDialog::ExistingFiles);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    // Every image the desktop knows is offered; the composer's own checks
    // say which it takes.
    dialog->setNameFilters({QStringLiteral("Images (*.png *.jpg *.jpeg *.webp *.gif *.tif *.tiff *.bmp *.heic)"),
                            QStringLiteral("All files (*)")});
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // Qt's own dialog (a desktop without a native one, a bare X server)
    // never sends urlsSelected, and a native one may send both url and file
    // signals: the accepted selection is read off the dialog once it closes.
    connect(dialog, &QFileDialog::finished, this, [this, dialog](int result) {
        // Runs for a cancelled dialog too, so the model does not go on believing that the importer
        // is open.
        m_model->setFileImporterPresented(false);
        if (result == QDialog::Accepted)
            m_model->importImageFiles(dialog->selectedUrls());
    });
    m_model->setFileImporterPresented(true);
    // Returns at once, unlike exec. The result arrives through the finished handler, which is
    // connected before this call.
    dialog->open();
}

// ---- appearing

void NewTaskSheet::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Loading starts with the first showing. Spontaneous events come from the window system, for
    // example when a minimised window returns, and are not an appearance of the sheet.
    if (m_appeared || event->spontaneous())
        return;
    m_appeared = true;
    // Started without waiting, so the sheet is on screen while its data loads. Results reach it
    // through the model's changed signal.
    startDetached(m_model->appear(), QStringLiteral("task composer context load"), sheetLogger());
}

// ---- connecting a coding agent

CodingAgentConnectionSheet *NewTaskSheet::agentConnectionSheet() const
{
    // The modal is kept after it is dismissed, so its existence is not enough: it must also be
    // presented for there to be a current sheet.
    if (!m_agentModal || !m_agentModal->isPresented())
        return nullptr;
    return qobject_cast<CodingAgentConnectionSheet *>(m_agentModal->modal());
}

void NewTaskSheet::presentAgentConnection()
{
    // An error from an earlier attempt does not carry over when the sheet is opened again.
    m_claudeError.reset();
    auto *sheet = new CodingAgentConnectionSheet({}, m_context.layoutMetrics());
    if (!m_agentModal) {
        // The modal is made on first use and later given a fresh sheet. The model connection is
        // made here alone, so reopening does not add a second one, and having the modal as its
        // context ends it with the modal.
        m_agentModal = new InWindowCreationModal(false, [this] { dismissAgentConnection(); }, sheet, *this);
        connect(m_model.get(), &TaskComposerModel::changed, m_agentModal, [this] { refreshAgentConnection(); });
    } else {
        m_agentModal->setModal(sheet);
    }
    // Gives the new sheet its inputs before it is presented, since it was created with empty ones.
    refreshAgentConnection();
    m_agentModal->setPresented(true);
}

void NewTaskSheet::refreshAgentConnection()
{
    if (!m_agentModal)
        return;
    auto *sheet = qobject_cast<CodingAgentConnectionSheet *>(m_agentModal->modal());
    if (!sheet)
        return;
    // The callbacks are stored in the connection sheet, so they hold a guarded pointer and do
    // nothing once this sheet has gone.
    const QPointer<NewTaskSheet> self(this);
    const bool connectingCodex = m_environment.codexConnectionState() == IntegrationConnectionState::pending;
    // Empty until the local agents have been loaded. Claude Code is then shown as not installed.
    const std::optional<LocalAgentConnections> &agents = m_model->localAgents();
    sheet->setInputs(CodingAgentConnectionSheet::Inputs{
        .isConnecting = connectingCodex,
        .errorMessage = m_environment.codexConnectionError(),
        .onConnect =
            [self] {
                if (self)
                    startDetached(self->connectCodexAgent(), QStringLiteral("composer Codex connection"),
                                  sheetLogger());
            },
        .claudeState = agents ? agents->claude : ClaudeCodeConnectionState::notInstalled,
        .isConnectingClaude = m_isConnectingClaude,
        .claudeError = m_claudeError,
        .onConnectClaude =
            [self] {
                if (self)
                    startDetached(self->connectClaudeAgent(), QStringLiteral("composer Claude Code connection"),
                                  sheetLogger());
            },
        .onCancel = [self] {
            if (self)
                self->dismissAgentConnection();
        },
    });
}

void NewTaskSheet::dismissAgentConnection()
{
    // Cancels Codex only while its connection is pending. This method also runs after a successful
    // connection, when there is nothing to stop.
    if (m_environment.codexConnectionState() == IntegrationConnectionState::pending)
        m_environment.cancelCodexConnection();
    // Signals the token that connectClaudeAgent holds a copy of, so that attempt ends without
    // leaving an error behind.
    m_claudeWait.cancel();
    if (m_agentModal)
        m_agentModal->setPresented(false);
}

QCoro::Task<void> NewTaskSheet::connectCodexAgent()
{
    // A coroutine's this does not keep the sheet alive. After each wait the pointer has to be
    // checked before a member is used.
    const QPointer<NewTaskSheet> self(this);
    // The sheet may be gone when the connection ends: its call is copied.
    const std::function<QCoro::Task<void>()> connectCodex = m_environment.connectCodex;
    try {
        co_await connectCodex();
    } catch (...) {
        // The model publishes why in its connection error, which the sheet shows.
    }
    if (!self)
        co_return;
    // The connection's own result is not used. Asking for the agents again decides whether it
    // worked, and the sheet is dismissed only if Codex is reported as connected.
    co_await m_model->loadLocalAgents();
    if (self && m_model->localAgents() && m_model->localAgents()->codexConnected)
        dismissAgentConnection();
}

QCoro::Task<void> NewTaskSheet::connectClaudeAgent()
{
    // A second click during a running attempt ends here. Otherwise it would replace the token and
    // leave the first attempt with no way to be cancelled.
    if (m_isConnectingClaude)
        co_return;
    const QPointer<NewTaskSheet> self(this);
    m_isConnectingClaude = true;
    m_claudeError.reset();
    m_claudeWait = CancellationToken::create();
    // A copy for this attempt, which stays valid in the coroutine if the sheet and its member are
    // destroyed. It is also what tells below whether this very attempt was cancelled.
    const CancellationToken wait = m_claudeWait;
    // Called directly, because the flag and the error are members of the sheet and setting them
    // sends no changed signal.
    refreshAgentConnection();
    // Copied for the same reason as the Codex call: the function must outlive the sheet while it
    // is being awaited.
    const std::function<QCoro::Task<bool>(CancellationToken)> connectClaudeCode = m_environment.connectClaudeCode;
    std::optional<QString> failure;
    try {
        if (!co_await connectClaudeCode(wait))
            failure = claudeNotSignedIn;
    } catch (...) {
        // Takes the message from the exception, with the general sentence as the fallback.
        // Catching everything here lets the code below run and reset the flag.
        failure = NativeActionMessageMapper::message(std::current_exception(), claudeNotSignedIn);
    }
    if (!self)
        co_return;
    m_isConnectingClaude = false;
    // A user who cancelled is shown no failure. After an attempt that was not cancelled, an empty
    // failure also clears the old error.
    if (!wait.isCancelled())
        m_claudeError = failure;
    co_await m_model->loadLocalAgents();
    if (!self)
        co_return;
    // Shows the end of the attempt, with its error if there was one. It comes after the reload, so
    // the agent's state in the sheet is current as well.
    refreshAgentConnection();
    if (m_model->localAgents() && m_model->localAgents()->claudeConnected())
        dismissAgentConnection();
}

void NewTaskSheet::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // The popover is a window of its own and would stay on screen after the sheet is hidden.
    // Closing it also resets the model's state through the destroyed handler.
    if (m_popover)
        m_popover->close();
}

} // namespace corvane
