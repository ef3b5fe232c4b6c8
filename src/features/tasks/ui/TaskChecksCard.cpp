/*
 * Builds a card that sums up a task's checks, from a headline down to one row per check. The
 * constructor lays it out from top to bottom using the checks and the native validation state it
 * was given; taskChecks supplies the wording, symbols and tones, and this code turns them into
 * widgets. Whether validation has passed is worked out once and handed to the parts that need it,
 * so headline, counts and rows judge by the same answer. Between the failures and the collapsed
 * rows, addValidationArea offers a run button, shows progress or explains skipped checks. Later
 * clicks fold the rows or call back to the owner.
 */
#include "features/tasks/ui/TaskChecksCard.h"

#include "features/tasks/TaskChecksRules.h"
#include "ui/widgets/LazyPlainTextView.h"
#include "ui/kit/CorvaneType.h"
#include "ui/kit/ElidedLabel.h"
#include "ui/kit/ProminentButton.h"
#include "ui/kit/Spinner.h"
#include "ui/kit/SymbolView.h"
#include "ui/kit/TextLabel.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace corvane {
namespace {

// The switch has no default, so a compiler that checks enum switches can point out a tone added
// later; the secondary tone leaves the switch and shares the final return.
ColorRole roleOf(taskChecks::Tone tone)
{
    switch (tone) {
    case taskChecks::Tone::green:
        return ColorRole::green;
    case taskChecks::Tone::red:
        return ColorRole::red;
    case taskChecks::Tone::orange:
        return ColorRole::orange;
    case taskChecks::Tone::secondary:
        break;
    }
    return ColorRole::secondaryText;
}

// A symbol and a text side by side, in one colour and font.
QHBoxLayout *labelRow(const QString &symbol, const QString &text, ColorRole role, const QFont &font, double scale,
                      QWidget *parent, QLabel **label, SymbolView **icon = nullptr)
{
    // The row has no parent yet, so the caller must add it to a layout. The two widgets belong to
    // the parent widget from the start.
    auto *row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(CorvaneSpacing::pixels(6, scale));
    // The symbol is as tall as a line of the given font, so the two stay matched at any font size.
    auto *symbolView = new SymbolView(symbol, QFontMetrics(font).height(), role, parent);
    row->addWidget(symbolView, 0, Qt::AlignVCenter);
    auto *textLabel = new TextLabel(text, TextStyle::body, role, scale, parent);
    textLabel->setFont(font);
    row->addWidget(textLabel, 1, Qt::AlignVCenter);
    *label = textLabel;
    // The label is written back without a test and must be given; the icon pointer may be left out
    // by callers that do not need it.
    if (icon)
        *icon = symbolView;
    return row;
}

// Groups the three phases in which work is under way, so they all show the spinner and no run
// button.
bool isRunning(NativeValidationPhase phase)
{
    return phase == NativeValidationPhase::preparing || phase == NativeValidationPhase::building
           || phase == NativeValidationPhase::saving;
}

} // namespace

