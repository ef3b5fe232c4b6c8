/*
 * Shows one review as a header, one of four bodies and a footer, all drawn from a single set of
 * inputs that setInputs replaces whole. The build methods create the widgets once and the show
 * methods fill them again from the inputs, the selected path, the busy flag and the action error.
 * A selection made in the list or with the footer's buttons goes through selectPath, which
 * refreshes list, pane and footer. Feedback, conflict and merge run as coroutines that call the
 * host's handlers, check that the view still exists, and then report an error or close.
 */
#include "features/review/ui/NativeReviewChangesView.h"

#include "features/review/ui/NativeDiffStatsView.h"
#include "features/review/ui/NativeDiffView.h"
#include "ui/kit/BorderedButton.h"
#include "ui/kit/ConfirmationDialog.h"
#include "ui/kit/CorvaneIcons.h"
#include "ui/kit/CorvanePalette.h"
#include "ui/kit/CorvaneType.h"
#include "ui/kit/ElidedLabel.h"
#include "ui/kit/ProminentButton.h"
#include "ui/kit/Spinner.h"
#include "ui/kit/SymbolView.h"
#include "ui/kit/TextLabel.h"
#include "ui/widgets/ScreenActions.h"

#include <QComboBox>
#include <QDialog>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QStyleOptionComboBox>
#include <QStylePainter>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>
#include <utility>

namespace corvane {

namespace {

// Set on file rows only. A group header has no such data and reads back as an empty string.
constexpr int pathRole = Qt::UserRole + 1;

QFrame *divider(QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFixedHeight(1);
    line->setAutoFillBackground(true);
    line->setForegroundRole(QPalette::Mid);
    line->setFrameShadow(QFrame::Plain);
    return line;
}

QFrame *verticalDivider(QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setFrameShape(QFrame::VLine);
    line->setFixedWidth(1);
    line->setFrameShadow(QFrame::Plain);
    line->setForegroundRole(QPalette::Mid);
    return line;
}

// The style and the scale of 1.0 are only starting values: setFont replaces them, and the callers
// pass a font that is already scaled.
TextLabel *label(const QString &text, const QFont &font, ColorRole role, QWidget *parent)
{
    auto *result = new TextLabel(text, TextStyle::body, role, 1.0, parent);
    result->setFont(font);
    return result;
}

// Adds the stretch above the content only. The caller adds its widgets to `layout` and then a
// stretch of its own, without which the content would sink to the bottom.
QWidget *centredColumn(QWidget *parent, int spacing, int padding, QVBoxLayout *&layout)
{
    auto *column = new QWidget(parent);
    layout = new QVBoxLayout(column);
    layout->setSpacing(spacing);
    layout->setContentsMargins(padding, padding, padding, padding);
    layout->addStretch(1);
    return column;
}

// A missing list and an unknown path both give nullopt. Should a path occur twice, the first one
// wins.
std::optional<qsizetype> indexOfPath(const std::optional<QList<ReviewFileDTO>> &files, const QString &path)
{
    if (!files)
        return std::nullopt;
    for (qsizetype index = 0; index < files->size(); ++index) {
        if (files->at(index).path == path)
            return index;
    }
    return std::nullopt;
}

// Zero for no review, for a review without a file list and for an empty list, so a count above
// zero is what permits callers to dereference review->files and take first().
qsizetype fileCount(const std::optional<ReviewDTO> &review)
{
    return review && review->files ? review->files->size() : 0;
}

// The same number as pathRole, which does no harm because one is used on the picker's items and
// the other on the file list's.
constexpr int repositoryNameRole = Qt::UserRole + 1;
// Room between the Linked Task button's border and its icon, in points.
constexpr double linkedTaskInset = 6;

// The repository picker: its closed box elides the current entry instead of
// cutting it, giving way in the repository's name so that the tail
// (" · PR #12 · Primary") stays whole while there is room for it.
class RepositoryPicker final : public QComboBox {
public:
    using QComboBox::QComboBox;

    // Computes the text just as painting does, so it can be read without a paint.
    QString shownText() const
    {
        QStyleOptionComboBox option;
        initStyleOption(&option);
        return shownText(option);
    }

protected:
    // The frame and arrow are drawn from the untouched option, then the label with the fitted
    // text. Only the option's copy is changed; currentText() stays whole, and the tooltip relies
    // on that.
    void paintEvent(QPaintEvent *) override
    {
        QStylePainter painter(this);
        QStyleOptionComboBox option;
        initStyleOption(&option);
        painter.drawComplexControl(QStyle::CC_ComboBox, option);
        option.currentText = shownText(option);
        painter.drawControl(QStyle::CE_ComboBoxLabel, option);
    }

private:
    QString shownText(const QStyleOptionComboBox &option) const
    {
        const QRect field = style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
        // The label is drawn one pixel in from each side of the field.
        const int width = std::max(0, field.width() - 2);
        const QString name = currentData(repositoryNameRole).toString();
        const QString text = currentText();
        // Splitting into name and tail needs the name at the front. If it is not there, the whole
        // text is cut at its end. An empty name passes this test and leaves everything in the
        // tail.
        if (!text.startsWith(name))
            return ElidedLabel::fitted(fontMetrics(), text, Qt::ElideRight, width);
        return NativeReviewChangesView::fittedRepositoryLabel(fontMetrics(), name, text.sliced(name.size()), width);
    }
};

// The Linked Task button: its text ends in an ellipsis when the row gives it
// less room than the whole text needs, and the tooltip holds the whole text.
// The style centres icon and text in the width a button asks for, which
// leaves the icon against the border: it asks for `inset` more on each side.
class LinkedTaskButton final : public QPushButton {
public:
    LinkedTaskButton(int inset, QWidget *parent) : QPushButton(parent), m_inset(inset)
    {
        // A push button never shrinks below its hint unless told it may.
        setSizePolicy(QSizePolicy::Preferred, sizePolicy().verticalPolicy());
    }

    // The whole text is stored first because both fit() and sizeHint() work from it.
    // updateGeometry then tells the layout that the wanted width has changed.
    void setWholeText(const QString &text)
    {
        m_whole = text;
        setToolTip(text);
        setText(text);
        fit();
        updateGeometry();
    }

    // Measured from the whole text, not the one on show: a button that had been shortened would
    // otherwise ask only for its shortened width and never grow back. The minimum leaves room for
    // a lone ellipsis.
    QSize sizeHint() const override { return withText(m_whole); }
    QSize minimumSizeHint() const override { return withText(QStringLiteral("\u2026")); }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QPushButton::resizeEvent(event);
        fit();
    }

private:
    // The button's size with `shown` in place of its current text.
    QSize withText(const QString &shown) const
    {
        // The base hint covers the text now set, so that text's advance is exchanged for the
        // other's. With a hint of 150, a current text of 90, `shown` of 60 and an inset of 6 the
        // width is 150 + 60 - 90 + 12 = 132.
        QSize hint = QPushButton::sizeHint();
        hint.rwidth() += fontMetrics().horizontalAdvance(shown) - fontMetrics().horizontalAdvance(text()) + 2 * m_inset;
        return hint;
    }

    // The width with no text is what the icon, the padding and the insets take; the text gets the
    // rest, never less than 0. The text is set only when it differs, because setting it asks for a
    // new layout and this runs inside a resize.
    void fit()
    {
        const int chrome = withText(QString()).width();
        const QString fitted = ElidedLabel::fitted(fontMetrics(), m_whole, Qt::ElideRight, std::max(width() - chrome, 0));
        if (fitted != text())
            setText(fitted);
    }

