/*
 * Builds the card's header, subtitle and error line once in the constructor; later only the rows
 * are made again and the existing widgets updated. The invitations flow from the constructor or
 * setInvitations() through rebuildRows() into one frame with a button each. A click on such a
 * button goes to join(), which starts the work in the model. The result comes back as the model's
 * change signals, and showProgress() and showError() then read the model's state afresh. The card
 * keeps no copy of that state, so rows built in the middle of a join show it correctly too.
 */
#include "app/ui/PendingWorkspaceInvitationsView.h"

#include "app/model/AppModel.h"
#include "ui/kit/CorvaneIcons.h"
#include "ui/kit/SymbolView.h"
#include "ui/kit/TextLabel.h"

#include <QAbstractButton>
#include <QFontMetrics>
#include <QFrame>
#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace corvane {

namespace {

// The painted cross fills about 9/16 of its square; this square makes it as
// large as the glyph of a 13-point font.
constexpr double closeGlyphSquareFactor = 1.25;
// The title's symbol beside its text, and the error's beside its sentence.
constexpr double labelSymbolGap = 8;
constexpr double errorSymbolGap = 6;

// One invitation's background: the card colour in a rounded rectangle whose
// radius does not follow the scale.
class InvitationRowFrame final : public QFrame {
public:
    explicit InvitationRowFrame(QWidget *parent) : QFrame(parent) { setFrameShape(QFrame::NoFrame); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(CorvanePalette::color(ColorRole::card, *this));
        const double radius = PendingWorkspaceInvitationsView::rowCornerRadius;
        painter.drawRoundedRect(QRectF(rect()), radius, radius);
    }
};

// A circle in the card colour with a cross in the primary colour. Only the
// circle answers the mouse.
class CloseCircleButton final : public QAbstractButton {
public:
    // Both sizes are pixels the caller has already scaled: side is the whole widget, glyph the
    // square the cross is painted in.
    CloseCircleButton(int side, int glyph, QWidget *parent) : QAbstractButton(parent), m_glyph(glyph)
    {
        setFixedSize(side, side);
        setCursor(Qt::PointingHandCursor);
        // The Tab key reaches the button, while a mouse press does not move the focus here and so
        // does not bring up the focus ring.
        setFocusPolicy(Qt::TabFocus);
    }

protected:
    bool hitButton(const QPoint &pos) const override
    {
        // Measures from the middle of the pressed pixel, hence the 0.5. With a side of 28 the
        // centre is (14, 14) and the squared radius 196: the corner pixel (0, 0) gives 182.25 +
        // 182.25 = 364.5 and misses, while (14, 0) gives 0.25 + 182.25 = 182.5 and hits.
        const QPointF offset = QPointF(pos) + QPointF(0.5, 0.5) - QRectF(rect()).center();
        const double radius = width() / 2.0;
        return offset.x() * offset.x() + offset.y() * offset.y() <= radius * radius;
    }

    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(hasFocus() ? QPen(CorvanePalette::color(ColorRole::accent, *this), 2) : QPen(Qt::NoPen));
        QColor fill = CorvanePalette::color(ColorRole::card, *this);
        if (isDown())
            fill = CorvanePalette::color(ColorRole::separator, *this);
        painter.setBrush(fill);
        // The pen of the focus ring is 2 wide and straddles the outline, so an inset of 1 keeps
        // its outer half inside the widget instead of being clipped.
        painter.drawEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
        const ColorRole role = isEnabled() ? ColorRole::primaryText : ColorRole::tertiaryText;
        // The pixmap is asked for at the screen's pixel ratio so that the cross stays sharp, while
        // the position below is reckoned in logical pixels: a side of 28 and a glyph of 16 put it
        // at 6.
        const QPixmap cross = CorvaneIcons::pixmap(PendingWorkspaceInvitationsView::closeSymbol, m_glyph,
                                                   CorvanePalette::color(role, *this), devicePixelRatioF());
        painter.drawPixmap((width() - m_glyph) / 2, (height() - m_glyph) / 2, cross);
    }

private:
    int m_glyph;
};

