/*
 * Draws the panel where a user asks about a repository and reads the answer. A composer and a
 * results page share one stacked widget, and refresh() picks between them by whether the view
 * model holds a result. Changes in the view model or repository context are merged by
 * scheduleRefresh() into one queued refresh(), which reads the state again. Input flows the other
 * way: both text fields write through setQuestion(), submitQuestion() starts a detached coroutine,
 * and that coroutine clears the submitting flag at its end. A null m_viewModel is treated as
 * having no result.
 */
#include "features/codebase/ui/AskCodebaseView.h"

#include "ui/kit/CorvaneLayoutMetrics.h"
#include "context/RepositoryContext.h"
#include "features/codebase/AskCodebaseViewModel.h"
#include "features/codebase/ui/private/AskAnswerText.h"
#include "platform/DetachedTask.h"
#include "platform/SystemLog.h"
#include "ui/kit/CorvaneIcons.h"
#include "ui/kit/CorvanePalette.h"
#include "ui/kit/CorvaneType.h"
#include "ui/kit/ElidedLabel.h"
#include "ui/kit/ProminentButton.h"
#include "ui/kit/SeparatorLine.h"
#include "ui/kit/Spinner.h"
#include "ui/kit/SymbolView.h"
#include "ui/kit/TextLabel.h"
#include "ui/kit/TransparentScrollArea.h"
#include "ui/widgets/ScreenContext.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <limits>

namespace corvane {

namespace {

using namespace Qt::StringLiterals;

// Built on first use and kept for the life of the program, so the reference stays valid inside
// detached tasks that outlive the panel.
const Logger &panelLogger()
{
    static const Logger instance(u"com.corvane.Corvane"_s, u"ask-codebase"_s);
    return instance;
}

// Sizes in points before scaling.
constexpr double panelMinimumWidth = 580;
// The constructor turns the minimum and maximum into hard limits, while the ideal size is only
// offered through sizeHint(). Keep each ideal between its two limits.
constexpr double panelIdealWidth = 640;
constexpr double panelMaximumWidth = 760;
constexpr double panelMinimumHeight = 440;
constexpr double panelIdealHeight = 520;
constexpr double panelMaximumHeight = 720;
constexpr double headerPadding = 22;
constexpr double headerLineSpacing = 4;
constexpr double repositoryLineSpacing = 5;
constexpr double closeGlyph = 12;
constexpr double closePadding = 6;
constexpr double composerSpacing = 14;
constexpr double composerPadding = 22;
constexpr double editorInset = 10;
constexpr double editorMinimumHeight = 140;
constexpr double editorMaximumHeight = 220;
constexpr double rowSpacing = 8;
constexpr double progressTopSpace = 2;
constexpr double errorTopSpace = 4;
constexpr double spacerMinimum = 12;
// Used twice, for the Ask button's minimum width and for placing its spinner. Both need the same
// gap, or the reserved width no longer matches what is drawn.
constexpr double askSpinnerSpacing = 6;
constexpr double resultsSpacing = 20;
constexpr double resultsPadding = 22;
constexpr double cardPadding = 14;
constexpr double turnSpacing = 8;
constexpr double questionSpacing = 6;
constexpr double answerSpacing = 8;
constexpr double referencesSpacing = 10;
constexpr double referenceRowsSpacing = 8;
constexpr double referenceSpacing = 4;
constexpr double referenceLineSpacing = 6;
constexpr double referencePadding = 10;
constexpr double followUpSpacing = 10;
constexpr double followUpPadding = 18;
// Fixed: radii, the border, opacities and letter tracking do not scale.
constexpr double cardRadius = 10;
constexpr double referenceRadius = 8;
// Opacities multiply the alpha the colour role already has: a role at alpha 0.5 drawn at 0.2 ends
// up at 0.1.
constexpr double editorBorderOpacity = 0.2;
constexpr double answerFillOpacity = 0.06;
constexpr double sectionTracking = 1.1;
constexpr double headingTracking = 0.8;

// A rounded fill in one colour role, at an opacity, with an optional
// border: the panel's cards, the answer card, the reference rows and the
// editor's frame. The colour is looked up when it paints, so a change of
// look recolours it.
class RoundedBackground final : public QWidget {
public:
    RoundedBackground(ColorRole fill, double fillOpacity, double radius, QWidget *parent = nullptr)
        : QWidget(parent), m_fill(fill), m_fillOpacity(fillOpacity), m_radius(radius)
    {
    }

    // Without this call m_border stays empty and no outline is drawn. It does not ask for a
    // repaint, so call it before the widget is shown.
    void setBorder(ColorRole role, double opacity)
    {
        m_border = role;
        m_borderOpacity = opacity;
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // A one-pixel pen is centred on the path, so the outline moves in by half a pixel to fall
        // on whole pixels and stay inside the widget. A 100 by 40 widget gets a path from 0.5, 0.5
        // to 99.5, 39.5.
        const QRectF outline = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        QColor fill = CorvanePalette::color(m_fill, *this);
        fill.setAlphaF(float(fill.alphaF() * m_fillOpacity));
        painter.setBrush(fill);
        if (m_border) {
            QColor border = CorvanePalette::color(*m_border, *this);
            border.setAlphaF(float(border.alphaF() * m_borderOpacity));
            painter.setPen(QPen(border, 1));
        } else {
            // QPainter starts with a solid black pen, so the pen must be switched off explicitly
            // or a fill without a border would get a black outline.
            painter.setPen(Qt::NoPen);
        }
        painter.drawRoundedRect(outline, m_radius, m_radius);
    }

private:
    ColorRole m_fill;
    double m_fillOpacity;
    double m_radius;
    std::optional<ColorRole> m_border;
    double m_borderOpacity = 1;
};

// Passing the owner to the constructor installs the layout on it, and the owner then deletes it.
// The owner must not have a layout yet, because Qt refuses a second one.
QVBoxLayout *paddedColumn(QWidget *owner, int padding, int spacing)
{
    auto *column = new QVBoxLayout(owner);
    column->setContentsMargins(padding, padding, padding, padding);
    column->setSpacing(spacing);
    return column;
}

// "QUESTION", "ANSWER", "RELEVANT FILES": caption, semibold, tracked.
TextLabel *heading(QStringView text, ColorRole role, double scale, QWidget *parent)
{
    auto *label = new TextLabel(text.toString(), TextStyle::caption, role, scale, parent);
    // The label's own font is copied and adjusted, so the family and the scaled size chosen by the
    // text style survive; only weight and tracking change.
    QFont font = label->font();
    font.setWeight(QFont::DemiBold);
    font.setLetterSpacing(QFont::AbsoluteSpacing, headingTracking);
    label->setFont(font);
    return label;
}

// Plain text in a colour role that wraps at whatever width its card gives
// it, and is as tall as the text wrapped there (the kit's label picks a
// narrower width of its own when it wraps).
class WrappingLabel final : public QLabel {
public:
    WrappingLabel(const QString &text, TextStyle style, ColorRole role, double scale, QWidget *parent)
        : QLabel(parent), m_role(role)
    {
        // Fixed to plain text, so a question or summary containing angle brackets or tags is shown
        // literally. QLabel's automatic mode could render it as rich text.
        setTextFormat(Qt::PlainText);
        setWordWrap(true);
        setAlignment(Qt::AlignLeft | Qt::AlignTop);
        setFont(CorvaneType::font(style, scale));
        setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        // Makes layouts ask heightForWidth() for this label. Without it they would work from one
        // size hint, and text wrapped in a narrow card could be cut off.
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
        setText(text);
        updateColor();
    }

