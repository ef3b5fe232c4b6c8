/*
 * Lays out a project's overview: a lasting header with editors, menus and chips, and below it
 * cards that are thrown away and rebuilt when their data changes. Data comes in through setInputs,
 * which stores it, refreshes the header and rebuilds the cards only for a different record or
 * user. User actions go out through the callbacks in m_inputs; status and repository choices pass
 * through m_changes, which tracks their saving and their error and calls refreshHeader back. The
 * make functions also record the texts they show, which the accessors at the end return.
 */
#include "features/projects/ui/GoalOverviewContent.h"

#include "core/NativeActionMessageMapper.h"
#include "features/projects/GoalOverviewSummaries.h"
#include "features/projects/ui/private/GoalViewParts.h"
#include "platform/DetachedTask.h"
#include "platform/SystemLog.h"
#include "ui/kit/CorvaneIcons.h"
#include "ui/kit/CorvaneLayoutMetrics.h"
#include "ui/kit/CorvaneMenus.h"
#include "ui/kit/CorvaneType.h"
#include "ui/kit/ElidedLabel.h"
#include "ui/kit/FlowLayout.h"
#include "ui/kit/ProminentButton.h"
#include "ui/kit/Spinner.h"
#include "ui/kit/TextLabel.h"
#include "ui/widgets/MacInlineEditableText.h"
#include "ui/widgets/MenuChanges.h"
#include "ui/widgets/RepositoryMenu.h"
#include "ui/widgets/RowButton.h"

#include <QAction>
#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace corvane {

namespace summaries = GoalOverviewSummaries;

namespace {

// Where a failure of the screen's detached work is written.
const Logger &screenLogger()
{
    // Created on the first call and kept until the program ends, so the returned reference stays
    // valid for work that outlives the page.
    static const Logger instance(QStringLiteral("com.corvane.Corvane"), QStringLiteral("projects"));
    return instance;
}

// The spacings, paddings and dot sizes below go through CorvaneSpacing::pixels with the scale.
// chipRadius and cardRadius are used as they stand, and the opacities are fractions from 0 to 1.
constexpr double pageSpacing = 16;
constexpr double headerSpacing = 16;
constexpr double headerGap = 12;
constexpr double titleSpacing = 7;
constexpr double statusSpacing = 6;
constexpr double namePoints = 26;
constexpr double metadataSpacing = 8;
constexpr double metadataLineSpacing = 6;
constexpr double chipHorizontalPadding = 8;
constexpr double chipVerticalPadding = 5;
constexpr double chipRadius = 6;
constexpr double chipOpacity = 0.1;
constexpr double repositorySpacing = 5;
constexpr double actionSpacing = 6;
constexpr double cardPadding = 14;
constexpr double cardRadius = 10;
constexpr double progressSpacing = 9;
constexpr double progressBarHeight = 6;
constexpr double workSpacing = 10;
constexpr double countRowSpacing = 12;
constexpr double countSpacing = 5;
constexpr double countDotSize = 7;
constexpr double workRowSpacing = 12;
constexpr double workRowPadding = 7;
constexpr double workLineSpacing = 3;
constexpr double ideasSpacing = 9;
constexpr double ideasHorizontalPadding = 4;
constexpr double ideasVerticalPadding = 2;
constexpr double ideaCountSpacing = 7;
constexpr double ideaRowsSpacing = 6;
constexpr double ideaRowSpacing = 8;
constexpr double smallDotSize = 5;
constexpr double ideaDotOpacity = 0.65;
constexpr double viewAllIdeasTopPadding = 3;
constexpr double activitySpacing = 7;
constexpr double activityDotOpacity = 0.55;
constexpr double symbolPoints = 13;

ColorRole statusColor(GoalStatus status)
{
    switch (status) {
    case GoalStatus::active:
        return ColorRole::green;
    case GoalStatus::paused:
        return ColorRole::orange;
    case GoalStatus::completed:
        return ColorRole::secondaryText;
    }
    return ColorRole::secondaryText;
}

// A menu's label drawn as the overview draws it: an optional symbol and the
// text in a colour role, optionally on a chip; no arrow, no bevel. A chip
// may be narrower than its label: its text then ends in an ellipsis, and the
// button's text is what it shows.
class MenuLabelButton final : public QToolButton {
public:
    MenuLabelButton(bool chip, double scale, QWidget *parent) : QToolButton(parent), m_chip(chip), m_scale(scale)
    {
        // A press opens the menu at once, so no clicked handler is needed.
        setPopupMode(QToolButton::InstantPopup);
        setAutoRaise(true);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::TabFocus);
        // The size hint is the widest the button gets; a layout may shrink it as far as
        // minimumSizeHint. The height does not vary.
        setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    }

    // Keeps the whole label in m_label, since text() may hold a shortened form afterwards. The
    // accessible name stays whole too. fitText runs after setText to cut the new label to the
    // present width, and updateGeometry tells the layout that the size hint has changed.
    void setLabel(const QString &symbol, const QString &text, ColorRole role)
    {
        m_symbol = symbol;
        m_role = role;
        m_label = text;
        setText(text);
        setAccessibleName(text);
        fitText();
        updateGeometry();
        update();
    }

