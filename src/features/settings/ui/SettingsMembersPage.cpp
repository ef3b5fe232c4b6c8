/*
 * Lists a workspace's members and open invitations, with the actions the screen model allows on
 * them. The frame of the page is built once; refresh, run on the model's changed signal, picks
 * between progress, failure and content and then lets rebuildRows replace the rows if something
 * they show has changed. Row buttons call the model and leave the rows alone, so a result appears
 * through the next refresh. A single menu serves all member rows: openMenu stores the user id, and
 * the menu's action looks that id up again. Pointers to rows do not outlast a rebuild.
 */
#include "features/settings/ui/SettingsMembersPage.h"

#include "features/settings/SettingsScreenModel.h"
#include "features/settings/ui/SettingsBuildingBlocks.h"
#include "features/settings/ui/private/SettingsText.h"
#include "features/settings/ui/private/SettingsTextButton.h"
#include "ui/kit/CorvaneIcons.h"
#include "ui/kit/CorvaneMenus.h"
#include "ui/kit/SeparatorLine.h"
#include "ui/kit/Spinner.h"
#include "ui/kit/TextLabel.h"

#include <QAction>
#include <QHBoxLayout>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace corvane {

namespace {

constexpr QStringView menuSymbol = u"ellipsis";
constexpr QStringView removeSymbol = u"person.badge.minus";

TextLabel *caption(const QString &text, double scale, QWidget *parent)
{
    return new TextLabel(text, TextStyle::caption, ColorRole::secondaryText, scale, parent);
}

TextLabel *rowTitle(const QString &text, double scale, QWidget *parent)
{
    auto *label = new TextLabel(text, TextStyle::body, ColorRole::primaryText, scale, parent);
    // Taken from the label and set back, so the body style's size stays and the weight alone
    // changes.
    QFont font = label->font();
    font.setWeight(QFont::Medium);
    label->setFont(font);
    return label;
}

// A row's frame: at least 58 high, its line of children and the divider
// under it.
QWidget *rowFrame(QHBoxLayout *&line, QWidget *parent)
{
    auto *row = new QWidget(parent);
    auto *stack = new QVBoxLayout(row);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    auto *body = new QWidget(row);
    // The minimum is on the body and not on the whole row, so the divider's height is added to it.
    body->setMinimumHeight(SettingsMembersPage::rowMinimumHeight);
    line = new QHBoxLayout(body);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(SettingsMembersPage::rowSpacing);
    stack->addWidget(body);
    stack->addWidget(new SeparatorLine(row));
    return row;
}

// Adds the upper stretch only. The caller appends its two labels and then a closing addStretch(1);
// without that one the text would sink to the bottom of a tall row.
QVBoxLayout *texts(QHBoxLayout *line)
{
    // Centred in the row: the stretches above and below take the height the
    // row has beyond the two lines.
    auto *column = new QVBoxLayout;
    column->setSpacing(SettingsMembersPage::textSpacing);
    column->addStretch(1);
    line->addLayout(column, 1);
    line->addSpacing(SettingsMembersPage::rowSpacing);
    return column;
}

void clear(QList<QWidget *> &rows)
{
    // A row may hold the button whose click led here: it goes once the
    // event ends.
    for (QWidget *row : rows) {
        // Deletion waits for the event loop, and until then the old row is still in its layout.
        // Hiding it at once keeps old and new rows from showing together.
        row->hide();
        row->deleteLater();
    }
    // Emptied right away, so memberRow and invitationRow cannot return a row that is about to be
    // deleted.
    rows.clear();
}

} // namespace

