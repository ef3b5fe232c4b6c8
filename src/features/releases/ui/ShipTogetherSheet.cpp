/*
 * Shows a window-modal dialog that is a view over one ShipTogetherModel: the model holds the
 * state, and the sheet reads it and draws it. The header with its Cancel button is built once,
 * while everything below it is discarded and built again each time the model emits changed. Button
 * presses call straight into the model, and what they alter appears on the next rebuild, so
 * expanded or collapsed parts are remembered in the model and not in widgets. Showing the sheet
 * starts the model, and the sheet closes when the model emits dismissRequested. Sizes are given in
 * unscaled units and turned into pixels with the layout's scale as the widgets are made.
 */
#include "features/releases/ui/ShipTogetherSheet.h"

#include "features/releases/ui/private/ShipTogetherWidgets.h"
#include "platform/UrlOpener.h"
#include "ui/kit/CorvaneMenus.h"
#include "ui/kit/CorvanePalette.h"
#include "ui/kit/CorvaneType.h"
#include "ui/kit/ElidedLabel.h"
#include "ui/kit/ProminentButton.h"
#include "ui/kit/Spinner.h"
#include "ui/kit/SymbolView.h"
#include "ui/kit/TextLabel.h"

#include <QAction>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QMenu>
#include <QPushButton>
#include <QShowEvent>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace corvane {

