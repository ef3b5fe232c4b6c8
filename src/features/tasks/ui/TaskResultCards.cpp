/*
 * Builds and paints the cards that sum up a task's outcome: the repositories it changed, its pull
 * request, and the task it reverts. A card is filled once, in its constructor, from records it
 * takes by value; there are no setters, so new data means a new card. Static rules turn a record
 * into text, colour or an address, and the constructors arrange the results as labels and buttons
 * owned through Qt parents. All three cards share one painted background, and the pull request and
 * revert cards also share a titled frame. Clicks leave the revert card through the two handlers it
 * was given.
 */
#include "features/tasks/ui/TaskResultCards.h"

#include "features/tasks/TaskActivityText.h"
#include "platform/Settle.h"
#include "ui/kit/CorvaneType.h"
#include "ui/kit/ElidedLabel.h"
#include "ui/kit/SeparatorLine.h"
#include "ui/kit/SymbolView.h"
#include "ui/kit/TextLabel.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

namespace corvane {
namespace {

// Values before scaling. The padding and section spacing serve the titled cards built by
// sectionLayout; the repository card takes its own from its class. The radius serves all three
// cards through paintCard.
constexpr double cardPadding = 16;
constexpr double cardCornerRadius = 10; // not scaled
constexpr double sectionSpacing = 10;

// Colours are looked up on each paint from the card itself, so a changed palette shows at the next
// repaint without any stored state.
void paintCard(QWidget &card)
{
    QPainter painter(&card);
    painter.setRenderHint(QPainter::Antialiasing);
    // A pen one unit wide is centred on its path, so the half-unit inset keeps the whole stroke
    // inside the widget. A card 200 wide gets an outline from 0.5 to 199.5, and the border covers
    // 0 to 200 without being cut off.
    const QRectF outline = QRectF(card.rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(CorvanePalette::color(ColorRole::separator, card), 1));
    painter.setBrush(CorvanePalette::color(ColorRole::card, card));
    painter.drawRoundedRect(outline, cardCornerRadius, cardCornerRadius);
}

// The parent owns the line; the caller still has to add it to a layout.
QWidget *divider(QWidget *parent)
{
    return new SeparatorLine(parent);
}

// The font is set after construction so that the given one applies, whatever TextStyle::body
// brings with it. Callers wanting the default size pass their own font().
TextLabel *label(const QString &text, QFont font, ColorRole role, double scale, QWidget *parent)
{
    auto *result = new TextLabel(text, TextStyle::body, role, scale, parent);
    result->setFont(font);
    return result;
}

// The titled frame of a small card: the symbol and title over the content.
QVBoxLayout *sectionLayout(QFrame &card, QStringView title, QStringView symbol, CorvaneLayoutMetrics metrics)
{
    const double scale = metrics.scale;
    auto *layout = new QVBoxLayout(&card);
    // One inset for all four sides, scaled once so that they come out equal.
    const int padding = CorvaneSpacing::pixels(cardPadding, scale);
    layout->setContentsMargins(padding, padding, padding, padding);
    layout->setSpacing(CorvaneSpacing::pixels(sectionSpacing, scale));
    auto *titleRow = new QHBoxLayout;
    titleRow->setContentsMargins(0, 0, 0, 0);
    titleRow->setSpacing(CorvaneSpacing::pixels(6, scale));
    const QFont titleFont = CorvaneType::systemFont(metrics.fontSize15(), QFont::DemiBold);
    // The symbol takes its size from the title font's line height, so the two grow together when
    // the metrics change.
    titleRow->addWidget(new SymbolView(symbol.toString(), QFontMetrics(titleFont).height(), ColorRole::primaryText, &card));
    auto *titleLabel = label(title.toString(), titleFont, ColorRole::primaryText, scale, &card);
    titleLabel->setObjectName(QStringLiteral("sectionTitle"));
    titleRow->addWidget(titleLabel);
    titleRow->addStretch(1);
    layout->addLayout(titleRow);
    // The card owns this layout. Callers append to it, and their content lands below the title
    // row.
    return layout;
}

// Plain digits without group separators in any locale: 12345 reads "12345", as a pull request
// number should.
QString number(qint64 value)
{
    return QString::number(value);
}

// A button drawn as a link: its face is its own layout of labels, which take
// no clicks, so the whole face is the button.
class LinkButton final : public QAbstractButton {
public:
    explicit LinkButton(QWidget *parent) : QAbstractButton(parent)
    {
        setCursor(Qt::PointingHandCursor);
        // Strong focus accepts both Tab and click, so the link can be reached and pressed from the
        // keyboard; paintEvent then marks it.
        setFocusPolicy(Qt::StrongFocus);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    }