// The model is held by reference and must outlive the page. The scale is kept because rows are
// made long after construction.
SettingsMembersPage::SettingsMembersPage(SettingsScreenModel &screen, double scale, QWidget *parent)
    : QWidget(parent), m_screen(screen), m_scale(scale)
{
    auto *page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(stackSpacing);

    auto *header = new QHBoxLayout;
    m_header = settingsText::wrapAcross(new TextLabel(SettingsScreenModel::membersHeader, TextStyle::callout,
                                                      ColorRole::secondaryText, scale, this));
    m_header->setObjectName(QStringLiteral("membersHeader"));
    header->addWidget(m_header, 1);
    m_invite = new QPushButton(SettingsScreenModel::inviteMemberTitle, this);
    m_invite->setObjectName(QStringLiteral("inviteMember"));
    m_invite->setFont(CorvaneType::font(TextStyle::body, scale));
    m_invite->setMinimumHeight(CorvaneSpacing::pixels(CorvaneSpacing::minimumButtonHeight, scale));
    m_invite->setAutoDefault(false);
    m_invite->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // The style pads only short titles; this one keeps a margin of its own.
    m_invite->setMinimumWidth(m_invite->sizeHint().width() + 2 * CorvaneSpacing::pixels(CorvaneSpacing::s, scale));
    // The click only sets a flag on the model; the page opens nothing itself.
    connect(m_invite, &QPushButton::clicked, this, [this] { m_screen.setShowingInviteTeammate(true); });
    header->addWidget(m_invite, 0, Qt::AlignTop);
    page->addLayout(header);

    m_mutationError = settingsText::wrapAcross(new TextLabel(QString(), TextStyle::callout, ColorRole::red, scale, this));
    m_mutationError->setObjectName(QStringLiteral("memberMutationError"));
    page->addWidget(m_mutationError);

    m_progress = new QWidget(this);
    m_progress->setObjectName(QStringLiteral("membersProgress"));
    auto *progressRow = new QHBoxLayout(m_progress);
    progressRow->setContentsMargins(0, progressPadding, 0, progressPadding);
    progressRow->setSpacing(CorvaneSpacing::pixels(CorvaneSpacing::s, scale));
    progressRow->addWidget(new Spinner(CorvaneSpacing::pixels(Spinner::smallSize, scale), m_progress));
    progressRow->addWidget(new TextLabel(SettingsScreenModel::loadingMembersText, TextStyle::body,
                                         ColorRole::secondaryText, scale, m_progress));
    progressRow->addStretch(1);
    page->addWidget(m_progress);

    // The message is empty until refresh takes the failure text from the model, which it does on
    // each run, whether or not the card is visible.
    m_failure = new SettingsMessageCard(QString(), SettingsMessageCard::warningSymbol.toString(), false,
                                        [this] { m_screen.retryMembers(); }, scale, this);
    m_failure->setObjectName(QStringLiteral("membersFailure"));
    page->addWidget(m_failure);

    m_content = new QWidget(this);
    m_content->setObjectName(QStringLiteral("membersContent"));
    auto *content = new QVBoxLayout(m_content);
    content->setContentsMargins(0, 0, 0, 0);
    content->setSpacing(stackSpacing);
    m_memberList = new QVBoxLayout;
    m_memberList->setSpacing(0);
    // Must stay the first item of the list: rebuildRows counts on it at index 0 when it inserts
    // rows from index 1.
    m_memberList->addWidget(new SeparatorLine(m_content));
    m_empty = caption(SettingsScreenModel::noActiveMembers, scale, m_content);
    m_empty->setObjectName(QStringLiteral("noActiveMembers"));
    m_empty->setFont(CorvaneType::font(TextStyle::callout, scale));
    m_empty->setContentsMargins(0, emptyPadding, 0, emptyPadding);
    m_memberList->addWidget(m_empty);
    // Member rows bring their own divider, but the empty line is a bare label, so it needs this
    // one, shown and hidden along with it.
    m_emptyDivider = new SeparatorLine(m_content);
    m_memberList->addWidget(m_emptyDivider);
    content->addLayout(m_memberList);

    m_invitationsBlock = new QWidget(m_content);
    m_invitationsBlock->setObjectName(QStringLiteral("invitationsBlock"));
    auto *block = new QVBoxLayout(m_invitationsBlock);
    block->setContentsMargins(0, 0, 0, 0);
    block->setSpacing(invitationsSpacing);
    // The text itself is turned to capitals, so reading the label back gives capitals too.
    m_invitationsHeading = caption(SettingsScreenModel::pendingInvitationsTitle.toUpper(), scale, m_invitationsBlock);
    m_invitationsHeading->setObjectName(QStringLiteral("invitationsHeading"));
    QFont heading = m_invitationsHeading->font();
    heading.setWeight(QFont::Bold);
    // Absolute letter spacing is a fixed distance that does not grow with the font size, so the
    // scale is applied by hand.
    heading.setLetterSpacing(QFont::AbsoluteSpacing, headingTracking * scale);
    m_invitationsHeading->setFont(heading);
    block->addWidget(m_invitationsHeading);
    m_invitationList = new QVBoxLayout;
    m_invitationList->setSpacing(0);
    m_invitationList->addWidget(new SeparatorLine(m_invitationsBlock));
    block->addLayout(m_invitationList);
    content->addWidget(m_invitationsBlock);
    page->addWidget(m_content);
    page->addStretch(1);

    // Belongs to the page and not to a row, so a rebuild that deletes the row under an open menu
    // leaves the menu working.
    m_menu = new QMenu(this);
    m_menu->setObjectName(QStringLiteral("memberMenu"));
    QAction *remove =
        CorvaneMenus::addDestructiveEntry(*m_menu, removeSymbol, SettingsScreenModel::removeFromWorkspaceTitle);
    // Finding no member with the stored id ends the loop with nothing asked. A match is handed to
    // askToRemoveMember, not removed here.
    connect(remove, &QAction::triggered, this, [this] {
        // The member as the page holds it now, not as it was when the menu
        // opened: a reload in between may have dropped it.
        for (const WorkspaceMemberDTO &member : m_screen.members()) {
            if (member.userId == m_menuUserID) {
                m_screen.askToRemoveMember(member);
                return;
            }
        }
    });

    // Every change: "Invite member" follows the plan and the workspace's
    // role as well as the page's own state.
    connect(&m_screen, &SettingsScreenModel::changed, this, &SettingsMembersPage::refresh);
    refresh();
}

