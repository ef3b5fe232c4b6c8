/*
 * Draws the account page: the profile card with its avatar button, name editor and photo menu, and
 * the sign-out block below. The page's handlers pass presses and typing to the screen model, and
 * SettingsAccountPage::refresh copies the model's state back into the widgets, either on
 * accountPageChanged or straight after a handler that sets the name or the menu flag. The photo
 * menu is a popup that can also close by itself, so it reports its closing through onClose and the
 * model's flag is brought back in step. What the page keeps for itself is whether the last refresh
 * was in editing mode and whether the editor had the focus.
 */
#include "features/settings/ui/SettingsAccountPage.h"

#include "features/settings/SettingsScreenModel.h"
#include "features/settings/ui/SettingsBuildingBlocks.h"
#include "features/settings/ui/private/SettingsText.h"
#include "features/settings/ui/private/SettingsTextButton.h"
#include "ui/widgets/MacAvatarView.h"
#include "ui/kit/CorvaneIcons.h"
#include "ui/kit/CorvanePalette.h"
#include "ui/kit/ElidedLabel.h"
#include "ui/kit/ProminentButton.h"
#include "ui/kit/SeparatorLine.h"
#include "ui/kit/Spinner.h"
#include "ui/kit/SymbolView.h"
#include "ui/kit/TextLabel.h"

#include <QApplication>
#include <QEvent>
#include <QFontMetrics>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace corvane {

namespace {

constexpr double disabledOpacity = 0.45;

// The pencil badge: a disc in the primary text colour inside a ring of the
// card's colour, so it stands off the photo, with the pencil cut out in the
// card's colour (white in the light scheme, and still legible on the light
// disc of the dark one).
class PencilBadge final : public QWidget {
public:
    explicit PencilBadge(QWidget *parent) : QWidget(parent)
    {
        // A press on the badge goes through to the avatar button beneath it, so the badge needs no
        // click handling.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFixedSize(ProfileAvatarButton::badgeSize, ProfileAvatarButton::badgeSize);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QColor ring = CorvanePalette::color(ColorRole::card, *this);
        const QColor disc = CorvanePalette::color(ColorRole::primaryText, *this);
        const QRectF box = QRectF(rect());
        painter.setPen(Qt::NoPen);
        painter.setBrush(ring);
        painter.drawEllipse(box);
        painter.setBrush(disc);
        // The disc covers all but the outer 1.5 pixels of the first ellipse, and that rim is the
        // ring.
        painter.drawEllipse(box.adjusted(1.5, 1.5, -1.5, -1.5));

        // The pencil, drawn upright about the centre and turned 45°.
        painter.translate(box.center());
        painter.rotate(45);
        // The sizes follow the badge's width. A badge 20 pixels wide gets a pencil 11.2 long and
        // 3.4 wide with a tip of 4.42: the shaft runs from y = -5.6 to 1.18 and the point from
        // 1.78 to 5.6. After the turn the point faces the lower left.
        const double length = box.width() * 0.56;
        const double width = box.width() * 0.17;
        const double tip = width * 1.3;
        painter.setBrush(ring);
        painter.drawRect(QRectF(-width / 2, -length / 2, width, length - tip));
        QPainterPath point;
        // The 0.6 added here leaves a thin slit between shaft and point, where the disc shows
        // through.
        point.moveTo(-width / 2, length / 2 - tip + 0.6);
        point.lineTo(width / 2, length / 2 - tip + 0.6);
        point.lineTo(0, length / 2);
        point.closeSubpath();
        painter.drawPath(point);
    }
};

// One entry of the photo menu: its title with the menu's padding, on the
// selection fill under the pointer or the keyboard focus.
class PhotoMenuItem final : public QAbstractButton {
public:
    PhotoMenuItem(const QString &title, ColorRole role, double scale, QWidget *parent)
        : QAbstractButton(parent), m_role(role)
    {
        setText(title);
        setFont(CorvaneType::font(TextStyle::body, scale));
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        // Makes Qt repaint the entry when the pointer enters or leaves; paintEvent reads
        // underMouse() and would otherwise show a stale highlight.
        setAttribute(Qt::WA_Hover);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

    // The menu takes its size from these hints through its layout, so the padding here has to
    // agree with the inset the title is drawn at.
    QSize sizeHint() const override
    {
        const QFontMetrics metrics(font());
        return QSize(metrics.horizontalAdvance(text()) + 2 * ProfilePhotoMenu::itemHorizontalPadding,
                     metrics.height() + 2 * ProfilePhotoMenu::itemVerticalPadding);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Pointer and keyboard focus are tested separately, so two entries can be highlighted at
        // once, one by each.
        if (underMouse() || hasFocus()) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(CorvanePalette::color(ColorRole::selectionFill, *this));
            painter.drawRoundedRect(QRectF(rect()), 5, 5);
        }
        QColor ink = CorvanePalette::textColor(isEnabled() ? m_role : ColorRole::tertiaryText, *this);
        // A factor of 125 divides the colour's brightness by 1.25, for instance from 200 to 160,
        // as the sign of a press.
        if (isDown())
            ink = ink.darker(125);
        painter.setPen(ink);
        painter.setFont(font());
        painter.drawText(rect().adjusted(ProfilePhotoMenu::itemHorizontalPadding, 0, 0, 0),
                         Qt::AlignLeft | Qt::AlignVCenter, text());
    }

private:
    ColorRole m_role;
};

} // namespace