    // The button has no text or icon of its own, so its size is that of the face. Without a layout
    // the invalid QSize states no preference.
    QSize sizeHint() const override { return layout() ? layout()->sizeHint() : QSize(); }
    QSize minimumSizeHint() const override { return layout() ? layout()->minimumSize() : QSize(); }
    bool hasHeightForWidth() const override { return layout() && layout()->hasHeightForWidth(); }
    // The face may hold a wrapping title, whose height depends on the width. Passing the question
    // to the layout lets a narrow card give the button the extra lines.
    int heightForWidth(int width) const override
    {
        return layout() ? layout()->totalHeightForWidth(width) : QAbstractButton::heightForWidth(width);
    }

protected:
    // Draws nothing but the focus frame. The labels of the face are child widgets and paint
    // themselves.
    void paintEvent(QPaintEvent *) override
    {
        if (!hasFocus())
            return;
        QPainter painter(this);
        QPen pen(CorvanePalette::color(ColorRole::accent, *this), 1, Qt::DotLine);
        painter.setPen(pen);
        // A one-pixel pen draws the right and bottom edges one pixel beyond the rectangle's size,
        // so both are pulled in by one. A button 100 wide gets its right edge at 99, its last
        // column.
        painter.drawRect(rect().adjusted(0, 0, -1, -1));
    }
};

// The button must already have its layout, which is used here unchecked; callers create the face
// first.
void addToButton(LinkButton &button, QLabel *child)
{
    // Mouse events pass through the label to the button beneath, so a press on the text counts as
    // a click on the link.
    child->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Inside a button a label would draw in the button-text role.
    child->setForegroundRole(QPalette::WindowText);
    child->setParent(&button);
    button.layout()->addWidget(child);
}

// Accent text (its text form) on a capsule of the accent at 12 %, drawn in the scheme of
// the palette it inherits.
class CapsuleLabel final : public QLabel {
public:
    CapsuleLabel(const QString &text, QWidget *parent) : QLabel(parent)
    {
        // Text is shown literally, never read as markup.
        setTextFormat(Qt::PlainText);
        setText(text);
        setAttribute(Qt::WA_TranslucentBackground);
    }

protected:
    // Replaces QLabel's own painting, so the text has to be drawn here too, on a single centred
    // line.
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QColor accent = CorvanePalette::color(ColorRole::accent, *this);
        QColor fill = accent;
        fill.setAlphaF(0.12);
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        // Half the height rounds the ends into semicircles: a label 18 high gets a radius of 9.
        const double radius = height() / 2.0;
        painter.drawRoundedRect(QRectF(rect()), radius, radius);
        painter.setPen(CorvanePalette::textColor(ColorRole::accent, *this));
        painter.setFont(font());
        // The fill covers the full rectangle while the text keeps inside the contents margins, so
        // margins set by the caller become the room around the text.
        painter.drawText(contentsRect(), Qt::AlignCenter, text());
    }
};

} // namespace

// ---- repository changes

std::optional<QString> TaskRepositoryChangesCard::fileCountText(const TaskDetailRepositoryDTO &entry)
{
    // A missing list and an empty one are treated alike: the row leaves the count out instead of
    // reading "0 files changed".
    if (!entry.changedFiles || entry.changedFiles->isEmpty())
        return std::nullopt;
    const qsizetype count = entry.changedFiles->size();
    return QStringLiteral("%1 %2 changed").arg(count).arg(count == 1 ? QStringLiteral("file") : QStringLiteral("files"));
}

std::optional<QString> TaskRepositoryChangesCard::finalizationText(const TaskDetailRepositoryDTO &entry)
{
    if (!entry.finalization)
        return std::nullopt;
    // The replacement works on a copy, since replace changes its string in place and the record
    // must keep the raw state for finalizationColor.
    return taskActivity::capitalizedWords(QString(entry.finalization->state).replace(u'_', u' '));
}

ColorRole TaskRepositoryChangesCard::finalizationColor(const QString &state)
{
    // Expects the raw state, not the display text, and ignores case. A state not named here, such
    // as "in_progress", gets the secondary colour.
    const QString lowered = state.toLower();
    if (lowered == u"completed" || lowered == u"unchanged")
        return ColorRole::green;
    if (lowered == u"failed")
        return ColorRole::red;
    return ColorRole::secondaryText;
}

