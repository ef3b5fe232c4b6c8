/*
 * Lets the user search a list of pull requests, pick one and hand it to a callback. The inputs,
 * the search text and m_selectedID are the state; rows, body page and buttons are derived from
 * them by showRows, showBody and showButtons. A new search runs the first two, a click on a row
 * goes through select to the third, and setInputs may run all three. showRows has to come before
 * showBody, which reads m_rows to tell an empty result from a list. Confirming finds the selected
 * ID again and passes the full record on, without closing the dialog.
 */
#include "features/tasks/ui/TaskPullRequestPickerView.h"

#include "ui/kit/CorvanePalette.h"
#include "ui/kit/CorvaneType.h"
#include "ui/kit/ProminentButton.h"
#include "ui/kit/Spinner.h"
#include "ui/kit/SymbolView.h"
#include "ui/kit/TextLabel.h"
#include "ui/kit/TransparentScrollArea.h"

#include <QAbstractButton>
#include <QFrame>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTextLayout>
#include <QVBoxLayout>

namespace corvane {

using namespace Qt::Literals::StringLiterals;

QString taskPullRequestPicker::title(TaskPullRequestPickerMode mode)
{
    return QString::fromUtf16(mode == TaskPullRequestPickerMode::change ? changeTitle : linkTitle);
}

// The query is matched as one run of characters against title, number, repository and author
// joined by spaces. With "Fix login", 42, "acme/app" and "sam" the text is "fix login 42 acme/app
// sam": "login 42" is found across two fields, "42 login" is not.
QList<TaskPullRequestSummary> taskPullRequestPicker::filtered(const QList<TaskPullRequestSummary> &pullRequests,
                                                              const QString &search)
{
    const QString query = search.trimmed().toLower();
    if (query.isEmpty())
        return pullRequests;
    QList<TaskPullRequestSummary> kept;
    for (const TaskPullRequestSummary &pullRequest : pullRequests) {
        const QString text = QStringList{pullRequest.title, QString::number(pullRequest.number),
                                         pullRequest.repository, pullRequest.author}
                                 .join(u' ')
                                 .toLower();
        if (text.contains(query))
            kept.append(pullRequest);
    }
    return kept;
}

QString taskPullRequestPicker::caption(const TaskPullRequestSummary &pullRequest)
{
    // All three values go in through one arg call, so a % sign in a repository or author name is
    // not taken for a place marker.
    return u"#%1 \u00b7 %2 \u00b7 %3"_s.arg(QString::number(pullRequest.number), pullRequest.repository,
                                           pullRequest.author);
}

namespace {

constexpr int titleLineLimit = 2;
constexpr double rowSpacing = 4;
constexpr double rowVerticalPadding = 3;
constexpr double rowHorizontalPadding = 8;
constexpr double rowCornerRadius = 6;
constexpr double selectionOpacity = 0.14;

// The lines of `text` wrapped at `width`, at most `limit` of them, the last
// one elided when the text goes on.
QStringList wrappedLines(const QString &text, const QFont &font, int width, int limit)
{
    QStringList lines;
    QTextLayout layout(text, font);
    layout.beginLayout();
    while (lines.size() < limit) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        // The line has no length until its width is set, so this must come before textLength is
        // read.
        line.setLineWidth(width);
        if (lines.size() == limit - 1) {
            // The last line allowed takes all the text left, not just what fits, so that
            // elidedText can see that it runs over and add the ellipsis.
            lines.append(QFontMetrics(font).elidedText(text.mid(line.textStart()), Qt::ElideRight, width));
            break;
        }
        lines.append(text.mid(line.textStart(), line.textLength()).trimmed());
    }
    layout.endLayout();
    // At least one line is returned, so a row keeps room for a title even when it is empty.
    if (lines.isEmpty())
        lines.append(QString());
    return lines;
}

// One candidate: its title (two lines at most) over a caption line; the
// selected row sits on the accent colour at 14 %.
class PullRequestRow final : public QAbstractButton {
public:
    PullRequestRow(const TaskPullRequestSummary &pullRequest, double scale, QWidget *parent)
        : QAbstractButton(parent), m_title(pullRequest.title),
          m_caption(taskPullRequestPicker::caption(pullRequest)), m_scale(scale)
    {
        m_titleFont = CorvaneType::systemFont(CorvaneType::pointSize(TextStyle::body), QFont::DemiBold, scale);
        m_captionFont = CorvaneType::font(TextStyle::caption, scale);
        setText(m_title);
        setToolTip(plainTextToolTip(m_title));
        setCursor(Qt::PointingHandCursor);
        // A click on a row leaves the keyboard focus where it was, for example in the search
        // field.
        setFocusPolicy(Qt::NoFocus);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    }

