/*
 * Builds the small widgets that settings pages are put together from: cards, value rows, warning
 * cards, avatars and the spinner labels shown while work runs. The widgets lay themselves out
 * once, in their constructors, and later change through setters such as setValue and setBusy, so
 * what they show is up to the caller. Both card types draw their background through paintCard. The
 * scale is applied at construction and not kept, so a new scale needs new widgets. overlayProgress
 * builds on progressLabel and measures its button once, so the button must have its title and font
 * by then.
 */
#include "features/settings/ui/SettingsBuildingBlocks.h"

#include "features/settings/ui/private/SettingsText.h"
#include "ui/widgets/MacAvatarView.h"
#include "ui/kit/CorvanePalette.h"
#include "ui/kit/Spinner.h"
#include "ui/kit/SymbolView.h"
#include "ui/kit/TextLabel.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace corvane {

namespace {

// The card colour in a rounded rectangle with the separator's 1-pixel border.
void paintCard(QWidget &widget, double radius)
{
    QPainter painter(&widget);
    painter.setRenderHint(QPainter::Antialiasing);
    // A 1-pixel pen is centred on its path, so the path is moved in by half a pixel to keep the
    // stroke inside the widget. At a width of 100 it runs from 0.5 to 99.5, and the border fills
    // the first and last pixel columns whole.
    const QRectF outline = QRectF(widget.rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(CorvanePalette::color(ColorRole::separator, widget), 1));
    painter.setBrush(CorvanePalette::color(ColorRole::card, widget));
    painter.drawRoundedRect(outline, radius, radius);
}

} // namespace

// ---- SettingsCard

SettingsCard::SettingsCard(double scale, QWidget *parent) : QFrame(parent), m_content(new QVBoxLayout(this))
{
    setFrameShape(QFrame::NoFrame);
    // Scaled once here: at a scale of 1.5 the inset of 18 becomes 27 pixels and the spacing of 14
    // becomes 21.
    const int inset = CorvaneSpacing::pixels(padding, scale);
    m_content->setContentsMargins(inset, inset, inset, inset);
    m_content->setSpacing(CorvaneSpacing::pixels(spacing, scale));
    // As tall as its content at the width it gets: a cap at the size hint
    // would cut wrapped text to the lines it takes at its widest.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

void SettingsCard::addWidget(QWidget *widget)
{
    m_content->addWidget(widget);
}

// QFrame's own painting is not called, so the rounded card is the whole background; child widgets
// paint themselves over it.
void SettingsCard::paintEvent(QPaintEvent *)
{
    paintCard(*this, cornerRadius);
}

// ---- SettingsValueRow

SettingsValueRow::SettingsValueRow(const QString &label, const QString &value, double scale, QWidget *parent)
    : QWidget(parent),
      m_label(new TextLabel(label, TextStyle::body, ColorRole::secondaryText, scale, this)),
      m_value(new TextLabel(value, TextStyle::body, ColorRole::primaryText, scale, this))
{
    m_label->setObjectName(QStringLiteral("valueRowLabel"));
    m_value->setObjectName(QStringLiteral("valueRowValue"));
    // Changing a copy of the label's font keeps the size and family of its text style and replaces
    // the weight alone.
    QFont font = m_value->font();
    font.setWeight(QFont::Medium);
    m_value->setFont(font);
    settingsText::wrapAcross(m_value);
    m_value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(m_label, 0, Qt::AlignVCenter);
    // The spacer and the value have equal stretch and the label has none, so spare width goes to
    // those two and the label stays at its own size.
    row->addStretch(1);
    row->addWidget(m_value, 1);
}

QString SettingsValueRow::label() const
{
    return m_label->text();
}

QString SettingsValueRow::value() const
{
    return m_value->text();
}

void SettingsValueRow::setValue(const QString &value)
{
    m_value->setText(value);
}

// ---- SettingsMessageCard

SettingsMessageCard::SettingsMessageCard(const QString &message, const QString &systemImage, bool isBusy,
                                         std::function<void()> action, double scale, QWidget *parent)
    : QFrame(parent),
      m_symbol(new SymbolView(systemImage, CorvaneSpacing::pixels(symbolSize, scale), ColorRole::orange, this)),
      m_message(new TextLabel(message, TextStyle::body, ColorRole::secondaryText, scale, this)),
      m_button(new QPushButton(this)),
      m_action(std::move(action))
{
    setFrameShape(QFrame::NoFrame);
    setObjectName(QStringLiteral("settingsMessageCard"));
    m_message->setObjectName(QStringLiteral("messageCardText"));
    settingsText::wrapAcross(m_message);
    m_button->setObjectName(QStringLiteral("messageCardRetry"));
    m_button->setFlat(true);
    // Inside a QDialog an auto-default button can be pressed by the Return key; Retry should take
    // a deliberate click.
    m_button->setAutoDefault(false);
    m_button->setFont(CorvaneType::font(TextStyle::body, scale));
    m_button->setMinimumHeight(CorvaneSpacing::pixels(CorvaneSpacing::minimumButtonHeight, scale));
    m_button->setCursor(Qt::PointingHandCursor);
    // The button keeps one width whether it reads Retry or Retrying….
    m_button->setText(retryingTitle.toString());
    // The font and the longer title must both be set before this line, since the hint is measured
    // from them.
    m_button->setMinimumWidth(m_button->sizeHint().width());
    // Calling an empty std::function throws, so a card made without an action ignores the click.
    connect(m_button, &QPushButton::clicked, this, [this] {
        if (!m_busy && m_action)
            m_action();
    });

    auto *row = new QHBoxLayout(this);
    const int inset = CorvaneSpacing::pixels(padding, scale);
    row->setContentsMargins(inset, inset, inset, inset);
    row->setSpacing(CorvaneSpacing::pixels(spacing, scale));
    row->addWidget(m_symbol, 0, Qt::AlignVCenter);
    // No alignment: an aligned item loses its height for width, and the
    // message must get every line it wraps onto.
    row->addWidget(m_message, 1);
    row->addWidget(m_button, 0, Qt::AlignVCenter);
    // Taller with every line the message wraps onto, as a card is.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // Comes last because it replaces the title used for measuring with the one that fits the
    // state.
    setBusy(isBusy);
}

QString SettingsMessageCard::message() const
{
    return m_message->text();
}

void SettingsMessageCard::setMessage(const QString &message)
{
    m_message->setText(message);
}

// The one place that changes the flag, so the flag, the title and the enabled state cannot drift
// apart. The card never calls this from a click: the owner reports when the work starts and ends.
void SettingsMessageCard::setBusy(bool busy)
{
    m_busy = busy;
    m_button->setText(busy ? retryingTitle.toString() : retryTitle.toString());
    m_button->setEnabled(!busy);
}

void SettingsMessageCard::paintEvent(QPaintEvent *)
{
    paintCard(*this, cornerRadius);
}

// ---- SettingsMemberAvatar

SettingsMemberAvatar::SettingsMemberAvatar(const WorkspaceMemberDTO &member, QWidget *parent)
    : QWidget(parent),
      m_avatar(new MacAvatarView(member.avatarUrl, avatarName(member), size, MacAvatarFallback::initials, this))
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_avatar);
    // A fixed policy keeps a surrounding row from stretching the avatar, whose size does not
    // follow the interface scale.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QString SettingsMemberAvatar::avatarName(const WorkspaceMemberDTO &member)
{
    if (member.displayName)
        return *member.displayName;
    if (member.email)
        return *member.email;
    return QStringLiteral("?");
}