    // The height comes from heightForWidth at the width the layout gives.
    QSize minimumSizeHint() const override { return QSize(0, fontMetrics().height()); }

protected:
    void changeEvent(QEvent *event) override
    {
        QLabel::changeEvent(event);
        // Setting a palette raises this same event, so updateColor() runs again from within its
        // own setPalette() call. Its early return on an unchanged colour ends that loop.
        if (event->type() == QEvent::PaletteChange)
            updateColor();
    }

private:
    void updateColor()
    {
        // The colour follows the scheme of the current palette, so a switch of look arrives as a
        // palette change and picks the matching shade. Only WindowText is compared, since Text is
        // set along with it.
        const QColor wanted = CorvanePalette::textColor(m_role, CorvanePalette::schemeOf(palette()));
        if (palette().color(QPalette::WindowText) == wanted)
            return;
        QPalette colors = palette();
        colors.setColor(QPalette::WindowText, wanted);
        colors.setColor(QPalette::Text, wanted);
        setPalette(colors);
    }

    ColorRole m_role;
};

// The question of a card: body, medium weight, wrapping, selectable.
QLabel *questionLabel(const QString &text, double scale, QWidget *parent)
{
    auto *label = new WrappingLabel(text, TextStyle::body, ColorRole::primaryText, scale, parent);
    QFont font = label->font();
    font.setWeight(QFont::Medium);
    label->setFont(font);
    return label;
}

void setButtonSize(QPushButton *button, double scale)
{
    button->setMinimumHeight(CorvaneSpacing::pixels(CorvaneSpacing::minimumButtonHeight, scale));
    // Return belongs to the field or the one default action, never to
    // whichever button last had the focus.
    button->setAutoDefault(false);
}

} // namespace

// Takes the repository context and layout metrics out of the screen context and hands over to the
// constructor below, which does the work and can also be used without a ScreenContext.
AskCodebaseView::AskCodebaseView(ScreenContext &context, AskCodebaseViewModel &viewModel, CreateTask onCreateTask,
                                 QWidget *parent)
    : AskCodebaseView(context.repositoryContext(), context.layoutMetrics(), viewModel, std::move(onCreateTask), parent)
{
}

AskCodebaseView::AskCodebaseView(RepositoryContext &repositories, CorvaneLayoutMetrics layout,
                                 AskCodebaseViewModel &viewModel, CreateTask onCreateTask, QWidget *parent)
    : QWidget(parent), m_repositories(repositories), m_viewModel(&viewModel),
      m_onCreateTask(std::move(onCreateTask)), m_scale(layout.scale)
{
    // The widgets are built first, then the signals are connected, and refresh() comes last
    // because it writes to widgets of both faces. A widget that refresh() touches must therefore
    // be created in one of the make functions.
    setObjectName(u"askCodebase"_s);
    setMinimumSize(CorvaneSpacing::pixels(panelMinimumWidth, m_scale),
                   CorvaneSpacing::pixels(panelMinimumHeight, m_scale));
    setMaximumSize(CorvaneSpacing::pixels(panelMaximumWidth, m_scale),
                   CorvaneSpacing::pixels(panelMaximumHeight, m_scale));

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(makeHeader());
    column->addWidget(new SeparatorLine(this));
    m_faces = new QStackedWidget(this);
    m_faces->addWidget(makeComposer());
    m_faces->addWidget(makeResults());
    // The stretch of 1 gives the faces the height left over by the header and separator.
    column->addWidget(m_faces, 1);

    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    // Escape works only while the panel or one of its children has the focus, so it does not take
    // the key from other parts of the same window.
    escape->setContext(Qt::WidgetWithChildrenShortcut);
    connect(escape, &QShortcut::activated, this, &AskCodebaseView::dismissRequested);

    // Several updates can arrive before the queued redraw runs, so the smallest kept length
    // counts. If updates keep 20, 8 and 30 characters, only the first 8 are sure to match what is
    // on screen, and refreshAnswer() compares that 8 with the shown length.
    connect(&viewModel, &AskCodebaseViewModel::resultChanged, this, [this] {
        if (m_viewModel)
            m_keptSinceRefresh = std::min(m_keptSinceRefresh, m_viewModel->resultAnswerKeptLength());
        scheduleRefresh();
    });
    connect(&viewModel, &AskCodebaseViewModel::changed, this, &AskCodebaseView::scheduleRefresh);
    // Before the first show, a request is left waiting in the model, and showEvent() picks it up.
    // Taking it here too early would consume it before the editor can be given the focus.
    connect(&viewModel, &AskCodebaseViewModel::questionRequestIDChanged, this, [this] {
        if (m_hasAppeared)
            adoptPendingQuestion(false);
    });
    connect(&repositories, &RepositoryContext::selectedRepositoryChanged, this, &AskCodebaseView::scheduleRefresh);
    connect(&repositories, &RepositoryContext::repositoriesChanged, this, &AskCodebaseView::scheduleRefresh);

    // Fills the texts and selects the face directly, without waiting for the event loop, so the
    // panel is already complete when it is first shown or inspected.
    refresh();
}

AskCodebaseView::~AskCodebaseView() = default;

CorvaneLayoutMetrics AskCodebaseView::layoutMetrics() const
{
    return CorvaneLayoutMetrics{.scale = m_scale};
}

QSize AskCodebaseView::sizeHint() const
{
    return QSize(CorvaneSpacing::pixels(panelIdealWidth, m_scale), CorvaneSpacing::pixels(panelIdealHeight, m_scale));
}

QString AskCodebaseView::lineText(const std::optional<qint64> &startLine, const std::optional<qint64> &endLine)
{
    // An end line without a start line gives an empty string. Otherwise 12 alone gives "L12", 12
    // to 12 also gives "L12", and 12 to 18 gives "L12-18".
    if (!startLine)
        return QString();
    QString text = u'L' + QString::number(*startLine);
    if (endLine && *endLine != *startLine)
        text += u'-' + QString::number(*endLine);
    return text;
}

// ---- building

QWidget *AskCodebaseView::makeHeader()
{
    auto *header = new QWidget(this);
    auto *row = new QHBoxLayout(header);
    const int padding = CorvaneSpacing::pixels(headerPadding, m_scale);
    row->setContentsMargins(padding, padding, padding, padding);

    auto *text = new QVBoxLayout;
    text->setSpacing(CorvaneSpacing::pixels(headerLineSpacing, m_scale));
    auto *section = new TextLabel(sectionText.toString(), TextStyle::caption, ColorRole::accent, m_scale, header);
    QFont sectionFont = section->font();
    sectionFont.setWeight(QFont::Bold);
    sectionFont.setLetterSpacing(QFont::AbsoluteSpacing, sectionTracking);
    section->setFont(sectionFont);
    text->addWidget(section);
    m_title = new TextLabel(askTitle.toString(), TextStyle::title2, ColorRole::primaryText, m_scale, header);
    QFont titleFont = m_title->font();
    titleFont.setWeight(QFont::DemiBold);
    m_title->setFont(titleFont);
    text->addWidget(m_title);

    m_repositoryLine = new QWidget(header);
    m_repositoryLine->setObjectName(u"askRepositoryLine"_s);
    auto *line = new QHBoxLayout(m_repositoryLine);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(CorvaneSpacing::pixels(repositoryLineSpacing, m_scale));
    // "Using" and the repository read as one phrase: a word space apart,
    // where the line's own spacing would look like two.
    auto *phrase = new QHBoxLayout;
    auto *usingLabel =
        new TextLabel(usingText.toString(), TextStyle::callout, ColorRole::secondaryText, m_scale, m_repositoryLine);
    usingLabel->setObjectName(u"askUsing"_s);
    // The gap is measured in the label's own font, so it follows the scale without a constant of
    // its own.
    phrase->setSpacing(usingLabel->fontMetrics().horizontalAdvance(u' '));
    phrase->addWidget(usingLabel);
    // Eliding in the middle keeps the start and the end of a long name readable. The text given
    // here is a placeholder until refreshHeader() sets the chosen repository.
    m_repositoryName = new ElidedLabel(noRepositoryText.toString(), Qt::ElideMiddle, TextStyle::callout,
                                       ColorRole::secondaryText, m_scale, m_repositoryLine);
    m_repositoryName->setObjectName(u"askRepositoryName"_s);
    phrase->addWidget(m_repositoryName, 0);
    line->addLayout(phrase);
    // The dot separates the repository from the file path, so refreshHeader() shows and hides the
    // two together.
    m_fileDot = new TextLabel(u"\u00B7"_s, TextStyle::callout, ColorRole::secondaryText, m_scale, m_repositoryLine);
    line->addWidget(m_fileDot);
    m_filePath = new ElidedLabel(QString(), Qt::ElideMiddle, TextStyle::callout, ColorRole::secondaryText, m_scale,
                                 m_repositoryLine);
    line->addWidget(m_filePath, 1);
    line->addStretch(0);
    text->addWidget(m_repositoryLine);
    row->addLayout(text, 1);

    m_headerClose = new QToolButton(header);
    m_headerClose->setObjectName(u"askCloseHeader"_s);
    m_headerClose->setAutoRaise(true);
    m_headerClose->setCursor(Qt::PointingHandCursor);
    m_headerClose->setAccessibleName(closeTitle.toString());
    m_headerClose->setToolTip(closeTitle.toString());
    const int glyph = CorvaneSpacing::pixels(closeGlyph, m_scale);
    // The padding is added on both sides: before scaling, a glyph of 12 with padding 6 gives a
    // square of 12 + 2 * 6 = 24. The size is fixed because the round mask is computed once from it
    // and would not follow a resize.
    const int side = glyph + 2 * CorvaneSpacing::pixels(closePadding, m_scale);
    m_headerClose->setIcon(CorvaneIcons::icon(u"xmark", ColorRole::secondaryText));
    m_headerClose->setIconSize(QSize(glyph, glyph));
    m_headerClose->setFixedSize(side, side);
    // A round hit area.
    m_headerClose->setMask(QRegion(0, 0, side, side, QRegion::Ellipse));
    connect(m_headerClose, &QToolButton::clicked, this, &AskCodebaseView::dismissRequested);
    row->addWidget(m_headerClose, 0, Qt::AlignTop);
    return header;
}

// Returns the whole row and passes the text label back through the reference parameter, so the
// caller can set the text and the visibility separately. The row starts hidden, and the refresh
// functions show it when the model has an error.
QWidget *AskCodebaseView::makeErrorLine(QWidget *parent, QLabel *&label)
{
    auto *line = new QWidget(parent);
    auto *row = new QHBoxLayout(line);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(CorvaneSpacing::pixels(6, m_scale));
    const QFont font = CorvaneType::font(TextStyle::callout, m_scale);
    // The symbol is a little smaller than a line of text and aligned to the top, so it stays
    // beside the first line when the message wraps.
    const int glyph = QFontMetrics(font).height() - CorvaneSpacing::pixels(2, m_scale);
    row->addWidget(new SymbolView(u"exclamationmark.triangle.fill"_s, glyph, ColorRole::red, line), 0, Qt::AlignTop);
    label = new WrappingLabel(QString(), TextStyle::callout, ColorRole::red, m_scale, line);
    row->addWidget(label, 1);
    line->hide();
    return line;
}

QWidget *AskCodebaseView::makeComposer()
{
    m_composer = new QWidget(this);
    auto *column = paddedColumn(m_composer, CorvaneSpacing::pixels(composerPadding, m_scale),
                                CorvaneSpacing::pixels(composerSpacing, m_scale));

    auto *frame = new RoundedBackground(ColorRole::card, 1.0, cardRadius, m_composer);
    frame->setBorder(ColorRole::secondaryText, editorBorderOpacity);
    auto *inside = new QVBoxLayout(frame);
    const int inset = CorvaneSpacing::pixels(editorInset, m_scale);
    inside->setContentsMargins(inset, inset, inset, inset);
    m_editor = new QPlainTextEdit(frame);
    m_editor->setObjectName(u"askQuestionEditor"_s);
    m_editor->setAccessibleName(editorLabel.toString());
    m_editor->setFrameShape(QFrame::NoFrame);
    m_editor->setFont(CorvaneType::font(TextStyle::body, m_scale));
    // Tab moves on to the next control and is not typed into the question, so the panel can be
    // walked through by keyboard.
    m_editor->setTabChangesFocus(true);
    QPalette editorColors;
    // The base colour and the viewport's fill are both turned off so that the rounded frame behind
    // shows through. The document margin is zero because the frame's layout already supplies the
    // inset.
    editorColors.setColor(QPalette::Base, Qt::transparent);
    m_editor->setPalette(editorColors);
    m_editor->viewport()->setAutoFillBackground(false);
    m_editor->document()->setDocumentMargin(0);
    inside->addWidget(m_editor);
    frame->setMinimumHeight(CorvaneSpacing::pixels(editorMinimumHeight, m_scale));
    frame->setMaximumHeight(CorvaneSpacing::pixels(editorMaximumHeight, m_scale));
    column->addWidget(frame);
    // Fires for typing and for setPlainText() alike. The flag lets through only changes that did
    // not come from setQuestion(), which would otherwise call itself.
    connect(m_editor, &QPlainTextEdit::textChanged, this, [this] {
        if (!m_updatingQuestion)
            setQuestion(m_editor->toPlainText());
    });
    // Return starts a new line in the editor; Ctrl+Return asks.
    auto *askShortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Return), m_editor);
    // Limited to the editor itself, so the key pair does nothing while another control of the
    // panel has the focus.
    askShortcut->setContext(Qt::WidgetShortcut);
    connect(askShortcut, &QShortcut::activated, this, &AskCodebaseView::submitQuestion);

    m_composerProgress = new QWidget(m_composer);
    auto *progress = new QHBoxLayout(m_composerProgress);
    progress->setContentsMargins(0, CorvaneSpacing::pixels(progressTopSpace, m_scale), 0, 0);
    progress->setSpacing(CorvaneSpacing::pixels(rowSpacing, m_scale));
    progress->addWidget(new Spinner(CorvaneSpacing::pixels(Spinner::smallSize, m_scale), m_composerProgress));
    m_composerProgressLabel =
        new TextLabel(QString(), TextStyle::caption, ColorRole::secondaryText, m_scale, m_composerProgress);
    progress->addWidget(m_composerProgressLabel, 1);
    column->addWidget(m_composerProgress);

    m_composerError = makeErrorLine(m_composer, m_composerErrorLabel);
    // The extra space above belongs to the row's own margins, so it disappears together with the
    // row when there is no error.
    m_composerError->setContentsMargins(0, CorvaneSpacing::pixels(errorTopSpace, m_scale), 0, 0);
    column->addWidget(m_composerError);

    column->addSpacing(CorvaneSpacing::pixels(spacerMinimum, m_scale));
    // Takes up the spare height and so keeps the buttons at the bottom, while the fixed spacing
    // before it guarantees a gap when there is no height to spare.
    column->addStretch(1);

    auto *actions = new QHBoxLayout;
    actions->addStretch(1);
    m_composerClose = new QPushButton(closeTitle.toString(), m_composer);
    m_composerClose->setObjectName(u"closeAskCodebase"_s);
    setButtonSize(m_composerClose, m_scale);
    connect(m_composerClose, &QPushButton::clicked, this, &AskCodebaseView::dismissRequested);
    actions->addWidget(m_composerClose);
    m_ask = new ProminentButton(askButtonTitle.toString(), m_scale, m_composer);
    m_ask->setObjectName(u"askSubmit"_s);
    // The default action of the sheet: Return anywhere but in the editor.
    m_ask->setDefault(true);
    // A child of the button that is in no layout, so nothing positions it automatically.
    // placeAskSpinner() does that, called from refreshAskButton() and, through the event filter,
    // when the button is resized or shown.
    m_askSpinner = new Spinner(CorvaneSpacing::pixels(14, m_scale), m_ask);
    m_askSpinner->hide();
    m_ask->installEventFilter(this);
    // As wide when busy as when not, so the row does not jump.
    const QFontMetrics askMetrics(m_ask->font());
    // Busy text, spinner, gap and 14 on each side. Text 100 wide at a scale of 1 needs 100 + 14 +
    // 6 + 28 = 148. The larger of this and the idle size hint becomes the minimum.
    const int busyWidth = askMetrics.horizontalAdvance(inspectingTitle.toString())
        + CorvaneSpacing::pixels(14, m_scale) + CorvaneSpacing::pixels(askSpinnerSpacing, m_scale)
        + 2 * CorvaneSpacing::pixels(14, m_scale);
    m_ask->setMinimumWidth(std::max(busyWidth, m_ask->sizeHint().width()));
    connect(m_ask, &QPushButton::clicked, this, &AskCodebaseView::submitQuestion);
    actions->addWidget(m_ask);
    column->addLayout(actions);
    return m_composer;
}

