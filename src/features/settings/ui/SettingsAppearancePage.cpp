/*
 * Builds two settings cards, one to pick the colour scheme and one to change the interface scale,
 * and wires their controls to the actions handed to the page. A pick goes from the segmented
 * picker to AppearancePreference, whose changed signal brings the current choice back into the
 * picker. The zoom buttons only call their action; the percentage is read anew from contentZoom
 * when showZoom runs, which after construction takes a call from outside. The page keeps no copy
 * of the scheme or the factor, so both displays are refilled from their source.
 */
#include "features/settings/ui/SettingsAppearancePage.h"

#include "ui/widgets/SegmentedPicker.h"
#include "features/settings/ui/AppearancePreference.h"
#include "features/settings/ui/SettingsBuildingBlocks.h"
#include "features/settings/ui/private/SettingsText.h"
#include "records/WireEnum.h"
#include "ui/kit/CorvaneIcons.h"
#include "ui/kit/CorvanePalette.h"
#include "ui/kit/TextLabel.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace corvane {

namespace {

// A card's headline and its explanation in the secondary colour.
void addHeading(SettingsCard &card, QStringView title, QStringView description, double scale)
{
    auto *heading = new TextLabel(title.toString(), TextStyle::body, ColorRole::primaryText, scale, &card);
    // Set after construction, so the headline font replaces the one that goes with the body style.
    heading->setFont(settingsText::headline(scale));
    card.addWidget(heading);
    auto *explanation =
        new TextLabel(description.toString(), TextStyle::body, ColorRole::secondaryText, scale, &card);
    settingsText::wrapAcross(explanation);
    card.addWidget(explanation);
}

// A borderless text button in the accent colour, resolved at each paint so
// that it follows an appearance change; underlined while hovered.
class LinkStyleButton final : public QPushButton {
public:
    // The minimum height set here is also the height that sizeHint reports, so the two cannot
    // drift apart. WA_Hover makes Qt repaint on enter and leave; without it the underline could
    // lag behind the pointer. With autoDefault off, Enter in a dialog does not press this button.
    LinkStyleButton(const QString &text, double scale, QWidget *parent) : QPushButton(text, parent)
    {
        setFlat(true);
        setAutoDefault(false);
        setCursor(Qt::PointingHandCursor);
        setAttribute(Qt::WA_Hover);
        setFont(CorvaneType::font(TextStyle::body, scale));
        setMinimumHeight(CorvaneSpacing::pixels(CorvaneSpacing::minimumButtonHeight, scale));
    }

    QSize sizeHint() const override
    {
        const QFontMetrics metrics(font());
        return QSize(metrics.horizontalAdvance(text()) + 2 * CorvaneSpacing::pixels(CorvaneSpacing::xs),
                     minimumHeight());
    }

protected:
    // Replaces the whole of QPushButton's drawing, so nothing but the text appears. The underline
    // goes on a copy of the font: changing the widget's own font at each hover would trigger new
    // layout and paint work from inside a paint.
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        QFont shown = font();
        shown.setUnderline(underMouse());
        painter.setFont(shown);
        QColor color = CorvanePalette::textColor(ColorRole::accent, *this);
        if (isDown())
            color = color.darker(120);
        painter.setPen(color);
        painter.drawText(rect(), Qt::AlignCenter, text());
    }
};

QToolButton *zoomButton(QStringView symbol, QStringView label, double scale, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setIcon(CorvaneIcons::icon(symbol, ColorRole::primaryText));
    const int icon = CorvaneSpacing::pixels(14, scale);
    button->setIconSize(QSize(icon, icon));
    button->setAutoRaise(true);
    button->setAccessibleName(label.toString());
    button->setToolTip(label.toString());
    const int side = CorvaneSpacing::pixels(CorvaneSpacing::minimumButtonHeight, scale);
    button->setFixedSize(side, side);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

} // namespace