bool TaskRepositoryChangesCard::gitHubStatusIsPullRequest(const TaskDetailRepositoryDTO &entry)
{
    // Must stay in step with gitHubStatusText: true exactly when that returns "PR #…". A record
    // that is not branch-only but has number 0 gives false here and "No PR" there.
    return entry.pullRequest && !entry.pullRequest->isBranchOnly() && entry.pullRequest->number > 0;
}

QString TaskRepositoryChangesCard::gitHubStatusText(const TaskDetailRepositoryDTO &entry)
{
    if (!entry.pullRequest)
        return noPullRequestText.toString();
    // Tested before the number, so a branch-only record reads "Branch ready" even if it carries a
    // number.
    if (entry.pullRequest->isBranchOnly())
        return branchReadyText.toString();
    if (entry.pullRequest->number > 0)
        return QStringLiteral("PR #") + number(entry.pullRequest->number);
    return noPullRequestText.toString();
}

TaskRepositoryChangesCard::TaskRepositoryChangesCard(QList<TaskDetailRepositoryDTO> repositories,
                                                     std::optional<QString> whatChanged,
                                                     CorvaneLayoutMetrics metrics, QWidget *parent)
    : QFrame(parent), m_repositories(std::move(repositories)), m_whatChanged(std::move(whatChanged)),
      m_metrics(metrics)
{
    setObjectName(QStringLiteral("taskRepositoryChangesCard"));
    const double scale = metrics.scale;
    auto *layout = new QVBoxLayout(this);
    const int inset = CorvaneSpacing::pixels(padding, scale);
    layout->setContentsMargins(inset, inset, inset, inset);
    layout->setSpacing(CorvaneSpacing::pixels(spacing, scale));

    const QFont caption = CorvaneType::systemFont(metrics.fontSize12());
    // Without a summary neither the block nor its divider is made, and the first repository starts
    // the card.
    if (m_whatChanged && !m_whatChanged->isEmpty()) {
        auto *block = new QWidget(this);
        auto *blockLayout = new QVBoxLayout(block);
        blockLayout->setContentsMargins(0, 0, 0, 0);
        blockLayout->setSpacing(CorvaneSpacing::pixels(2, scale));
        blockLayout->addWidget(label(summaryTitle.toString(), CorvaneType::systemFont(metrics.fontSize12(), QFont::DemiBold),
                                     ColorRole::secondaryText, scale, block));
        m_summary = label(*m_whatChanged, CorvaneType::systemFont(metrics.fontSize14()), ColorRole::secondaryText,
                          scale, block);
        // The summary can be of any length, so it wraps instead of widening the card.
        m_summary->setWordWrap(true);
        blockLayout->addWidget(m_summary);
        layout->addWidget(block);
        m_dividers.append(divider(this));
        layout->addWidget(m_dividers.back());
    }

    for (qsizetype index = 0; index < m_repositories.size(); ++index) {
        const TaskDetailRepositoryDTO &entry = m_repositories.at(index);
        // Dividers go between rows, not before the first. With a summary and three repositories
        // the card holds three: one under the summary and two between rows.
        if (index > 0) {
            m_dividers.append(divider(this));
            layout->addWidget(m_dividers.back());
        }
        auto *row = new QWidget(this);
        row->setObjectName(entry.id());
        auto *rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(0, 0, 0, 0);
        rowLayout->setSpacing(CorvaneSpacing::pixels(8, scale));

        auto *column = new QVBoxLayout;
        column->setSpacing(CorvaneSpacing::pixels(5, scale));
        auto *nameLine = new QHBoxLayout;
        nameLine->setSpacing(CorvaneSpacing::pixels(6, scale));
        // "owner/name" gives way in its middle, so both ends stay.
        auto *name = new ElidedLabel(entry.repository.fullName, Qt::ElideMiddle, TextStyle::body,
                                     ColorRole::primaryText, scale, row);
        name->setFont(CorvaneType::systemFont(metrics.fontSize14(), QFont::Medium));
        name->setObjectName(QStringLiteral("repositoryName"));
        nameLine->addWidget(name);
        if (entry.primary) {
            auto *badge = new CapsuleLabel(primaryBadgeText.toString(), row);
            badge->setFont(CorvaneType::systemFont(metrics.scaled(10), QFont::DemiBold));
            badge->setObjectName(QStringLiteral("primaryBadge"));
            badge->setContentsMargins(CorvaneSpacing::pixels(6, scale), CorvaneSpacing::pixels(2, scale),
                                      CorvaneSpacing::pixels(6, scale), CorvaneSpacing::pixels(2, scale));
            nameLine->addWidget(badge);
        }
        // The stretch takes up the spare width, which keeps the badge beside the name.
        nameLine->addStretch(1);
        column->addLayout(nameLine);

        const std::optional<QString> files = fileCountText(entry);
        const std::optional<QString> state = finalizationText(entry);
        // The second line exists only if it has something to show, so a bare repository leaves no
        // empty gap under its name.
        if (files || state) {
            auto *detailLine = new QHBoxLayout;
            detailLine->setSpacing(CorvaneSpacing::pixels(6, scale));
            if (files) {
                auto *count = label(*files, caption, ColorRole::secondaryText, scale, row);
                count->setObjectName(QStringLiteral("fileCount"));
                detailLine->addWidget(count);
            }
            if (state) {
                // The finalization can be read unchecked here, because finalizationText gives a
                // value only when the record has one.
                auto *stateLabel =
                    label(*state, caption, finalizationColor(entry.finalization->state), scale, row);
                stateLabel->setObjectName(QStringLiteral("finalizationState"));
                detailLine->addWidget(stateLabel);
            }
            detailLine->addStretch(1);
            column->addLayout(detailLine);
        }
        // The column has the only stretch factor in the row, so spare width goes to it and the
        // status stays at the right edge.
        rowLayout->addLayout(column, 1);
        rowLayout->addSpacing(CorvaneSpacing::pixels(8, scale));

        // One flag picks both font and colour: a real number uses the card's default font in the
        // primary colour, the other texts the small caption in the secondary one.
        const bool isPullRequest = gitHubStatusIsPullRequest(entry);
        auto *status = label(gitHubStatusText(entry), isPullRequest ? font() : caption,
                             isPullRequest ? ColorRole::primaryText : ColorRole::secondaryText, scale, row);
        status->setObjectName(QStringLiteral("gitHubStatus"));
        rowLayout->addWidget(status, 0, Qt::AlignTop);

        layout->addWidget(row);
        m_rows.append(row);
    }
}