    int m_inset;
    QString m_whole;
};

// The footer's two groups: file navigation with the action error at the
// leading edge, the review actions at the trailing edge. When the row is
// too narrow for both (the Reviews pane at a large zoom), the actions go
// under the navigation, still at the trailing edge, rather than overlap
// or run off the pane.
class FooterLayout final : public QLayout {
public:
    FooterLayout(QWidget *parent, int spacing) : QLayout(parent) { setSpacing(spacing); }
    ~FooterLayout() override
    {
        // The layout owns its items, and QLayout's destructor does not delete those a subclass
        // stores itself.
        while (QLayoutItem *item = takeAt(0))
            delete item;
    }

    // The order of adding gives the roles: the first item is the leading group and the second the
    // trailing one. A third would count towards minimumSize but arrange would never place it.
    void addItem(QLayoutItem *item) override
    {
        m_items.append(item);
        invalidate();
    }
    int count() const override { return int(m_items.size()); }
    // Out of range has to give null, as Qt walks a layout's items until it meets one.
    QLayoutItem *itemAt(int index) const override
    {
        return index >= 0 && index < m_items.size() ? m_items.at(index) : nullptr;
    }
    QLayoutItem *takeAt(int index) override
    {
        if (index < 0 || index >= m_items.size())
            return nullptr;
        invalidate();
        return m_items.takeAt(index);
    }

    Qt::Orientations expandingDirections() const override { return Qt::Horizontal; }
    bool hasHeightForWidth() const override { return true; }
    // A dry run of arrange: the same decisions as in setGeometry, with nothing moved.
    int heightForWidth(int width) const override { return arrange(QRect(0, 0, width, 0), false); }

    // The size for both groups side by side, the preferred form. The gap counts only when both
    // groups are there.
    QSize sizeHint() const override
    {
        const QMargins margins = contentsMargins();
        const QSize lead = hintOf(0);
        const QSize trail = hintOf(1);
        const int gap = lead.isEmpty() || trail.isEmpty() ? 0 : spacing();
        return {lead.width() + gap + trail.width() + margins.left() + margins.right(),
                std::max(lead.height(), trail.height()) + margins.top() + margins.bottom()};
    }

    // Only the wider group's minimum is needed, not the sum, because the groups can stack. Asking
    // for both side by side would keep the pane from ever becoming narrow enough to do so. The
    // extra height of stacking comes from heightForWidth.
    QSize minimumSize() const override
    {
        const QMargins margins = contentsMargins();
        int width = 0;
        int height = 0;
        for (QLayoutItem *item : m_items) {
            if (item->isEmpty())
                continue;
            width = std::max(width, item->minimumSize().width());
            height = std::max(height, item->minimumSize().height());
        }
        return {width + margins.left() + margins.right(), height + margins.top() + margins.bottom()};
    }

    void setGeometry(const QRect &rect) override
    {
        // Records the rectangle that geometry() returns, from which footerIsStacked later takes
        // the width.
        QLayout::setGeometry(rect);
        arrange(rect, true);
    }

    // Whether the actions sit under the navigation at `width`.
    bool stacksAt(int width) const
    {
        // With hints of 300 and 250, a spacing of 10 and side margins of 20 the row needs 560
        // inside the margins: at a width of 600 it just fits, at 599 the groups stack. A missing
        // or hidden group never causes stacking.
        const QSize lead = hintOf(0);
        const QSize trail = hintOf(1);
        const QMargins margins = contentsMargins();
        return !lead.isEmpty() && !trail.isEmpty()
            && lead.width() + spacing() + trail.width() > width - margins.left() - margins.right();
    }

private:
    QSize hintOf(int index) const
    {
        QLayoutItem *item = itemAt(index);
        // A group that is absent or hidden gives an invalid size, which isEmpty() reports as
        // empty.
        return item && !item->isEmpty() ? item->sizeHint() : QSize();
    }

    // Measures for heightForWidth and places for setGeometry in one body, so the height promised
    // and the height used cannot drift apart. With `apply` false no item is touched.
    int arrange(const QRect &rect, bool apply) const
    {
        const QRect inner = rect.marginsRemoved(contentsMargins());
        const QSize lead = hintOf(0);
        const QSize trail = hintOf(1);
        const bool stacked = stacksAt(rect.width());
        // Capped at the inner width, so that actions wider than the whole row are squeezed rather
        // than pushed past the leading edge.
        const int trailWidth = std::min(trail.width(), inner.width());
        int height = 0;
        if (stacked) {
            if (apply) {
                itemAt(0)->setGeometry(QRect(inner.left(), inner.top(), inner.width(), lead.height()));
                // QRect::right() is the last pixel inside, hence the + 1. An inner area from 20
                // with width 560 has right() 579, so a group 250 wide starts at 330 and ends on
                // 579.
                itemAt(1)->setGeometry(QRect(inner.right() + 1 - trailWidth, inner.top() + lead.height() + spacing(),
                                             trailWidth, trail.height()));
            }
            height = lead.height() + spacing() + trail.height();
        } else {
            height = std::max(lead.height(), trail.height());
            if (apply) {
                const int gap = lead.isEmpty() || trail.isEmpty() ? 0 : spacing();
                // The navigation takes all the width the actions leave, which gives a long error
                // message the room between the groups.
                if (QLayoutItem *item = itemAt(0))
                    item->setGeometry(QRect(inner.left(), inner.top(), inner.width() - trailWidth - gap, height));
                if (QLayoutItem *item = itemAt(1))
                    item->setGeometry(QRect(inner.right() + 1 - trailWidth, inner.top(), trailWidth, height));
            }
        }
        const QMargins margins = contentsMargins();
        return height + margins.top() + margins.bottom();
    }

    QList<QLayoutItem *> m_items;
};

} // namespace

// The order matters: the build methods and the confirmation box come first, since the show methods
// at the end write to their widgets without checking for null.
NativeReviewChangesView::NativeReviewChangesView(CorvaneLayoutMetrics metrics, NativeReviewChangesInputs inputs,
                                                 QWidget *parent)
    : QWidget(parent), m_metrics(metrics), m_inputs(std::move(inputs))
{
    setMinimumSize(CorvaneSpacing::pixels(minimumWidth, m_metrics.scale),
                   CorvaneSpacing::pixels(minimumHeight, m_metrics.scale));
    setBackgroundRole(QPalette::Window);
    setAutoFillBackground(true);

    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);

    auto *header = new QWidget(this);
    buildHeader(*header);
    stack->addWidget(header);
    stack->addWidget(divider(this));

    m_bodies = new QStackedWidget(this);
    buildBodies();
    stack->addWidget(m_bodies, 1);
    stack->addWidget(divider(this));

    auto *footer = new QWidget(this);
    buildFooter(*footer);
    stack->addWidget(footer);

    // Must exist before the first showFooter, which sets the text and state of its action button.
    m_confirmation = new ConfirmationDialog(mergeQuestion, mergeMessage, mergeTitle, m_metrics.scale, this);
    m_confirmMergeButton = m_confirmation->actionButton();
    // The box closes itself on either button; only Merge does anything more.
    connect(m_confirmation, &ConfirmationDialog::confirmed, this, &NativeReviewChangesView::confirmMerge);

    // Coming on screen selects the first file when nothing is selected.
    if (m_inputs.review) {
        // Remembered so that a later setInputs with the same review is taken as a refresh and
        // keeps the selection.
        m_shownReviewID = m_inputs.review->id;
        if (!m_selectedPath && fileCount(m_inputs.review) > 0)
            m_selectedPath = m_inputs.review->files->first().path;
    }
    showHeader();
    showBody();
    showFooter();
}