QWidget *AskCodebaseView::makeResults()
{
    m_results = new QWidget(this);
    auto *column = new QVBoxLayout(m_results);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *content = new QWidget;
    auto *stack = paddedColumn(content, CorvaneSpacing::pixels(resultsPadding, m_scale),
                               CorvaneSpacing::pixels(resultsSpacing, m_scale));

    // Earlier turns have a layout of their own above the current question, so refreshTurns() can
    // append cards without working out a position among the fixed ones.
    m_turnsLayout = new QVBoxLayout;
    m_turnsLayout->setContentsMargins(0, 0, 0, 0);
    m_turnsLayout->setSpacing(CorvaneSpacing::pixels(resultsSpacing, m_scale));
    stack->addLayout(m_turnsLayout);

    auto *questionCard = new RoundedBackground(ColorRole::card, 1.0, cardRadius, content);
    // refreshTurns() looks this card up by its object name to scroll to it, so a rename here must
    // be made there as well.
    questionCard->setObjectName(u"askQuestionCard"_s);
    auto *questionColumn = paddedColumn(questionCard, CorvaneSpacing::pixels(cardPadding, m_scale),
                                        CorvaneSpacing::pixels(questionSpacing, m_scale));
    questionColumn->addWidget(heading(questionHeading, ColorRole::secondaryText, m_scale, questionCard));
    m_resultQuestion = questionLabel(QString(), m_scale, questionCard);
    questionColumn->addWidget(m_resultQuestion);
    stack->addWidget(questionCard);

    auto *answerCard = new RoundedBackground(ColorRole::accent, answerFillOpacity, cardRadius, content);
    answerCard->setObjectName(u"askAnswerCard"_s);
    auto *answerColumn = paddedColumn(answerCard, CorvaneSpacing::pixels(cardPadding, m_scale),
                                      CorvaneSpacing::pixels(answerSpacing, m_scale));
    answerColumn->addWidget(heading(answerHeading, ColorRole::accent, m_scale, answerCard));
    // Takes the place of the answer text while nothing has arrived yet. refreshResults() shows
    // exactly one of the two.
    m_waitingRow = new QWidget(answerCard);
    m_waitingRow->setAccessibleName(preparingLabel.toString());
    auto *waiting = new QHBoxLayout(m_waitingRow);
    waiting->setContentsMargins(0, 0, 0, 0);
    waiting->setSpacing(CorvaneSpacing::pixels(rowSpacing, m_scale));
    waiting->addWidget(new Spinner(CorvaneSpacing::pixels(Spinner::smallSize, m_scale), m_waitingRow));
    m_waitingLabel = new TextLabel(thinkingText.toString(), TextStyle::body, ColorRole::secondaryText, m_scale,
                                   m_waitingRow);
    waiting->addWidget(m_waitingLabel, 1);
    answerColumn->addWidget(m_waitingRow);
    m_answer = new AskAnswerText(m_scale, answerCard);
    m_answer->setObjectName(u"askAnswer"_s);
    answerColumn->addWidget(m_answer);
    stack->addWidget(answerCard);

    m_referencesCard = new RoundedBackground(ColorRole::card, 1.0, cardRadius, content);
    m_referencesCard->setObjectName(u"askReferencesCard"_s);
    auto *referencesColumn = paddedColumn(m_referencesCard, CorvaneSpacing::pixels(cardPadding, m_scale),
                                          CorvaneSpacing::pixels(referencesSpacing, m_scale));
    referencesColumn->addWidget(heading(referencesHeading, ColorRole::secondaryText, m_scale, m_referencesCard));
    // The rows sit in a nested layout apart from the heading, so refreshReferences() can empty it
    // completely and leave the heading in place.
    m_referencesLayout = new QVBoxLayout;
    m_referencesLayout->setContentsMargins(0, 0, 0, 0);
    m_referencesLayout->setSpacing(CorvaneSpacing::pixels(referenceRowsSpacing, m_scale));
    referencesColumn->addLayout(m_referencesLayout);
    m_referencesCard->hide();
    stack->addWidget(m_referencesCard);

    m_resultsError = makeErrorLine(content, m_resultsErrorLabel);
    stack->addWidget(m_resultsError);
    stack->addStretch(1);
    m_scroll = makeTransparentScrollArea(content, m_results);
    m_scroll->setObjectName(u"askResultsScroll"_s);
    column->addWidget(m_scroll, 1);

    column->addWidget(new SeparatorLine(m_results));

    auto *bar = new QWidget(m_results);
    auto *row = new QHBoxLayout(bar);
    const int padding = CorvaneSpacing::pixels(followUpPadding, m_scale);
    row->setContentsMargins(padding, padding, padding, padding);
    row->setSpacing(CorvaneSpacing::pixels(followUpSpacing, m_scale));
    m_followUp = new QLineEdit(bar);
    m_followUp->setObjectName(u"askFollowUp"_s);
    m_followUp->setPlaceholderText(followUpPrompt.toString());
    m_followUp->setAccessibleName(followUpPrompt.toString());
    m_followUp->setMinimumHeight(CorvaneSpacing::pixels(CorvaneSpacing::textFieldHeight, m_scale));
    m_followUp->setFont(CorvaneType::font(TextStyle::body, m_scale));
    m_followUp->setTextMargins(CorvaneSpacing::pixels(6, m_scale), 0, CorvaneSpacing::pixels(6, m_scale), 0);
    // textEdited is emitted for the user's edits but not for setText(), unlike textChanged. Text
    // put here by setQuestion() therefore does not come back as input.
    connect(m_followUp, &QLineEdit::textEdited, this, [this](const QString &text) {
        if (!m_updatingQuestion)
            setQuestion(text);
    });
    connect(m_followUp, &QLineEdit::returnPressed, this, &AskCodebaseView::submitQuestion);
    row->addWidget(m_followUp, 1);
    m_send = new QPushButton(sendTitle.toString(), bar);
    m_send->setObjectName(u"askSend"_s);
    setButtonSize(m_send, m_scale);
    connect(m_send, &QPushButton::clicked, this, &AskCodebaseView::submitQuestion);
    row->addWidget(m_send);
    row->addSpacing(CorvaneSpacing::pixels(followUpSpacing, m_scale));
    m_resultsClose = new QPushButton(closeTitle.toString(), bar);
    m_resultsClose->setObjectName(u"closeAskCodebaseResults"_s);
    setButtonSize(m_resultsClose, m_scale);
    connect(m_resultsClose, &QPushButton::clicked, this, &AskCodebaseView::dismissRequested);
    row->addWidget(m_resultsClose);
    m_createTask = new ProminentButton(createTaskTitle.toString(), m_scale, bar);
    m_createTask->setObjectName(u"askCreateTask"_s);
    m_createTask->setSymbol(u"plus.circle.fill"_s);
    // Return in the follow-up field sends it; it must not also create a
    // task, so this is no default button of the sheet.
    m_createTask->setDefault(false);
    m_createTask->setAutoDefault(false);
    connect(m_createTask, &QPushButton::clicked, this, &AskCodebaseView::createTaskFromAnswer);
    row->addWidget(m_createTask);
    column->addWidget(bar);
    return m_results;
}