// ---- ProfileAvatarButton

ProfileAvatarButton::ProfileAvatarButton(QWidget *parent) : QAbstractButton(parent)
{
    setObjectName(QStringLiteral("profileAvatarButton"));
    setToolTip(SettingsScreenModel::changePhotoTooltip);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFixedSize(sizeHint());
    m_badge = new PencilBadge(this);
    // Puts the badge 2 pixels further right and down than flush with the avatar's lower right
    // corner. With an avatar of 64 and a badge of 20 it would start at 46.
    m_badge->move(avatarSize - badgeSize + 2, avatarSize - badgeSize + 2);
    // Makes a first avatar at once, so that m_avatar is set from construction on.
    setAvatar(std::nullopt, QStringLiteral("?"));
}

// Replaces the avatar view when the address or the name differs from the last call. The page calls
// this on each refresh, also while the user types a name, so without the early return the view
// would be destroyed and rebuilt at every keystroke.
void ProfileAvatarButton::setAvatar(const std::optional<QString> &urlString, const QString &name)
{
    if (m_avatar && urlString == m_urlString && name == m_name)
        return;
    m_urlString = urlString;
    m_name = name;
    delete m_avatar;
    m_avatar = new MacAvatarView(urlString, name, avatarSize, MacAvatarFallback::initials, this);
    m_avatar->setObjectName(QStringLiteral("profileAvatar"));
    m_avatar->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_avatar->setGeometry(0, 0, avatarSize, avatarSize);
    // A child added to a parent that is already on screen stays hidden until it is shown
    // explicitly.
    m_avatar->show();
    // The new avatar is the youngest child and so lies on top of its siblings; the badge has to be
    // lifted above it again.
    m_badge->raise();
}

QSize ProfileAvatarButton::sizeHint() const
{
    return QSize(avatarSize + spacing + chevronSize, avatarSize);
}

QSize ProfileAvatarButton::minimumSizeHint() const
{
    return sizeHint();
}

// Fades the button while it is disabled. The effect applies to the widget with its children, so
// avatar, badge and chevron fade together. The widget owns its effect, and setting null or another
// one deletes the old one.
void ProfileAvatarButton::changeEvent(QEvent *event)
{
    QAbstractButton::changeEvent(event);
    if (event->type() != QEvent::EnabledChange)
        return;
    if (isEnabled()) {
        setGraphicsEffect(nullptr);
    } else {
        auto *fade = new QGraphicsOpacityEffect(this);
        fade->setOpacity(disabledOpacity);
        setGraphicsEffect(fade);
    }
}

void ProfileAvatarButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The chevron: a small semibold "v" centred on the avatar's height, in
    // the accent colour while the button has the keyboard focus.
    const ColorRole role = hasFocus() ? ColorRole::accent : ColorRole::secondaryText;
    QPen pen(CorvanePalette::color(role, *this), 1.6);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    painter.setPen(pen);
    // The 0.8 is half the pen's width, which keeps the round line ends inside the chevron's
    // column. With an avatar of 64, a spacing of 6 and a chevron of 10, the line would run from x
    // = 70.8 to 79.2, and half would be 2.1, so it spans y = 29.9 to 34.1.
    const double left = avatarSize + spacing + 0.8;
    const double right = avatarSize + spacing + chevronSize - 0.8;
    const double middle = avatarSize / 2.0;
    const double half = (right - left) / 4.0;
    const QPointF points[] = {{left, middle - half}, {(left + right) / 2, middle + half}, {right, middle - half}};
    painter.drawPolyline(points, 3);
}

// ---- ProfilePhotoMenu

ProfilePhotoMenu::ProfilePhotoMenu(std::function<void()> onUpload, std::function<void()> onRemove, double scale,
                                   QWidget *parent)
    : QFrame(parent, Qt::Popup)
{
    setObjectName(QStringLiteral("profilePhotoMenu"));
    // A press on the avatar button while the menu is open only closes it.
    setAttribute(Qt::WA_NoMouseReplay);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(padding, padding, padding, padding);
    layout->setSpacing(spacing);
    m_upload = new PhotoMenuItem(SettingsScreenModel::uploadPhotoTitle, ColorRole::primaryText, scale, this);
    m_upload->setObjectName(QStringLiteral("uploadPhotoButton"));
    // Both callbacks must be set, since calling an empty std::function throws. An entry doesn't
    // close the menu itself: the page's refresh hides it when the model no longer asks for it.
    connect(m_upload, &QAbstractButton::clicked, this, [action = std::move(onUpload)] { action(); });
    layout->addWidget(m_upload);
    m_remove = new PhotoMenuItem(SettingsScreenModel::removePhotoTitle, ColorRole::red, scale, this);
    m_remove->setObjectName(QStringLiteral("removePhotoButton"));
    connect(m_remove, &QAbstractButton::clicked, this, [action = std::move(onRemove)] { action(); });
    layout->addWidget(m_remove);
}

// The menu is a window of its own that no outer layout resizes, so it has to be fitted again when
// an entry comes or goes.
void ProfilePhotoMenu::setShowsRemove(bool shows)
{
    m_remove->setVisible(shows);
    fitContents();
}

// Activating the layout first applies pending changes, so that the size hint already counts an
// entry that was just shown or hidden.
void ProfilePhotoMenu::fitContents()
{
    // As wide as its longer entry (or a little more), not as wide as a
    // window starts out.
    layout()->activate();
    QSize size = layout()->sizeHint();
    size.setWidth(std::max(size.width(), minimumMenuWidth));
    resize(size);
}

// Places the menu under the anchor, aligned with its left edge, and shows it. The contents are
// fitted first because the placing below needs the final width and height.
void ProfilePhotoMenu::popUp(const QWidget &anchor)
{
    fitContents();
    QPoint place = anchor.mapToGlobal(QPoint(0, anchor.height() + gap));
    // Kept on the anchor's screen.
    if (const QScreen *screen = anchor.screen()) {
        const QRect area = screen->availableGeometry();
        // std::clamp needs its lower bound not to exceed the upper one, hence the inner max: a
        // menu wider than the screen starts at the left edge. On a screen from 0 to 1919, a menu
        // 200 wide that should start at 1800 is moved to 1719.
        place.setX(std::clamp(place.x(), area.left(), std::max(area.left(), area.right() - width())));
        // Goes above the anchor if it would pass the bottom. With the bottom at 1079, an anchor 64
        // high at y = 1000, a gap of 4 and a menu 70 high, it would reach from 1068 to 1138, so it
        // starts at 926 instead.
        if (place.y() + height() > area.bottom())
            place.setY(anchor.mapToGlobal(QPoint(0, 0)).y() - gap - height());
    }
    move(place);
    show();
}