NativeReviewChangesView::~NativeReviewChangesView()
{
    // The sheet's dialog is a child; closing it first keeps its dismissal
    // from reaching a half-destroyed view.
    if (m_sheetDialog) {
        m_sheetDialog->disconnect(this);
        delete m_sheetDialog;
    }
}

// A change of review ID, including to or from no review, resets the selection to the first file or
// to none. The same ID keeps the selected path even if that file has gone from the list;
// resolvedFile then falls back to the first file. The inputs are replaced before anything is
// shown, because every show method reads them.
void NativeReviewChangesView::setInputs(NativeReviewChangesInputs inputs)
{
    m_inputs = std::move(inputs);
    const std::optional<QString> reviewID = m_inputs.review ? std::optional(m_inputs.review->id) : std::nullopt;
    if (reviewID != m_shownReviewID) {
        m_shownReviewID = reviewID;
        m_selectedPath = fileCount(m_inputs.review) > 0 ? std::optional(m_inputs.review->files->first().path)
                                                         : std::nullopt;
    }
    showHeader();
    showBody();
    showFooter();
    showSheetState();
}

// Gives for example "web · PR #12 · Primary"; a branch without a pull request has branchReadyText
// in place of the number. The name has to stay in front, because the picker splits the label there
// when it shortens it.
QString NativeReviewChangesView::repositoryOptionLabel(const TaskRepositoryReviewOption &option)
{
    QString text = option.repositoryName + QStringLiteral(" · ")
        + (option.branchOnly ? branchReadyText : QStringLiteral("PR #%1").arg(option.pullRequest.number));
    if (option.primary)
        text += QStringLiteral(" · Primary");
    return text;
}

// Tries three forms in turn: the whole label, the name cut in its middle with the tail whole, and
// the whole label cut at its end. Say the name is 100 wide, the tail 90 and "ab…yz" 40. At a width
// of 150 the name gets 60 and the tail survives; at 120 only 30 would be left for the name, so the
// end is cut instead.
QString NativeReviewChangesView::fittedRepositoryLabel(const QFontMetrics &metrics, const QString &name,
                                                      const QString &tail, int width)
{
    const QString whole = name + tail;
    if (metrics.horizontalAdvance(whole) <= width)
        return whole;
    // Keep a few letters of the name besides the ellipsis, or the tail alone
    // would read as if it were the repository.
    const int nameRoom = width - metrics.horizontalAdvance(tail);
    if (nameRoom >= metrics.horizontalAdvance(QStringLiteral("ab…yz")))
        return ElidedLabel::fitted(metrics, name, Qt::ElideMiddle, nameRoom) + tail;
    return ElidedLabel::fitted(metrics, whole, Qt::ElideRight, width);
}

QString NativeReviewChangesView::repositoryPickerText() const
{
    // The cast holds because buildHeader creates the picker as a RepositoryPicker.
    return static_cast<const RepositoryPicker *>(m_picker)->shownText();
}

// Only white space starts a new word, and the other letters are lowered: "needs-review READY"
// becomes "Needs-review Ready".
QString NativeReviewChangesView::capitalizedState(const QString &state)
{
    QString result = state;
    bool atWordStart = true;
    for (QChar &c : result) {
        if (c.isSpace()) {
            atWordStart = true;
        } else if (atWordStart) {
            c = c.toUpper();
            atWordStart = false;
        } else {
            c = c.toLower();
        }
    }
    return result;
}

// The order is the rule. A review already loaded stays on screen while it is loaded again, and
// also when that reload fails; the loading and error pages are for a view with nothing to show.
NativeReviewBodyState NativeReviewChangesView::bodyState() const
{
    if (m_inputs.review)
        return NativeReviewBodyState::review;
    if (m_inputs.isLoading)
        return NativeReviewBodyState::loading;
    if (m_inputs.errorMessage)
        return NativeReviewBodyState::error;
    return NativeReviewBodyState::noReview;
}

// Falls back to the first file when nothing is selected or the selected path is no longer listed.
// The selection itself is not changed, so the pane can show a file that m_selectedPath does not
// name.
std::optional<ReviewFileDTO> NativeReviewChangesView::resolvedFile() const
{
    if (fileCount(m_inputs.review) == 0)
        return std::nullopt;
    const QList<ReviewFileDTO> &files = *m_inputs.review->files;
    if (m_selectedPath) {
        if (const auto index = indexOfPath(files, *m_selectedPath))
            return files.at(*index);
    }
    return files.first();
}

QList<NativeReviewFileGroup> NativeReviewChangesView::fileGroups() const
{
    return NativeReviewSummaryFormatter::groups(m_inputs.review ? m_inputs.review->files : std::nullopt);
}

bool NativeReviewChangesView::isMergeConfirmationPresented() const
{
    return m_confirmation && m_confirmation->isVisible();
}

// With three files and the last one selected, +1 gives index 3 and is refused while -1 gives 1 and
// is allowed. Without a selection that is in the list only a forward move is possible, matching
// moveSelection, which then starts at the first file.
bool NativeReviewChangesView::canMoveSelection(int offset) const
{
    const qsizetype count = fileCount(m_inputs.review);
    if (m_selectedPath) {
        if (const auto index = indexOfPath(m_inputs.review ? m_inputs.review->files : std::nullopt, *m_selectedPath))
            return *index + offset >= 0 && *index + offset < count;
    }
    return count > 0 && offset > 0;
}

// Steps through review->files in its own order. A target outside the list is ignored; there is no
// wrapping round.
void NativeReviewChangesView::moveSelection(int offset)
{
    const qsizetype count = fileCount(m_inputs.review);
    if (count == 0)
        return;
    const QList<ReviewFileDTO> &files = *m_inputs.review->files;
    const auto index = m_selectedPath ? indexOfPath(files, *m_selectedPath) : std::nullopt;
    if (!index) {
        // Nothing selected in the list: "Next file" starts at the first file.
        if (offset > 0)
            selectPath(files.first().path);
        return;
    }
    const qsizetype target = *index + offset;
    if (target >= 0 && target < count)
        selectPath(files.at(target).path);
}

// The one way a user's choice becomes the selection. An unchanged path returns early, which spares
// rebuilding the list and the pane. The path is stored before the three show methods run, as each
// of them reads it.
void NativeReviewChangesView::selectPath(const std::optional<QString> &path)
{
    if (m_selectedPath == path)
        return;
    m_selectedPath = path;
    showFileList();
    showFilePane();
    showFooter();
}

void NativeReviewChangesView::beginAction(NativeReviewActionMode mode)
{
    setActionError(std::nullopt);
    m_actionInstructions.clear();
    if (m_sheetDialog && m_actionMode == mode)
        return;
    if (m_sheetDialog) {
        // Disconnected before it goes, since its deletion is only queued: a late rejected signal
        // from the old dialog would otherwise close the sheet that replaces it.
        m_sheetDialog->disconnect(this);
        m_sheetDialog->deleteLater();
    }
    m_actionMode = mode;

    auto *dialog = new QDialog(this);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setWindowTitle(nativeReviewActionMode::title(mode));
    auto *layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(0, 0, 0, 0);
    // The submit action holds the view through a QPointer, because a started submission can
    // outlive it. That lambda is itself a coroutine and reads its captures from the function
    // object, which the sheet's task keeps in its own frame until the submission ends.
    auto *sheet = new NativeReviewActionSheet(
        m_metrics, mode, m_actionInstructions, m_actionBusy || m_inputs.isMutating,
        [view = QPointer(this), mode]() -> QCoro::Task<void> {
            if (view)
                co_await view->submitAction(mode);
        },
        [this] { closeSheet(); }, dialog);
    // Keeps the view's copy of the text current. submitAction sends this copy and does not read
    // the editor.
    sheet->setOnInstructionsChanged([this](const QString &text) { m_actionInstructions = text; });
    layout->addWidget(sheet);
    // Escape and the window's own close are dismissals too.
    connect(dialog, &QDialog::rejected, this, &NativeReviewChangesView::closeSheet);
    m_sheetDialog = dialog;
    m_sheet = sheet;
    // open() returns at once instead of running an event loop of its own, so the lines after it
    // run while the dialog is up.
    dialog->open();
    sheet->editor()->setFocus();
}