QLabel *SettingsMembersPage::headerLabel() const
{
    return m_header;
}

QPushButton *SettingsMembersPage::inviteButton() const
{
    return m_invite;
}

QLabel *SettingsMembersPage::mutationErrorLabel() const
{
    return m_mutationError;
}

QLabel *SettingsMembersPage::emptyLabel() const
{
    return m_empty;
}

QLabel *SettingsMembersPage::invitationsHeading() const
{
    return m_invitationsHeading;
}

// Finds a row by the id that makeMemberRow stored on it as a dynamic property. Gives null for an
// id that has no row; a row found is good until the next rebuild.
QWidget *SettingsMembersPage::memberRow(const QString &userID) const
{
    for (QWidget *row : m_memberRows) {
        if (row->property("memberId").toString() == userID)
            return row;
    }
    return nullptr;
}

QWidget *SettingsMembersPage::invitationRow(const QString &invitationID) const
{
    for (QWidget *row : m_invitationRows) {
        if (row->property("invitationId").toString() == invitationID)
            return row;
    }
    return nullptr;
}

void SettingsMembersPage::refresh()
{
    m_invite->setVisible(m_screen.showsInviteMember());
    const std::optional<QString> &error = m_screen.memberMutationError();
    m_mutationError->setText(error.value_or(QString()));
    m_mutationError->setVisible(error.has_value());

    const bool showsProgress = m_screen.showsMembersProgress();
    // Progress wins over failure, so a retry that shows progress hides the failure card even if
    // the load state still reads failed. With neither, the content is shown; exactly one of the
    // three is visible at a time.
    const bool failed = !showsProgress && m_screen.memberLoadState() == CollectionLoadState::failed;
    m_progress->setVisible(showsProgress);
    m_failure->setVisible(failed);
    m_failure->setMessage(m_screen.memberFailureText());
    m_content->setVisible(!showsProgress && !failed);
    // Runs even while the content is hidden, so the rows are already up to date when it appears.
    rebuildRows();
}