// ---- state

void AskCodebaseView::setQuestion(const QString &question)
{
    // Every change of the question passes through here, which keeps m_question, the editor and the
    // follow-up field equal. The comparison has to come before the assignment, or it would never
    // find a difference.
    const bool changed = m_question != question;
    m_question = question;
    m_updatingQuestion = true;
    // Writing only on a difference matters while typing: setPlainText() resets the cursor and the
    // undo history, so the field the user is typing in must not be rewritten with its own text.
    if (m_editor->toPlainText() != question)
        m_editor->setPlainText(question);
    if (m_followUp->text() != question)
        m_followUp->setText(question);
    m_updatingQuestion = false;
    // Only the buttons depend on the question text, so a keystroke costs one button update and not
    // a full refresh.
    if (changed)
        refreshAskButton();
}

// Refreshes at once and not through the queue, so the controls are already disabled when
// submitQuestion() goes on to start the request.
void AskCodebaseView::setSubmitting(bool submitting)
{
    if (m_isSubmitting == submitting)
        return;
    m_isSubmitting = submitting;
    refresh();
}

bool AskCodebaseView::isBusy() const
{
    // The local flag spans the whole submission, whatever the model reports in between. The
    // model's own flag also covers loading that was not started from this view.
    return m_isSubmitting || (m_viewModel && m_viewModel->isLoading());
}