// Wide enough for "Joining…" with its symbol and for "Join workspace", with
// room on either side, so that the button keeps its size as its face changes.
void fitBothFaces(QPushButton &button, int sideRoom)
{
    // Measures with the button's present font and icon size, so both must be set before this is
    // called. For example, an icon of 20, a space of 4 and a text of 50 make 74; against 95 for
    // the other face, the wider 95 wins, and a side room of 12 makes the minimum 119.
    const QFontMetrics metrics(button.font());
    const int joining = button.iconSize().width() + metrics.horizontalAdvance(QStringLiteral(" "))
        + metrics.horizontalAdvance(PendingWorkspaceInvitationsView::joiningTitle.toString());
    const int join = metrics.horizontalAdvance(PendingWorkspaceInvitationsView::joinTitle.toString());
    button.setMinimumWidth(std::max(joining, join) + 2 * sideRoom);
}

} // namespace

// The rows' layout and the error widgets must exist before the two calls at the end, which fill
// them. onDismiss may be empty; the close button then does nothing.
PendingWorkspaceInvitationsView::PendingWorkspaceInvitationsView(AppModel &model,
                                                                 QList<PendingWorkspaceInvitationDTO> invitations,
                                                                 double scale, std::function<void()> onDismiss,
                                                                 QWidget *parent)
    : QWidget(parent), m_model(model), m_metrics{.scale = scale}, m_invitations(std::move(invitations)),
      m_onDismiss(std::move(onDismiss))
{
    // sizeHint() reads this bound back as the card's preferred width.
    setMaximumWidth(CorvaneSpacing::pixels(maximumCardWidth, scale));

    // ---- header
    auto *titleSymbolView = new SymbolView(titleSymbol.toString(),
                                           CorvaneSpacing::pixels(CorvaneType::pointSize(TextStyle::title2), scale),
                                           ColorRole::primaryText, this);
    titleSymbolView->setObjectName(QStringLiteral("invitationsSymbol"));
    auto *title = new TextLabel(titleText.toString(), TextStyle::title2, ColorRole::primaryText, scale, this);
    title->setObjectName(QStringLiteral("invitationsTitle"));
    title->setFont(CorvaneType::systemFont(CorvaneType::pointSize(TextStyle::title2), QFont::DemiBold, scale));

    auto *close = new CloseCircleButton(CorvaneSpacing::pixels(closeButtonSize, scale),
                                        CorvaneSpacing::pixels(closeGlyphSize * closeGlyphSquareFactor, scale), this);
    close->setObjectName(QStringLiteral("dismissButton"));
    close->setAccessibleName(closeAccessibleName.toString());
    close->setToolTip(plainTextToolTip(closeToolTip.toString()));
    // The card does not hide itself; what dismissing means is left to the callback. The check
    // matters because calling an empty std::function throws.
    connect(close, &QAbstractButton::clicked, this, [this] {
        if (m_onDismiss)
            m_onDismiss();
    });

    auto *header = new QHBoxLayout;
    header->setSpacing(CorvaneSpacing::pixels(headerSpacing, scale));
    auto *label = new QHBoxLayout;
    label->setSpacing(CorvaneSpacing::pixels(labelSymbolGap, scale));
    label->addWidget(titleSymbolView, 0, Qt::AlignVCenter);
    label->addWidget(title, 0, Qt::AlignVCenter);
    header->addLayout(label);
    // The expanding spacer takes up the spare width and so pushes the close button to the right
    // edge.
    header->addSpacerItem(
        new QSpacerItem(CorvaneSpacing::pixels(headerMinimumGap, scale), 0, QSizePolicy::Expanding,
                        QSizePolicy::Minimum));
    header->addWidget(close, 0, Qt::AlignVCenter);

    auto *subtitle = new TextLabel(subtitleText.toString(), TextStyle::body, ColorRole::secondaryText, scale, this);
    subtitle->setObjectName(QStringLiteral("invitationsSubtitle"));
    subtitle->setWordWrap(true);
    // A wrapping label without a bound measures its height at a width of
    // its own choosing; bounded by the card's inner width it measures at the
    // width it gets.
    const int innerWidth = CorvaneSpacing::pixels(maximumCardWidth, scale) - 2 * CorvaneSpacing::pixels(padding, scale);
    // Before scaling, 560 less two paddings of 40 leaves 480.
    subtitle->setMaximumWidth(innerWidth);

    // ---- rows
    m_rowsLayout = new QVBoxLayout;
    m_rowsLayout->setContentsMargins(0, 0, 0, 0);
    m_rowsLayout->setSpacing(CorvaneSpacing::pixels(stackSpacing, scale));

    // ---- error
    m_errorLine = new QWidget(this);
    // One parent for the symbol and the sentence lets showError() show or hide them together;
    // while hidden, the line takes no room in the card's layout.
    m_errorLine->setObjectName(QStringLiteral("invitationErrorLine"));
    auto *errorSymbolView = new SymbolView(errorSymbol.toString(),
                                           CorvaneSpacing::pixels(CorvaneType::pointSize(TextStyle::callout), scale),
                                           ColorRole::red, m_errorLine);
    errorSymbolView->setObjectName(QStringLiteral("invitationErrorSymbol"));
    m_error = new TextLabel(QString(), TextStyle::callout, ColorRole::red, scale, m_errorLine);
    m_error->setObjectName(QStringLiteral("invitationError"));
    m_error->setWordWrap(true);
    m_error->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_error->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // What the symbol and the gap leave of the inner width, bounded for the same reason as the
    // subtitle.
    m_error->setMaximumWidth(innerWidth - errorSymbolView->width() - CorvaneSpacing::pixels(errorSymbolGap, scale));
    auto *errorLayout = new QHBoxLayout(m_errorLine);
    errorLayout->setContentsMargins(0, 0, 0, 0);
    errorLayout->setSpacing(CorvaneSpacing::pixels(errorSymbolGap, scale));
    // The symbol sits by the first line of a sentence that wraps.
    auto *symbolColumn = new QVBoxLayout;
    // Half the difference in height centres the symbol on the first line: a line of 18 and a
    // symbol of 14 give a top margin of 2. A symbol taller than the line would give a negative
    // margin, so the value stops at 0.
    symbolColumn->setContentsMargins(
        0, std::max(0, (m_error->fontMetrics().height() - errorSymbolView->height()) / 2), 0, 0);
    symbolColumn->addWidget(errorSymbolView);
    // Takes the height of the further lines, so that the symbol stays at the top.
    symbolColumn->addStretch(1);
    errorLayout->addLayout(symbolColumn);
    errorLayout->addWidget(m_error, 1);

    auto *layout = new QVBoxLayout(this);
    const int inset = CorvaneSpacing::pixels(padding, scale);
    layout->setContentsMargins(inset, inset, inset, inset);
    layout->setSpacing(CorvaneSpacing::pixels(stackSpacing, scale));
    layout->addLayout(header);
    layout->addWidget(subtitle);
    layout->addLayout(m_rowsLayout);
    layout->addWidget(m_errorLine);

    const AppWorkspaceInvitations &joining = m_model.workspaceInvitations();
    // Connected with the card as receiver, so Qt drops both connections when the card is
    // destroyed. The slots take no argument and read the current value from the model.
    connect(&joining, &AppWorkspaceInvitations::acceptingWorkspaceInvitationIDChanged, this,
            &PendingWorkspaceInvitationsView::showProgress);
    connect(&joining, &AppWorkspaceInvitations::workspaceInvitationErrorChanged, this,
            &PendingWorkspaceInvitationsView::showError);

    rebuildRows();
    // The signals report only later changes, so an error the model already holds has to be fetched
    // here.
    showError();
}