    // Measures m_label, not text(): a hint taken from shortened text would keep a narrow chip from
    // ever growing back. A chip with a label 100 pixels wide, no symbol and 8 pixels of padding
    // asks for 100 + 2 * 8 = 116 pixels.
    QSize sizeHint() const override
    {
        const QFontMetrics metrics(font());
        int width = metrics.horizontalAdvance(m_label);
        if (!m_symbol.isEmpty())
            width += symbolSize() + CorvaneSpacing::pixels(4, m_scale);
        const int horizontal = m_chip ? CorvaneSpacing::pixels(chipHorizontalPadding, m_scale) : CorvaneSpacing::pixels(2, m_scale);
        const int vertical = m_chip ? CorvaneSpacing::pixels(chipVerticalPadding, m_scale) : CorvaneSpacing::pixels(3, m_scale);
        return QSize(width + 2 * horizontal, std::max(metrics.height(), symbolSize()) + 2 * vertical);
    }
    // Only a chip may shrink, down to its first twelve characters and an ellipsis, with symbol and
    // padding kept. For a short label such as "api" the ellipsis would make that wider than the
    // whole, so the smaller of the two widths is taken.
    QSize minimumSizeHint() const override
    {
        const QSize whole = sizeHint();
        if (!m_chip)
            return whole;
        const int narrowest = whole.width() - QFontMetrics(font()).horizontalAdvance(m_label)
            + QFontMetrics(font()).horizontalAdvance(m_label.left(chipMinimumCharacters) + u'…');
        return {std::min(whole.width(), narrowest), whole.height()};
    }

protected:
    // Fits the label again at every new width, so a chip that becomes wider regains the text it
    // had lost.
    void resizeEvent(QResizeEvent *event) override
    {
        QToolButton::resizeEvent(event);
        fitText();
    }

    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Without a chip this colour is neither drawn nor used for the text's contrast below.
        QColor fill = CorvanePalette::color(ColorRole::secondaryText, *this);
        if (m_chip) {
            // Under the pointer an enabled chip goes from 0.1 to 0.1 * 1.8 = 0.18 opacity; a
            // disabled one does not react.
            fill.setAlphaF(float(chipOpacity * (underMouse() && isEnabled() ? 1.8 : 1.0)));
            painter.setPen(Qt::NoPen);
            painter.setBrush(fill);
            painter.drawRoundedRect(QRectF(rect()), chipRadius, chipRadius);
        }
        const ColorRole role = isEnabled() ? m_role : ColorRole::tertiaryText;
        // The symbol takes this colour as it is, while the text gets a separate one chosen for
        // contrast.
        const QColor ink = CorvanePalette::color(role, *this);
        // The title keeps 4.5:1 on the chip's fill.
        const QColor textInk = m_chip && isEnabled()
            ? CorvanePalette::textColorOn(role, fill, CorvanePalette::schemeOf(palette()))
            : CorvanePalette::textColor(role, *this);
        // The padding and the gap after the symbol must match those in sizeHint and fitText, or a
        // label that was measured to fit would be cut here.
        const int horizontal = m_chip ? CorvaneSpacing::pixels(chipHorizontalPadding, m_scale) : CorvaneSpacing::pixels(2, m_scale);
        int x = horizontal;
        if (!m_symbol.isEmpty()) {
            const int size = symbolSize();
            painter.drawPixmap(QRect(x, (height() - size) / 2, size, size),
                               CorvaneIcons::pixmap(m_symbol, size, ink, devicePixelRatioF()));
            x += size + CorvaneSpacing::pixels(4, m_scale);
        }
        painter.setPen(textInk);
        painter.setFont(font());
        // Elided here as well because fitText skips buttons that are not chips, and those can also
        // end up narrower than their text.
        painter.drawText(QRect(x, 0, width() - x - horizontal + 1, height()), Qt::AlignLeft | Qt::AlignVCenter,
                         ElidedLabel::fitted(fontMetrics(), text(), Qt::ElideRight, width() - x - horizontal + 1));
        // The ring lies one pixel inside the edge: a 1.5-pixel pen then covers 0.25 to 1.75
        // pixels, so the widget's border does not clip it.
        if (hasFocus()) {
            painter.setPen(QPen(CorvanePalette::color(ColorRole::accent, *this), 1.5));
            painter.setBrush(Qt::NoBrush);
            painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), chipRadius, chipRadius);
        }
    }

private:
    static constexpr qsizetype chipMinimumCharacters = 12;

    int symbolSize() const { return CorvaneSpacing::pixels(symbolPoints, m_scale); }

    // Always starts from the whole label, so repeated calls do not shorten it further. A chip 120
    // pixels wide with 8 pixels of padding and no symbol has 120 - 16 + 1 = 105 pixels of room.
    // Changing the text from resizeEvent does not alter the size hint, which depends on m_label,
    // so the layout is not sent round in circles.
    void fitText()
    {
        if (!m_chip)
            return;
        int room = width() - 2 * CorvaneSpacing::pixels(chipHorizontalPadding, m_scale) + 1;
        if (!m_symbol.isEmpty())
            room -= symbolSize() + CorvaneSpacing::pixels(4, m_scale);
        const QString shown = ElidedLabel::fitted(fontMetrics(), m_label, Qt::ElideRight, room);
        if (shown != text())
            setText(shown);
    }

    bool m_chip;
    double m_scale;
    // The label as given; text() holds what fits.
    QString m_label;
    QString m_symbol;
    ColorRole m_role = ColorRole::secondaryText;
};

// A caption in the secondary colour on the secondary colour at 10 %.
QWidget *makeChip(const QString &text, double scale, TextLabel **label, QWidget *parent)
{
    // The chip owns the inner label. The caller gets a pointer to it through the out parameter, to
    // change or read the text later.
    auto *chip = new goalView::RoundedPanel(ColorRole::secondaryText, chipRadius, parent);
    chip->setFill(ColorRole::secondaryText, chipOpacity);
    auto *row = new QHBoxLayout(chip);
    row->setContentsMargins(CorvaneSpacing::pixels(chipHorizontalPadding, scale), CorvaneSpacing::pixels(chipVerticalPadding, scale),
                            CorvaneSpacing::pixels(chipHorizontalPadding, scale), CorvaneSpacing::pixels(chipVerticalPadding, scale));
    *label = new TextLabel(text, TextStyle::caption, ColorRole::secondaryText, scale, chip);
    (*label)->setTint(ColorRole::secondaryText, chipOpacity);
    row->addWidget(*label);
    // Keeps the chip as narrow as its text instead of letting it fill the row.
    chip->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    return chip;
}

goalView::RoundedPanel *makeCard(QWidget *parent)
{
    auto *card = new goalView::RoundedPanel(ColorRole::card, cardRadius, parent);
    card->setStroke(ColorRole::separator);
    return card;
}

// The label belongs to parent, but the row has no parent yet: the caller adds its trailing items
// and must then put the row into a layout.
QHBoxLayout *headerRow(const QString &title, QWidget *parent, double scale)
{
    auto *row = new QHBoxLayout;
    row->setSpacing(CorvaneSpacing::pixels(8, scale));
    auto *label = new TextLabel(title, TextStyle::body, ColorRole::primaryText, scale, parent);
    label->setFont(goalView::headlineFont(scale));
    row->addWidget(label, 0, Qt::AlignBaseline);
    return row;
}