// Chooses the repository that the header names and the question goes to. A review question uses
// the review's repository when it has an id; any other question uses the current selection, which
// may be empty.
std::optional<RepositoryDTO> AskCodebaseView::repository() const
{
    if (m_viewModel && m_viewModel->isReviewQuestion() && m_viewModel->reviewRepositoryID()) {
        const QString &id = *m_viewModel->reviewRepositoryID();
        for (const RepositoryDTO &repository : m_repositories.repositories()) {
            if (repository.id == id)
                return repository;
        }
        // A repository outside the loaded list is named by its id.
        return RepositoryDTO{.id = id, .fullName = id};
    }
    return m_repositories.selectedRepository();
}

void AskCodebaseView::adoptPendingQuestion(bool appearing)
{
    if (!m_viewModel)
        return;
    // Consuming takes the question out of the model. With none waiting, a review question starts
    // from an empty field, while in the ordinary case the user's draft stays as it is.
    if (const std::optional<QString> pending = m_viewModel->consumePendingQuestion())
        setQuestion(*pending);
    else if (m_viewModel->isReviewQuestion())
        setQuestion(QString());
    // Assigned even when nothing is waiting, so context from an earlier request is not attached to
    // a later one.
    m_questionContext = m_viewModel->consumePendingQuestionContext();
    // Focus moves only on the first show and only when the composer is the visible face. A request
    // that arrives later does not pull the focus away.
    if (appearing && !m_viewModel->result())
        m_editor->setFocus(Qt::OtherFocusReason);
    // Needed even if the text did not change: a switch to or from a review question can change
    // which repository applies, and with it whether asking is possible.
    refreshAskButton();
}