void PendingWorkspaceInvitationsView::setInvitations(QList<PendingWorkspaceInvitationDTO> invitations)
{
    // The same invitations in the same order keep their row widgets, and with them the keyboard
    // focus; a different order counts as a change.
    if (invitations == m_invitations)
        return;
    m_invitations = std::move(invitations);
    rebuildRows();
}

// The wrapping labels make the height depend on the width, so the height is asked for at the
// maximum width. The plain hint's height serves only when the layout reports no such dependence.
QSize PendingWorkspaceInvitationsView::sizeHint() const
{
    const int width = maximumWidth();
    return QSize(width, hasHeightForWidth() ? heightForWidth(width) : QWidget::sizeHint().height());
}

// Replaces every row, even those whose invitation stays in the list. m_rows must hold only live
// widgets, since showProgress() goes through its pointers; it is therefore emptied before the new
// rows are added.
void PendingWorkspaceInvitationsView::rebuildRows()
{
    for (const Row &row : std::as_const(m_rows)) {
        m_rowsLayout->removeWidget(row.frame);
        row.frame->hide();
        // Out of the card at once; deleted once the event that led here (a
        // press inside the row, perhaps) has been handled.
        row.frame->setParent(nullptr);
        // Without a parent nothing else would free the frame.
        row.frame->deleteLater();
    }
    m_rows.clear();

    const double scale = m_metrics.scale;
    for (const PendingWorkspaceInvitationDTO &invitation : std::as_const(m_invitations)) {
        auto *frame = new InvitationRowFrame(this);
        frame->setObjectName(QStringLiteral("invitationRow"));
        frame->setProperty("invitationID", invitation.id);

        // The name is inserted in a single pass, so a "%1" within a workspace's name stays as it
        // is.
        auto *text = new TextLabel(rowText.toString().arg(invitation.workspaceName), TextStyle::body,
                                   ColorRole::primaryText, scale, frame);
        text->setObjectName(QStringLiteral("invitationText"));
        text->setFont(CorvaneType::systemFont(CorvaneType::pointSize(TextStyle::body), QFont::DemiBold, scale));
        text->setWordWrap(true);
        // Before scaling, the card's inner 480 less two row paddings of 16 leaves 448.
        text->setMaximumWidth(CorvaneSpacing::pixels(maximumCardWidth,
                                                     scale) - 2 * CorvaneSpacing::pixels(padding, scale)
                              - 2 * CorvaneSpacing::pixels(rowPadding, scale));

        auto *join = new QPushButton(joinTitle.toString(), frame);
        join->setObjectName(QStringLiteral("joinButton"));
        join->setFont(CorvaneType::font(TextStyle::body, scale));
        join->setMinimumHeight(CorvaneSpacing::pixels(CorvaneSpacing::minimumButtonHeight, scale));
        const int icon = CorvaneSpacing::pixels(CorvaneSpacing::l, scale);
        join->setIconSize(QSize(icon, icon));
        // In a dialog, push buttons are auto-default unless told otherwise, and Enter could then
        // start a join.
        join->setAutoDefault(false);
        fitBothFaces(*join, CorvaneSpacing::pixels(CorvaneSpacing::m, scale));
        // The lambda holds its own copy of the invitation, so it does not depend on m_invitations,
        // which setInvitations() may replace. The explicit this is needed because the local button
        // hides the method of the same name.
        connect(join, &QPushButton::clicked, this, [this, invitation] { this->join(invitation); });

        auto *rowLayout = new QVBoxLayout(frame);
        const int inset = CorvaneSpacing::pixels(rowPadding, scale);
        rowLayout->setContentsMargins(inset, inset, inset, inset);
        rowLayout->setSpacing(CorvaneSpacing::pixels(rowSpacing, scale));
        rowLayout->addWidget(text);
        rowLayout->addWidget(join, 0, Qt::AlignLeft);

        m_rowsLayout->addWidget(frame);
        m_rows.append(Row{.id = invitation.id, .frame = frame, .join = join});
    }
    // New buttons start enabled and with the plain title; if a join is running, this gives them
    // the right face at once.
    showProgress();
}