// ---- progressLabel

QWidget *progressLabel(const QString &text, double spacing, double scale, QWidget *parent)
{
    auto *label = new QWidget(parent);
    label->setObjectName(QStringLiteral("progressLabel"));
    // The attribute covers the spinner and the text as well, since Qt applies it to a widget's
    // children.
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto *row = new QHBoxLayout(label);
    row->setContentsMargins(0, 0, 0, 0);
    // The scale is left out here, unlike for the spinner and the text. A caller that wants 6
    // points to grow at a scale of 1.5 passes 9.
    row->setSpacing(CorvaneSpacing::pixels(spacing));
    auto *spinner = new Spinner(CorvaneSpacing::pixels(Spinner::smallSize, scale), label);
    row->addWidget(spinner, 0, Qt::AlignVCenter);
    auto *title = new TextLabel(text, TextStyle::body, ColorRole::primaryText, scale, label);
    title->setObjectName(QStringLiteral("progressLabelText"));
    row->addWidget(title, 0, Qt::AlignVCenter);
    return label;
}

QWidget *overlayProgress(QPushButton &button, const QString &text, double spacing, double padding, double scale)
{
    QWidget *progress = progressLabel(text, spacing, scale, &button);
    // The button must not have a layout yet, as a widget holds a single one.
    auto *over = new QHBoxLayout(&button);
    over->setContentsMargins(0, 0, 0, 0);
    over->addWidget(progress, 0, Qt::AlignCenter);
    progress->hide();
    const int horizontal = 2 * CorvaneSpacing::pixels(padding, scale);
    // A push button's size hint comes from its own title and not from a layout inside it, so the
    // room for the label has to be reserved by hand. With a title hint of 80, a label of 90 and a
    // padding of 12 at scale 1, the minimum is max(80, 90 + 24) = 114.
    button.setMinimumWidth(std::max(button.sizeHint().width(), progress->sizeHint().width() + horizontal));
    return progress;
}

void fitHeightToWidth(QWidget &sheet, int width)
{
    QLayout *layout = sheet.layout();
    if (!layout)
        return;
    // Brings the layout up to date first, so that text or visibility changed just before the call
    // counts in the height. A sheet without a layout keeps its size.
    layout->activate();
    sheet.resize(width, layout->hasHeightForWidth() ? layout->totalHeightForWidth(width)
                                                    : layout->totalSizeHint().height());
}

} // namespace corvane