// Reached from Cancel, Escape, the window's close and a finished submission. The members are
// cleared and the connection cut before the dialog is hidden, so nothing it emits leads back here.
// It is deleted later, not now, because the call can come from a handler of the sheet inside it. A
// second call finds no dialog and only resets the mode.
void NativeReviewChangesView::closeSheet()
{
    m_actionMode.reset();
    if (m_sheetDialog) {
        QDialog *dialog = m_sheetDialog;
        m_sheetDialog = nullptr;
        m_sheet = nullptr;
        dialog->disconnect(this);
        dialog->hide();
        dialog->deleteLater();
    }
}

// Sends the instructions to the host's handler for the mode. On failure the sheet stays open with
// its text and the footer shows the error, so the user can try again. On success the sheet closes;
// feedback then closes the whole view through onClose, while a resolved conflict leaves it open.
QCoro::Task<void> NativeReviewChangesView::submitAction(NativeReviewActionMode mode)
{
    const bool isFeedback = mode == NativeReviewActionMode::feedback;
    // A copy, like the instructions below: setInputs can replace m_inputs and typing can change
    // the text while the handler is awaited.
    const auto handler = isFeedback ? m_inputs.onFeedback : m_inputs.onConflict;
    if (!handler) {
        m_actionInstructions.clear();
        closeSheet();
        co_return;
    }
    const QPointer<NativeReviewChangesView> self(this);
    const QString instructions = m_actionInstructions;
    const std::optional<QString> failure =
        co_await actionFailure(handler(instructions), isFeedback ? feedbackFailed : conflictFailed);
    // The view may have been destroyed during the wait, so no member is touched before this check.
    if (!self)
        co_return;
    if (failure) {
        setActionError(failure);
        co_return;
    }
    m_actionInstructions.clear();
    closeSheet();
    if (isFeedback && m_inputs.onClose)
        m_inputs.onClose();
}

// The footer is refreshed first because it also sets the box's Merge button, which has to show the
// present busy state when the box opens.
void NativeReviewChangesView::presentMergeConfirmation()
{
    showFooter();
    m_confirmation->open();
}

// Checked again here because a mutation can have begun while the box was open. The flag is raised
// before the task starts, so a second confirmation is refused and the buttons are already disabled
// when the handler runs.
void NativeReviewChangesView::confirmMerge()
{
    if (m_actionBusy || m_inputs.isMutating)
        return;
    m_actionBusy = true;
    setActionError(std::nullopt);
    showFooter();
    showSheetState();
    // A started task runs to its end; performMerge catches every failure.
    performMerge();
}

QCoro::Task<void> NativeReviewChangesView::performMerge()
{
    const QPointer<NativeReviewChangesView> self(this);
    // Copied, because setInputs may replace the handler while its task is running.
    const auto merge = m_inputs.onMerge;
    std::optional<QString> failure;
    if (merge)
        failure = co_await actionFailure(merge(), mergeFailed);
    // Everything below uses members, so it is reached only if the view outlived the merge.
    if (!self)
        co_return;
    if (failure)
        setActionError(failure);
    // Lowered on success and failure alike, or the footer would stay disabled. Calling onClose
    // comes last, since the host may take the view down in it.
    m_actionBusy = false;
    showFooter();
    showSheetState();
    if (!failure && m_inputs.onClose)
        m_inputs.onClose();
}

// Takes nullopt to clear the message. The footer is refreshed here, so callers need not do it for
// the error's sake.
void NativeReviewChangesView::setActionError(std::optional<QString> error)
{
    m_actionError = std::move(error);
    showFooter();
}

// ---- building

void NativeReviewChangesView::buildHeader(QWidget &header)
{
    auto *row = new QHBoxLayout(&header);
    row->setSpacing(CorvaneSpacing::pixels(16, m_metrics.scale));
    const int horizontal = CorvaneSpacing::pixels(20, m_metrics.scale);
    const int vertical = CorvaneSpacing::pixels(14, m_metrics.scale);
    row->setContentsMargins(horizontal, vertical, horizontal, vertical);

    m_close = new QToolButton(&header);
    m_close->setAutoRaise(true);
    m_close->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_close->setIcon(CorvaneIcons::icon(u"chevron.left"));
    // The callback is looked up in m_inputs at the click, so replacing the inputs needs no new
    // connection. The other buttons that call the host do the same.
    connect(m_close, &QToolButton::clicked, this, [this] {
        if (m_inputs.onClose)
            m_inputs.onClose();
    });
    row->addWidget(m_close, 0, Qt::AlignVCenter);

    auto *titles = new QVBoxLayout;
    titles->setSpacing(3);
    titles->addWidget(label(headingText, CorvaneType::systemFont(15, QFont::DemiBold, m_metrics.scale),
                            ColorRole::primaryText, &header));
    m_subtitle = new ElidedLabel(QString(), Qt::ElideRight, TextStyle::body, ColorRole::secondaryText, 1.0, &header);
    m_subtitle->setFont(CorvaneType::systemFont(12, QFont::Normal, m_metrics.scale));
    titles->addWidget(m_subtitle);
    row->addLayout(titles, 1);

    m_picker = new RepositoryPicker(&header);
    m_picker->setAccessibleName(QStringLiteral("Repository"));
    m_picker->setMaximumWidth(CorvaneSpacing::pixels(340, m_metrics.scale));
    m_picker->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    // `activated` comes only from a user's choice, not from setCurrentIndex, so filling the picker
    // again in showHeader does not call the host.
    connect(m_picker, &QComboBox::activated, this, [this](int index) {
        // Taken out before the host is called: it may answer with setInputs, which clears and
        // refills the picker and would make the index stale.
        const QString id = m_picker->itemData(index).toString();
        if (m_inputs.onSelectRepository)
            m_inputs.onSelectRepository(id);
        // The host decides what is shown; the picker goes back to its input.
        showHeader();
    });
    row->addWidget(m_picker, 0, Qt::AlignVCenter);

    row->addStretch(0);

    m_refreshing = new Spinner(Spinner::smallSize, &header);
    m_refreshing->setToolTip(refreshingTip);
    row->addWidget(m_refreshing, 0, Qt::AlignVCenter);

    auto *badge = new QHBoxLayout;
    badge->setSpacing(CorvaneSpacing::pixels(4, m_metrics.scale));
    const QFont badgeFont = CorvaneType::systemFont(15, QFont::DemiBold, m_metrics.scale);
    // All three badges are created here; showHeader shows either the branch text or the number
    // with the state.
    m_branchBadge = label(branchReadyText, badgeFont, ColorRole::primaryText, &header);
    QFont numberFont = CorvaneType::monospaceFont(15, m_metrics.scale);
    numberFont.setWeight(QFont::DemiBold);
    m_numberBadge = label(QString(), numberFont, ColorRole::primaryText, &header);
    m_stateBadge = new TextLabel(QString(), TextStyle::body, ColorRole::secondaryText, m_metrics.scale, &header);
    badge->addWidget(m_branchBadge);
    badge->addWidget(m_numberBadge);
    badge->addWidget(m_stateBadge);
    row->addLayout(badge);
}