TaskChecksCard::TaskChecksCard(QList<TaskDetailCheckDTO> checks, CorvaneLayoutMetrics metrics,
                               NativeValidationState nativeValidationState, std::function<void()> onRunMacValidation,
                               std::optional<QString> unavailable, QWidget *parent)
    : TaskDetailSection(title.toString(), symbol.toString(), metrics, parent), m_checks(std::move(checks)),
      m_state(std::move(nativeValidationState)), m_onRunMacValidation(std::move(onRunMacValidation)),
      m_unavailable(std::move(unavailable))
{
    setObjectName(QStringLiteral("checksCard"));
    const double scale = metrics.scale;
    // Read from m_state because the constructor's parameter has already been moved from; the same
    // goes for m_checks below.
    const bool validationPassed = m_state.phase == NativeValidationPhase::passed;
    QVBoxLayout *content = contentLayout();

    // The headline, in the callout font at semibold.
    const taskChecks::Headline headline = taskChecks::headline(m_checks, validationPassed);
    const QFont headlineFont = CorvaneType::systemFont(CorvaneType::pointSize(TextStyle::callout), QFont::DemiBold,
                                                       scale);
    content->addLayout(labelRow(headline.symbol, headline.title, roleOf(headline.tone), headlineFont, scale, this,
                                &m_headline, &m_headlineSymbol));

    // The scale is divided out of the size because systemFont receives it as an argument of its
    // own.
    const QFont smallFont = CorvaneType::systemFont(metrics.fontSize12() / scale, QFont::Normal, scale);
    m_counts = new TextLabel(taskChecks::countsLine(m_checks, validationPassed), TextStyle::body,
                             ColorRole::secondaryText, scale, this);
    m_counts->setObjectName(QStringLiteral("checksCounts"));
    m_counts->setFont(smallFont);
    // While every check is still pending there is nothing to count, and an
    // empty line would only leave a gap under the headline.
    m_counts->setVisible(!m_counts->text().isEmpty());
    content->addWidget(m_counts);

    // The layout is made only when something failed, so a card without failures gets no empty
    // block and no extra spacing. Failures are picked by the status stored in the check, not by
    // effectiveStatus, which the detail rows use.
    if (taskChecks::checkCount(m_checks, TaskDetailCheckStatus::failed) > 0) {
        auto *failed = new QVBoxLayout;
        failed->setContentsMargins(0, 0, 0, 0);
        failed->setSpacing(CorvaneSpacing::pixels(4, scale));
        const QFont failedFont = CorvaneType::systemFont(metrics.fontSize12() / scale, QFont::DemiBold, scale);
        for (const TaskDetailCheckDTO &check : m_checks) {
            if (check.status != TaskDetailCheckStatus::failed)
                continue;
            QLabel *label = nullptr;
            failed->addLayout(labelRow(QStringLiteral("xmark.circle.fill"), taskChecks::failureTitle(check.name),
                                       ColorRole::red, failedFont, scale, this, &label));
            // Kept in the order of the checks, which is also the order failedTitles returns.
            m_failed.append(label);
        }
        content->addLayout(failed);
    }

    // The area appends itself to the end of the content layout, so the place of this call is what
    // puts it between the failures and the details toggle.
    addValidationArea(validationPassed);

    // "View details": every check, collapsed at first.
    auto *toggle = new QToolButton(this);
    toggle->setObjectName(QStringLiteral("checksDetailsToggle"));
    toggle->setText(detailsTitle.toString());
    toggle->setAutoRaise(true);
    toggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    toggle->setArrowType(Qt::RightArrow);
    toggle->setFont(CorvaneType::font(TextStyle::callout, scale));
    toggle->setCursor(Qt::PointingHandCursor);
    m_detailsToggle = toggle;
    content->addWidget(toggle, 0, Qt::AlignLeft);

    // Must exist before the loop below, because detailRow makes its rows children of this widget.
    m_details = new QWidget(this);
    m_details->setObjectName(QStringLiteral("checksDetails"));
    auto *rows = new QVBoxLayout(m_details);
    rows->setContentsMargins(0, 5, 0, 0);
    rows->setSpacing(CorvaneSpacing::pixels(7, scale));
    // Every check gets its row now, even though the block starts hidden; opening it later only
    // changes visibility.
    for (const TaskDetailCheckDTO &check : m_checks)
        rows->addWidget(detailRow(check, validationPassed));
    m_details->hide();
    content->addWidget(m_details);
    // Not a checkable button: its pressed look would stay on while open.
    connect(toggle, &QToolButton::clicked, this, [this, toggle] {
        // isHidden tells whether this widget itself was hidden, whatever its parents do. isVisible
        // would also be false while the card is not on screen, and the toggle would then misread
        // an open block as closed.
        const bool open = m_details->isHidden();
        toggle->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
        m_details->setVisible(open);
    });
}

// Reads the titles back from the labels, so it returns what the card shows; the list is empty when
// no check failed.
QStringList TaskChecksCard::failedTitles() const
{
    QStringList titles;
    for (const QLabel *label : m_failed)
        titles.append(label->text());
    return titles;
}