// Runs however the menu was hidden: by a press outside, by Escape or by the page's own hide(). The
// callback therefore has to cope with a closing that the page itself asked for.
void ProfilePhotoMenu::hideEvent(QHideEvent *event)
{
    QFrame::hideEvent(event);
    if (onClose)
        onClose();
}

void ProfilePhotoMenu::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        hide();
        return;
    }
    QFrame::keyPressEvent(event);
}

void ProfilePhotoMenu::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), CorvanePalette::color(ColorRole::card, *this));
    painter.setPen(CorvanePalette::color(ColorRole::separator, *this));
    // A one-pixel outline is drawn one pixel beyond the rectangle's width and height, so without
    // the -1 its right and bottom edges would fall outside the widget.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

// ---- SettingsAccountPage

SettingsAccountPage::SettingsAccountPage(SettingsScreenModel &screen, double scale, QWidget *parent)
    : QWidget(parent), m_screen(screen), m_scale(scale)
{
    // The whole page is built once, with the parts that exclude each other side by side; from then
    // on refresh just shows, hides and fills them. The first refresh comes last because it touches
    // nearly all of the members set here, the menu included.
    auto *page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(stackSpacing);

    m_warning = new SettingsMessageCard(QString(), SettingsMessageCard::warningSymbol.toString(), false,
                                        [this] { m_screen.retryProfile(); }, scale, this);
    m_warning->setObjectName(QStringLiteral("profileWarning"));
    page->addWidget(m_warning);

    m_card = new SettingsCard(scale, this);
    m_card->setObjectName(QStringLiteral("profileCard"));
    m_progress = new QWidget(m_card);
    m_progress->setObjectName(QStringLiteral("profileProgress"));
    auto *progressRow = new QHBoxLayout(m_progress);
    progressRow->setContentsMargins(0, 0, 0, 0);
    progressRow->setSpacing(CorvaneSpacing::pixels(CorvaneSpacing::s, scale));
    progressRow->addWidget(new Spinner(CorvaneSpacing::pixels(Spinner::smallSize, scale), m_progress));
    progressRow->addWidget(new TextLabel(SettingsScreenModel::loadingProfileText, TextStyle::body,
                                         ColorRole::secondaryText, scale, m_progress));
    progressRow->addStretch(1);
    m_card->addWidget(m_progress);

    m_content = new QWidget(m_card);
    m_content->setObjectName(QStringLiteral("profileContent"));
    auto *row = new QHBoxLayout(m_content);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(rowSpacing);
    m_avatarButton = new ProfileAvatarButton(m_content);
    // Flips the model's flag and lets refresh open or close the menu. This depends on the menu
    // swallowing the press that closes it: otherwise onClose would clear the flag and the click
    // that follows would set it again, reopening the menu.
    connect(m_avatarButton, &QAbstractButton::clicked, this, [this] {
        m_screen.setProfileAvatarMenuPresented(!m_screen.isProfileAvatarMenuPresented());
        refresh();
    });
    row->addWidget(m_avatarButton, 0, Qt::AlignTop);

    m_column = new QVBoxLayout;
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(displaySpacing);

    const QFont headline = settingsText::headline(scale);
    m_displayRow = new QWidget(m_content);
    m_displayRow->setObjectName(QStringLiteral("profileDisplayRow"));
    auto *display = new QHBoxLayout(m_displayRow);
    display->setContentsMargins(0, 0, 0, 0);
    display->setSpacing(titleSpacing);
    // A long name ends in an ellipsis, and its tooltip shows it whole.
    m_title = new ElidedLabel(QString(), Qt::ElideRight, TextStyle::body, ColorRole::primaryText, scale, m_displayRow);
    m_title->setObjectName(QStringLiteral("profileTitle"));
    m_title->setFont(headline);
    m_title->setFixedHeight(QFontMetrics(headline).height());
    display->addWidget(m_title, 0, Qt::AlignTop);
    m_edit = new SettingsTextButton(editTitle.toString(), ColorRole::accent, SettingsTextButton::Frame::borderless,
                                    CorvaneType::font(TextStyle::body, scale), scale, m_displayRow);
    m_edit->setObjectName(QStringLiteral("profileEditButton"));
    // As tall as the title's first line, so that both sit on one baseline.
    m_edit->setFixedHeight(QFontMetrics(headline).height());
    connect(m_edit, &QPushButton::clicked, this, [this] { m_screen.beginProfileEdit(); });
    display->addWidget(m_edit, 0, Qt::AlignTop);
    display->addStretch(1);
    m_column->addWidget(m_displayRow);

    m_editorRow = new QWidget(m_content);
    m_editorRow->setObjectName(QStringLiteral("profileEditorRow"));
    auto *editor = new QHBoxLayout(m_editorRow);
    editor->setContentsMargins(0, 0, 0, 0);
    editor->setSpacing(titleSpacing);
    m_field = new QLineEdit(m_editorRow);
    m_field->setObjectName(QStringLiteral("profileNameField"));
    m_field->setPlaceholderText(SettingsScreenModel::nameFieldTitle);
    m_field->setAccessibleName(SettingsScreenModel::nameFieldTitle);
    m_field->setFont(CorvaneType::font(TextStyle::body, scale));
    m_field->setMinimumHeight(CorvaneSpacing::pixels(CorvaneSpacing::textFieldHeight, scale));
    // Refreshes right after the name is stored, so the save button's state follows the typing.
    // refresh's own setText() doesn't emit textEdited, so the two can't call each other in a loop.
    connect(m_field, &QLineEdit::textEdited, this, [this](const QString &text) {
        m_screen.setProfileName(text);
        refresh();
    });
    connect(m_field, &QLineEdit::returnPressed, this, [this] { m_screen.saveProfileName(); });
    editor->addWidget(m_field, 1);
    m_cancel = new SettingsTextButton(cancelTitle.toString(), ColorRole::accent, SettingsTextButton::Frame::borderless,
                                      CorvaneType::font(TextStyle::body, scale), scale, m_editorRow);
    m_cancel->setObjectName(QStringLiteral("profileCancelButton"));
    connect(m_cancel, &QPushButton::clicked, this, [this] { m_screen.cancelProfileEdit(); });
    editor->addWidget(m_cancel);
    m_save = new ProminentButton(saveTitle.toString(), scale, m_editorRow);
    m_save->setObjectName(QStringLiteral("profileSaveButton"));
    // Return in the name field already saves through returnPressed; as a dialog's auto-default
    // button this one could be pressed by the same key.
    m_save->setAutoDefault(false);
    connect(m_save, &QPushButton::clicked, this, [this] { m_screen.saveProfileName(); });
    // While the name saves, the button's title is a spinner and "Saving…"
    // laid over the empty button.
    m_saving = overlayProgress(*m_save, savingTitle.toString(), progressSpacing, CorvaneSpacing::m, scale);
    editor->addWidget(m_save);
    m_column->addWidget(m_editorRow);

    m_email = new TextLabel(QString(), TextStyle::caption, ColorRole::secondaryText, scale, m_content);
    m_email->setObjectName(QStringLiteral("profileEmail"));
    settingsText::wrapAcross(m_email);
    m_column->addWidget(m_email);
    row->addLayout(m_column, 1);
    m_card->addWidget(m_content);
    page->addWidget(m_card);

    // The wrapper exists to give the line its padding above, on top of the page's spacing.
    auto *divider = new QWidget(this);
    auto *dividerLayout = new QVBoxLayout(divider);
    dividerLayout->setContentsMargins(0, dividerPadding, 0, 0);
    dividerLayout->addWidget(new SeparatorLine(divider));
    page->addWidget(divider);

    auto *signOutBlock = new QVBoxLayout;
    signOutBlock->setSpacing(signOutSpacing);
    m_signOutWarning = new QWidget(this);
    m_signOutWarning->setObjectName(QStringLiteral("signOutWarning"));
    auto *warningRow = new QHBoxLayout(m_signOutWarning);
    warningRow->setContentsMargins(0, 0, 0, 0);
    warningRow->setSpacing(CorvaneSpacing::pixels(CorvaneSpacing::xs + 2, scale));
    const QFont callout = CorvaneType::font(TextStyle::callout, scale);
    // Sized to the line height of the callout font, so the symbol matches the first line of a text
    // that may wrap.
    warningRow->addWidget(new SymbolView(SettingsMessageCard::warningSymbol.toString(),
                                         QFontMetrics(callout).height(), ColorRole::red, m_signOutWarning),
                          0, Qt::AlignTop);
    m_signOutWarningText = new TextLabel(QString(), TextStyle::callout, ColorRole::red, scale, m_signOutWarning);
    m_signOutWarningText->setObjectName(QStringLiteral("signOutWarningText"));
    settingsText::wrapAcross(m_signOutWarningText);
    warningRow->addWidget(m_signOutWarningText, 1);
    signOutBlock->addWidget(m_signOutWarning);

    m_signOut = new SettingsTextButton(SettingsScreenModel::signOutTitle, ColorRole::red,
                                       SettingsTextButton::Frame::bordered, CorvaneType::font(TextStyle::body, scale),
                                       scale, this);
    m_signOut->setObjectName(QStringLiteral("signOutButton"));
    // One width whichever of its two titles it reads.
    m_signOut->setText(SettingsScreenModel::signingOutTitle);
    m_signOut->setIcon(CorvaneIcons::icon(signingOutSymbol, ColorRole::secondaryText));
    // The style's own margins leave the symbol against the frame.
    const int widest = m_signOut->sizeHint().width() + 2 * CorvaneSpacing::pixels(CorvaneSpacing::s, scale);
    // Undoes the measuring state, so that the hint taken below is that of the plain title. If the
    // busy look needed 110 pixels and the margin were 8 on each side, the minimum would be 126,
    // unless the plain title is wider still.
    m_signOut->setIcon(QIcon());
    m_signOut->setText(SettingsScreenModel::signOutTitle);
    m_signOut->setMinimumWidth(std::max(widest, m_signOut->sizeHint().width()));
    connect(m_signOut, &QPushButton::clicked, this, [this] { m_screen.performSignOut(); });
    auto *buttonRow = new QHBoxLayout;
    buttonRow->addWidget(m_signOut);
    buttonRow->addStretch(1);
    signOutBlock->addLayout(buttonRow);
    page->addLayout(signOutBlock);
    page->addStretch(1);

    m_menu = new ProfilePhotoMenu([this] { m_screen.chooseProfilePhoto(); }, [this] { m_screen.removeProfilePhoto(); },
                                  scale, this);
    // Closed by a click outside or Escape: the model hears of it.
    m_menu->onClose = [this] {
        // If refresh hid the menu because the flag was already cleared, there is nothing left to
        // tell. If it hid the menu because the button was disabled, the flag is still set: it is
        // cleared here, and the nested refresh finds the menu hidden and leaves it alone.
        if (m_screen.isProfileAvatarMenuPresented()) {
            m_screen.setProfileAvatarMenuPresented(false);
            refresh();
        }
    };

    connect(&m_screen, &SettingsScreenModel::accountPageChanged, this, &SettingsAccountPage::refresh);
    refresh();
}