void NativeReviewChangesView::buildBodies()
{
    // 1. Loading
    m_loadingBody = new QWidget(m_bodies);
    {
        auto *column = new QVBoxLayout(m_loadingBody);
        column->addStretch(1);
        auto *spinner = new Spinner(24, m_loadingBody);
        column->addWidget(spinner, 0, Qt::AlignHCenter);
        auto *text = new TextLabel(loadingText, TextStyle::body, ColorRole::secondaryText, m_metrics.scale,
                                   m_loadingBody);
        column->addWidget(text, 0, Qt::AlignHCenter);
        column->addStretch(1);
    }
    m_bodies->addWidget(m_loadingBody);

    // 2. Load failure
    {
        // The column begins with a stretch, and the one added after the buttons balances it to
        // centre the page.
        QVBoxLayout *column = nullptr;
        m_errorBody = centredColumn(m_bodies, 12, 32, column);
        column->addWidget(new SymbolView(QStringLiteral("exclamationmark.triangle"), 30, ColorRole::red, m_errorBody),
                          0, Qt::AlignHCenter);
        auto *title = new TextLabel(loadFailedTitle, TextStyle::title2, ColorRole::primaryText, m_metrics.scale,
                                    m_errorBody);
        QFont titleFont = title->font();
        titleFont.setWeight(QFont::DemiBold);
        title->setFont(titleFont);
        column->addWidget(title, 0, Qt::AlignHCenter);
        m_errorText = new TextLabel(QString(), TextStyle::body, ColorRole::secondaryText, m_metrics.scale,
                                    m_errorBody);
        m_errorText->setWordWrap(true);
        m_errorText->setAlignment(Qt::AlignHCenter);
        m_errorText->setMaximumWidth(480);
        column->addWidget(m_errorText, 0, Qt::AlignHCenter);
        auto *buttons = new QHBoxLayout;
        buttons->addStretch(1);
        m_retry = new QPushButton(retryTitle, m_errorBody);
        connect(m_retry, &QPushButton::clicked, this, [this] {
            if (m_inputs.reload)
                m_inputs.reload();
        });
        m_errorClose = new QPushButton(closeTitle, m_errorBody);
        connect(m_errorClose, &QPushButton::clicked, this, [this] {
            if (m_inputs.onClose)
                m_inputs.onClose();
        });
        buttons->addWidget(m_retry);
        buttons->addWidget(m_errorClose);
        buttons->addStretch(1);
        column->addLayout(buttons);
        column->addStretch(1);
    }
    m_bodies->addWidget(m_errorBody);

    // 3. No review
    m_noReviewBody = new QWidget(m_bodies);
    {
        auto *column = new QVBoxLayout(m_noReviewBody);
        column->addStretch(1);
        column->addWidget(new TextLabel(noReviewText, TextStyle::body, ColorRole::secondaryText, m_metrics.scale,
                                        m_noReviewBody),
                          0, Qt::AlignHCenter);
        column->addStretch(1);
    }
    m_bodies->addWidget(m_noReviewBody);

    // 4. The review
    m_reviewBody = new QWidget(m_bodies);
    auto *column = new QVBoxLayout(m_reviewBody);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(CorvaneSpacing::pixels(14, m_metrics.scale));

    // Left empty here: showReview gives it a layout and its figures, and builds both again at each
    // refresh.
    m_totals = new QWidget(m_reviewBody);
    column->addWidget(m_totals);

    m_linkedTask = new LinkedTaskButton(CorvaneSpacing::pixels(linkedTaskInset, m_metrics.scale), m_reviewBody);
    m_linkedTask->setIcon(CorvaneIcons::icon(u"checklist"));
    connect(m_linkedTask, &QPushButton::clicked, this, [this] {
        if (m_inputs.onOpenTask)
            m_inputs.onOpenTask();
    });
    auto *linkedRow = new QHBoxLayout;
    const int linkedInset = CorvaneSpacing::pixels(20, m_metrics.scale);
    linkedRow->setContentsMargins(linkedInset, 0, linkedInset, 0);
    linkedRow->addWidget(m_linkedTask);
    // Takes the spare width so that the button keeps to its own text; in a narrow row it gives way
    // and the button shortens its text.
    linkedRow->addStretch(1);
    column->addLayout(linkedRow);

    auto *split = new QHBoxLayout;
    split->setSpacing(0);
    column->addLayout(split, 1);

    m_fileColumn = new QWidget(m_reviewBody);
    m_fileColumn->setBackgroundRole(QPalette::AlternateBase);
    auto *fileColumnLayout = new QVBoxLayout(m_fileColumn);
    const int listInset = CorvaneSpacing::pixels(8, m_metrics.scale);
    fileColumnLayout->setContentsMargins(listInset, listInset, listInset, 0);
    // Page 0 is the list and page 1 the notice that there are no files. showFileList and
    // visibleStateText use these numbers, so the order of adding must stay.
    m_fileColumnStack = new QStackedWidget(m_fileColumn);
    fileColumnLayout->addWidget(m_fileColumnStack);

    m_fileList = new QListWidget(m_fileColumnStack);
    m_fileList->setFrameShape(QFrame::NoFrame);
    m_fileList->setTextElideMode(Qt::ElideMiddle);
    m_fileList->setFont(CorvaneType::monospaceFont(14, m_metrics.scale));
    m_fileList->setSelectionMode(QAbstractItemView::SingleSelection);
    m_fileList->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_fileList->setSpacing(1);
    {
        QPalette listPalette = m_fileList->palette();
        // A transparent base and an unfilled viewport leave the list without a background of its
        // own.
        listPalette.setBrush(QPalette::Base, Qt::transparent);
        m_fileList->setPalette(listPalette);
        m_fileList->setIconSize(QSize(16, 16));
        m_fileList->viewport()->setAutoFillBackground(false);
    }
    connect(m_fileList, &QListWidget::itemSelectionChanged, this, [this] {
        // Clearing and refilling the list changes its selection too. Without this check a rebuild
        // would pass for a user's choice and call selectPath again from within itself.
        if (m_updatingList)
            return;
        const QList<QListWidgetItem *> selected = m_fileList->selectedItems();
        if (selected.isEmpty()) {
            // A group's header takes no selection, and clicking it clears
            // the list's; the file the pane shows keeps its highlight.
            highlightSelectedRow(HighlightMove::keepCurrent);
            return;
        }
        selectPath(selected.first()->data(pathRole).toString());
    });
    // A click on a header leaves no mark on it: the shown file's row stays
    // current as well as selected. The arrow keys still pass over headers.
    connect(m_fileList, &QListWidget::itemClicked, this, [this](QListWidgetItem *item) {
        // A row that cannot be selected is a group header. Making the file's row current again
        // takes the current mark off the header.
        if (!(item->flags() & Qt::ItemIsSelectable))
            highlightSelectedRow(HighlightMove::makeCurrent);
    });
    m_fileColumnStack->addWidget(m_fileList);

    {
        QVBoxLayout *empty = nullptr;
        QWidget *noFiles = centredColumn(m_fileColumnStack, 10, CorvaneSpacing::pixels(24, m_metrics.scale), empty);
        // The theme has no stacked-documents symbol; the single document stands in.
        empty->addWidget(new SymbolView(QStringLiteral("doc"), CorvaneSpacing::pixels(22, m_metrics.scale),
                                        ColorRole::secondaryText, noFiles),
                         0, Qt::AlignHCenter);
        empty->addWidget(label(noFilesTitle, CorvaneType::systemFont(15, QFont::DemiBold, m_metrics.scale),
                               ColorRole::primaryText, noFiles),
                         0, Qt::AlignHCenter);
        m_noFilesText = label(QString(), CorvaneType::systemFont(14, QFont::Normal, m_metrics.scale),
                              ColorRole::secondaryText, noFiles);
        m_noFilesText->setWordWrap(true);
        m_noFilesText->setAlignment(Qt::AlignHCenter);
        empty->addWidget(m_noFilesText);
        empty->addStretch(1);
        m_fileColumnStack->addWidget(noFiles);
    }
    split->addWidget(m_fileColumn);
    split->addWidget(verticalDivider(m_reviewBody));

    // The diff fills the pane and scrolls its own rows: the pane itself does
    // not scroll, so there is one scroll bar and no empty box under a short
    // diff.
    m_paneStack = new QStackedWidget(m_reviewBody);
    m_paneContent = new QWidget(m_paneStack);
    auto *pane = new QVBoxLayout(m_paneContent);
    const int paneInset = CorvaneSpacing::pixels(20, m_metrics.scale);
    pane->setContentsMargins(paneInset, paneInset, paneInset, paneInset);
    pane->setSpacing(CorvaneSpacing::pixels(14, m_metrics.scale));
    auto *pathRow = new QHBoxLayout;
    pathRow->setSpacing(CorvaneSpacing::pixels(10, m_metrics.scale));
    QFont pathFont = CorvaneType::monospaceFont(15, m_metrics.scale);
    pathFont.setWeight(QFont::DemiBold);
    m_panePath = new ElidedLabel(QString(), Qt::ElideMiddle, TextStyle::monospace, ColorRole::primaryText, 1.0,
                                 m_paneContent);
    m_panePath->setFont(pathFont);
    pathRow->addWidget(m_panePath, 1);
    // Has to stay the pane's first item: showFilePane finds the path row at index 0 and puts the
    // diff in at index 1.
    pane->addLayout(pathRow);
    m_noDiffText = new TextLabel(noInlineDiffText, TextStyle::body, ColorRole::secondaryText, m_metrics.scale,
                                 m_paneContent);
    pane->addWidget(m_noDiffText);
    pane->addStretch(1);
    // Page 0 is the file's pane and page 1, added below, the request to select a file;
    // showFilePane and filePaneText go by these numbers.
    m_paneStack->addWidget(m_paneContent);

    {
        QVBoxLayout *placeholder = nullptr;
        QWidget *none = centredColumn(m_paneStack, 10, 0, placeholder);
        placeholder->addWidget(new SymbolView(QStringLiteral("arrow.left"), CorvaneSpacing::pixels(22, m_metrics.scale),
                                              ColorRole::secondaryText, none),
                               0, Qt::AlignHCenter);
        placeholder->addWidget(label(selectFileTitle,
                                     CorvaneType::systemFont(15, QFont::DemiBold, m_metrics.scale),
                                     ColorRole::primaryText, none),
                               0, Qt::AlignHCenter);
        placeholder->addWidget(new TextLabel(selectFileText, TextStyle::body, ColorRole::secondaryText,
                                             m_metrics.scale, none),
                               0, Qt::AlignHCenter);
        placeholder->addStretch(1);
        m_paneStack->addWidget(none);
    }
    split->addWidget(m_paneStack, 1);
    m_bodies->addWidget(m_reviewBody);
}