// The first repository stands for the current one when a menu choice is compared; a project
// without repositories has none.
std::optional<QString> currentRepositoryOf(const GoalDetailDTO &goal)
{
    if (goal.repositories.isEmpty())
        return std::nullopt;
    return goal.repositories.front().id;
}

} // namespace

QString GoalOverviewContent::statusText(GoalStatus status)
{
    return displayName(status);
}

QString GoalOverviewContent::statusSymbol(GoalStatus status)
{
    switch (status) {
    case GoalStatus::active:
        return QStringLiteral("circle.fill");
    case GoalStatus::paused:
        return QStringLiteral("pause.circle.fill");
    case GoalStatus::completed:
        return QStringLiteral("checkmark.circle.fill");
    }
    // An empty name makes the button leave out the symbol and its gap.
    return {};
}

GoalOverviewContent::GoalOverviewContent(CorvaneLayoutMetrics layout, GoalOverviewInputs inputs, QWidget *parent)
    : QWidget(parent), m_layout(layout), m_inputs(std::move(inputs))
{
    setObjectName(QStringLiteral("goalOverview"));
    setMaximumWidth(CorvaneSpacing::pixels(maximumWidth, layout.scale));
    auto *page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(CorvaneSpacing::pixels(pageSpacing, layout.scale));
    // Must exist before the first refreshHeader below, which asks it what is being saved and for
    // the last error.
    m_changes = new MenuChanges([this] { refreshHeader(); }, *this);
    buildHeader(page);
    // A layout of its own lets rebuildCards swap the cards without touching the header or the
    // stretch that holds everything at the top.
    m_cardsLayout = new QVBoxLayout;
    m_cardsLayout->setContentsMargins(0, 0, 0, 0);
    page->addLayout(m_cardsLayout);
    page->addStretch(1);
    refreshHeader();
    rebuildCards();
}

GoalOverviewContent::~GoalOverviewContent() = default;

void GoalOverviewContent::setInputs(GoalOverviewInputs inputs)
{
    // The cards show the record and the user only; a change of the model's
    // flags leaves them standing.
    const bool sameCards = inputs.goal == m_inputs.goal && inputs.currentUserID == m_inputs.currentUserID;
    // Replaced only after the comparison above, which needs the old values. The cards' handlers
    // read m_inputs when clicked, so new callbacks take effect even where the cards are left
    // standing.
    m_inputs = std::move(inputs);
    refreshHeader();
    if (!sameCards)
        rebuildCards();
}

// ---- the header