// Adds at most one kind of content. If a Mac validation is needed, the phase decides: idle gives a
// prominent button, a running phase a spinner with text, failed an optional message above a plain
// button, and other phases nothing. If none is needed, a sentence about skipped checks may appear
// instead.
void TaskChecksCard::addValidationArea(bool validationPassed)
{
    const double scale = metrics().scale;
    QVBoxLayout *content = contentLayout();
    const QFont smallFont = CorvaneType::systemFont(metrics().fontSize12() / scale, QFont::Normal, scale);
    // Captures only this, so the copy held by the click connection stays usable after this
    // function returns. An empty callback turns the click into a no-op.
    const auto run = [this] {
        if (m_onRunMacValidation)
            m_onRunMacValidation();
    };

    if (taskChecks::needsMacValidation(m_checks, validationPassed)) {
        const NativeValidationPhase phase = m_state.phase;
        if (phase == NativeValidationPhase::idle) {
            auto *button = new ProminentButton(runTitle.toString(), scale, this);
            m_runButton = button;
        } else if (isRunning(phase)) {
            auto *row = new QHBoxLayout;
            row->setContentsMargins(0, 0, 0, 0);
            row->setSpacing(CorvaneSpacing::pixels(8, scale));
            row->addWidget(new Spinner(CorvaneSpacing::pixels(Spinner::smallSize, scale), this), 0, Qt::AlignVCenter);
            // The standard text stands in only when the state carries no message at all.
            m_running = new TextLabel(m_state.message.value_or(runningText.toString()), TextStyle::body,
                                      ColorRole::secondaryText, scale, this);
            m_running->setFont(smallFont);
            row->addWidget(m_running, 1, Qt::AlignVCenter);
            content->addLayout(row);
        } else if (phase == NativeValidationPhase::failed) {
            auto *stack = new QVBoxLayout;
            stack->setContentsMargins(0, 0, 0, 0);
            stack->setSpacing(CorvaneSpacing::pixels(6, scale));
            // Without a message the stack holds the button alone, and m_note stays unset.
            if (m_state.message && !m_state.message->isEmpty()) {
                m_note = new TextLabel(*m_state.message, TextStyle::body, ColorRole::secondaryText, scale, this);
                m_note->setFont(smallFont);
                m_note->setWordWrap(true);
                // At most two lines.
                m_note->setMaximumHeight(2 * QFontMetrics(smallFont).lineSpacing());
                stack->addWidget(m_note);
            }
            m_runButton = new QPushButton(runTitle.toString(), this);
            m_runButton->setMinimumHeight(CorvaneSpacing::pixels(CorvaneSpacing::minimumButtonHeight, scale));
            stack->addWidget(m_runButton, 0, Qt::AlignLeft);
            content->addLayout(stack);
        }
        // Only the idle and failed phases have made a button by now, so the shared name and
        // connection are set up in one place for both. This relies on m_runButton being null until
        // then.
        if (m_runButton) {
            m_runButton->setObjectName(QStringLiteral("runMacValidation"));
            // The failed phase has already put its button into its own stack, under the message.
            if (phase == NativeValidationPhase::idle)
                content->addWidget(m_runButton, 0, Qt::AlignLeft);
            // Connecting before the availability test does no harm, since a disabled button emits
            // no clicks.
            connect(m_runButton, &QPushButton::clicked, this, run);
            // Offered only where it can run; elsewhere it says why, in place.
            if (m_unavailable) {
                m_runButton->setEnabled(false);
                if (!m_note) {
                    m_note = new TextLabel(*m_unavailable, TextStyle::body, ColorRole::secondaryText, scale, this);
                    m_note->setObjectName(QStringLiteral("validationUnavailable"));
                    m_note->setFont(smallFont);
                    m_note->setWordWrap(true);
                    content->addWidget(m_note);
                }
            }
        }
        // Ends here even if nothing was added, so the sentence about skipped checks never stands
        // next to a validation that is still needed.
        return;
    }
    // No value means there is nothing to explain, and the area then takes up no space.
    if (const std::optional<QString> sentence = taskChecks::skippedSentence(m_checks)) {
        m_note = new TextLabel(*sentence, TextStyle::body, ColorRole::secondaryText, scale, this);
        m_note->setFont(smallFont);
        m_note->setWordWrap(true);
        content->addWidget(m_note);
    }
}