void NativeReviewChangesView::buildFooter(QWidget &footer)
{
    // The footer's sizes are fixed points, not scaled.
    constexpr int spacing = 10;
    // The layout knows its groups by the order of adding, so the navigation must be added before
    // the actions.
    auto *row = new FooterLayout(&footer, spacing);
    row->setContentsMargins(20, 12, 20, 12);
    m_footerLayout = row;
    // The buttons' height follows the scale, unlike the margins and spacing around them.
    const int buttonHeight = CorvaneSpacing::pixels(CorvaneSpacing::minimumButtonHeight, m_metrics.scale);

    auto *navigation = new QWidget(&footer);
    auto *navigationRow = new QHBoxLayout(navigation);
    navigationRow->setContentsMargins(0, 0, 0, 0);
    navigationRow->setSpacing(spacing);
    m_previous = new QPushButton(previousTitle, navigation);
    m_next = new QPushButton(nextTitle, navigation);
    for (QPushButton *button : {m_previous, m_next}) {
        button->setAutoDefault(false);
        button->setMinimumHeight(buttonHeight);
        fitButtonToTitle(*button, m_metrics.scale);
        navigationRow->addWidget(button);
    }
    connect(m_previous, &QPushButton::clicked, this, [this] { moveSelection(-1); });
    connect(m_next, &QPushButton::clicked, this, [this] { moveSelection(+1); });

    // Part of the navigation group, so it moves with it when the footer stacks. Its stretch factor
    // lets the message take the width that the two buttons leave.
    m_errorRow = new QWidget(navigation);
    auto *errorLayout = new QHBoxLayout(m_errorRow);
    errorLayout->setContentsMargins(0, 0, 0, 0);
    errorLayout->setSpacing(4);
    m_errorSymbol = new SymbolView(QStringLiteral("exclamationmark.triangle.fill"), 14, ColorRole::red, m_errorRow);
    m_errorLabel = new TextLabel(QString(), TextStyle::callout, ColorRole::red, m_metrics.scale, m_errorRow);
    errorLayout->addWidget(m_errorSymbol);
    errorLayout->addWidget(m_errorLabel, 1);
    navigationRow->addWidget(m_errorRow, 1);
    navigationRow->addStretch(0);
    row->addWidget(navigation);

    auto *actions = new QWidget(&footer);
    auto *actionsRow = new QHBoxLayout(actions);
    actionsRow->setContentsMargins(0, 0, 0, 0);
    actionsRow->setSpacing(spacing);
    m_feedback = new QPushButton(nativeReviewActionMode::title(NativeReviewActionMode::feedback), actions);
    m_conflict = new QPushButton(nativeReviewActionMode::title(NativeReviewActionMode::conflict), actions);
    for (QPushButton *button : {m_feedback, m_conflict}) {
        button->setAutoDefault(false);
        button->setMinimumHeight(buttonHeight);
        fitButtonToTitle(*button, m_metrics.scale);
        actionsRow->addWidget(button);
    }
    connect(m_feedback, &QPushButton::clicked, this, [this] { beginAction(NativeReviewActionMode::feedback); });
    connect(m_conflict, &QPushButton::clicked, this, [this] { beginAction(NativeReviewActionMode::conflict); });

    m_merge = new ProminentButton(mergeTitle, m_metrics.scale, actions);
    // Return must not start a merge by accident, so the button is neither the default nor able to
    // become it by taking the focus.
    m_merge->setDefault(false);
    m_merge->setAutoDefault(false);
    connect(m_merge, &QPushButton::clicked, this, &NativeReviewChangesView::presentMergeConfirmation);
    actionsRow->addWidget(m_merge);
    row->addWidget(actions);
}

bool NativeReviewChangesView::footerIsStacked() const
{
    // Asks the layout's own rule at the width it was last given, so the answer matches what is on
    // screen. The cast relies on buildFooter having made this layout.
    return static_cast<const FooterLayout *>(m_footerLayout)->stacksAt(m_footerLayout->geometry().width());
}

// ---- showing