void GoalOverviewContent::buildHeader(QVBoxLayout *page)
{
    // Everything made here lasts as long as the page. Values, visibility and menu entries that
    // depend on the inputs are filled in by refreshHeader, which therefore has to run afterwards.
    const double scale = m_layout.scale;
    auto *header = new QHBoxLayout;
    header->setSpacing(CorvaneSpacing::pixels(headerSpacing, scale));

    auto *titleColumn = new QVBoxLayout;
    titleColumn->setSpacing(CorvaneSpacing::pixels(titleSpacing, scale));

    // Status menu.
    auto *statusRow = new QHBoxLayout;
    statusRow->setSpacing(CorvaneSpacing::pixels(statusSpacing, scale));
    auto *status = new MenuLabelButton(false, scale, this);
    status->setObjectName(QStringLiteral("projectStatusMenu"));
    status->setFont(goalView::subheadlineFont(scale, QFont::DemiBold));
    m_statusButton = status;
    // setMenu does not take ownership, so the button is made the parent and deletes the menu with
    // itself.
    m_statusMenu = new QMenu(m_statusButton);
    m_statusMenu->setObjectName(QStringLiteral("projectStatusItems"));
    m_statusButton->setMenu(m_statusMenu);
    statusRow->addWidget(m_statusButton);
    m_statusSpinner = new Spinner(CorvaneSpacing::pixels(12, scale), this);
    m_statusSpinner->setAccessibleName(savingStatusName.toString());
    m_statusSpinner->hide();
    statusRow->addWidget(m_statusSpinner);
    statusRow->addStretch(1);
    titleColumn->addLayout(statusRow);

    // Name and context editors. The field that edits the name is taller than
    // the name by its frame: the name keeps that room at rest, its lines
    // centred in it, so that nothing below moves when editing begins.
    const auto nameDisplay = [this, scale](const QString &value) -> QWidget * {
        const QFont font = CorvaneType::systemFont(namePoints, QFont::Bold, scale);
        auto *room = new QWidget;
        room->setFont(font);
        // Read through this at each call, so displays made after the measurement below get the
        // right height at once. The one made before it is corrected separately.
        room->setMinimumHeight(m_nameFieldHeight);
        auto *column = new QVBoxLayout(room);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        auto *label = new TextLabel(value, TextStyle::body, ColorRole::primaryText, scale, room);
        label->setFont(font);
        label->setWordWrap(true);
        // Equal stretches above and below centre the name in the reserved height.
        column->addStretch(1);
        column->addWidget(label);
        column->addStretch(1);
        return room;
    };
    m_nameEditor = new MacInlineEditableText(
        m_inputs.goal.name, namePlaceholder.toString(), false, !m_inputs.isMutating,
        [this](QString text) -> QCoro::Task<void> {
            // The copy lives in the coroutine while it is suspended. The update may lead to
            // setInputs, which replaces m_inputs and would otherwise destroy the function still in
            // use.
            const auto update = m_inputs.onInlineUpdate;
            if (update)
                co_await update(GoalInlineEditField::name, std::move(text), std::nullopt);
        },
        nameDisplay, scale, this);
    m_nameEditor->setObjectName(QStringLiteral("projectNameEditor"));
    // The field has the name's type by now.
    const QWidget *nameField = m_nameEditor->editor();
    // Takes the larger of the two, as either can decide the field's real height: a minimum of 36
    // and a hint of 34 reserve 36 pixels.
    m_nameFieldHeight = std::max(nameField->minimumHeight(), nameField->sizeHint().height());
    // The display now on show was made before the height was known, so it gets it here; there may
    // be none.
    if (QWidget *shown = m_nameEditor->displayView())
        shown->setMinimumHeight(m_nameFieldHeight);
    titleColumn->addWidget(m_nameEditor);

    const auto contextDisplay = [scale](const QString &value) -> QWidget * {
        // An empty context shows the placeholder in the secondary colour, so that it does not read
        // as text the user wrote.
        const bool empty = value.isEmpty();
        auto *label = new TextLabel(empty ? contextPlaceholder.toString() : value, TextStyle::body,
                                    empty ? ColorRole::secondaryText : ColorRole::primaryText, scale);
        label->setWordWrap(true);
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        return label;
    };
    // A project without a context is edited as empty text, the same as one whose context is empty.
    m_contextEditor = new MacInlineEditableText(
        m_inputs.goal.context.value_or(QString()), contextPlaceholder.toString(), true, !m_inputs.isMutating,
        [this](QString text) -> QCoro::Task<void> {
            // Copied for the same reason as in the name's editor: m_inputs may change during the
            // wait.
            const auto update = m_inputs.onInlineUpdate;
            if (update)
                co_await update(GoalInlineEditField::context, std::move(text), std::nullopt);
        },
        contextDisplay, scale, this);
    m_contextEditor->setObjectName(QStringLiteral("projectContextEditor"));
    titleColumn->addWidget(m_contextEditor);

    // Metadata row: its chips wrap to a second line where the column is
    // narrow, and the repositories' chip elides when alone it is too wide.
    auto *metadata = new FlowLayout;
    metadata->setSpacings(CorvaneSpacing::pixels(metadataSpacing, scale),
                          CorvaneSpacing::pixels(metadataLineSpacing, scale));
    // Holds the menu button and its spinner together, so that they wrap as one item and are hidden
    // with one call.
    m_repositoryHolder = new QWidget(this);
    auto *repositoryRow = new QHBoxLayout(m_repositoryHolder);
    repositoryRow->setContentsMargins(0, 0, 0, 0);
    repositoryRow->setSpacing(CorvaneSpacing::pixels(repositorySpacing, scale));
    auto *repository = new MenuLabelButton(true, scale, m_repositoryHolder);
    repository->setObjectName(QStringLiteral("projectRepositoryMenu"));
    repository->setFont(goalView::captionFont(scale));
    m_repositoryButton = repository;
    m_repositoryMenu = new QMenu(m_repositoryButton);
    m_repositoryMenu->setObjectName(QStringLiteral("projectRepositoryItems"));
    m_repositoryButton->setMenu(m_repositoryMenu);
    repositoryRow->addWidget(m_repositoryButton);
    m_repositorySpinner = new Spinner(CorvaneSpacing::pixels(12, scale), m_repositoryHolder);
    m_repositorySpinner->setAccessibleName(savingRepositoryName.toString());
    m_repositorySpinner->hide();
    repositoryRow->addWidget(m_repositorySpinner);
    metadata->addWidget(m_repositoryHolder);
    // The owner text never changes here; refreshHeader only shows or hides the chip.
    m_ownerHolder = makeChip(ownerText.toString(), scale, &m_ownerChip, this);
    metadata->addWidget(m_ownerHolder);
    // Starts empty and gets its date from refreshHeader.
    m_targetHolder = makeChip(QString(), scale, &m_targetChip, this);
    metadata->addWidget(m_targetHolder);
    titleColumn->addLayout(metadata);
    // The stretch gives the spare width to the title column; the error and the actions keep to
    // their own size.
    header->addLayout(titleColumn, 1);

    m_errorLabel = new TextLabel(QString(), TextStyle::caption, ColorRole::red, scale, this);
    m_errorLabel->setObjectName(QStringLiteral("projectAssociationError"));
    m_errorLabel->setWordWrap(true);
    // A long error wraps within this width instead of squeezing the name and the context.
    m_errorLabel->setMaximumWidth(CorvaneSpacing::pixels(220, scale));
    m_errorLabel->hide();
    header->addWidget(m_errorLabel, 0, Qt::AlignTop);
    header->addSpacing(CorvaneSpacing::pixels(headerGap, scale));

    // Actions.
    auto *actions = new QHBoxLayout;
    actions->setSpacing(CorvaneSpacing::pixels(actionSpacing, scale));
    m_completeButton = new ProminentButton(completeTitle.toString(), scale, this);
    m_completeButton->setObjectName(QStringLiteral("completeProject"));
    m_completeButton->setDefault(false);
    // m_inputs is read at the click, so the action uses the latest callback and not the one from
    // when the button was made.
    connect(m_completeButton, &QPushButton::clicked, this, [this] {
        startDetached(runStatusAction(m_inputs, GoalStatus::completed),
                                QStringLiteral("GoalOverviewContent.complete"), screenLogger());
    });
    actions->addWidget(m_completeButton);
    auto *more = new MenuLabelButton(false, scale, this);
    more->setObjectName(QStringLiteral("projectMoreMenu"));
    more->setFont(goalView::calloutFont(scale));
    // Set once, as this label does not depend on the project; refreshHeader only enables or
    // disables the button.
    more->setLabel(QStringLiteral("ellipsis"), moreTitle.toString(), ColorRole::secondaryText);
    m_moreButton = more;
    m_moreMenu = new QMenu(m_moreButton);
    m_moreMenu->setObjectName(QStringLiteral("projectMoreItems"));
    m_moreButton->setMenu(m_moreMenu);
    actions->addWidget(m_moreButton);
    header->addLayout(actions);
    // Keeps the buttons level with the status row when a long name or context makes the header
    // tall.
    header->setAlignment(actions, Qt::AlignTop);
    page->addLayout(header);
}