// Builds the row for one check: a header with symbol, title and status word, then the command,
// exit line and output where the check has them. The row is a child of m_details, and the caller
// still has to add it to the layout there.
QWidget *TaskChecksCard::detailRow(const TaskDetailCheckDTO &check, bool validationPassed)
{
    const double scale = metrics().scale;
    auto *row = new QWidget(m_details);
    row->setObjectName(QStringLiteral("checkRow"));
    auto *stack = new QVBoxLayout(row);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(CorvaneSpacing::pixels(4, scale));

    // The look follows the effective status, which takes the validation result into account, so a
    // row can differ from the status stored in its check.
    const taskChecks::StatusLook look = taskChecks::statusLook(taskChecks::effectiveStatus(check, validationPassed));
    const QFont smallFont = CorvaneType::systemFont(metrics().fontSize12() / scale, QFont::Normal, scale);
    auto *header = new QHBoxLayout;
    header->setContentsMargins(0, 0, 0, 0);
    header->setSpacing(CorvaneSpacing::pixels(8, scale));
    header->addWidget(new SymbolView(look.symbol, QFontMetrics(smallFont).height(), roleOf(look.tone), row), 0,
                      Qt::AlignVCenter);
    // Cutting in the middle keeps both the start and the end of a long title readable in a narrow
    // card.
    auto *title = new ElidedLabel(taskChecks::rowTitle(check), Qt::ElideMiddle, TextStyle::body,
                                  ColorRole::primaryText, scale, row);
    title->setObjectName(QStringLiteral("checkTitle"));
    // The title takes all the spare width, which pushes the status word to the right edge.
    header->addWidget(title, 1, Qt::AlignVCenter);
    header->addSpacing(6);
    auto *word = new TextLabel(look.word, TextStyle::body, ColorRole::secondaryText, scale, row);
    word->setObjectName(QStringLiteral("checkStatus"));
    word->setFont(smallFont);
    header->addWidget(word, 0, Qt::AlignVCenter);
    stack->addLayout(header);

    // A check without detail lines is finished with its header alone.
    if (!taskChecks::hasDetailLines(check))
        return row;
    const QFont mono = CorvaneType::monospaceFont(metrics().fontSize12() / scale, scale);
    // The name is printed in full and wraps, whereas the title above may be shortened; this is
    // where a long command can be read and copied.
    auto *command = new TextLabel(QStringLiteral("Command: ") + check.name, TextStyle::monospace,
                                  ColorRole::secondaryText, scale, row);
    command->setObjectName(QStringLiteral("checkCommand"));
    command->setFont(mono);
    command->setWordWrap(true);
    // A bounded maximum makes the wrapping label ask for its text's own width,
    // so a short command stays one line instead of QLabel's guessed shape.
    command->setMaximumWidth(QWIDGETSIZE_MAX - 1);
    command->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    stack->addWidget(command);
    // exitLine decides whether there is a line to show; without a value no empty label is left
    // behind.
    if (const std::optional<QString> exit = taskChecks::exitLine(check)) {
        auto *exitLabel = new TextLabel(*exit, TextStyle::monospace, ColorRole::secondaryText, scale, row);
        exitLabel->setObjectName(QStringLiteral("checkExitCode"));
        exitLabel->setFont(mono);
        stack->addWidget(exitLabel);
    }
    // Both a missing and an empty output are skipped, so no blank text box appears under the
    // command.
    if (check.output && !check.output->isEmpty()) {
        // Whole and selectable, however long: laid out lazily.
        auto *output = new LazyPlainTextView(row);
        output->setObjectName(QStringLiteral("checkOutput"));
        output->setFont(mono);
        output->setPlainText(*check.output);
        stack->addWidget(output);
    }
    return row;
}

} // namespace corvane