void NativeReviewChangesView::showHeader()
{
    m_close->setVisible(bool(m_inputs.onClose));
    m_close->setText(m_inputs.closeTitle);
    m_subtitle->setText(m_inputs.title);

    const QList<TaskRepositoryReviewOption> &options = m_inputs.repositoryOptions;
    // With fewer than two repositories there is nothing to choose, and the picker is hidden and
    // left unfilled.
    m_picker->setVisible(options.size() >= 2);
    if (options.size() >= 2) {
        // Clearing and filling change the current index several times; the blocker keeps those
        // signals from getting out.
        const QSignalBlocker blocker(m_picker);
        m_picker->clear();
        for (const TaskRepositoryReviewOption &option : options) {
            const QString text = repositoryOptionLabel(option);
            m_picker->addItem(text, option.taskRepositoryID);
            m_picker->setItemData(m_picker->count() - 1, option.repositoryName, repositoryNameRole);
            m_picker->setItemData(m_picker->count() - 1, plainTextToolTip(text), Qt::ToolTipRole);
        }
        // Without a chosen repository the first option is shown. An ID that matches no option
        // makes findData return -1, which is raised to 0, again the first.
        const QString shown = m_inputs.selectedRepositoryID.value_or(options.first().taskRepositoryID);
        m_picker->setCurrentIndex(std::max(0, m_picker->findData(shown)));
        m_picker->setToolTip(plainTextToolTip(m_picker->currentText()));
    }

    // Only for a reload behind a visible review; the first load has a page and a spinner of its
    // own.
    m_refreshing->setVisible(m_inputs.isLoading && m_inputs.review.has_value());
    m_branchBadge->setVisible(m_inputs.branchOnly);
    m_numberBadge->setVisible(!m_inputs.branchOnly);
    m_stateBadge->setVisible(!m_inputs.branchOnly);
    m_numberBadge->setText(QStringLiteral("PR #%1").arg(m_inputs.pullRequestNumber));
    m_stateBadge->setText(QStringLiteral("· ") + capitalizedState(m_inputs.pullRequestState));
}

// The error and review pages are filled before they are brought to the front, so old content is
// not shown in between.
void NativeReviewChangesView::showBody()
{
    switch (bodyState()) {
    case NativeReviewBodyState::loading:
        m_bodies->setCurrentWidget(m_loadingBody);
        break;
    case NativeReviewBodyState::error:
        m_errorText->setText(m_inputs.errorMessage.value_or(QString()));
        m_retry->setEnabled(!m_inputs.isMutating);
        m_errorClose->setVisible(bool(m_inputs.onClose));
        m_bodies->setCurrentWidget(m_errorBody);
        break;
    case NativeReviewBodyState::noReview:
        m_bodies->setCurrentWidget(m_noReviewBody);
        break;
    case NativeReviewBodyState::review:
        showReview();
        m_bodies->setCurrentWidget(m_reviewBody);
        break;
    }
}

void NativeReviewChangesView::showReview()
{
    const ReviewDTO &review = *m_inputs.review;

    // A widget takes a new layout only once the old one is gone, and deleting a layout leaves its
    // widgets alive, so they are deleted separately. Only direct children are listed: deeper ones
    // go with their parents and would otherwise be deleted twice.
    delete m_totals->layout();
    qDeleteAll(m_totals->findChildren<QWidget *>(Qt::FindDirectChildrenOnly));
    auto *totals = new QHBoxLayout(m_totals);
    totals->setSpacing(CorvaneSpacing::pixels(18, m_metrics.scale));
    const int inset = CorvaneSpacing::pixels(20, m_metrics.scale);
    totals->setContentsMargins(inset, CorvaneSpacing::pixels(16, m_metrics.scale), inset, 0);
    totals->addWidget(new DiffMetric(review.pullRequest.changedFiles, QStringLiteral("files changed"), QString(),
                                     ColorRole::primaryText, m_metrics.scale, m_totals));
    // A branch review counts its lines from the branch's patch; without one
    // there are no counts, and "+0" would read as nothing changed.
    const bool countsUnread = m_inputs.branchOnly && review.files && !review.files->isEmpty()
        && std::none_of(review.files->begin(), review.files->end(),
                        [](const ReviewFileDTO &file) { return file.patch.has_value(); });
    if (countsUnread) {
        auto *unread = new TextLabel(unreadBranchChangeText, TextStyle::callout, ColorRole::secondaryText,
                                     m_metrics.scale, m_totals);
        unread->setWordWrap(true);
        totals->addWidget(unread, 1);
    } else {
        totals->addWidget(new DiffMetric(review.pullRequest.additions, QStringLiteral("added"), QStringLiteral("+"),
                                         ColorRole::green, m_metrics.scale, m_totals));
        totals->addWidget(new DiffMetric(review.pullRequest.deletions, QStringLiteral("removed"),
                                         QStringLiteral("\u2212"), ColorRole::red, m_metrics.scale, m_totals));
    }
    totals->addStretch(1);

    // The button needs both a task to name and a callback to open it; with either missing it is
    // hidden.
    const bool showsTask = m_inputs.linkedTask && m_inputs.onOpenTask;
    m_linkedTask->setVisible(showsTask);
    if (showsTask) {
        const ReviewTaskSummaryDTO &task = *m_inputs.linkedTask;
        static_cast<LinkedTaskButton *>(m_linkedTask)
            ->setWholeText(task.identifier ? linkedTaskPrefix + *task.identifier + QStringLiteral(" · ") + task.title
                                           : linkedTaskPrefix + task.title);
    }

    showFileList();
    showFilePane();
    // Last, because the column's width is worked out from the width the review page has now.
    updateColumnWidth();
}

void NativeReviewChangesView::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // The file list's headers, icons and selection fill carry colours of
    // the scheme they were made in.
    if (event->type() == QEvent::PaletteChange && m_fileList)
        showFileList();
}

// Rebuilds every row from the groups and then marks the selected file again, since clearing the
// list drops its selection. Without a review it returns and leaves the old rows, as the review
// page is not the one shown then.
void NativeReviewChangesView::showFileList()
{
    if (!m_inputs.review)
        return;
    const QList<NativeReviewFileGroup> groups = fileGroups();
    if (groups.isEmpty()) {
        m_noFilesText->setText(m_inputs.branchOnly ? noBranchFilesText : noPullRequestFilesText);
        m_fileColumnStack->setCurrentIndex(1);
        return;
    }
    m_fileColumnStack->setCurrentIndex(0);
    // Raised over the whole rebuild, so that the selection changes caused by clearing and adding
    // rows do not reach selectPath.
    m_updatingList = true;
    m_fileList->clear();
    const QFont headerFont = CorvaneType::systemFont(12, QFont::DemiBold, m_metrics.scale);
    const QColor headerColor = CorvanePalette::color(ColorRole::secondaryText, *this);
    // A selected row takes the quiet selection fill, not the accent itself.
    QPalette listPalette = m_fileList->palette();
    listPalette.setColor(QPalette::Highlight, CorvanePalette::color(ColorRole::selectionFill, *this));
    listPalette.setColor(QPalette::HighlightedText, CorvanePalette::color(ColorRole::primaryText, *this));
    m_fileList->setPalette(listPalette);
    const QIcon patchIcon = CorvaneIcons::icon(u"doc.text", headerColor);
    const QIcon plainIcon = CorvaneIcons::icon(u"doc", headerColor);
    const int rowHeight = CorvaneSpacing::pixels(CorvaneSpacing::minimumRowHeight, m_metrics.scale);
    for (const NativeReviewFileGroup &group : groups) {
        auto *header = new QListWidgetItem(group.title, m_fileList);
        // Enabled but not selectable. The missing flag is also how the click handler and
        // highlightSelectedRow tell a header from a file.
        header->setFlags(Qt::ItemIsEnabled);
        header->setFont(headerFont);
        header->setForeground(headerColor);
        header->setSizeHint(QSize(0, rowHeight - 4));
        for (const ReviewFileDTO &file : group.files) {
            const bool hasPatch = file.patch.has_value();
            auto *item = new QListWidgetItem(hasPatch ? patchIcon : plainIcon, file.path, m_fileList);
            // Kept as data of its own, so that reading the selection back does not depend on the
            // text the row displays.
            item->setData(pathRole, file.path);
            item->setToolTip(plainTextToolTip(file.path));
            item->setSizeHint(QSize(0, rowHeight));
        }
    }
    m_updatingList = false;
    highlightSelectedRow(HighlightMove::makeCurrent);
}