    void setSelected(bool selected)
    {
        // select calls this on every row, so the test limits repainting to the rows whose state
        // changes.
        if (selected == m_selected)
            return;
        m_selected = selected;
        update();
    }
    bool isSelected() const { return m_selected; }
    QString caption() const { return m_caption; }

    bool hasHeightForWidth() const override { return true; }
    // Must add up to what paintEvent uses, or the caption is cut off. At scale 1 a title of two
    // lines takes 6 above, two line spacings, 4 between, the caption's height and 6 below, since
    // the padding of 3 is counted twice at each end.
    int heightForWidth(int width) const override
    {
        const int lines = int(wrappedLines(m_title, m_titleFont, textWidth(width), titleLineLimit).size());
        return 2 * CorvaneSpacing::pixels(rowVerticalPadding, m_scale)
            + lines * QFontMetrics(m_titleFont).lineSpacing() + CorvaneSpacing::pixels(rowSpacing, m_scale)
            + QFontMetrics(m_captionFont).height() + 2 * CorvaneSpacing::pixels(rowVerticalPadding, m_scale);
    }
    QSize sizeHint() const override
    {
        const int width = std::max(this->width(), CorvaneSpacing::pixels(200, m_scale));
        return {width, heightForWidth(width)};
    }
    QSize minimumSizeHint() const override
    {
        // The height is measured for a row 520 points wide, not for the 120 of the minimum width,
        // where a longer title would wrap and ask for a second line.
        return {CorvaneSpacing::pixels(120, m_scale), heightForWidth(CorvaneSpacing::pixels(520, m_scale))};
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        if (m_selected) {
            QColor fill = CorvanePalette::color(ColorRole::accent, *this);
            fill.setAlphaF(float(selectionOpacity));
            painter.setPen(Qt::NoPen);
            painter.setBrush(fill);
            painter.drawRoundedRect(QRectF(rect()), rowCornerRadius, rowCornerRadius);
        }
        const int left = CorvaneSpacing::pixels(rowHorizontalPadding, m_scale);
        int y = 2 * CorvaneSpacing::pixels(rowVerticalPadding, m_scale);
        const int width = textWidth(this->width());
        painter.setFont(m_titleFont);
        painter.setPen(CorvanePalette::color(ColorRole::primaryText, *this));
        const QFontMetrics titleMetrics(m_titleFont);
        // Wrapped at the same text width as in heightForWidth, so the number of lines drawn is the
        // number measured.
        for (const QString &line : wrappedLines(m_title, m_titleFont, width, titleLineLimit)) {
            painter.drawText(QRect(left, y, width, titleMetrics.lineSpacing()), Qt::AlignLeft | Qt::AlignVCenter, line);
            y += titleMetrics.lineSpacing();
        }
        y += CorvaneSpacing::pixels(rowSpacing, m_scale);
        painter.setFont(m_captionFont);
        painter.setPen(CorvanePalette::color(ColorRole::secondaryText, *this));
        const QFontMetrics captionMetrics(m_captionFont);
        // Eliding in the middle keeps the number at the start and the end of the author's name
        // when space is short.
        painter.drawText(QRect(left, y, width, captionMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                         captionMetrics.elidedText(m_caption, Qt::ElideMiddle, width));
    }

private:
    int textWidth(int width) const
    {
        // Very narrow widths would turn negative: at scale 1 a width of 10 less 16 is -6, which
        // becomes 1.
        return std::max(1, width - 2 * CorvaneSpacing::pixels(rowHorizontalPadding, m_scale));
    }

    QString m_title;
    QString m_caption;
    QFont m_titleFont;
    QFont m_captionFont;
    double m_scale;
    bool m_selected = false;
};

} // namespace

TaskPullRequestPickerView::TaskPullRequestPickerView(CorvaneLayoutMetrics metrics, TaskPullRequestPickerInputs inputs,
                                                     ConfirmHandler onConfirm, QWidget *parent)
    : QDialog(parent), m_metrics(metrics), m_inputs(std::move(inputs)), m_onConfirm(std::move(onConfirm))
{
    setObjectName(u"taskPullRequestPicker"_s);
    setWindowModality(Qt::WindowModal);
    const double scale = metrics.scale;
    setFixedSize(CorvaneSpacing::pixels(620, scale), CorvaneSpacing::pixels(520, scale));

    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(CorvaneSpacing::pixels(24, scale), CorvaneSpacing::pixels(24, scale),
                              CorvaneSpacing::pixels(24, scale), CorvaneSpacing::pixels(24, scale));
    stack->setSpacing(CorvaneSpacing::pixels(12, scale));

    m_title = new TextLabel(QString(), TextStyle::title2, ColorRole::primaryText, scale, this);
    QFont titleFont = m_title->font();
    titleFont.setWeight(QFont::DemiBold);
    m_title->setFont(titleFont);
    stack->addWidget(m_title);
    stack->addWidget(
        new TextLabel(QString::fromUtf16(taskPullRequestPicker::subtitle), TextStyle::body, ColorRole::secondaryText,
                      scale, this));

    m_search = new QLineEdit(this);
    m_search->setPlaceholderText(QString::fromUtf16(taskPullRequestPicker::searchPlaceholder));
    m_search->setClearButtonEnabled(true);
    m_search->setTextMargins(CorvaneSpacing::pixels(6, scale), 0, CorvaneSpacing::pixels(6, scale), 0);
    m_search->setMinimumHeight(CorvaneSpacing::pixels(CorvaneSpacing::textFieldHeight, scale));
    m_search->setFont(CorvaneType::font(TextStyle::body, scale));
    // textChanged also fires for setText, so setSearch refreshes the list the same way as typing
    // does. The selection is not touched.
    connect(m_search, &QLineEdit::textChanged, this, [this] {
        showRows();
        showBody();
    });
    stack->addWidget(m_search);

    m_body = new QStackedWidget(this);

    // Every state sits at the top of the body, where the list starts.
    m_loading = new QWidget(m_body);
    auto *loadingPage = new QVBoxLayout(m_loading);
    loadingPage->setContentsMargins(0, CorvaneSpacing::pixels(24, scale), 0, CorvaneSpacing::pixels(24, scale));
    auto *loadingLayout = new QHBoxLayout;
    loadingLayout->setSpacing(CorvaneSpacing::pixels(8, scale));
    loadingLayout->addStretch(1);
    loadingLayout->addWidget(new Spinner(CorvaneSpacing::pixels(Spinner::smallSize, scale), m_loading));
    loadingLayout->addWidget(new TextLabel(QString::fromUtf16(taskPullRequestPicker::loadingText), TextStyle::body,
                                           ColorRole::secondaryText, scale, m_loading));
    loadingLayout->addStretch(1);
    loadingPage->addLayout(loadingLayout);
    loadingPage->addStretch(1);
    m_body->addWidget(m_loading);

    m_error = new QWidget(m_body);
    auto *errorPage = new QVBoxLayout(m_error);
    errorPage->setContentsMargins(0, CorvaneSpacing::pixels(8, scale), 0, CorvaneSpacing::pixels(8, scale));
    auto *errorLayout = new QHBoxLayout;
    errorLayout->setSpacing(CorvaneSpacing::pixels(8, scale));
    const int symbolSize = CorvaneSpacing::pixels(14, scale);
    errorLayout->addWidget(new SymbolView(u"exclamationmark.triangle"_s, symbolSize, ColorRole::red, m_error), 0,
                           Qt::AlignVCenter);
    m_errorText = new TextLabel(QString(), TextStyle::body, ColorRole::red, scale, m_error);
    m_errorText->setWordWrap(true);
    errorLayout->addWidget(m_errorText, 1, Qt::AlignVCenter);
    errorPage->addLayout(errorLayout);
    errorPage->addStretch(1);
    m_body->addWidget(m_error);

    m_empty = new QWidget(m_body);
    auto *emptyLayout = new QVBoxLayout(m_empty);
    emptyLayout->setContentsMargins(0, CorvaneSpacing::pixels(24, scale), 0, CorvaneSpacing::pixels(24, scale));
    emptyLayout->addWidget(new TextLabel(QString::fromUtf16(taskPullRequestPicker::emptyText), TextStyle::body,
                                         ColorRole::secondaryText, scale, m_empty),
                           0, Qt::AlignHCenter | Qt::AlignTop);
    emptyLayout->addStretch(1);
    m_body->addWidget(m_empty);

    m_list = new QWidget;
    m_rowsLayout = new QVBoxLayout(m_list);
    m_rowsLayout->setContentsMargins(0, 0, 0, 0);
    m_rowsLayout->setSpacing(CorvaneSpacing::pixels(2, scale));
    // The stretch stays last in the layout and pushes the rows to the top; showRows inserts in
    // front of it.
    m_rowsLayout->addStretch(1);
    auto *scroll = makeTransparentScrollArea(m_list, m_body);
    scroll->setMinimumHeight(CorvaneSpacing::pixels(220, scale));
    // The scroll area is not kept in a member, so showBody finds it as the last page. A page added
    // after it would be shown in its place.
    m_body->addWidget(scroll);
    stack->addWidget(m_body, 1);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(CorvaneSpacing::pixels(8, scale));
    buttons->addStretch(1);
    m_cancel = new QPushButton(QString::fromUtf16(taskPullRequestPicker::cancelTitle), this);
    // Buttons in a dialog become the default when focused unless told otherwise; with this off,
    // Return stays with the confirm button.
    m_cancel->setAutoDefault(false);
    // In the type of the zoom, as its neighbour is.
    m_cancel->setFont(CorvaneType::font(TextStyle::body, scale));
    m_cancel->setMinimumHeight(CorvaneSpacing::pixels(CorvaneSpacing::minimumButtonHeight, scale));
    connect(m_cancel, &QPushButton::clicked, this, &TaskPullRequestPickerView::reject);
    buttons->addWidget(m_cancel, 0, Qt::AlignVCenter);
    m_confirm = new ProminentButton(QString::fromUtf16(taskPullRequestPicker::confirmTitle), scale, this);
    m_confirm->setDefault(true);
    connect(m_confirm, &QPushButton::clicked, this, &TaskPullRequestPickerView::confirm);
    buttons->addWidget(m_confirm, 0, Qt::AlignVCenter);
    stack->addLayout(buttons);

    m_title->setText(taskPullRequestPicker::title(m_inputs.mode));
    setWindowTitle(m_title->text());
    showRows();
    showBody();
    showButtons();
    m_search->setFocus();
}

TaskPullRequestPickerView::~TaskPullRequestPickerView() = default;

void TaskPullRequestPickerView::setInputs(TaskPullRequestPickerInputs inputs)
{
    // Compared before the move replaces the old list. When only the loading flag or the error
    // changes, the row widgets stay as they are.
    const bool listChanged = inputs.pullRequests != m_inputs.pullRequests;
    m_inputs = std::move(inputs);
    m_title->setText(taskPullRequestPicker::title(m_inputs.mode));
    setWindowTitle(m_title->text());
    if (listChanged)
        showRows();
    showBody();
    showButtons();
}

QString TaskPullRequestPickerView::search() const
{
    return m_search->text();
}

void TaskPullRequestPickerView::setSearch(const QString &search)
{
    m_search->setText(search);
}

// Marks the row with this ID and clears the others. The ID is kept without a check against the
// list, so it may name a pull request that has no row at present.
void TaskPullRequestPickerView::select(const QString &pullRequestID)
{
    m_selectedID = pullRequestID;
    for (QWidget *row : std::as_const(m_rows))
        static_cast<PullRequestRow *>(row)->setSelected(row->property("pullRequestID").toString() == pullRequestID);
    showButtons();
}

QList<TaskPullRequestSummary> TaskPullRequestPickerView::filteredPullRequests() const
{
    return taskPullRequestPicker::filtered(m_inputs.pullRequests, m_search->text());
}

void TaskPullRequestPickerView::confirm()
{
    if (!m_selectedID)
        return;
    // The loop runs over its own list, which stays alive until it ends, so the record passed on
    // remains valid even if the handler calls setInputs.
    for (const TaskPullRequestSummary &pullRequest : filteredPullRequests()) {
        if (pullRequest.id() == *m_selectedID) {
            if (m_onConfirm)
                m_onConfirm(pullRequest);
            return;
        }
    }
}

QPushButton *TaskPullRequestPickerView::confirmButton() const
{
    return m_confirm;
}

QString TaskPullRequestPickerView::bodyState() const
{
    QWidget *shown = m_body->currentWidget();
    if (shown == m_loading)
        return u"loading"_s;
    if (shown == m_error)
        return u"error"_s;
    if (shown == m_empty)
        return u"empty"_s;
    return u"list"_s;
}

// Escape and the window's close button reach QDialog through reject as well, so this holds the
// dialog open for as long as the inputs say loading.
void TaskPullRequestPickerView::reject()
{
    if (m_inputs.isLoading)
        return;
    QDialog::reject();
}

// The order decides. Loading with nothing to show wins over an error, and an error wins over rows
// that are present. Loading with rows and no error keeps the list up, so five candidates stay
// visible meanwhile. The empty page covers both no candidates and a search that matches none.
void TaskPullRequestPickerView::showBody()
{
    if (m_inputs.isLoading && m_inputs.pullRequests.isEmpty()) {
        m_body->setCurrentWidget(m_loading);
    } else if (m_inputs.errorMessage) {
        m_errorText->setText(*m_inputs.errorMessage);
        m_body->setCurrentWidget(m_error);
    } else if (m_rows.isEmpty()) {
        m_body->setCurrentWidget(m_empty);
    } else {
        m_body->setCurrentIndex(m_body->count() - 1);
    }
}

void TaskPullRequestPickerView::showRows()
{
    // Rows go at once from the layout; deleting later keeps a row whose own
    // signal led here alive until its handler has returned.
    for (QWidget *row : std::as_const(m_rows)) {
        m_rowsLayout->removeWidget(row);
        // Deletion waits for the event loop, and until then the old row is still a child of m_list
        // and would stay visible among the new ones.
        row->hide();
        row->deleteLater();
    }
    m_rows.clear();
    for (const TaskPullRequestSummary &pullRequest : filteredPullRequests()) {
        auto *row = new PullRequestRow(pullRequest, m_metrics.scale, m_list);
        const QString id = pullRequest.id();
        row->setProperty("pullRequestID", id);
        // An unset selection equals no ID; a set one survives the rebuild, so the row is marked
        // again when a search brings it back.
        row->setSelected(m_selectedID == id);
        connect(row, &QAbstractButton::clicked, this, [this, id] { select(id); });
        // Keeps the stretch last: with only the stretch the count is 1 and the first row goes in
        // at 0, the next at 1.
        m_rowsLayout->insertWidget(m_rowsLayout->count() - 1, row);
        m_rows.append(row);
    }
}

// Reads both the selection and the inputs, so it has to run after a change to either. While
// loading, both buttons are disabled and the confirm button shows its busy title.
void TaskPullRequestPickerView::showButtons()
{
    m_cancel->setEnabled(!m_inputs.isLoading);
    m_confirm->setText(QString::fromUtf16(m_inputs.isLoading ? taskPullRequestPicker::confirmBusyTitle
                                                             : taskPullRequestPicker::confirmTitle));
    m_confirm->setEnabled(m_selectedID.has_value() && !m_inputs.isLoading);
}

} // namespace corvane