SettingsAppearancePage::SettingsAppearancePage(SettingsAppearanceActions actions, double scale, QWidget *parent)
    : QWidget(parent), m_actions(std::move(actions))
{
    auto *page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(CorvaneSpacing::pixels(cardSpacing, scale));

    auto *appearanceCard = new SettingsCard(scale, this);
    appearanceCard->setObjectName(QStringLiteral("appearanceCard"));
    addHeading(*appearanceCard, appearanceTitle, appearanceDescription, scale);
    QStringList titles;
    // Titles are added in allCases order, so a picker index is also an index into that list; the
    // two lookups below and in showAppearance rely on it. The loop variable may share its name
    // with the qualifier in the call, since lookup before :: ignores variables.
    for (const CorvaneAppearance appearance : allCases<CorvaneAppearance>())
        titles.append(appearance::title(appearance));
    m_picker = new SegmentedPicker(appearanceTitle.toString(), titles, scale, appearanceCard);
    m_picker->setObjectName(QStringLiteral("appearancePicker"));
    // The card's heading already shows the same title.
    m_picker->setLabelVisible(false);
    m_picker->setAccessibleDescription(appearanceHint.toString());
    // The index is checked before use, so a value such as -1 for no segment changes nothing.
    connect(m_picker, &SegmentedPicker::activated, this, [this](int index) {
        const QList<CorvaneAppearance> cases = allCases<CorvaneAppearance>();
        if (index >= 0 && index < cases.size())
            AppearancePreference::choose(m_actions.defaults, cases[index]);
    });
    appearanceCard->contentLayout()->addWidget(m_picker, 0, Qt::AlignLeft);
    page->addWidget(appearanceCard);

    auto *scaleCard = new SettingsCard(scale, this);
    scaleCard->setObjectName(QStringLiteral("interfaceScaleCard"));
    addHeading(*scaleCard, scaleTitle, scaleDescription, scale);
    auto *controls = new QHBoxLayout;
    controls->setContentsMargins(0, 0, 0, 0);
    controls->setSpacing(CorvaneSpacing::pixels(CorvaneSpacing::s, scale));
    m_decrease = zoomButton(u"minus", decreaseLabel, scale, scaleCard);
    m_decrease->setObjectName(QStringLiteral("decreaseScale"));
    m_percentage = new TextLabel(QString(), TextStyle::body, ColorRole::primaryText, scale, scaleCard);
    m_percentage->setObjectName(QStringLiteral("scalePercentage"));
    m_percentage->setFont(CorvaneType::monospaceFont(13, scale));
    m_percentage->setAlignment(Qt::AlignCenter);
    // Holds the plus and reset buttons in place while the text changes length, as from 90% to
    // 110%.
    m_percentage->setMinimumWidth(percentageMinimumWidth);
    m_increase = zoomButton(u"plus", increaseLabel, scale, scaleCard);
    m_increase->setObjectName(QStringLiteral("increaseScale"));
    m_reset = new LinkStyleButton(resetTitle.toString(), scale, scaleCard);
    m_reset->setObjectName(QStringLiteral("resetScale"));
    controls->addWidget(m_decrease);
    controls->addWidget(m_percentage);
    controls->addWidget(m_increase);
    controls->addWidget(m_reset);
    controls->addStretch(1);
    scaleCard->contentLayout()->addLayout(controls);
    page->addWidget(scaleCard);
    page->addStretch(1);

    connect(m_decrease, &QAbstractButton::clicked, this, [this] { m_actions.zoomOut(); });
    connect(m_increase, &QAbstractButton::clicked, this, [this] { m_actions.zoomIn(); });
    connect(m_reset, &QAbstractButton::clicked, this, [this] { m_actions.resetZoom(); });
    // The notice object is shared, so a choice made elsewhere also reaches this picker. Passing
    // the page as receiver ends the connection when the page is destroyed.
    connect(&AppearancePreference::notice(), &AppearancePreference::changed, this,
            &SettingsAppearancePage::showAppearance);
    // Signals report only later changes, so the first values are read by hand, once the picker and
    // the label exist.
    showAppearance();
    showZoom();
}

// Rounds the percentage to two decimals, then drops the fraction. For 0.29 the plain product is
// just under 29 and would truncate to 28; rounding 2900 and dividing by 100 gives 29. A true
// fraction is still cut: 1.239 gives 123.9 and then 123. NaN and infinity return 100 early,
// because converting them to int is undefined.
int SettingsAppearancePage::percentage(double zoom)
{
    if (!std::isfinite(zoom))
        return 100;
    return int(std::trunc(std::round(zoom * 100.0 * 100.0) / 100.0));
}

QString SettingsAppearancePage::percentageText(double zoom)
{
    return QString::number(percentage(zoom)) + u'%';
}

void SettingsAppearancePage::showAppearance()
{
    const CorvaneAppearance chosen = AppearancePreference::current(m_actions.defaults);
    m_picker->setCurrentIndex(int(allCases<CorvaneAppearance>().indexOf(chosen)));
}

void SettingsAppearancePage::showZoom()
{
    m_percentage->setText(percentageText(m_actions.contentZoom()));
}

} // namespace corvane