// Marks the row of m_selectedPath, or clears the selection if no row has that path. makeCurrent
// also moves the list's current row there, from which the arrow keys continue; keepCurrent only
// selects it, so the keys can go on from a header they have just reached.
void NativeReviewChangesView::highlightSelectedRow(HighlightMove move)
{
    QListWidgetItem *selected = nullptr;
    for (int row = 0; row < m_fileList->count() && !selected && m_selectedPath; ++row) {
        QListWidgetItem *item = m_fileList->item(row);
        if (item->data(pathRole).toString() == *m_selectedPath && (item->flags() & Qt::ItemIsSelectable))
            selected = item;
    }
    // The former value is put back at the end instead of plain false, so a call made while the
    // flag is already raised does not lower it too early.
    const bool updating = std::exchange(m_updatingList, true);
    if (!selected)
        m_fileList->clearSelection();
    else if (move == HighlightMove::makeCurrent)
        m_fileList->setCurrentItem(selected);
    else
        selected->setSelected(true);
    m_updatingList = updating;
}

// Brings the pane in line with resolvedFile. For the same file the stats and diff widgets are kept
// and given the new patch; for another file they are made anew, because a diff view keeps its old
// rows while it prepares a patch and would show the previous file's lines under the new path.
void NativeReviewChangesView::showFilePane()
{
    const std::optional<ReviewFileDTO> file = resolvedFile();
    if (!m_inputs.review || !file) {
        m_paneStack->setCurrentIndex(1);
        delete m_statsView;
        delete m_diffView;
        // Forgotten along with the widgets, so the next file shown counts as a new one.
        m_paneFilePath.reset();
        return;
    }
    m_paneStack->setCurrentIndex(0);
    m_panePath->setText(file->path);
    auto *pane = static_cast<QVBoxLayout *>(m_paneContent->layout());
    auto *pathRow = static_cast<QHBoxLayout *>(pane->itemAt(0)->layout());
    // Compared before the new path is stored on the next line; the other way round each file would
    // look like the same one.
    const bool sameFile = m_paneFilePath == file->path;
    m_paneFilePath = file->path;

    // Stats for any patch, even an empty one.
    if (file->patch) {
        if (auto *stats = qobject_cast<NativeDiffStatsView *>(m_statsView.data()); stats && sameFile) {
            stats->setPatch(*file->patch);
        } else {
            delete m_statsView;
            m_statsView = new NativeDiffStatsView(*file->patch, m_paneContent);
            m_statsView->setFont(CorvaneType::monospaceFont(13, m_metrics.scale));
            pathRow->addWidget(m_statsView, 0, Qt::AlignVCenter);
        }
    } else {
        delete m_statsView;
    }

    // NativeDiffView must not be given an empty patch. Such a file still gets its stats, but the
    // sentence about no inline diff stands in for the rows.
    const bool hasDiff = file->patch && !file->patch->isEmpty();
    if (hasDiff) {
        if (auto *diff = qobject_cast<NativeDiffView *>(m_diffView.data()); diff && sameFile) {
            diff->setPatch(*file->patch);
        } else {
            delete m_diffView;
            m_diffView = new NativeDiffView(*file->patch, diffMaxHeight * m_metrics.scale, m_paneContent);
            m_diffView->setObjectName(QStringLiteral("reviewDiff"));
            // Index 1 is directly under the path row and above the sentence shown when there is no
            // diff.
            pane->insertWidget(1, m_diffView);
        }
    } else {
        delete m_diffView;
    }
    m_noDiffText->setVisible(!hasDiff);
}

// Sets every footer control afresh from the inputs, the selection, m_actionBusy and m_actionError,
// so it has to run after a change to any of them.
void NativeReviewChangesView::showFooter()
{
    m_previous->setEnabled(!m_actionBusy && canMoveSelection(-1));
    m_next->setEnabled(!m_actionBusy && canMoveSelection(+1));

    m_errorRow->setVisible(m_actionError.has_value());
    m_errorLabel->setText(m_actionError.value_or(QString()));
    m_errorLabel->setToolTip(plainTextToolTip(m_actionError.value_or(QString())));

    // Either this view's own merge or a change the host reports locks the actions. The navigation
    // above heeds only the first, so files can still be browsed while the host is busy.
    const bool busy = m_actionBusy || m_inputs.isMutating;
    // A branch review is allowed whatever the pull request state says. Otherwise the state must be
    // open, in any letter case.
    const bool stateAllows = m_inputs.branchOnly || m_inputs.pullRequestState.toLower() == u"open";
    m_feedback->setEnabled(stateAllows && !busy);

    bool offersConflict = false;
    if (m_inputs.onConflict && m_inputs.review) {
        const ReviewMergeabilityDTO &mergeability = m_inputs.review->mergeability;
        const QString state = mergeability.state.toLower();
        // A state of "dirty" or "blocked" offers the button even when `mergeable` is not false.
        offersConflict = mergeability.mergeable == false || state == u"dirty" || state == u"blocked";
    }
    m_conflict->setVisible(offersConflict);
    m_conflict->setEnabled(stateAllows && !busy);

    m_merge->setVisible(m_inputs.canMerge);
    m_merge->setEnabled(!busy);
    m_merge->setText(busy ? mergingTitle : mergeTitle);
    // The box's button follows the footer's, so an open box is disabled as soon as something else
    // becomes busy.
    m_confirmMergeButton->setText(busy ? mergingTitle : mergeTitle);
    m_confirmMergeButton->setEnabled(!busy);
}

void NativeReviewChangesView::showSheetState()
{
    // The same two flags as the footer uses, so the sheet's Submit and the footer's buttons lock
    // together. With no sheet open there is nothing to do.
    if (m_sheet)
        m_sheet->setSubmitting(m_actionBusy || m_inputs.isMutating);
}

QString NativeReviewChangesView::filePaneText() const
{
    if (m_paneStack->currentIndex() == 1)
        return selectFileTitle;
    // Asks whether the label is hidden within its pane, not whether it is on screen, so the answer
    // also holds before the window is shown.
    return m_noDiffText->isVisibleTo(m_paneContent) ? noInlineDiffText : QString();
}

// Follows the same states as showBody. A review whose files are listed has no sentence to report
// and gives an empty string.
QString NativeReviewChangesView::visibleStateText() const
{
    switch (bodyState()) {
    case NativeReviewBodyState::loading:
        return loadingText;
    case NativeReviewBodyState::error:
        return loadFailedTitle;
    case NativeReviewBodyState::noReview:
        return noReviewText;
    case NativeReviewBodyState::review:
        return m_fileColumnStack->currentIndex() == 1 ? noFilesTitle : QString();
    }
    return QString();
}

void NativeReviewChangesView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    updateColumnWidth();
}

void NativeReviewChangesView::updateColumnWidth()
{
    // Before the first layout pass the page may have no width yet, and the view's own width stands
    // in.
    const double available = m_reviewBody->width() > 0 ? m_reviewBody->width() : width();
    const double scale = m_metrics.scale;
    // 24 % of the width, held between 220 and 300 points times the scale. At scale 1 a width of
    // 1000 gives 240, 800 would give 192 and is raised to 220, and 1400 would give 336 and is
    // lowered to 300.
    const double column = std::min(300 * scale, std::max(220 * scale, 0.24 * available));
    // The limits already contain the scale, so it is not passed a second time.
    m_fileColumn->setFixedWidth(CorvaneSpacing::pixels(column));
}

} // namespace corvane