// QFrame's own painting is not called, so a frame style set on the card would not show.
void TaskRepositoryChangesCard::paintEvent(QPaintEvent *)
{
    paintCard(*this);
}

// ---- pull request

TaskPullRequestCard::TaskPullRequestCard(TaskDetailPullRequestDTO pullRequest, CorvaneLayoutMetrics metrics,
                                         QWidget *parent)
    : QFrame(parent), m_pullRequest(std::move(pullRequest)), m_metrics(metrics)
{
    setObjectName(QStringLiteral("taskPullRequestCard"));
    const double scale = metrics.scale;
    QVBoxLayout *layout = sectionLayout(*this, title, symbol, metrics);
    auto *line = new QHBoxLayout;
    line->setSpacing(CorvaneSpacing::pixels(8, scale));
    QFont numberFont = CorvaneType::monospaceFont(metrics.fontSize15());
    numberFont.setWeight(QFont::DemiBold);
    m_number = label(QStringLiteral("#") + number(m_pullRequest.number), numberFont, ColorRole::primaryText, scale, this);
    m_state = label(taskActivity::capitalizedWords(m_pullRequest.state), font(), ColorRole::secondaryText, scale, this);
    // The number is monospaced and the other two labels are not, so they are aligned by baseline
    // to read as one line of text.
    line->addWidget(m_number, 0, Qt::AlignBaseline);
    line->addWidget(label(QStringLiteral("·"), font(), ColorRole::secondaryText, scale, this), 0, Qt::AlignBaseline);
    line->addWidget(m_state, 0, Qt::AlignBaseline);
    line->addStretch(1);
    layout->addLayout(line);
}

void TaskPullRequestCard::paintEvent(QPaintEvent *)
{
    paintCard(*this);
}

// ---- revert source

std::optional<QUrl> TaskRevertSourceCard::openablePullRequestURL(
    const TaskRevertSourceDTO::OriginalPullRequest &pullRequest)
{
    // The same rule as a preview's address: only a web address with a host
    // may leave the app, whatever else the service sends.
    if (!pullRequest.url)
        return std::nullopt;
    // Surrounding blanks are dropped first. Strict mode then rejects a malformed address instead
    // of repairing it, and an empty string also ends up invalid.
    const QUrl parsed(pullRequest.url->trimmed(), QUrl::StrictMode);
    if (!parsed.isValid())
        return std::nullopt;
    const QString scheme = parsed.scheme().toLower();
    // Other schemes, such as "file" or "mailto", are refused, as is a web scheme with no host
    // after it.
    if ((scheme != u"http" && scheme != u"https") || parsed.host().isEmpty())
        return std::nullopt;
    return parsed;
}