// Does not wait for the outcome: the buttons and the error line follow later, through the model's
// signals.
void PendingWorkspaceInvitationsView::join(const PendingWorkspaceInvitationDTO &invitation)
{
    // One join at a time; the model would drop a second one anyway.
    if (m_model.workspaceInvitations().acceptingWorkspaceInvitationID())
        return;
    AppModel::startDetached(m_model.workspaceInvitations().acceptWorkspaceInvitation(invitation),
                            QStringLiteral("workspace invitation acceptance"));
}

// Sets every row from the model's one accepting ID. With rows a and b and a being joined, a shows
// the joining title and symbol, b keeps its plain title, and both are disabled. Once the ID is
// gone, both are plain and enabled again.
void PendingWorkspaceInvitationsView::showProgress()
{
    const std::optional<QString> &accepting = m_model.workspaceInvitations().acceptingWorkspaceInvitationID();
    for (const Row &row : std::as_const(m_rows)) {
        // An empty optional equals no string, not even an empty one, so without a running join no
        // row matches.
        const bool joining = accepting == row.id;
        row.join->setText(joining ? joiningTitle.toString() : joinTitle.toString());
        row.join->setIcon(joining ? CorvaneIcons::icon(joiningSymbol) : QIcon());
        row.join->setEnabled(!accepting);
    }
}

void PendingWorkspaceInvitationsView::showError()
{
    const std::optional<QString> &error = m_model.workspaceInvitations().workspaceInvitationError();
    m_error->setText(error.value_or(QString()));
    // Visibility follows the presence of an error and not its text, so an error with an empty
    // sentence would still show the symbol.
    m_errorLine->setVisible(error.has_value());
}

} // namespace corvane