// ---- actions

QCoro::Task<void> AskCodebaseView::runSubmission(QPointer<AskCodebaseView> self,
                                                 QPointer<AskCodebaseViewModel> viewModel, QString question,
                                                 std::optional<RepositoryDTO> repository,
                                                 std::optional<QString> context)
{
    // A static coroutine whose arguments are all taken by value, so they live in its own frame and
    // no `this` is held across the wait. The view can be deleted meanwhile, which is why both
    // pointers are tested just before use.
    if (viewModel)
        co_await viewModel->ask(std::move(question), std::move(repository), std::move(context));
    if (self)
        self->setSubmitting(false);
}

// Shared by the Ask and Send buttons, Ctrl+Return and Return in the follow-up field. The shortcut
// does not depend on a button being enabled, so the conditions are checked again here.
void AskCodebaseView::submitQuestion()
{
    if (isBusy() || !m_viewModel)
        return;
    const QString trimmed = m_question.trimmed();
    if (trimmed.isEmpty())
        return;
    std::optional<RepositoryDTO> chosen = repository();
    if (!chosen)
        return;
    // Clearing is possible now because `trimmed` is a separate copy. It happens only after all
    // checks have passed, so a refused submission leaves the user's text in place.
    setQuestion(QString());
    m_editor->clearFocus();
    // Must come before the coroutine starts. If that finished immediately, its
    // setSubmitting(false) would run first and a later true would leave the panel busy for good.
    setSubmitting(true);
    // The context is copied and not cleared, so follow-up questions carry it too until
    // adoptPendingQuestion() replaces it.
    startDetached(runSubmission(this, m_viewModel, trimmed, std::move(chosen), m_questionContext),
                  u"AskCodebaseView.submitQuestion"_s, panelLogger());
}

void AskCodebaseView::createTaskFromAnswer()
{
    const std::optional<RepositoryDTO> &selected = m_repositories.selectedRepository();
    // Works on the selected repository directly and not on repository(). The two can differ only
    // for a review question, and refreshResults() hides the button then.
    if (!selected || !m_viewModel || !m_viewModel->result())
        return;
    const AskInvestigationResult &result = *m_viewModel->result();
    const QString description = AskCodebaseViewModel::taskDescription(
        result.question, result.answer, result.references,
        result.suggestedTask ? std::optional<QString>(result.suggestedTask->description) : std::nullopt);
    // The question, answer and references are copied into the source, so nothing in it points back
    // into the model's result once the panel has been dismissed.
    TaskSourceContext source{.type = taskSourceType.toString(), .question = result.question, .answer = result.answer};
    for (const CodeReferenceDTO &reference : result.references) {
        source.references.append(TaskSourceReference{.path = reference.path,
                                                     .startLine = reference.startLine,
                                                     .endLine = reference.endLine,
                                                     .summary = reference.summary});
    }
    // Repository id and callback are copied to locals before the signal. After the emit neither
    // members nor references into the model may be touched, since the view may be gone.
    const QString repositoryID = selected->id;
    // The shell may delete the panel once it is dismissed.
    const CreateTask onCreateTask = m_onCreateTask;
    Q_EMIT dismissRequested();
    if (onCreateTask)
        onCreateTask(repositoryID, description, source);
}

// ---- drawing the model

void AskCodebaseView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The first show takes over a waiting question. Later shows only refresh, so hiding and
    // showing the panel keeps the draft.
    if (!m_hasAppeared) {
        m_hasAppeared = true;
        adoptPendingQuestion(true);
    }
    refresh();
}

void AskCodebaseView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), CorvanePalette::color(ColorRole::window, *this));
}

bool AskCodebaseView::eventFilter(QObject *watched, QEvent *event)
{
    // Watches the Ask button without taking its events: the base class call lets them pass, so the
    // button still handles its own resize and show.
    if (watched == m_ask && (event->type() == QEvent::Resize || event->type() == QEvent::Show))
        placeAskSpinner();
    return QWidget::eventFilter(watched, event);
}

void AskCodebaseView::placeAskSpinner()
{
    // Where the button draws its icon: before the centred text.
    const QSize glyph = m_ask->iconSize();
    // Icon, gap and text are centred as one block. In a button 200 wide with glyph 14, gap 6 and
    // text 80, the block is 100 and the spinner starts at x = 50. The icon size and the text must
    // therefore be set before this is called.
    const int gap = CorvaneSpacing::pixels(askSpinnerSpacing, m_scale);
    const int content = glyph.width() + gap + QFontMetrics(m_ask->font()).horizontalAdvance(m_ask->text());
    m_askSpinner->setGeometry((m_ask->width() - content) / 2, (m_ask->height() - glyph.height()) / 2, glyph.width(),
                              glyph.height());
}

// The first call queues one redraw, and further calls do nothing until it has run. The state is
// read at redraw time, so the skipped calls lose nothing.
void AskCodebaseView::scheduleRefresh()
{
    if (m_refreshScheduled)
        return;
    m_refreshScheduled = true;
    // However many pieces of answer arrive in one turn, one redraw.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Reset before refreshing, so a change raised during refresh() queues another pass and
            // is not swallowed. With `this` as the context object, Qt drops the queued call if the
            // view is destroyed first.
            m_refreshScheduled = false;
            refresh();
        },
        Qt::QueuedConnection);
}

void AskCodebaseView::refresh()
{
    // Brings everything in line with the model, including the face that is not showing. It can be
    // called at any time and any number of times, since each step overwrites or compares and does
    // not accumulate.
    refreshHeader();
    const bool hasResult = m_viewModel && m_viewModel->result();
    m_faces->setCurrentWidget(hasResult ? m_results : m_composer);
    refreshComposer();
    refreshResults();
    refreshAskButton();
}