// The callback captures the page, so it is dropped while the page is still whole, before the
// QWidget base destroys the menu as a child.
SettingsAccountPage::~SettingsAccountPage()
{
    // The menu closes with the page; that is no change the model must hear.
    m_menu->onClose = nullptr;
}

QPushButton *SettingsAccountPage::saveButton() const
{
    return m_save;
}

QLabel *SettingsAccountPage::emailLabel() const
{
    return m_email;
}

QLabel *SettingsAccountPage::signOutWarningLabel() const
{
    return m_signOutWarningText;
}

// Copies the model's state into the page and can be repeated freely. Editing needs the order kept:
// the focus is read before rows are hidden, and m_wasEditing is updated after both focus rules
// have compared it. The menu comes last because hiding it calls refresh again through onClose, and
// by then the outer call has nothing left to write.
void SettingsAccountPage::refresh()
{
    const std::optional<QString> &warning = m_screen.profileWarning();
    m_warning->setVisible(warning.has_value());
    m_warning->setMessage(warning.value_or(QString()));
    m_warning->setBusy(m_screen.isProfileWarningBusy());

    const bool progress = m_screen.showsProfileProgress();
    // The progress row and the content exclude each other, so the card shows exactly one of them.
    m_progress->setVisible(progress);
    m_content->setVisible(!progress);

    const std::optional<UserProfileDTO> profile = m_screen.userProfile();
    // Without a profile there is no picture address, and the avatar falls back on the name the
    // model gives.
    m_avatarButton->setAvatar(profile ? profile->avatarUrl : std::nullopt, m_screen.profileAvatarName());
    m_avatarButton->setEnabled(m_screen.isAvatarButtonEnabled());

    const bool editing = m_screen.isEditingProfile();
    const bool saving = m_screen.isSavingProfile();
    // Read before the editor hides: a hidden editor hands the focus on to
    // the next control, which is "Sign out".
    const QWidget *focused = QApplication::focusWidget();
    // Once set, the flag holds until the editor closes. It has to, because a save disables Cancel
    // and makes the field read-only, and a focused button that is disabled hands the focus on, so
    // a later refresh might no longer find it in the editor.
    if (editing && focused && m_editorRow->isAncestorOf(focused))
        m_editorHadFocus = true;
    m_column->setSpacing(editing ? editingSpacing : displaySpacing);
    m_displayRow->setVisible(!editing);
    m_editorRow->setVisible(editing);
    m_title->setText(m_screen.profileTitle());
    // Only a change from the model is written back, so typing keeps its
    // cursor.
    if (m_field->text() != m_screen.profileName())
        m_field->setText(m_screen.profileName());
    // What is typed while the name saves would be replaced by the saved
    // name.
    m_field->setReadOnly(saving);
    m_cancel->setEnabled(!saving);
    m_save->setEnabled(m_screen.isProfileSaveEnabled());
    m_save->setText(saving ? QString() : saveTitle.toString());
    m_saving->setVisible(saving);
    m_email->setText(m_screen.profileEmailLine());
    // Acts just on the step from display to editing; in later refreshes it would drag the focus
    // back from Cancel or Save to the field.
    if (editing && !m_wasEditing && m_field->isVisibleTo(this))
        m_field->setFocus(Qt::OtherFocusReason);
    // The editor closed with the focus in it: back to what opened it.
    if (!editing && m_wasEditing && m_editorHadFocus)
        m_edit->setFocus(Qt::OtherFocusReason);
    // Cleared after the check above has used it, so the next edit starts afresh.
    if (!editing)
        m_editorHadFocus = false;
    m_wasEditing = editing;

    const std::optional<QString> &signOutWarning = m_screen.signOutWarning();
    m_signOutWarning->setVisible(signOutWarning.has_value());
    m_signOutWarningText->setText(signOutWarning.value_or(QString()));
    const bool signingOut = m_screen.isSigningOut();
    // Title and symbol change together, and the minimum width set in the constructor holds both
    // looks, so the button keeps its width.
    m_signOut->setText(signingOut ? SettingsScreenModel::signingOutTitle : SettingsScreenModel::signOutTitle);
    m_signOut->setIcon(signingOut ? CorvaneIcons::icon(signingOutSymbol, ColorRole::secondaryText) : QIcon());
    m_signOut->setEnabled(!signingOut);

    // The menu shows while the model asks for it and the button can be
    // used; it is built afresh each time it opens.
    const bool menuWanted = m_screen.isProfileAvatarMenuPresented() && m_avatarButton->isEnabled()
                            && m_avatarButton->isVisibleTo(this) && isVisible();
    if (menuWanted && !m_menu->isVisible()) {
        // Set before popUp, which places the menu by its final size.
        m_menu->setShowsRemove(m_screen.showsRemovePhoto());
        m_menu->popUp(*m_avatarButton);
    } else if (!menuWanted && m_menu->isVisible()) {
        m_menu->hide();
    } else if (menuWanted) {
        // The menu is already open and stays where it is; just the remove entry and the size
        // follow, for instance when a photo is added or removed meanwhile.
        m_menu->setShowsRemove(m_screen.showsRemovePhoto());
    }
}

} // namespace corvane
