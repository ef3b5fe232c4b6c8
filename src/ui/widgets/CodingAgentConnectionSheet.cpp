/*
 * Builds the whole sheet once, in the constructor, and from then on changes just texts, colours,
 * enabled states and visibility. Each set of values goes through setInputs(), which stores it,
 * lets display() write it into the widgets and then has fitHeight() adapt the height to what is
 * now visible. Clicks travel the other way, through the callbacks held in the same stored values.
 * The widgets are children of the sheet, while the nested layouts pass to the main column when
 * they are added to it.
 */
#include "ui/widgets/CodingAgentConnectionSheet.h"

#include "ui/kit/CorvaneArtwork.h"
#include "ui/kit/CorvaneType.h"
#include "ui/kit/Spinner.h"
#include "ui/kit/SymbolView.h"
#include "ui/kit/TextLabel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

namespace corvane {

namespace {

// Points before scaling, like the public sizes in the header; the constructor passes them on with
// the sheet's scale, some with a small offset added.
constexpr double markSize = 28;
constexpr double headerSpacing = 10;
constexpr double headingSpacing = 4;
constexpr double claudeSpacing = 8;
constexpr double calloutPoints = 12;
constexpr double captionPoints = 11;
constexpr double headlinePoints = 13;
constexpr double buttonPoints = 13;
constexpr double titlePoints = 15;
constexpr double labelSymbolSpacing = 6;

} // namespace

CodingAgentConnectionSheet::CodingAgentConnectionSheet(Inputs inputs, CorvaneLayoutMetrics layout, QWidget *parent)
    : QWidget(parent), m_layout(layout)
{
    // The content width is the base for the wrapping limits below. With sizes unchanged at scale 1
    // it is 440 - 2 * 24 = 392. The padding is scaled by itself, exactly as for the column's
    // margins further down, so both round alike.
    const int width = CorvaneSpacing::pixels(sheetWidth, m_layout.scale);
    const int contentWidth = width - 2 * CorvaneSpacing::pixels(padding, m_layout.scale);
    const auto font = [this](double points, QFont::Weight weight = QFont::Normal) {
        return CorvaneType::systemFont(points, weight, m_layout.scale);
    };
    // Each label starts as a child of the sheet and has its font replaced by one already scaled
    // here, which is why the label's own scale argument stays at 1.0.
    const auto label = [&](QStringView text, double points, QFont::Weight weight, ColorRole role, const char *name) {
        auto *line = new TextLabel(text.toString(), TextStyle::body, role, 1.0, this);
        line->setFont(font(points, weight));
        line->setObjectName(QString::fromLatin1(name));
        return line;
    };
    const auto wrapping = [&](TextLabel *line, int maximumWidth) {
        line->setWordWrap(true);
        // Bounded, a wrapping label measures its height at the width it gets.
        line->setMaximumWidth(maximumWidth);
        return line;
    };
    const auto button = [&](const char *name) {
        auto *push = new QPushButton(this);
        push->setObjectName(QString::fromLatin1(name));
        push->setFont(font(buttonPoints));
        push->setMinimumHeight(CorvaneSpacing::pixels(CorvaneSpacing::minimumButtonHeight, m_layout.scale));
        // In a QDialog push buttons are auto-default unless told otherwise, and Return could then
        // press one of them.
        push->setAutoDefault(false);
        return push;
    };
    setFixedWidth(width);
    setAccessibleName(titleText.toString());

    // Header: the ChatGPT mark beside the title and its note.
    const int mark = CorvaneSpacing::pixels(markSize, m_layout.scale);
    auto *markView = new QLabel(this);
    markView->setObjectName(QStringLiteral("codexMark"));
    // The mark is requested at twice its side and tagged with a pixel ratio of 2, so 56 image
    // pixels fill 28 logical ones and stay sharp on a dense screen. Without the ratio the label
    // would show just a part of an oversized picture.
    QPixmap markPixmap = QPixmap::fromImage(CorvaneArtwork::codexMark(mark * 2));
    markPixmap.setDevicePixelRatio(2);
    markView->setPixmap(markPixmap);
    markView->setFixedSize(mark, mark);
    markView->setAccessibleName(codexText.toString());
    auto *heading = new QVBoxLayout;
    heading->setSpacing(CorvaneSpacing::pixels(headingSpacing, m_layout.scale));
    // What the mark and the gap beside it leave for the note: 392 - 28 - 10 = 354 at scale 1.
    const int headingWidth = contentWidth - mark - CorvaneSpacing::pixels(headerSpacing, m_layout.scale);
    heading->addWidget(label(titleText, titlePoints, QFont::DemiBold, ColorRole::primaryText, "title"));
    heading->addWidget(wrapping(label(noteText, calloutPoints, QFont::Normal, ColorRole::secondaryText, "note"),
                                headingWidth));
    auto *header = new QHBoxLayout;
    header->setSpacing(CorvaneSpacing::pixels(headerSpacing, m_layout.scale));
    header->addWidget(markView, 0, Qt::AlignTop);
    header->addLayout(heading, 1);

    // The Codex error, under the header.
    m_error = new QWidget(this);
    m_error->setObjectName(QStringLiteral("codexError"));
    // The row is a widget of its own rather than a bare layout, so one setVisible() hides symbol
    // and text together, and the column drops the gap around it as well.
    auto *errorRow = new QHBoxLayout(m_error);
    errorRow->setContentsMargins(0, 0, 0, 0);
    errorRow->setSpacing(CorvaneSpacing::pixels(labelSymbolSpacing, m_layout.scale));
    const int errorSymbolSize = CorvaneSpacing::pixels(calloutPoints + 2, m_layout.scale);
    errorRow->addWidget(new SymbolView(warningSymbol.toString(), errorSymbolSize, ColorRole::red, m_error), 0,
                        Qt::AlignTop);
    // The text starts empty and is filled by display(). Its limit allows for the symbol and the
    // gap: 392 - 14 - 6 = 372 at scale 1.
    m_errorText = wrapping(label(u"", calloutPoints, QFont::Normal, ColorRole::red, "codexErrorText"),
                           contentWidth - errorSymbolSize - CorvaneSpacing::pixels(labelSymbolSpacing, m_layout.scale));
    // label() made the text a child of the sheet; under m_error it shows and hides with the row.
    m_errorText->setParent(m_error);
    errorRow->addWidget(m_errorText, 1);

    // Codex.
    m_connect = button("codexButton");
    // The callback is looked up in m_inputs at the moment of the click, so setInputs() can replace
    // it without a new connection. An empty callback makes the click do nothing. The other two
    // buttons work the same way.
    connect(m_connect, &QPushButton::clicked, this, [this] {
        if (m_inputs.onConnect)
            m_inputs.onConnect();
    });
    auto *codexRow = new QHBoxLayout;
    codexRow->addWidget(label(codexText, headlinePoints, QFont::DemiBold, ColorRole::primaryText, "codexTitle"), 0,
                        Qt::AlignVCenter);
    codexRow->addStretch(1);
    codexRow->addWidget(m_connect, 0, Qt::AlignVCenter);

    // Claude Code.
    auto *claude = new QVBoxLayout;
    claude->setSpacing(CorvaneSpacing::pixels(claudeSpacing, m_layout.scale));
    claude->addWidget(label(claudeText, headlinePoints, QFont::DemiBold, ColorRole::primaryText, "claudeTitle"));
    claude->addWidget(wrapping(label(claudeNoteText, captionPoints, QFont::Normal, ColorRole::secondaryText,
                                     "claudeNote"),
                               contentWidth));
    auto *status = new QHBoxLayout;
    status->setSpacing(CorvaneSpacing::pixels(labelSymbolSpacing - 2, m_layout.scale));
    m_claudeSymbol = new SymbolView(notConnectedSymbol.toString(),
                                    CorvaneSpacing::pixels(captionPoints + 1, m_layout.scale), ColorRole::secondaryText,
                                    this);
    m_claudeSymbol->setObjectName(QStringLiteral("claudeStatusSymbol"));
    m_claudeStatus = label(u"", captionPoints, QFont::DemiBold, ColorRole::secondaryText, "claudeStatus");
    status->addWidget(m_claudeSymbol, 0, Qt::AlignVCenter);
    status->addWidget(m_claudeStatus, 0, Qt::AlignVCenter);
    status->addStretch(1);
    claude->addLayout(status);
    m_claudeDetail = wrapping(label(u"", captionPoints, QFont::Normal, ColorRole::secondaryText, "claudeDetail"),
                              contentWidth);
    claude->addWidget(m_claudeDetail);
    m_claudeError = wrapping(label(u"", captionPoints, QFont::Normal, ColorRole::red, "claudeError"), contentWidth);
    claude->addWidget(m_claudeError);
    m_connectClaude = button("claudeButton");
    connect(m_connectClaude, &QPushButton::clicked, this, [this] {
        if (m_inputs.onConnectClaude)
            m_inputs.onConnectClaude();
    });
    claude->addWidget(m_connectClaude, 0, Qt::AlignLeft);

    // Footer.
    m_cancel = button("cancelButton");
    connect(m_cancel, &QPushButton::clicked, this, [this] {
        if (m_inputs.onCancel)
            m_inputs.onCancel();
    });
    m_progress = new Spinner(CorvaneSpacing::pixels(Spinner::smallSize, m_layout.scale), this);
    m_progress->setObjectName(QStringLiteral("progress"));
    auto *footer = new QHBoxLayout;
    // The stretch pushes the footer to the trailing edge. A hidden spinner takes no room, so the
    // button then moves to the edge itself.
    footer->addStretch(1);
    footer->addWidget(m_cancel, 0, Qt::AlignVCenter);
    footer->addWidget(m_progress, 0, Qt::AlignVCenter);

    auto *stack = new QVBoxLayout(this);
    const int inset = CorvaneSpacing::pixels(padding, m_layout.scale);
    stack->setContentsMargins(inset, inset, inset, inset);
    stack->setSpacing(CorvaneSpacing::pixels(stackSpacing, m_layout.scale));
    stack->addLayout(header);
    stack->addWidget(m_error);
    stack->addLayout(codexRow);
    stack->addLayout(claude);
    stack->addLayout(footer);

    // Has to come last: display() writes to widgets created all through the constructor, and
    // fitHeight() measures the finished column.
    setInputs(std::move(inputs));
}

void CodingAgentConnectionSheet::setInputs(Inputs inputs)
{
    // The parameter is empty after the move, so display() reads the stored copy. The height is
    // fitted last because it depends on the texts and on which lines are visible.
    m_inputs = std::move(inputs);
    display(m_inputs);
    fitHeight();
}

// Writes every changing property on each call, whatever was shown before, so no trace of an
// earlier state remains and the order of states does not matter.
void CodingAgentConnectionSheet::display(const Inputs &inputs)
{
    // Visibility follows the presence of a message, not its length: a message that is present but
    // empty still shows the row with its symbol.
    m_error->setVisible(inputs.errorMessage.has_value());
    m_errorText->setText(inputs.errorMessage.value_or(QString()));

    m_connect->setText(inputs.isConnecting ? connectingTitle.toString() : connectTitle.toString());
    m_connect->setEnabled(!inputs.isConnecting);

    const bool connected = inputs.claudeState == ClaudeCodeConnectionState::connected;
    const bool notInstalled = inputs.claudeState == ClaudeCodeConnectionState::notInstalled;
    // Symbol and status text share one role, so they change colour together; every state but
    // connected uses the secondary colour.
    const ColorRole statusRole = connected ? ColorRole::green : ColorRole::secondaryText;
    m_claudeSymbol->setSymbol(connected ? connectedSymbol.toString() : notConnectedSymbol.toString());
    m_claudeSymbol->setColorRole(statusRole);
    m_claudeStatus->setText(title(inputs.claudeState));
    m_claudeStatus->setColorRole(statusRole);
    m_claudeDetail->setText(detailText(inputs.claudeState));
    // The detail text is set in each state but shown just when Claude Code is not installed.
    m_claudeDetail->setVisible(notInstalled);
    m_claudeError->setText(inputs.claudeError.value_or(QString()));
    m_claudeError->setVisible(inputs.claudeError.has_value());
    // A running connection takes precedence over a missing installation: with both set, the button
    // reads "Connecting…" and is disabled.
    m_connectClaude->setText(inputs.isConnectingClaude ? connectingTitle.toString()
                             : notInstalled            ? claudeNotInstalledTitle.toString()
                                                       : connectClaudeTitle.toString());
    // A Codex connection disables both connect buttons, while a Claude Code connection disables
    // this one alone.
    m_connectClaude->setEnabled(!inputs.isConnectingClaude && !inputs.isConnecting && !notInstalled);

    // The footer follows the Codex connection alone: during a Claude Code connection it still
    // reads "Not now" and shows no spinner.
    m_cancel->setText(inputs.isConnecting ? cancelTitle.toString() : notNowTitle.toString());
    m_progress->setVisible(inputs.isConnecting);
}

void CodingAgentConnectionSheet::fitHeight()
{
    // The width is fixed; the height follows the content, error lines included.
    if (QLayout *stack = layout()) {
        // New texts and visibility invalidate the layout; activating it first brings its
        // measurements up to date. Wrapping labels make the height depend on the width, so the
        // height is asked for at the fixed width, and the plain size hint serves when no visible
        // item wraps.
        stack->activate();
        resize(width(), stack->hasHeightForWidth() ? stack->totalHeightForWidth(width())
                                                   : stack->totalSizeHint().height());
    }
}

} // namespace corvane