void GoalOverviewContent::refreshHeader()
{
    // Sets the whole header from m_inputs and m_changes, so it can be called at any time and in
    // any number. The constructor, setInputs and the callback of m_changes all come through here.
    const GoalDetailDTO &goal = m_inputs.goal;
    const bool mutating = m_inputs.isMutating;

    // The cast holds because buildHeader puts a MenuLabelButton into this member. setLabel must be
    // used rather than setText, which would leave m_label and the size hint on the old status.
    static_cast<MenuLabelButton *>(m_statusButton)
        ->setLabel(statusSymbol(goal.status), statusText(goal.status), statusColor(goal.status));
    // Either the menu's own save or a change of the whole project locks the button, but the
    // spinner stands for the menu's own save alone.
    m_statusButton->setEnabled(!isStatusSaving() && !mutating);
    m_statusSpinner->setVisible(isStatusSaving());

    m_nameEditor->setValue(goal.name);
    m_nameEditor->setEditable(!mutating);
    m_contextEditor->setValue(goal.context.value_or(QString()));
    m_contextEditor->setEditable(!mutating);

    const QString names = summaries::repositoryNamesText(goal);
    // Hidden only when there is neither a repository to show nor one to choose. A project that has
    // repositories keeps the chip even if the options are empty.
    m_repositoryHolder->setVisible(!names.isEmpty() || !m_inputs.repositoryOptions.isEmpty());
    static_cast<MenuLabelButton *>(m_repositoryButton)
        ->setLabel(QString(), names.isEmpty() ? noRepositoryText.toString() : names, ColorRole::secondaryText);
    // The chip may cut the names short, so the tooltip carries them in full; without names there
    // is no tooltip.
    m_repositoryButton->setToolTip(names.isEmpty() ? QString() : plainTextToolTip(names));
    m_repositoryButton->setEnabled(!isRepositorySaving() && !mutating);
    m_repositorySpinner->setVisible(isRepositorySaving());

    m_ownerHolder->setVisible(m_inputs.showsOwner);
    m_targetHolder->setVisible(goal.targetDate.has_value());
    m_targetChip->setText(goal.targetDate ? targetPrefix.toString() + summaries::targetDateText(*goal.targetDate)
                                          : QString());

    // Clears the text as well as hiding the label, so no old message is left behind once m_changes
    // has no error.
    m_errorLabel->setText(associationError().value_or(QString()));
    m_errorLabel->setVisible(associationError().has_value());

    // A completed project offers no such button; the status menu still lets the user choose
    // another status.
    m_completeButton->setVisible(goal.status != GoalStatus::completed);
    m_completeButton->setEnabled(!mutating);
    // While the project is being changed the button stays in place, disabled, with the progress
    // title and a symbol.
    m_completeButton->setText((mutating ? completingTitle : completeTitle).toString());
    m_completeButton->setSymbol(mutating ? QStringLiteral("arrow.triangle.2.circlepath") : QString());
    m_moreButton->setEnabled(!mutating);
    refreshMenus();
}

void GoalOverviewContent::refreshMenus()
{
    const GoalDetailDTO &goal = m_inputs.goal;
    const QIcon check = CorvaneIcons::icon(u"checkmark");

    // Clearing also deletes the actions the menu owns, and their connections with them, so
    // refilling does not make one click run twice.
    m_statusMenu->clear();
    // The entries come from the status type's own list of cases, so their order and number follow
    // that list.
    for (const WireCase<GoalStatus> &status : wireCases(GoalStatus{})) {
        QAction *item = m_statusMenu->addAction(statusText(status.value));
        item->setObjectName(wireValue(status.value));
        if (status.value == goal.status)
            item->setIcon(check);
        // The current status can be clicked like the others; selectStatus ignores it.
        connect(item, &QAction::triggered, this, [this, value = status.value] { selectStatus(value); });
    }

    // Every linked repository is passed as current, whereas selectRepository compares the choice
    // with the first one only.
    QList<QString> currentIDs;
    for (const RepositorySummaryDTO &repository : goal.repositories)
        currentIDs.append(repository.id);
    RepositoryMenu::fill(*m_repositoryMenu, noRepositoryText.toString(), m_inputs.repositoryOptions, currentIDs,
                         [this](const std::optional<RepositoryDTO> &repository) { selectRepository(repository); });

    const bool mutating = m_inputs.isMutating;
    m_moreMenu->clear();
    // A completed project can be neither paused nor resumed from here, so the entry is left out.
    if (goal.status != GoalStatus::completed) {
        const bool paused = goal.status == GoalStatus::paused;
        const QStringView title = paused ? (mutating ? resumingTitle : resumeTitle)
                                         : (mutating ? pausingTitle : pauseTitle);
        QAction *item = m_moreMenu->addAction(title.toString());
        item->setObjectName(QStringLiteral("pauseOrResume"));
        // A paused project goes to active, an active one to paused. The value is fixed when the
        // entry is made, which is right only because the menu is refilled at every header refresh.
        const GoalStatus next = paused ? GoalStatus::active : GoalStatus::paused;
        connect(item, &QAction::triggered, this, [this, next] {
            startDetached(runStatusAction(m_inputs, next), QStringLiteral("GoalOverviewContent.pause"), screenLogger());
        });
    }
    // Comes first in the menu for a completed project; QMenu by default does not show a separator
    // at the start.
    m_moreMenu->addSeparator();
    QAction *remove = CorvaneMenus::addDestructiveEntry(*m_moreMenu, u"trash", deleteTitle.toString());
    remove->setObjectName(QStringLiteral("deleteProject"));
    connect(remove, &QAction::triggered, this, [this] {
        if (m_inputs.onDelete)
            m_inputs.onDelete();
    });
}

// ---- the menus' changes

void GoalOverviewContent::selectStatus(GoalStatus status)
{
    // A second choice during a save is dropped, not queued, and choosing the status already set
    // sends nothing.
    if (isStatusSaving() || status == m_inputs.goal.status)
        return;
    startChange(GoalInlineEditField::status, wireValue(status), std::nullopt, statusFallback.toString(),
                QStringLiteral("GoalOverviewContent.selectStatus"));
}

void GoalOverviewContent::selectRepository(const std::optional<RepositoryDTO> &repository)
{
    // Checked apart from the status, so a repository can be chosen while a status is still being
    // saved.
    if (isRepositorySaving())
        return;
    std::optional<RepositoryMenu::Change> change = RepositoryMenu::change(repository, currentRepositoryOf(m_inputs.goal));
    // No change to make, so no save begins and no spinner appears.
    if (!change)
        return;
    startChange(GoalInlineEditField::repositoryConnectionId, std::move(change->id), std::move(change->summary),
                repositoryFallback.toString(), QStringLiteral("GoalOverviewContent.selectRepository"));
}

void GoalOverviewContent::startChange(GoalInlineEditField field, std::optional<QString> value,
                                      std::optional<RepositorySummaryDTO> repository, QString fallback,
                                      QString operation)
{
    // Stays empty when there is no update callback; m_changes is started either way and receives
    // the empty function.
    MenuChanges::Change change;
    // The callback, the value and the repository are copied into the closure, as it may run after
    // this method has returned and after m_inputs has been replaced.
    if (const auto update = m_inputs.onInlineUpdate)
        change = [update, field, value, repository] { return update(field, value, repository); };
    // The field's number is the key under which the save is tracked. isStatusSaving and
    // isRepositorySaving ask with the same number, so the two saves do not block each other.
    m_changes->start(int(field), std::move(change), std::move(fallback), std::move(operation));
}