void AskCodebaseView::refreshHeader()
{
    const bool hasResult = m_viewModel && m_viewModel->result();
    m_title->setText(hasResult ? resultTitle.toString() : askTitle.toString());
    // For a review question this can differ from the current selection, so the header names the
    // repository that will really be asked.
    const std::optional<RepositoryDTO> chosen = repository();
    m_repositoryName->setText(chosen ? chosen->fullName : noRepositoryText.toString());
    const std::optional<QString> path = m_viewModel ? m_viewModel->contextFilePath() : std::nullopt;
    m_fileDot->setVisible(path.has_value());
    m_filePath->setVisible(path.has_value());
    m_filePath->setText(path.value_or(QString()));
    // Gives screen readers the whole line as one phrase, since it is made up of several labels and
    // a dot on screen.
    m_repositoryLine->setAccessibleName(repositoryLineText());
}

QString AskCodebaseView::repositoryLineText() const
{
    const std::optional<RepositoryDTO> chosen = repository();
    // Mirrors the visible line with a comma for the dot, for example "Using org/app,
    // src/main.cpp", or without the last part when there is no file.
    QString text = usingText.toString() + u' ' + (chosen ? chosen->fullName : noRepositoryText.toString());
    if (m_viewModel && m_viewModel->contextFilePath())
        text += u", "_s + *m_viewModel->contextFilePath();
    return text;
}

void AskCodebaseView::refreshComposer()
{
    const bool busy = isBusy();
    m_editor->setReadOnly(busy);
    m_editor->setEnabled(!busy);
    // Set on every refresh whichever face is showing; showsComposerProgress() therefore also
    // checks the face.
    m_composerProgress->setVisible(busy);
    m_composerProgressLabel->setText(m_viewModel && m_viewModel->isReviewQuestion() ? reviewProgressText.toString()
                                                                                    : codebaseProgressText.toString());
    const std::optional<QString> error = m_viewModel ? m_viewModel->errorMessage() : std::nullopt;
    m_composerErrorLabel->setText(error.value_or(QString()));
    m_composerError->setVisible(error.has_value());
}

void AskCodebaseView::refreshAskButton()
{
    const bool busy = isBusy();
    const bool empty = m_question.trimmed().isEmpty();
    // Three conditions: nothing is running, the question has more than white space, and a
    // repository is known. They match the checks in submitQuestion(), so an enabled button leads
    // to a request.
    m_ask->setEnabled(!busy && !empty && repository().has_value());
    m_ask->setText(busy ? inspectingTitle.toString() : askButtonTitle.toString());
    if (busy) {
        // A clear icon keeps the button's room for the spinner drawn over it.
        const int glyph = CorvaneSpacing::pixels(14, m_scale);
        QPixmap room(glyph, glyph);
        room.fill(Qt::transparent);
        m_ask->setIconSize(QSize(glyph, glyph));
        m_ask->setIcon(QIcon(room));
        // The spinner is given a fixed colour here, looked up again on each refresh while busy.
        // Placement comes after the text and icon size are set, because it measures both.
        m_askSpinner->setColor(CorvanePalette::color(ColorRole::tertiaryText, *m_ask));
        placeAskSpinner();
        m_askSpinner->show();
    } else {
        m_ask->setIcon(QIcon());
        m_askSpinner->hide();
    }
    m_send->setEnabled(!busy && !empty);
    m_followUp->setEnabled(!busy);
    // Needs only a selected repository, not a question, because the task is made from an answer
    // that already exists.
    m_createTask->setEnabled(m_repositories.selectedRepository().has_value());
}

void AskCodebaseView::refreshResults()
{
    refreshTurns();
    // Points into the model's own result, so it is good only for the duration of this call and
    // must not be stored.
    const AskInvestigationResult *result = m_viewModel && m_viewModel->result() ? &*m_viewModel->result() : nullptr;
    m_resultQuestion->setText(result ? result->question : QString());
    // All three must hold: busy, a result present, and its answer still empty. The row gives way
    // as soon as the first piece of the answer arrives, even though the request is still running.
    const bool waiting = isBusy() && result && result->answer.isEmpty();
    m_waitingRow->setVisible(waiting);
    m_waitingLabel->setText(m_viewModel && m_viewModel->progressMessage() ? *m_viewModel->progressMessage()
                                                                          : thinkingText.toString());
    m_answer->setVisible(!waiting);
    refreshAnswer();
    refreshReferences(result);
    const std::optional<QString> error = m_viewModel ? m_viewModel->errorMessage() : std::nullopt;
    m_resultsErrorLabel->setText(error.value_or(QString()));
    // The same message also goes to the composer's error line, so it is visible on whichever face
    // is current.
    m_resultsError->setVisible(error.has_value());
    m_createTask->setVisible(!(m_viewModel && m_viewModel->isReviewQuestion()));
}

void AskCodebaseView::refreshAnswer()
{
    const AskInvestigationResult *result = m_viewModel && m_viewModel->result() ? &*m_viewModel->result() : nullptr;
    const QStringView answer = result ? QStringView(result->answer) : QStringView();
    // Compares what is on screen with the new answer to avoid setting the whole text again. With
    // 10 characters shown, a kept length of 12 and an answer of 15, only the last 5 are appended.
    // With a kept length of 4, or an answer now shorter than 10, the text is replaced.
    const qsizetype shown = m_answer->shownLength();
    // What is shown is still the start of the answer while every update
    // since the last redraw kept at least that much: only the rest is new.
    if (m_keptSinceRefresh >= shown && answer.size() >= shown)
        m_answer->append(answer.mid(shown));
    else
        m_answer->setAnswer(answer);
    // The largest value stands for "nothing lost since this redraw", so the first update's kept
    // length always wins the std::min in the resultChanged handler. With no update before the next
    // redraw, an empty remainder is appended.
    m_keptSinceRefresh = std::numeric_limits<qsizetype>::max();
}

void AskCodebaseView::refreshTurns()
{
    const QList<AskInvestigationResult> turns = m_viewModel ? m_viewModel->previousTurns() : QList<AskInvestigationResult>();
    // Turns are only ever added at the end, or all dropped.
    bool keeps = m_turnIds.size() <= turns.size();
    // Compares ids position by position. Cards for a and b stay when the model has a, b, c, and
    // only c is added; a list that is shorter or differs in an id drops all cards. A turn's text
    // is not compared, so changed text under the same id is not redrawn.
    for (qsizetype i = 0; keeps && i < m_turnIds.size(); ++i)
        keeps = m_turnIds.at(i) == turns.at(i).id;
    if (!keeps) {
        // Deleting a card also takes it out of the layout and deletes its labels. m_turnTexts
        // points at those labels, so the three lists have to be cleared together.
        for (QWidget *card : std::as_const(m_turnCards))
            delete card;
        m_turnCards.clear();
        m_turnTexts.clear();
        m_turnIds.clear();
    }
    const bool added = m_turnIds.size() < turns.size();
    // Starts at the number of cards already there, which is zero after a reset. The three lists
    // grow in step, one entry per turn.
    for (qsizetype i = m_turnIds.size(); i < turns.size(); ++i) {
        const AskInvestigationResult &turn = turns.at(i);
        auto *card = new RoundedBackground(ColorRole::card, 1.0, cardRadius);
        card->setObjectName(u"askTurnCard"_s);
        auto *column = paddedColumn(card, CorvaneSpacing::pixels(cardPadding, m_scale),
                                    CorvaneSpacing::pixels(turnSpacing, m_scale));
        QLabel *question = questionLabel(turn.question, m_scale, card);
        column->addWidget(question);
        auto *answer = new AskAnswerText(m_scale, card);
        answer->setAnswer(turn.answer);
        column->addWidget(answer);
        // The card was created without a parent; adding it to the layout gives it the scroll
        // content as parent, which then owns it.
        m_turnsLayout->addWidget(card);
        m_turnCards.append(card);
        m_turnTexts.append({question, answer});
        m_turnIds.append(turn.id);
    }
    if (added) {
        // A follow-up starts below the earlier turns: bring it into view.
        QTimer::singleShot(0, this, [this] {
            if (QWidget *card = m_scroll->widget()->findChild<QWidget *>(u"askQuestionCard"_s))
                m_scroll->ensureWidgetVisible(card, 0, CorvaneSpacing::pixels(resultsPadding, m_scale));
        });
    }
}