void SettingsMembersPage::rebuildRows()
{
    const QList<WorkspaceMemberDTO> &members = m_screen.members();
    const QList<WorkspaceInvitationDTO> invitations = m_screen.openInvitations();
    // One list for both kinds of row, members first and invitations after. With 3 members and 2
    // invitations, entries 0 to 2 are the members and 3 and 4 the invitations; the loops below
    // read it back in that order.
    QList<RowState> states;
    for (const WorkspaceMemberDTO &member : members)
        states.append({member.userId, m_screen.isMemberRowBusy(member.userId), m_screen.offersRemoval(member)});
    // The last flag concerns the removal menu, which invitation rows do not have.
    for (const WorkspaceInvitationDTO &invitation : invitations)
        states.append({invitation.id, m_screen.isMemberRowBusy(invitation.id), false});
    const QString &label = m_screen.memberMutationLabel();
    // The model signals changes that have nothing to do with these rows, and rebuilding each time
    // would restart spinners and replace buttons under the pointer. So everything a row is made
    // from is compared first; a new input to the rows must be added here, or its changes will not
    // show. m_built lets the first call through: with empty lists and an empty label all else
    // would compare equal, and the empty line and the invitations block would never get their
    // visibility set.
    if (m_built && members == m_shownMembers && invitations == m_shownInvitations && states == m_shownStates
        && label == m_shownLabel)
        return;
    m_built = true;
    m_shownMembers = members;
    m_shownInvitations = invitations;
    m_shownStates = states;
    m_shownLabel = label;

    clear(m_memberRows);
    clear(m_invitationRows);
    // The list starts with its divider; the empty line and its divider sit
    // after it, and the rows go in between.
    qsizetype index = 0;
    for (const WorkspaceMemberDTO &member : members) {
        QWidget *row = makeMemberRow(member, states.at(index));
        // Old rows are still in the layout, hidden, so position matters. With 2 old rows and 3 new
        // ones the order becomes the divider at 0, the new rows at 1 to 3, the old ones at 4 and
        // 5, then the empty line and its divider.
        m_memberList->insertWidget(int(1 + index), row);
        // Now rather than when the layout gets to it, so a row is on screen
        // from the change that made it.
        row->show();
        m_memberRows.append(row);
        ++index;
    }
    m_empty->setVisible(members.isEmpty());
    m_emptyDivider->setVisible(members.isEmpty());
    // The index carries on from the members and is not reset, matching the order in which the
    // states were collected.
    for (const WorkspaceInvitationDTO &invitation : invitations) {
        QWidget *row = makeInvitationRow(invitation, states.at(index));
        // Appending is enough here, as nothing follows the rows in this list and the old ones
        // before them are hidden.
        m_invitationList->addWidget(row);
        row->show();
        m_invitationRows.append(row);
        ++index;
    }
    // Hides the heading and its divider as well, so no bare title is left without invitations.
    m_invitationsBlock->setVisible(!invitations.isEmpty());
}

QWidget *SettingsMembersPage::makeBusy(QWidget *parent)
{
    auto *busy = new QWidget(parent);
    busy->setObjectName(QStringLiteral("rowBusy"));
    auto *line = new QHBoxLayout(busy);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(busySpacing);
    line->addWidget(new Spinner(CorvaneSpacing::pixels(Spinner::smallSize, m_scale), busy), 0, Qt::AlignVCenter);
    // The text is read once, when the row is made; that is why rebuildRows also compares the
    // label.
    TextLabel *text = caption(m_screen.memberMutationLabel(), m_scale, busy);
    text->setObjectName(QStringLiteral("rowBusyText"));
    line->addWidget(text, 0, Qt::AlignVCenter);
    return busy;
}

QWidget *SettingsMembersPage::makeMemberRow(const WorkspaceMemberDTO &member, const RowState &state)
{
    QHBoxLayout *line = nullptr;
    QWidget *row = rowFrame(line, m_content);
    row->setObjectName(QStringLiteral("memberRow"));
    row->setProperty("memberId", member.userId);

    line->addWidget(new SettingsMemberAvatar(member, row), 0, Qt::AlignVCenter);
    QVBoxLayout *column = texts(line);
    const QString name = SettingsScreenModel::memberName(member);
    TextLabel *title = rowTitle(name, m_scale, row);
    title->setObjectName(QStringLiteral("memberName"));
    column->addWidget(title);
    TextLabel *email = caption(member.email.value_or(SettingsScreenModel::noEmailText), m_scale, row);
    email->setObjectName(QStringLiteral("memberEmail"));
    column->addWidget(email);
    column->addStretch(1);

    // Busy takes precedence over removal, so a row under way offers no menu. A row that is neither
    // shows just the role.
    if (state.busy) {
        line->addWidget(makeBusy(row), 0, Qt::AlignVCenter);
    } else if (state.offersRemoval) {
        auto *button = new QToolButton(row);
        button->setObjectName(QStringLiteral("memberActions"));
        button->setAutoRaise(true);
        button->setCursor(Qt::PointingHandCursor);
        button->setIcon(CorvaneIcons::icon(menuSymbol, ColorRole::secondaryText));
        const int symbol = CorvaneSpacing::pixels(menuSymbolSize, m_scale);
        button->setIconSize(QSize(symbol, symbol));
        const int side = CorvaneSpacing::pixels(menuLabelSide, m_scale);
        button->setFixedSize(side, side);
        button->setToolTip(SettingsScreenModel::moreMemberActions);
        // Carries the member's name because the button has no text, and the tooltip is the same on
        // each row.
        button->setAccessibleName(SettingsScreenModel::moreMemberActions + QStringLiteral(" for ") + name);
        // A copy for the handler, which runs after the member reference passed in here may have
        // ended.
        const QString userID = member.userId;
        connect(button, &QToolButton::clicked, this, [this, button, userID] { openMenu(button, userID); });
        line->addWidget(button, 0, Qt::AlignVCenter);
    }
    // Any role other than owner reads as a plain member.
    TextLabel *role = caption(member.role == WorkspaceMemberRole::owner ? SettingsScreenModel::ownerText
                                                                        : SettingsScreenModel::memberText,
                              m_scale, row);
    role->setObjectName(QStringLiteral("memberRole"));
    line->addWidget(role, 0, Qt::AlignVCenter);
    return row;
}