namespace {

// Same symbol as resolvedSymbol but kept apart, because the two mean different things and differ
// on screen by colour: purple for an included task, green for a resolved conflict.
constexpr QStringView includedSymbol = u"checkmark.circle.fill";
constexpr QStringView errorSymbol = u"exclamationmark.triangle.fill";
constexpr QStringView resolvedSymbol = u"checkmark.circle.fill";
// Text and symbol sizes in points before scaling.
constexpr double symbolPoints = 14;
// Labels using the point sizes from here on are created with a TextStyle first and then have their
// font replaced, so these sizes win over the style's.
constexpr double headlinePoints = 13;
constexpr double subheadlinePoints = 11;
constexpr double fileListPoints = 11;

// Maps the model's tones to palette colours, so the model needs no knowledge of the palette. The
// switch has no default, which lets a compiler warn when a tone is added without a colour.
ColorRole roleOf(ShipTogetherTone tone)
{
    switch (tone) {
    case ShipTogetherTone::secondary:
        return ColorRole::secondaryText;
    case ShipTogetherTone::orange:
        return ColorRole::orange;
    case ShipTogetherTone::green:
        return ColorRole::green;
    case ShipTogetherTone::red:
        return ColorRole::red;
    case ShipTogetherTone::purple:
        return ColorRole::purple;
    }
    // Reached only by a value outside the listed tones; it falls back to the neutral text colour.
    return ColorRole::secondaryText;
}

// Installs the layout on the widget as it is created, so the widget must not have a layout yet.
// The margins are cleared because nested widgets would otherwise each add the style's default
// margin; callers that want an inset set it afterwards. The spacing is taken as pixels, already
// scaled.
QVBoxLayout *column(QWidget *widget, int spacing)
{
    auto *layout = new QVBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

// The horizontal counterpart of column(), with the same rules: a widget without a layout, no
// margins, and spacing in scaled pixels.
QHBoxLayout *row(QWidget *widget, int spacing)
{
    auto *layout = new QHBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

// Wraps across whatever width the sheet gives it: without a maximum width a
// wrapping label would measure its height at a narrower width of its own.
TextLabel *wrapping(TextLabel *label)
{
    constexpr int widerThanAnySheet = 8192;
    label->setWordWrap(true);
    label->setMaximumWidth(widerThanAnySheet);
    return label;
}

// A bordered button with room around its title (and the menu's arrow, when
// it carries one), which the style alone leaves out for longer titles.
QPushButton *bordered(const QString &title, double scale, QWidget *parent, bool withMenu = false)
{
    auto *button = new QPushButton(title, parent);
    // Push buttons inside a QDialog are auto-default unless told otherwise, and Return could then
    // press whichever one has focus or comes first. Every push button made with this helper opts
    // out, and the prominent buttons below do so one by one.
    button->setAutoDefault(false);
    button->setFont(CorvaneType::font(TextStyle::body, scale));
    button->setMinimumHeight(CorvaneSpacing::pixels(CorvaneSpacing::minimumButtonHeight, scale));
    const int inset = CorvaneSpacing::pixels(CorvaneSpacing::m, scale);
    const int arrow = withMenu ? CorvaneSpacing::pixels(CorvaneSpacing::m, scale) : 0;
    // The title is measured with the button's own font, so the font has to be set before this
    // line. For example, a title 80 pixels wide with an inset of 12 gives 80 + 24 = 104, or 116
    // when there is a menu arrow to make room for.
    button->setMinimumWidth(QFontMetrics(button->font()).horizontalAdvance(title) + 2 * inset + arrow);
    return button;
}

} // namespace

// The order of construction matters: m_layout comes first because every size uses its scale, and
// the model, m_cancel and m_layoutRoot must all exist before the first rebuild(), which uses all
// three. The UrlOpener is kept by reference and has to outlive the sheet.
ShipTogetherSheet::ShipTogetherSheet(QList<TaskDTO> taskSummaries, ReleaseService &service,
                                     std::function<void()> onFinished, CorvaneLayoutMetrics layout,
                                     UrlOpener &urlOpener, ShipTogetherModelEnvironment environment, QWidget *parent)
    : QDialog(parent), m_layout(layout), m_urlOpener(urlOpener)
{
    setObjectName(QStringLiteral("shipTogetherSheet"));
    setWindowTitle(ShipTogetherModel::title);
    // Blocks input to the parent window rather than to the whole application. This is also why
    // offerOwnersQuit() has to lend the sheet the parent's Quit action.
    setWindowModality(Qt::WindowModal);
    // The task list, the callback and the environment are moved into the model, so the
    // constructor's parameters must not be read after this statement.
    m_model = new ShipTogetherModel(std::move(taskSummaries), service, std::move(onFinished), std::move(environment),
                                    this);
    // The user may resize the sheet between these two widths; fitHeight() then works with whatever
    // width is current.
    setMinimumWidth(CorvaneSpacing::pixels(minimumSheetWidth, m_layout.scale));
    setMaximumWidth(CorvaneSpacing::pixels(maximumSheetWidth, m_layout.scale));

    // The header: title and subtitle, "Cancel" at the trailing end on the
    // title's baseline.
    auto *header = new QWidget(this);
    auto *headerRow = row(header, CorvaneSpacing::pixels(statusLineSpacing, m_layout.scale));
    auto *titles = new QWidget(header);
    auto *titleColumn = column(titles, CorvaneSpacing::pixels(headerSpacing, m_layout.scale));
    auto *title = new TextLabel(ShipTogetherModel::title, TextStyle::title2, ColorRole::primaryText, m_layout.scale,
                                titles);
    title->setObjectName(QStringLiteral("shipTogetherTitle"));
    // Changes the weight on a copy of the label's own font, so the size that came with the title
    // style is kept.
    QFont titleFont = title->font();
    titleFont.setWeight(QFont::DemiBold);
    title->setFont(titleFont);
    auto *subtitle = wrapping(new TextLabel(ShipTogetherModel::subtitle, TextStyle::body, ColorRole::secondaryText,
                                            m_layout.scale, titles));
    titleColumn->addWidget(title);
    titleColumn->addWidget(subtitle);
    // The stretch gives the titles all spare width, which pushes Cancel to the trailing edge.
    headerRow->addWidget(titles, 1);
    m_cancel = bordered(ShipTogetherModel::cancelTitle, m_layout.scale, header);
    m_cancel->setObjectName(QStringLiteral("cancelButton"));
    // Goes through the same reject() as Escape, so the button and the key follow one rule.
    connect(m_cancel, &QPushButton::clicked, this, &ShipTogetherSheet::reject);
    headerRow->addWidget(m_cancel, 0, Qt::AlignTop);

    m_layoutRoot = new QVBoxLayout(this);
    const int inset = CorvaneSpacing::pixels(padding, m_layout.scale);
    m_layoutRoot->setContentsMargins(inset, inset, inset, inset);
    m_layoutRoot->setSpacing(CorvaneSpacing::pixels(spacing, m_layout.scale));
    m_layoutRoot->addWidget(header);

    connect(m_model, &ShipTogetherModel::changed, this, &ShipTogetherSheet::rebuild);
    // Names QDialog::reject() explicitly to bypass the override in this class. Going through the
    // override would ask the model to cancel again, or do nothing while Cancel is disabled, and
    // the sheet would stay open.
    connect(m_model, &ShipTogetherModel::dismissRequested, this, [this] { QDialog::reject(); });
    rebuild();
    // The width has to be set before fitHeight(), which keeps the current width and works out the
    // height that wrapped text needs at it. The rebuild() above did not fit the height, since the
    // sheet is not visible yet.
    resize(CorvaneSpacing::pixels(idealSheetWidth, m_layout.scale), height());
    fitHeight();
}

// The connections are cut first, so that nothing the model emits while closing can call rebuild()
// or reject() on a sheet that is being destroyed. The model is then closed while the sheet's
// members are still alive.
ShipTogetherSheet::~ShipTogetherSheet()
{
    disconnect(m_model, nullptr, this, nullptr);
    m_model->close();
}

// The model is started on show and not in the constructor, so a sheet that is built but never
// shown starts no work.
void ShipTogetherSheet::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    offerOwnersQuit();
    m_model->start();
}

void ShipTogetherSheet::offerOwnersQuit()
{
    // The window the sheet is modal to takes no shortcut while it shows, its
    // menus' Quit (Ctrl+Q) included: the sheet carries that action too.
    QWidget *owner = parentWidget() ? parentWidget()->window() : nullptr;
    // Without a parent there is no window whose Quit action could be borrowed.
    if (!owner)
        return;
    // The search is recursive, so submenus are covered too, and the action is recognised by its
    // role, not by its text or shortcut. Adding it here leaves its ownership with the parent
    // window, and adding the same action again on a later show does not create a second entry.
    for (const QMenu *menu : owner->findChildren<QMenu *>()) {
        for (QAction *action : menu->actions()) {
            if (action->menuRole() == QAction::QuitRole)
                addAction(action);
        }
    }
}

// Replaces QDialog's immediate close with a request to the model. Escape, the Cancel button and
// the window's own close control all arrive here, and returning without calling QDialog::reject()
// leaves the sheet open until the model emits dismissRequested.
void ShipTogetherSheet::reject()
{
    // Escape belongs to "Cancel", so it does nothing while Cancel is disabled.
    if (!m_model->isCancelEnabled())
        return;
    m_model->cancelBatchAndClose();
}

// Replaces the whole body instead of updating single widgets, so each make function can assume it
// starts from nothing. Cancel sits in the header and survives, so its enabled state is the one
// thing refreshed in place.
void ShipTogetherSheet::rebuild()
{
    m_cancel->setEnabled(m_model->isCancelEnabled());
    if (m_body) {
        // The press that changed the model may come from a button in here.
        m_body->hide();
        // Deletion is deferred, so the old body is detached at once. Otherwise it would still take
        // up room in the layout and be found under the same object name as its replacement until
        // the event loop gets round to deleting it.
        m_layoutRoot->removeWidget(m_body);
        m_body->setParent(nullptr);
        m_body->deleteLater();
    }
    m_body = new QWidget(this);
    m_body->setObjectName(QStringLiteral("shipTogetherBody"));
    auto *layout = column(m_body, CorvaneSpacing::pixels(spacing, m_layout.scale));
    layout->addWidget(makeIncludedTasks(m_body));

    // Loading has two looks. With no release yet, the preparing line stands alone; with a release
    // already there, its details stay on screen and the updating line goes below them. An error is
    // independent of both and comes last, so a failed update can still show the earlier release
    // above its message.
    const std::optional<ReleaseBatchDTO> &release = m_model->release();
    if (!release && m_model->isLoading())
        layout->addWidget(makeProgress(ShipTogetherModel::preparingText, m_body));
    if (release)
        layout->addWidget(makeDetails(*release, m_body));
    if (release && m_model->isLoading())
        layout->addWidget(makeProgress(ShipTogetherModel::updatingText, m_body));
    if (const std::optional<QString> &message = m_model->errorMessage())
        layout->addWidget(makeError(*message, m_body));

    m_layoutRoot->addWidget(m_body);
    // While the sheet is hidden, as during construction, fitting is left to the constructor, which
    // sets the width first.
    if (isVisible()) {
        // A layout counts only shown widgets, and a child added to a shown
        // window is shown only later: show it now so the height fits it.
        m_body->show();
        fitHeight();
    }
}

QWidget *ShipTogetherSheet::makeIncludedTasks(QWidget *parent) const
{
    auto *panel = new ShipTogetherPanel(panelCornerRadius, parent);
    panel->setObjectName(QStringLiteral("includedTasks"));
    auto *layout = column(panel, CorvaneSpacing::pixels(panelSpacing, m_layout.scale));
    const int inset = CorvaneSpacing::pixels(panelPadding, m_layout.scale);
    // Overrides the zero margins from column(), so the rows stand clear of the panel's rounded
    // edge.
    layout->setContentsMargins(inset, inset, inset, inset);
    const int symbolSide = CorvaneSpacing::pixels(symbolPoints, m_layout.scale);
    for (const TaskDTO &task : m_model->includedTasks()) {
        auto *line = new QWidget(panel);
        line->setObjectName(QStringLiteral("includedTask"));
        // Tags the row with its task so that it can be identified without relying on the title,
        // which may be cut short or shared by two tasks.
        line->setProperty("taskID", task.id);
        auto *lineRow = row(line, CorvaneSpacing::pixels(statusLineSpacing, m_layout.scale));
        lineRow->addWidget(new SymbolView(includedSymbol.toString(), symbolSide, ColorRole::purple, line));
        lineRow->addWidget(new ElidedLabel(task.title, Qt::ElideRight, TextStyle::body, ColorRole::primaryText,
                                           m_layout.scale, line),
                           1);
        layout->addWidget(line);
    }
    return panel;
}

// Builds the parts from top to bottom. The status line is always there; each later part is left
// out when the model or a helper returns nothing for it, so no empty widget adds spacing to the
// column.
QWidget *ShipTogetherSheet::makeDetails(const ReleaseBatchDTO &release, QWidget *parent)
{
    auto *details = new QWidget(parent);
    details->setObjectName(QStringLiteral("releaseDetails"));
    auto *layout = column(details, CorvaneSpacing::pixels(detailSpacing, m_layout.scale));
    const int symbolSide = CorvaneSpacing::pixels(symbolPoints, m_layout.scale);

    // a. Status line.
    const ShipTogetherLine status = ShipTogetherModel::statusLine(release.status);
    auto *statusRow = new QWidget(details);
    auto *statusLayout = row(statusRow, CorvaneSpacing::pixels(statusLineSpacing, m_layout.scale));
    auto *statusSymbol = new SymbolView(status.symbol, symbolSide, roleOf(status.tone), statusRow);
    statusSymbol->setObjectName(QStringLiteral("statusSymbol"));
    statusLayout->addWidget(statusSymbol);
    auto *statusTitle = new TextLabel(status.title, TextStyle::body, ColorRole::primaryText, m_layout.scale, statusRow);
    statusTitle->setObjectName(QStringLiteral("statusTitle"));
    statusTitle->setFont(CorvaneType::systemFont(headlinePoints, QFont::DemiBold, m_layout.scale));
    statusLayout->addWidget(statusTitle, 1);
    // Two separate conditions apply: the release decides whether the button exists at all, and the
    // model decides whether it can be pressed at the moment.
    if (release.canShip) {
        auto *ship = new ProminentButton(m_model->shipTitle(), m_layout.scale, statusRow);
        ship->setObjectName(QStringLiteral("shipButton"));
        ship->setAutoDefault(false);
        ship->setEnabled(m_model->isShipEnabled());
        // The lambda stores its own copy of the release, because the reference passed to this
        // function need not be valid any more when the button is pressed.
        connect(ship, &QPushButton::clicked, this, [this, release] { m_model->startShip(release); });
        statusLayout->addWidget(ship);
    }
    layout->addWidget(statusRow);

    // b. Combined checks.
    if (const std::optional<ShipTogetherLine> checks = ShipTogetherModel::checksLine(release.combinedChecks)) {
        auto *checksRow = new QWidget(details);
        checksRow->setObjectName(QStringLiteral("checksLine"));
        auto *checksLayout = row(checksRow, CorvaneSpacing::pixels(statusLineSpacing, m_layout.scale));
        checksLayout->addWidget(new SymbolView(checks->symbol, symbolSide, roleOf(checks->tone), checksRow));
        auto *text = new TextLabel(checks->title, TextStyle::body, ColorRole::primaryText, m_layout.scale, checksRow);
        text->setObjectName(QStringLiteral("checksText"));
        checksLayout->addWidget(text, 1);
        layout->addWidget(checksRow);
    }

    // c. Resolution, and why the last one on this computer failed.
    if (QWidget *resolution = makeResolution(release, details))
        layout->addWidget(resolution);
    // Checked apart from the resolution line, so a failure on this computer can appear together
    // with that line or without it.
    if (const std::optional<QString> failure = m_model->localFailureText()) {
        QWidget *line = makeError(*failure, details);
        // Overwrites the name given by makeError(), so this line can be told from the general
        // error at the foot of the sheet.
        line->setObjectName(QStringLiteral("localFailureLine"));
        layout->addWidget(line);
    }

    // d. Status section.
    if (QWidget *section = makeStatusSection(release, details))
        layout->addWidget(section);

    // e. Preview link.
    if (const std::optional<QUrl> preview = ShipTogetherModel::previewLink(release))
        layout->addWidget(
            makeLink(ShipTogetherModel::previewLinkTitle, *preview, QStringLiteral("previewLink"), details),
            0, Qt::AlignLeft);
    return details;
}

// Returns null when there is nothing to say, which the caller must check. The two running states
// return a single progress line; only the resolved state leaves the switch and builds the block
// below it.
QWidget *ShipTogetherSheet::makeResolution(const ReleaseBatchDTO &release, QWidget *parent)
{
    switch (m_model->resolutionLineShown(release)) {
    case ShipTogetherResolutionLine::none:
        return nullptr;
    case ShipTogetherResolutionLine::resolving: {
        QWidget *progress = makeProgress(ShipTogetherModel::resolvingText, parent);
        progress->setObjectName(QStringLiteral("resolvingLine"));
        return progress;
    }
    case ShipTogetherResolutionLine::resolvingHere: {
        // There may be no local progress yet, or progress that has no text of its own. Both cases
        // fall back to the general resolving text, so the line is never blank.
        const std::optional<LocalReleaseResolutionProgress> local = m_model->localProgress();
        QWidget *progress = makeProgress(
            local ? ShipTogetherModel::localProgressText(*local).value_or(ShipTogetherModel::resolvingText)
                  : ShipTogetherModel::resolvingText,
            parent);
        progress->setObjectName(QStringLiteral("resolvingHereLine"));
        return progress;
    }
    case ShipTogetherResolutionLine::resolved:
        break;
    }
    auto *block = new QWidget(parent);
    block->setObjectName(QStringLiteral("resolvedBlock"));
    auto *layout = column(block, CorvaneSpacing::pixels(resolutionDetailsSpacing, m_layout.scale));
    auto *line = new QWidget(block);
    auto *lineRow = row(line, CorvaneSpacing::pixels(statusLineSpacing, m_layout.scale));
    lineRow->addWidget(new SymbolView(resolvedSymbol.toString(), CorvaneSpacing::pixels(symbolPoints, m_layout.scale),
                                      ColorRole::green, line));
    lineRow->addWidget(
        new TextLabel(ShipTogetherModel::resolvedText, TextStyle::body, ColorRole::green, m_layout.scale, line));
    auto *toggle = new ShipTogetherTextButton(m_model->resolutionDetailsTitle(), ColorRole::accent,
                                              CorvaneType::font(TextStyle::body, m_layout.scale), m_layout.scale, line);
    toggle->setObjectName(QStringLiteral("viewResolutionButton"));
    // Only flips the flag in the model. The details open or close when the sheet is rebuilt, at
    // which point this button is replaced as well and takes its new title from the model.
    connect(toggle, &QPushButton::clicked, this, [this] { m_model->toggleResolutionDetails(); });
    lineRow->addWidget(toggle);
    lineRow->addStretch(1);
    layout->addWidget(line);
    // When collapsed, the block consists of the resolved line and its toggle alone.
    if (!m_model->showResolutionDetails())
        return block;

    auto *expanded = new QWidget(block);
    expanded->setObjectName(QStringLiteral("resolutionDetails"));
    auto *expandedLayout = column(expanded, CorvaneSpacing::pixels(CorvaneSpacing::xs, m_layout.scale));
    // The branches have different types, so the expression yields a temporary optional, which the
    // const reference keeps alive until the function ends. A missing resolution, a missing summary
    // and an empty summary all lead to no paragraph.
    const std::optional<QString> &summary = release.resolution ? release.resolution->summary : std::nullopt;
    if (summary && !summary->isEmpty())
        expandedLayout->addWidget(wrapping(
            new TextLabel(*summary, TextStyle::body, ColorRole::secondaryText, m_layout.scale, expanded)));
    // The same list that the conflict section shows as files involved appears here under a heading
    // for changed files. If it is absent or empty, the heading goes too.
    const std::optional<QStringList> files = ShipTogetherModel::conflictFiles(release);
    if (files && !files->isEmpty()) {
        auto *heading = new TextLabel(ShipTogetherModel::changedFilesHeading, TextStyle::body, ColorRole::primaryText,
                                      m_layout.scale, expanded);
        heading->setFont(CorvaneType::systemFont(subheadlinePoints, QFont::DemiBold, m_layout.scale));
        expandedLayout->addWidget(heading);
        // Eliding in the middle keeps both the start of the path and the file name readable when
        // the row is too narrow.
        for (const QString &file : *files)
            expandedLayout->addWidget(new ElidedLabel(file, Qt::ElideMiddle, TextStyle::body, ColorRole::primaryText,
                                                      m_layout.scale, expanded));
    }
    expandedLayout->addWidget(wrapping(new TextLabel(ShipTogetherModel::resolvedCaption, TextStyle::caption,
                                                     ColorRole::secondaryText, m_layout.scale, expanded)));
    layout->addWidget(expanded);
    return block;
}

// The choice depends on the release and on whether the model is shipping right now, so the section
// can change without a new release arriving. Null means no section, and the caller adds nothing.
QWidget *ShipTogetherSheet::makeStatusSection(const ReleaseBatchDTO &release, QWidget *parent)
{
    switch (ShipTogetherModel::statusSection(release, m_model->isShipping())) {
    case ShipTogetherStatusSection::none:
        return nullptr;
    case ShipTogetherStatusSection::validating: {
        auto *section = new QWidget(parent);
        section->setObjectName(QStringLiteral("validatingSection"));
        auto *layout = column(section, CorvaneSpacing::pixels(statusLineSpacing, m_layout.scale));
        layout->addWidget(wrapping(new TextLabel(ShipTogetherModel::validatingText, TextStyle::body,
                                                 ColorRole::secondaryText, m_layout.scale, section)));
        layout->addWidget(makeCheckAgain(release, section), 0, Qt::AlignLeft);
        return section;
    }
    case ShipTogetherStatusSection::conflict:
        return makeConflictSection(release, parent);
    case ShipTogetherStatusSection::failed: {
        auto *section = new QWidget(parent);
        section->setObjectName(QStringLiteral("failedSection"));
        auto *layout = column(section, CorvaneSpacing::pixels(statusLineSpacing, m_layout.scale));
        // The reason is optional; without one, the section still offers the button to check again.
        if (const std::optional<QString> reason = ShipTogetherModel::failureText(release)) {
            auto *text = wrapping(
                new TextLabel(*reason, TextStyle::body, ColorRole::primaryText, m_layout.scale, section));
            text->setObjectName(QStringLiteral("failureReason"));
            layout->addWidget(text);
        }
        layout->addWidget(makeCheckAgain(release, section), 0, Qt::AlignLeft);
        return section;
    }
    case ShipTogetherStatusSection::shipping: {
        QWidget *progress = makeProgress(ShipTogetherModel::shippingText, parent);
        progress->setObjectName(QStringLiteral("shippingLine"));
        return progress;
    }
    case ShipTogetherStatusSection::shipped:
        return makeShippedSection(release, parent);
    }
    // Reached only by a value outside the listed sections, which is treated like none.
    return nullptr;
}

// Stacks the explanation, the tasks involved, the files involved and a row of actions. The tasks
// and files are left out when their lists are empty, while the explanation and the action row are
// always built.
QWidget *ShipTogetherSheet::makeConflictSection(const ReleaseBatchDTO &release, QWidget *parent)
{
    auto *section = new QWidget(parent);
    section->setObjectName(QStringLiteral("conflictSection"));
    auto *layout = column(section, CorvaneSpacing::pixels(statusLineSpacing, m_layout.scale));
    layout->addWidget(wrapping(
        new TextLabel(ShipTogetherModel::overlapText, TextStyle::body, ColorRole::primaryText, m_layout.scale, section)));

    // Read once and used twice, for the rows here and for the menu further down, so both offer the
    // same tasks. When removal is not allowed, the rows drop their button, whereas the menu keeps
    // its entries but disables them.
    const QStringList involved = ShipTogetherModel::involvedTaskIDs(release);
    const bool canRemove = m_model->canRemoveTasks();
    if (!involved.isEmpty()) {
        auto *heading = new TextLabel(ShipTogetherModel::tasksInvolvedHeading, TextStyle::body, ColorRole::primaryText,
                                      m_layout.scale, section);
        heading->setFont(CorvaneType::systemFont(subheadlinePoints, QFont::DemiBold, m_layout.scale));
        // The heading, its rows (as tall as their "Remove") and the caption
        // read as one group.
        auto *group = new QWidget(section);
        auto *groupLayout = column(group, 0);
        groupLayout->addWidget(heading);
        for (const QString &taskID : involved) {
            auto *line = new QWidget(group);
            line->setObjectName(QStringLiteral("involvedTask"));
            line->setProperty("taskID", taskID);
            auto *lineRow = row(line, CorvaneSpacing::pixels(statusLineSpacing, m_layout.scale));
            lineRow->addWidget(new ElidedLabel(m_model->taskTitle(taskID), Qt::ElideRight, TextStyle::body,
                                               ColorRole::primaryText, m_layout.scale, line),
                               1);
            if (canRemove) {
                auto *remove = new ShipTogetherTextButton(ShipTogetherModel::removeTitle, ColorRole::accent,
                                                          CorvaneType::font(TextStyle::body, m_layout.scale),
                                                          m_layout.scale, line);
                remove->setObjectName(QStringLiteral("removeTaskButton"));
                // The task ID is copied into the lambda, since the list it comes from is gone once
                // this function returns.
                connect(remove, &QPushButton::clicked, this, [this, taskID] { m_model->removeTask(taskID); });
                lineRow->addWidget(remove);
            }
            // Set on the row itself, so the rows keep their height and spacing even when the
            // button is left out.
            line->setMinimumHeight(CorvaneSpacing::pixels(CorvaneSpacing::minimumRowHeight, m_layout.scale));
            groupLayout->addWidget(line);
        }
        // Counts all tasks in the release, not just those in conflict. With three included and two
        // of them in conflict the caption stays away; once one is removed and two remain, it
        // appears.
        if (m_model->includedTaskIDs().size() <= 2) {
            auto *caption = wrapping(new TextLabel(ShipTogetherModel::keepTwoTasks, TextStyle::caption,
                                                   ColorRole::secondaryText, m_layout.scale, group));
            caption->setObjectName(QStringLiteral("keepTwoTasksCaption"));
            groupLayout->addWidget(caption);
        }
        layout->addWidget(group);
    }

    const std::optional<QStringList> files = ShipTogetherModel::conflictFiles(release);
    if (files && !files->isEmpty()) {
        auto *disclosure = new QToolButton(section);
        disclosure->setObjectName(QStringLiteral("filesInvolvedToggle"));
        disclosure->setText(ShipTogetherModel::filesInvolvedTitle(files->size()));
        disclosure->setFont(CorvaneType::font(TextStyle::body, m_layout.scale));
        disclosure->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        disclosure->setAutoRaise(true);
        // The arrow is drawn from the model's flag rather than from the button's own state,
        // because the button is made anew on every rebuild.
        disclosure->setArrowType(m_model->showConflictDetails() ? Qt::DownArrow : Qt::RightArrow);
        connect(disclosure, &QToolButton::clicked, this, [this] { m_model->toggleConflictDetails(); });
        layout->addWidget(disclosure, 0, Qt::AlignLeft);
        if (m_model->showConflictDetails()) {
            auto *list = new QWidget(section);
            list->setObjectName(QStringLiteral("conflictFiles"));
            auto *listLayout = column(list, CorvaneSpacing::pixels(resolutionDetailsSpacing, m_layout.scale));
            // Indents only the leading side, setting the files beneath the disclosure button that
            // opened them.
            listLayout->setContentsMargins(CorvaneSpacing::pixels(spacing, m_layout.scale), 0, 0, 0);
            for (const QString &file : *files) {
                auto *path = new ElidedLabel(file, Qt::ElideMiddle, TextStyle::monospace, ColorRole::secondaryText,
                                             m_layout.scale, list);
                path->setFont(CorvaneType::monospaceFont(fileListPoints, m_layout.scale));
                listLayout->addWidget(path);
            }
            layout->addWidget(list);
        }
    }

    auto *actions = new QWidget(section);
    auto *actionRow = row(actions, CorvaneSpacing::pixels(statusLineSpacing, m_layout.scale));
    auto *resolve = new ProminentButton(m_model->resolveTitle(release), m_layout.scale, actions);
    resolve->setObjectName(QStringLiteral("resolveButton"));
    resolve->setAutoDefault(false);
    resolve->setEnabled(m_model->isResolveEnabled());
    // Keeps its own copy of the release for the same reason as the ship button.
    connect(resolve, &QPushButton::clicked, this, [this, release] { m_model->startResolve(release); });
    actionRow->addWidget(resolve);
    QPushButton *review = bordered(ShipTogetherModel::reviewConflictsTitle, m_layout.scale, actions);
    review->setObjectName(QStringLiteral("reviewConflictsButton"));
    // Shares one flag with the files disclosure above, so either button opens the list and either
    // one closes it.
    connect(review, &QPushButton::clicked, this, [this] { m_model->toggleConflictDetails(); });
    actionRow->addWidget(review);
    QPushButton *removeMenu = bordered(ShipTogetherModel::removeMenuTitle, m_layout.scale, actions, true);
    removeMenu->setObjectName(QStringLiteral("removeMenuButton"));
    // QPushButton does not take ownership of a menu set on it, so the menu is made a child of the
    // button and is deleted along with the old body.
    auto *menu = new QMenu(removeMenu);
    menu->setObjectName(QStringLiteral("removeMenu"));
    for (const QString &taskID : involved) {
        QAction *entry = CorvaneMenus::addTextEntry(*menu, m_model->taskTitle(taskID));
        entry->setData(taskID);
        entry->setEnabled(canRemove);
        connect(entry, &QAction::triggered, this, [this, taskID] { m_model->removeTask(taskID); });
    }
    removeMenu->setMenu(menu);
    // Asked separately from canRemove: this governs whether the menu can be opened, while
    // canRemove governs the entries inside it.
    removeMenu->setEnabled(m_model->isRemoveMenuEnabled(release));
    actionRow->addWidget(removeMenu);
    actionRow->addStretch(1);
    layout->addWidget(actions);
    return section;
}

QWidget *ShipTogetherSheet::makeShippedSection(const ReleaseBatchDTO &release, QWidget *parent)
{
    auto *section = new QWidget(parent);
    section->setObjectName(QStringLiteral("shippedSection"));
    auto *layout = column(section, CorvaneSpacing::pixels(statusLineSpacing, m_layout.scale));
    layout->addWidget(wrapping(
        new TextLabel(ShipTogetherModel::shippedText, TextStyle::body, ColorRole::primaryText, m_layout.scale, section)));
    // The link is optional, so the section may consist of just the text and the Done button.
    if (const std::optional<QUrl> link = ShipTogetherModel::releaseLink(release))
        layout->addWidget(makeLink(ShipTogetherModel::releaseLinkTitle, *link, QStringLiteral("releaseLink"), section),
                          0, Qt::AlignLeft);
    auto *done = new ProminentButton(ShipTogetherModel::doneTitle, m_layout.scale, section);
    done->setObjectName(QStringLiteral("doneButton"));
    done->setAutoDefault(false);
    // Done takes a different route from Cancel: it calls finishAndClose(), not
    // cancelBatchAndClose(), and does not pass through reject().
    connect(done, &QPushButton::clicked, this, [this] { m_model->finishAndClose(); });
    layout->addWidget(done, 0, Qt::AlignLeft);
    return section;
}

// Shared by the validating and failed sections, so the title, the enabled state and the action are
// the same in both. The release is copied into the handler because the press comes long after this
// call.
QWidget *ShipTogetherSheet::makeCheckAgain(const ReleaseBatchDTO &release, QWidget *parent)
{
    QPushButton *button = bordered(m_model->checkAgainTitle(), m_layout.scale, parent);
    button->setObjectName(QStringLiteral("checkAgainButton"));
    button->setEnabled(m_model->isCheckAgainEnabled());
    connect(button, &QPushButton::clicked, this, [this, release] { m_model->startRefresh(release); });
    return button;
}

QWidget *ShipTogetherSheet::makeLink(const QString &title, const QUrl &url, const QString &name,
                                     QWidget *parent) const
{
    auto *link = new ShipTogetherTextButton(title, ColorRole::accent, CorvaneType::font(TextStyle::callout, m_layout.scale),
                                            m_layout.scale, parent);
    link->setObjectName(name);
    // Lets the user see where the link leads before pressing it. toDisplayString() leaves out any
    // password the URL contains.
    link->setToolTip(plainTextToolTip(url.toDisplayString()));
    // The handler captures the opener and a copy of the URL instead of the sheet, and the
    // connection is bound to the link itself, so it ends when the link is deleted.
    UrlOpener *opener = &m_urlOpener;
    connect(link, &QPushButton::clicked, link, [opener, url] { opener->open(url); });
    return link;
}

// Names only the label inside. The row is left unnamed, and callers that need to tell their
// progress line from others name it themselves.
QWidget *ShipTogetherSheet::makeProgress(const QString &text, QWidget *parent) const
{
    auto *progress = new QWidget(parent);
    auto *layout = row(progress, CorvaneSpacing::pixels(statusLineSpacing, m_layout.scale));
    layout->addWidget(new Spinner(CorvaneSpacing::pixels(Spinner::smallSize, m_layout.scale), progress));
    auto *label = wrapping(new TextLabel(text, TextStyle::body, ColorRole::secondaryText, m_layout.scale, progress));
    label->setObjectName(QStringLiteral("progressText"));
    layout->addWidget(label, 1);
    return progress;
}

QWidget *ShipTogetherSheet::makeError(const QString &message, QWidget *parent) const
{
    auto *line = new QWidget(parent);
    line->setObjectName(QStringLiteral("errorLine"));
    auto *layout = row(line, CorvaneSpacing::pixels(statusLineSpacing, m_layout.scale));
    // Aligned to the top so that the symbol stays beside the first line when a long message wraps.
    layout->addWidget(new SymbolView(errorSymbol.toString(), CorvaneSpacing::pixels(symbolPoints, m_layout.scale),
                                     ColorRole::red, line), 0, Qt::AlignTop);
    auto *text = wrapping(new TextLabel(message, TextStyle::body, ColorRole::red, m_layout.scale, line));
    text->setObjectName(QStringLiteral("errorText"));
    layout->addWidget(text, 1);
    return line;
}

void ShipTogetherSheet::fitHeight()
{
    // The width stays the user's; the height follows the content.
    m_layoutRoot->activate();
    const int sheetWidth = width();
    // Wrapped text makes the height depend on the width: a sentence that fits on one line at 600
    // pixels may need two at 400. The layout is therefore asked for its height at the actual
    // width, and its general size hint is used only when no item's height depends on width. The
    // sheet can shrink as well as grow.
    resize(sheetWidth, m_layoutRoot->hasHeightForWidth() ? m_layoutRoot->totalHeightForWidth(sheetWidth)
                                                         : m_layoutRoot->totalSizeHint().height());
}

} // namespace corvane