// Takes the inputs by value so that the coroutine keeps its own copy, callback included, while it
// waits. Neither setInputs nor the end of the page can then pull the callback away.
QCoro::Task<void> GoalOverviewContent::runStatusAction(GoalOverviewInputs inputs, GoalStatus status)
{
    // The screen shows this action's failure.
    if (inputs.onStatusChange)
        co_await inputs.onStatusChange(status);
}

bool GoalOverviewContent::isStatusSaving() const
{
    return m_changes->isSaving(int(GoalInlineEditField::status));
}

bool GoalOverviewContent::isRepositorySaving() const
{
    return m_changes->isSaving(int(GoalInlineEditField::repositoryConnectionId));
}

const std::optional<QString> &GoalOverviewContent::associationError() const
{
    // One error serves both menus, so the header has a single place to show it.
    return m_changes->error();
}

// ---- the cards

void GoalOverviewContent::rebuildCards()
{
    // Nothing to remove on the first call, from the constructor.
    if (m_cards) {
        // Later: a card's button may be what led here.
        m_cardsLayout->removeWidget(m_cards);
        // Deletion waits for the event loop, so the old cards are hidden now. This also keeps
        // button() from finding one of their buttons, as it skips hidden ones.
        m_cards->hide();
        m_cards->deleteLater();
    }
    // The make functions append to these lists, so without clearing them every rebuild would add
    // the same rows again.
    m_statusCountTexts.clear();
    m_workRows.clear();
    m_workDividers = 0;
    m_ideaTitles.clear();
    m_activityRows.clear();

    auto *cards = new QWidget(this);
    auto *stack = new QVBoxLayout(cards);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(CorvaneSpacing::pixels(pageSpacing, m_layout.scale));
    // Each make function reads m_inputs and also sets the label pointers the accessors use, so
    // after a rebuild those point into the new cards.
    stack->addWidget(makeProgressCard(cards));
    stack->addWidget(makeCurrentWorkCard(cards));
    stack->addWidget(makeIdeasSection(cards));
    // Null when there is no activity; the page then ends with the ideas and leaves no gap.
    if (QWidget *activity = makeActivitySection(cards))
        stack->addWidget(activity);
    m_cards = cards;
    m_cardsLayout->addWidget(cards);
}

QWidget *GoalOverviewContent::makeProgressCard(QWidget *parent)
{
    const double scale = m_layout.scale;
    const GoalProgressDTO &progress = m_inputs.goal.progress;
    auto *card = makeCard(parent);
    card->setObjectName(QStringLiteral("progressCard"));
    auto *stack = new QVBoxLayout(card);
    const int inset = CorvaneSpacing::pixels(cardPadding, scale);
    stack->setContentsMargins(inset, inset, inset, inset);
    stack->setSpacing(CorvaneSpacing::pixels(progressSpacing, scale));
    QHBoxLayout *header = headerRow(progressTitle.toString(), card, scale);
    header->addStretch(1);
    // With no tasks a percentage would mean nothing, so a text takes its place. Otherwise the
    // record's own percent is shown; it is not worked out from the counts here.
    m_percent = new TextLabel(progress.totalTasks >= 1 ? QString::number(progress.percent) + u'%' : noWorkText.toString(),
                              TextStyle::body, ColorRole::accent, scale, card);
    m_percent->setFont(goalView::subheadlineFont(scale, QFont::DemiBold));
    header->addWidget(m_percent, 0, Qt::AlignBaseline);
    stack->addLayout(header);
    auto *bar = new goalView::ProgressLine(CorvaneSpacing::pixels(progressBarHeight, scale), ColorRole::accent, card);
    bar->setObjectName(QStringLiteral("progressBar"));
    // The bar takes a fraction: 40 percent becomes 0.4.
    bar->setValue(double(progress.percent) / 100.0);
    stack->addWidget(bar);
    // Written even without tasks, as "0 of 0 tasks complete".
    m_progressCount = new TextLabel(QString::number(progress.completedTasks) + QStringLiteral(" of ")
                                        + QString::number(progress.totalTasks) + QStringLiteral(" tasks complete"),
                                    TextStyle::callout, ColorRole::secondaryText, scale, card);
    stack->addWidget(m_progressCount);
    return card;
}