void AskCodebaseView::refreshReferences(const AskInvestigationResult *result)
{
    // Flattens the references into plain rows first, with missing lines and summaries as empty
    // strings, so that they can be compared with the rows on screen before any widget is touched.
    QList<ReferenceRow> rows;
    if (result) {
        for (const CodeReferenceDTO &reference : result->references)
            rows.append(ReferenceRow{.path = reference.path,
                                     .lines = lineText(reference.startLine, reference.endLine),
                                     .summary = reference.summary.value_or(QString())});
    }
    m_referencesCard->setVisible(!rows.isEmpty());
    // References often stay the same while an answer streams in. Stopping here saves a rebuild on
    // each redraw and keeps any text selected in a summary. Visibility is set above, so it is
    // correct either way.
    if (rows == m_shownReferences)
        return;
    m_shownReferences = rows;
    // takeAt() hands over the layout item but does not delete it or its widget, so both are
    // deleted here. It returns null once the layout is empty, which ends the loop.
    while (QLayoutItem *item = m_referencesLayout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const QFont pathFont = CorvaneType::monospaceFont(CorvaneType::pointSize(TextStyle::callout), m_scale);
    const QFont linesFont = CorvaneType::monospaceFont(CorvaneType::pointSize(TextStyle::caption), m_scale);
    for (const ReferenceRow &shown : std::as_const(rows)) {
        auto *row = new RoundedBackground(ColorRole::window, 1.0, referenceRadius, m_referencesCard);
        row->setObjectName(u"askReferenceRow"_s);
        auto *column = paddedColumn(row, CorvaneSpacing::pixels(referencePadding, m_scale),
                                    CorvaneSpacing::pixels(referenceSpacing, m_scale));
        auto *line = new QHBoxLayout;
        line->setSpacing(CorvaneSpacing::pixels(referenceLineSpacing, m_scale));
        const int glyph = QFontMetrics(CorvaneType::font(TextStyle::caption, m_scale)).height();
        line->addWidget(new SymbolView(u"doc.text"_s, glyph, ColorRole::secondaryText, row));
        auto *path = new ElidedLabel(shown.path, Qt::ElideMiddle, TextStyle::callout, ColorRole::primaryText, m_scale, row);
        // Replaces the font set by the text style with a monospaced one of the same point size, so
        // the style still supplies the colour.
        path->setFont(pathFont);
        line->addWidget(path, 1);
        if (!shown.lines.isEmpty()) {
            auto *lines = new TextLabel(shown.lines, TextStyle::caption, ColorRole::secondaryText, m_scale, row);
            lines->setFont(linesFont);
            line->addWidget(lines);
        }
        column->addLayout(line);
        // Labels for lines and summary are created only when there is text, so a bare path leaves
        // no empty line or extra spacing in its row.
        if (!shown.summary.isEmpty()) {
            auto *summary =
                new WrappingLabel(shown.summary, TextStyle::caption, ColorRole::secondaryText, m_scale, row);
            column->addWidget(summary);
        }
        m_referencesLayout->addWidget(row);
    }
}

// ---- inspection

bool AskCodebaseView::showsResults() const
{
    // Asks the stacked widget and not the model, so between a model change and the queued redraw
    // this still reports the face on screen.
    return m_faces->currentWidget() == m_results;
}

QString AskCodebaseView::titleText() const
{
    return m_title->text();
}

bool AskCodebaseView::showsComposerProgress() const
{
    // isHidden() tells whether the widget itself was hidden, where isVisible() would also be false
    // while the panel is not yet on screen. The readers below use it for the same reason, so they
    // work on a panel that was never shown.
    return !showsResults() && !m_composerProgress->isHidden();
}

QString AskCodebaseView::composerProgressText() const
{
    return showsComposerProgress() ? m_composerProgressLabel->text() : QString();
}

QString AskCodebaseView::errorText() const
{
    // Reads the line of the current face only and returns an empty string when that line is
    // hidden.
    if (showsResults())
        return m_resultsError->isHidden() ? QString() : m_resultsErrorLabel->text();
    return m_composerError->isHidden() ? QString() : m_composerErrorLabel->text();
}

bool AskCodebaseView::showsWaitingRow() const
{
    return showsResults() && !m_waitingRow->isHidden();
}

QString AskCodebaseView::waitingText() const
{
    return showsWaitingRow() ? m_waitingLabel->text() : QString();
}

QString AskCodebaseView::resultQuestionText() const
{
    return m_resultQuestion->text();
}

QString AskCodebaseView::answerText() const
{
    // Empty while the waiting row has taken the answer's place, so text left in the hidden widget
    // is not reported.
    return m_answer->isHidden() ? QString() : m_answer->shownText();
}

QList<QPair<QString, QString>> AskCodebaseView::turnTexts() const
{
    QList<QPair<QString, QString>> texts;
    // Reads back from the widgets and not from the model, so the result is what the cards show,
    // oldest turn first as they were added.
    for (const auto &[question, answer] : m_turnTexts)
        texts.append({question->text(), answer->shownText()});
    return texts;
}

QList<AskCodebaseView::ReferenceRow> AskCodebaseView::referenceRows() const
{
    // m_shownReferences matches the rows as built, since refreshReferences() updates both
    // together.
    return m_referencesCard->isHidden() ? QList<ReferenceRow>() : m_shownReferences;
}

QPushButton *AskCodebaseView::askButton() const
{
    // The view keeps ownership of the button; the pointer is good only as long as the view exists.
    return m_ask;
}

QPushButton *AskCodebaseView::createTaskButton() const
{
    return m_createTask;
}

} // namespace corvane