QWidget *SettingsMembersPage::makeInvitationRow(const WorkspaceInvitationDTO &invitation, const RowState &state)
{
    QHBoxLayout *line = nullptr;
    QWidget *row = rowFrame(line, m_invitationsBlock);
    row->setObjectName(QStringLiteral("invitationRow"));
    row->setProperty("invitationId", invitation.id);

    QVBoxLayout *column = texts(line);
    TextLabel *email = rowTitle(invitation.email, m_scale, row);
    email->setObjectName(QStringLiteral("invitationEmail"));
    column->addWidget(email);
    // Any status other than expired reads as invited.
    TextLabel *status = caption(invitation.status == WorkspaceInvitationStatus::expired
                                    ? SettingsScreenModel::expiredText
                                    : SettingsScreenModel::invitedText,
                                m_scale, row);
    status->setObjectName(QStringLiteral("invitationStatus"));
    column->addWidget(status);
    column->addStretch(1);
    // Every invitation is for a member, whatever role it carries.
    TextLabel *role = caption(SettingsScreenModel::memberText, m_scale, row);
    role->setObjectName(QStringLiteral("invitationRole"));
    line->addWidget(role, 0, Qt::AlignVCenter);

    // Returns before the buttons are made, so a second resend or cancel cannot be started from
    // this row while one is running.
    if (state.busy) {
        line->addWidget(makeBusy(row), 0, Qt::AlignVCenter);
        return row;
    }
    auto *actions = new QHBoxLayout;
    actions->setSpacing(invitationActionsSpacing);
    const QFont font = CorvaneType::font(TextStyle::body, m_scale);
    auto *resend = new SettingsTextButton(SettingsScreenModel::resendTitle, ColorRole::accent,
                                          SettingsTextButton::Frame::borderless, font, m_scale, row);
    resend->setObjectName(QStringLiteral("resendInvitation"));
    // The invitation is captured by value: the reference points into a list local to rebuildRows,
    // gone by the time of a click. The model therefore gets the record as it was when the row was
    // made.
    connect(resend, &QPushButton::clicked, this,
            [this, invitation] { m_screen.startInvitationMutation(invitation, InvitationMutation::resend); });
    actions->addWidget(resend);
    auto *cancel = new SettingsTextButton(SettingsScreenModel::cancelTitle, ColorRole::red,
                                          SettingsTextButton::Frame::borderless, font, m_scale, row);
    cancel->setObjectName(QStringLiteral("revokeInvitation"));
    connect(cancel, &QPushButton::clicked, this,
            [this, invitation] { m_screen.startInvitationMutation(invitation, InvitationMutation::revoke); });
    actions->addWidget(cancel);
    line->addLayout(actions);
    return row;
}

// The id is stored before the menu opens because popup returns at once and the choice arrives
// later, through the action's signal. The menu is placed at the button's lower left corner.
void SettingsMembersPage::openMenu(QToolButton *button, const QString &userID)
{
    m_menuUserID = userID;
    m_menu->popup(button->mapToGlobal(QPoint(0, button->height())));
}

} // namespace corvane