QWidget *GoalOverviewContent::makeCurrentWorkCard(QWidget *parent)
{
    const double scale = m_layout.scale;
    const GoalDetailDTO &goal = m_inputs.goal;
    auto *card = makeCard(parent);
    card->setObjectName(QStringLiteral("currentWorkCard"));
    auto *stack = new QVBoxLayout(card);
    const int inset = CorvaneSpacing::pixels(cardPadding, scale);
    stack->setContentsMargins(inset, inset, inset, inset);
    stack->setSpacing(CorvaneSpacing::pixels(workSpacing, scale));
    QHBoxLayout *header = headerRow(currentWorkTitle.toString(), card, scale);
    header->addStretch(1);
    auto *viewAll = new goalView::LinkButton(viewAllTasksTitle.toString(), scale, card);
    // Reads the callback at the click, since this card may stand through several calls of
    // setInputs. The other handlers in the cards do the same.
    connect(viewAll, &QPushButton::clicked, this, [this] {
        if (m_inputs.onOpenTasks)
            m_inputs.onOpenTasks();
    });
    header->addWidget(viewAll, 0, Qt::AlignBaseline);
    stack->addLayout(header);

    // The card ends here without tasks, so the count texts and the row texts stay empty for the
    // accessors.
    if (goal.tasks.isEmpty()) {
        stack->addWidget(new TextLabel(noTasksText.toString(), TextStyle::callout, ColorRole::secondaryText, scale, card));
        auto *first = new goalView::LinkButton(firstTaskTitle.toString(), scale, card);
        connect(first, &QPushButton::clicked, this, [this] {
            if (m_inputs.onAddTask)
                m_inputs.onAddTask();
        });
        stack->addWidget(first, 0, Qt::AlignLeft);
        return card;
    }

    auto *counts = new QHBoxLayout;
    counts->setSpacing(CorvaneSpacing::pixels(countRowSpacing, scale));
    for (const summaries::StatusCount &count : summaries::statusCounts(goal)) {
        auto *item = new QHBoxLayout;
        item->setSpacing(CorvaneSpacing::pixels(countSpacing, scale));
        item->addWidget(new goalView::Dot(CorvaneSpacing::pixels(countDotSize, scale), goalView::statusRole(count.status), 1.0,
                                          card));
        // A count of 3 gives "3", a space and the label of that status; the same text is recorded
        // below for statusCountTexts.
        const QString text = QString::number(count.count) + u' ' + summaries::countLabel(count.status);
        auto *label = new TextLabel(text, TextStyle::caption, ColorRole::secondaryText, scale, card);
        label->setFont(goalView::captionFont(scale, QFont::Medium));
        item->addWidget(label);
        counts->addLayout(item);
        m_statusCountTexts.append(text);
    }
    counts->addStretch(1);
    stack->addLayout(counts);

    auto *list = new QVBoxLayout;
    list->setSpacing(0);
    const QList<GoalTaskSummaryDTO> tasks = summaries::currentWorkTasks(goal);
    // The list may be shorter than the limit. If no task is returned, shown is 0 and the loop adds
    // neither rows nor dividers.
    const qsizetype shown = std::min<qsizetype>(tasks.size(), shownTasks);
    for (qsizetype i = 0; i < shown; ++i) {
        const GoalTaskSummaryDTO &task = tasks.at(i);
        auto *row = new RowButton(card);
        // taskRow finds the row by this name, so the prefix must be the same in both places.
        row->setObjectName(QStringLiteral("task-") + task.id);
        row->setAccessibleName(task.title);
        auto *line = new QHBoxLayout(row);
        const int vertical = CorvaneSpacing::pixels(workRowPadding, scale);
        line->setContentsMargins(0, vertical, 0, vertical);
        line->setSpacing(CorvaneSpacing::pixels(workRowSpacing, scale));
        auto *texts = new QVBoxLayout;
        texts->setSpacing(CorvaneSpacing::pixels(workLineSpacing, scale));
        // Collects the row's texts from top to bottom: identifier if there is one, title, status.
        // A row therefore records two or three entries.
        QStringList lines;
        if (task.identifier && !task.identifier->isEmpty()) {
            auto *identifier = new TextLabel(*task.identifier, TextStyle::caption, ColorRole::secondaryText, scale, row);
            identifier->setFont(CorvaneType::monospaceFont(CorvaneType::pointSize(TextStyle::caption), scale));
            texts->addWidget(identifier);
            lines.append(*task.identifier);
        }
        auto *title = new ElidedLabel(task.title, Qt::ElideRight, TextStyle::body, ColorRole::primaryText, scale, row);
        title->setFont(goalView::bodyFont(scale, QFont::Medium));
        texts->addWidget(title);
        // Records the whole title, even where the label on screen ends in an ellipsis.
        lines.append(task.title);
        line->addLayout(texts, 1);
        auto *status = new TextLabel(summaries::rowLabel(task.status), TextStyle::caption,
                                     goalView::statusRole(task.status), scale, row);
        status->setFont(goalView::captionFont(scale, QFont::DemiBold));
        line->addWidget(status);
        lines.append(status->text());
        row->passPointerThroughChildren();
        // The id is copied because task refers to a list that ends with this method, long before a
        // click.
        connect(row, &QAbstractButton::clicked, this, [this, id = task.id] {
            if (m_inputs.onOpenTask)
                m_inputs.onOpenTask(id);
        });
        list->addWidget(row);
        m_workRows.append(lines);
        // Compared with shown, not with the number of tasks, so the last visible row has no
        // divider even when more tasks exist.
        if (i + 1 < shown) {
            list->addWidget(goalView::insetDivider(0, card));
            ++m_workDividers;
        }
    }
    stack->addLayout(list);
    return card;
}

QWidget *GoalOverviewContent::makeIdeasSection(QWidget *parent)
{
    const double scale = m_layout.scale;
    const GoalDetailDTO &goal = m_inputs.goal;
    auto *section = new QWidget(parent);
    section->setObjectName(QStringLiteral("ideasSection"));
    auto *stack = new QVBoxLayout(section);
    stack->setContentsMargins(CorvaneSpacing::pixels(ideasHorizontalPadding, scale), CorvaneSpacing::pixels(ideasVerticalPadding, scale),
                              CorvaneSpacing::pixels(ideasHorizontalPadding, scale), CorvaneSpacing::pixels(ideasVerticalPadding, scale));
    stack->setSpacing(CorvaneSpacing::pixels(ideasSpacing, scale));
    QHBoxLayout *header = headerRow(ideasTitle.toString(), section, scale);
    // Replaces the spacing headerRow set, to bring the count closer to the title.
    header->setSpacing(CorvaneSpacing::pixels(ideaCountSpacing, scale));
    // Counts all the project's ideas, although the rows below stop at shownIdeas.
    m_ideaCount = new TextLabel(QString::number(goal.ideas.size()), TextStyle::caption, ColorRole::secondaryText, scale,
                                section);
    header->addWidget(m_ideaCount, 0, Qt::AlignBaseline);
    header->addStretch(1);
    auto *add = new goalView::LinkButton(addIdeaTitle.toString(), scale, section);
    connect(add, &QPushButton::clicked, this, [this] {
        if (m_inputs.onAddIdea)
            m_inputs.onAddIdea();
    });
    header->addWidget(add, 0, Qt::AlignBaseline);
    stack->addLayout(header);

    // Without ideas the section has no rows and no link to the full list; the link that adds one
    // is already in the header.
    if (goal.ideas.isEmpty()) {
        stack->addWidget(new TextLabel(noIdeasText.toString(), TextStyle::callout, ColorRole::secondaryText, scale,
                                       section));
        return section;
    }
    auto *rows = new QVBoxLayout;
    rows->setSpacing(CorvaneSpacing::pixels(ideaRowsSpacing, scale));
    // Takes the first ideas in the record's order and does not sort them.
    for (qsizetype i = 0; i < std::min<qsizetype>(goal.ideas.size(), shownIdeas); ++i) {
        const GoalIdeaSummaryDTO &idea = goal.ideas.at(i);
        auto *row = new QHBoxLayout;
        row->setSpacing(CorvaneSpacing::pixels(ideaRowSpacing, scale));
        row->addWidget(new goalView::Dot(CorvaneSpacing::pixels(smallDotSize, scale), ColorRole::secondaryText, ideaDotOpacity,
                                         section));
        auto *title = new ElidedLabel(idea.title, Qt::ElideRight, TextStyle::body, ColorRole::primaryText, scale, section);
        title->setFont(goalView::bodyFont(scale, QFont::Medium));
        row->addWidget(title, 1);
        rows->addLayout(row);
        m_ideaTitles.append(idea.title);
    }
    // Added to the spacing between rows, this sets the link slightly apart from the last idea.
    rows->addSpacing(CorvaneSpacing::pixels(viewAllIdeasTopPadding, scale));
    auto *viewAll = new goalView::LinkButton(viewAllIdeasTitle.toString(), scale, section);
    connect(viewAll, &QPushButton::clicked, this, [this] {
        if (m_inputs.onOpenIdeas)
            m_inputs.onOpenIdeas();
    });
    rows->addWidget(viewAll, 0, Qt::AlignLeft);
    stack->addLayout(rows);
    return section;
}