TaskRevertSourceCard::TaskRevertSourceCard(TaskRevertSourceDTO source, CorvaneLayoutMetrics metrics,
                                           OpenTask onOpenTask, OpenURL onOpenURL, QWidget *parent)
    : QFrame(parent), m_source(std::move(source)), m_metrics(metrics), m_onOpenTask(std::move(onOpenTask)),
      m_onOpenURL(std::move(onOpenURL))
{
    setObjectName(QStringLiteral("taskRevertSourceCard"));
    const double scale = metrics.scale;
    QVBoxLayout *outer = sectionLayout(*this, title, symbol, metrics);
    auto *content = new QVBoxLayout;
    content->setSpacing(CorvaneSpacing::pixels(8, scale));
    outer->addLayout(content);
    const QFont heading = CorvaneType::systemFont(metrics.fontSize12(), QFont::DemiBold);

    // The two parts are independent: a source may show the task, the pull request, both, or just
    // the card's title.
    if (m_source.task) {
        const TaskRevertSourceDTO::OriginalTask &task = *m_source.task;
        content->addWidget(label(originalTaskTitle.toString(), heading, ColorRole::secondaryText, scale, this));
        auto *button = new LinkButton(this);
        button->setObjectName(QStringLiteral("originalTaskButton"));
        // Created before any label is added, since addToButton relies on the button's layout.
        auto *face = new QVBoxLayout(button);
        face->setContentsMargins(0, 0, 0, 0);
        face->setSpacing(2);
        if (task.identifier && !task.identifier->isEmpty()) {
            m_identifier = label(*task.identifier, CorvaneType::monospaceFont(metrics.fontSize12()), ColorRole::accent,
                                 scale, button);
            addToButton(*button, m_identifier);
        }
        auto *titleLabel = label(task.title, CorvaneType::systemFont(metrics.fontSize14()), ColorRole::accent, scale, button);
        titleLabel->setWordWrap(true);
        addToButton(*button, titleLabel);
        // The button's own text is empty, so assistive tools get the title from here.
        button->setAccessibleName(task.title);
        // The handler and the id are copied into the coroutine's parameters, which live as long as
        // it runs. It therefore never touches the card after starting, even if opening the task
        // destroys the card. The inner lambda captures nothing, because captures would die with
        // the temporary closure while the coroutine is still suspended.
        connect(button, &QAbstractButton::clicked, this, [this] {
            if (!m_onOpenTask || !m_source.task)
                return;
            // Not kept: the pane that opens the task may replace this card.
            [](OpenTask open, QString taskID) -> QCoro::Task<void> {
                // The pane reports its own failures to open a task.
                co_await settle(open(taskID));
            }(m_onOpenTask, m_source.task->id);
        });
        m_taskButton = button;
        content->addWidget(button);
    }

    if (m_source.pullRequest) {
        content->addWidget(label(originalPullRequestTitle.toString(), heading, ColorRole::secondaryText, scale, this));
        const QString text = QStringLiteral("PR #") + number(m_source.pullRequest->number);
        // A link needs both an acceptable address and a handler to open it. If either is missing,
        // the number becomes plain text.
        if (const std::optional<QUrl> url = openablePullRequestURL(*m_source.pullRequest); url && m_onOpenURL) {
            auto *button = new LinkButton(this);
            button->setObjectName(QStringLiteral("originalPullRequestLink"));
            auto *face = new QVBoxLayout(button);
            face->setContentsMargins(0, 0, 0, 0);
            addToButton(*button, label(text, font(), ColorRole::accent, scale, button));
            button->setAccessibleName(text);
            button->setToolTip(plainTextToolTip(url->toString()));
            // The address is copied, as the optional ends with this block. The handler needs no
            // check at click time: the branch was entered only with one set, and it does not
            // change later.
            connect(button, &QAbstractButton::clicked, this, [this, address = *url] { m_onOpenURL(address); });
            m_pullRequestLink = button;
            // Left alignment keeps the button at its own width, so the empty space beside the
            // number is not clickable.
            content->addWidget(button, 0, Qt::AlignLeft);
        } else {
            m_pullRequestLabel = label(text, font(), ColorRole::primaryText, scale, this);
            m_pullRequestLabel->setObjectName(QStringLiteral("originalPullRequestText"));
            // Though it cannot be opened, the number can still be selected and copied.
            m_pullRequestLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
            content->addWidget(m_pullRequestLabel);
        }
    }
}

void TaskRevertSourceCard::paintEvent(QPaintEvent *)
{
    paintCard(*this);
}

} // namespace corvane