QWidget *GoalOverviewContent::makeActivitySection(QWidget *parent)
{
    const double scale = m_layout.scale;
    const QList<summaries::RecentActivityEntry> entries =
        summaries::recentActivity(m_inputs.goal, m_inputs.currentUserID);
    // Returns before any widget is made, so an empty section does not remain as a stray child of
    // the cards.
    if (entries.isEmpty())
        return nullptr;
    auto *section = new QWidget(parent);
    section->setObjectName(QStringLiteral("recentActivity"));
    auto *stack = new QVBoxLayout(section);
    stack->setContentsMargins(CorvaneSpacing::pixels(ideasHorizontalPadding, scale), 0, CorvaneSpacing::pixels(ideasHorizontalPadding, scale),
                              0);
    stack->setSpacing(CorvaneSpacing::pixels(activitySpacing, scale));
    auto *title = new TextLabel(recentActivityTitle.toString(), TextStyle::body, ColorRole::secondaryText, scale, section);
    title->setFont(goalView::subheadlineFont(scale, QFont::DemiBold));
    stack->addWidget(title);
    // Read once for all the rows, so their relative times share one reference. The inputs may
    // supply their own clock; otherwise the system's is used. The texts do not advance by
    // themselves: they are worked out again only when the cards are rebuilt.
    const CorvaneDateFormatting::Instant now =
        m_inputs.now ? m_inputs.now() : CorvaneDateFormatting::Instant(std::chrono::system_clock::now());
    for (const summaries::RecentActivityEntry &entry : entries) {
        auto *row = new QHBoxLayout;
        row->setSpacing(CorvaneSpacing::pixels(activitySpacing, scale));
        row->addWidget(new goalView::Dot(CorvaneSpacing::pixels(smallDotSize, scale), ColorRole::secondaryText,
                                         activityDotOpacity, section));
        auto *text = new ElidedLabel(entry.text, Qt::ElideRight, TextStyle::caption, ColorRole::primaryText, scale,
                                     section);
        row->addWidget(text, 1);
        const QString when = CorvaneDateFormatting::relativeText(entry.date, now);
        auto *date = new TextLabel(when, TextStyle::caption, ColorRole::secondaryText, scale, section);
        date->setFont(goalView::caption2Font(scale));
        row->addWidget(date);
        stack->addLayout(row);
        // Each row records two entries, the full activity text and its relative time.
        m_activityRows.append({entry.text, when});
    }
    return section;
}

// ---- inspection

QPushButton *GoalOverviewContent::completeButton() const
{
    return m_completeButton;
}

QWidget *GoalOverviewContent::statusSpinner() const
{
    return m_statusSpinner;
}

QWidget *GoalOverviewContent::repositorySpinner() const
{
    return m_repositorySpinner;
}

QStringList GoalOverviewContent::chipTexts() const
{
    QStringList chips;
    // isHidden asks for the holder's own flag, so the result is right even before the page is on
    // screen. The repository's text is what the chip shows, possibly ending in an ellipsis.
    if (!m_repositoryHolder->isHidden())
        chips.append(m_repositoryButton->text());
    if (!m_ownerHolder->isHidden())
        chips.append(m_ownerChip->text());
    if (!m_targetHolder->isHidden())
        chips.append(m_targetChip->text());
    return chips;
}

QString GoalOverviewContent::errorText() const
{
    // A hidden label counts as no error.
    return m_errorLabel->isHidden() ? QString() : m_errorLabel->text();
}

QString GoalOverviewContent::percentText() const
{
    // Points into the present cards, so the text is that of the last rebuild.
    return m_percent->text();
}

QString GoalOverviewContent::progressCountText() const
{
    return m_progressCount->text();
}

QStringList GoalOverviewContent::statusCountTexts() const
{
    return m_statusCountTexts;
}

QList<QStringList> GoalOverviewContent::currentWorkRows() const
{
    return m_workRows;
}

QString GoalOverviewContent::ideaCountText() const
{
    return m_ideaCount->text();
}

QStringList GoalOverviewContent::ideaTitles() const
{
    return m_ideaTitles;
}

QList<QStringList> GoalOverviewContent::activityRows() const
{
    return m_activityRows;
}

QPushButton *GoalOverviewContent::button(QStringView text) const
{
    // Gives the first button whose text matches exactly. isVisibleTo ignores whether the page
    // itself is shown, but leaves out hidden buttons such as those of cards awaiting deletion. The
    // header's menu buttons are tool buttons and are not found here.
    for (QPushButton *candidate : findChildren<QPushButton *>()) {
        if (candidate->text() == text && candidate->isVisibleTo(this))
            return candidate;
    }
    return nullptr;
}

QWidget *GoalOverviewContent::taskRow(const QString &taskID) const
{
    // Searches only the present cards, so a row of the same task in cards awaiting deletion is not
    // returned. A task beyond the shown rows gives null.
    return m_cards ? m_cards->findChild<QWidget *>(QStringLiteral("task-") + taskID) : nullptr;
}

} // namespace corvane
