/*
 * Shows the billing plan and the remaining cloud hours as cards that mirror the screen model. The
 * constructor creates every widget once, with its fixed texts, and leaves the changing ones empty.
 * From then on refresh fills them and decides what is visible, first at the end of construction
 * and then at each changed signal. Clicks go the other way, straight to the model, and show here
 * only once the model reports a change. The page holds the model by reference, so the model must
 * outlive it.
 */
#include "features/settings/ui/SettingsBillingPage.h"

#include "features/settings/SettingsScreenModel.h"
#include "features/settings/ui/SettingsBuildingBlocks.h"
#include "features/settings/ui/private/SettingsText.h"
#include "ui/kit/ProminentButton.h"
#include "ui/kit/Spinner.h"
#include "ui/kit/TextLabel.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace corvane {

namespace {

// Makes a label that wraps across the available width. The body style is only a starting point, as
// the given font replaces its font; the colour role stays in force.
TextLabel *line(const QString &text, const QFont &font, ColorRole role, double scale, QWidget *parent)
{
    auto *label = new TextLabel(text, TextStyle::body, role, scale, parent);
    label->setFont(font);
    settingsText::wrapAcross(label);
    return label;
}

} // namespace

SettingsBillingPage::SettingsBillingPage(SettingsScreenModel &model, double scale, QWidget *parent)
    : QWidget(parent), m_model(model)
{
    auto *page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(stackSpacing);

    // The message starts empty and is set by refresh. The retry callback reaches the model through
    // the page, which is the card's parent.
    m_warning = new SettingsMessageCard(QString(), SettingsMessageCard::warningSymbol.toString(), false,
                                        [this] { m_model.retryBillingPlan(); }, scale, this);
    m_warning->setObjectName(QStringLiteral("billingWarning"));
    page->addWidget(m_warning);

    m_planCard = new SettingsCard(scale, this);
    m_planCard->setObjectName(QStringLiteral("planCard"));
    // The progress row and the plan content sit in the same card, and refresh switches each on its
    // own. A hidden widget takes no room in a Qt layout, so neither leaves a gap.
    m_progress = new QWidget(m_planCard);
    m_progress->setObjectName(QStringLiteral("planProgress"));
    auto *progressRow = new QHBoxLayout(m_progress);
    progressRow->setContentsMargins(0, 0, 0, 0);
    progressRow->setSpacing(CorvaneSpacing::pixels(CorvaneSpacing::s, scale));
    progressRow->addWidget(new Spinner(CorvaneSpacing::pixels(Spinner::smallSize, scale), m_progress));
    progressRow->addWidget(new TextLabel(SettingsScreenModel::loadingPlanText, TextStyle::body,
                                         ColorRole::secondaryText, scale, m_progress));
    progressRow->addStretch(1);
    m_planCard->addWidget(m_progress);

    m_planContent = new QWidget(m_planCard);
    m_planContent->setObjectName(QStringLiteral("planContent"));
    auto *content = new QVBoxLayout(m_planContent);
    content->setContentsMargins(0, 0, 0, 0);
    content->setSpacing(CorvaneSpacing::pixels(SettingsCard::spacing, scale));
    auto *texts = new QVBoxLayout;
    texts->setSpacing(textSpacing);
    texts->addWidget(line(SettingsScreenModel::planTitle, settingsText::headline(scale), ColorRole::primaryText, scale,
                          m_planContent));
    texts->addWidget(line(SettingsScreenModel::planPrice, settingsText::subheadline(scale), ColorRole::primaryText,
                          scale, m_planContent));
    texts->addWidget(line(SettingsScreenModel::planInclusions, CorvaneType::font(TextStyle::caption, scale),
                          ColorRole::secondaryText, scale, m_planContent));
    m_renewal = line(QString(), CorvaneType::font(TextStyle::caption, scale), ColorRole::secondaryText, scale,
                     m_planContent);
    m_renewal->setObjectName(QStringLiteral("renewalLine"));
    texts->addWidget(m_renewal);
    content->addLayout(texts);
    m_action = new ProminentButton(QString(), scale, m_planContent);
    m_action->setObjectName(QStringLiteral("billingAction"));
    // Keeps Enter in a dialog from starting the billing action unasked.
    m_action->setAutoDefault(false);
    connect(m_action, &QPushButton::clicked, this, [this] { m_model.pressBillingAction(); });
    auto *actionRow = new QHBoxLayout;
    actionRow->addWidget(m_action);
    // Takes up the spare width, so the button stays at the left instead of stretching across the
    // card.
    actionRow->addStretch(1);
    content->addLayout(actionRow);
    m_planCard->addWidget(m_planContent);
    page->addWidget(m_planCard);

    m_cloudHoursCard = new SettingsCard(scale, this);
    m_cloudHoursCard->setObjectName(QStringLiteral("cloudHoursCard"));
    auto *hours = new QVBoxLayout;
    hours->setSpacing(textSpacing);
    hours->addWidget(line(SettingsScreenModel::cloudHoursTitle, settingsText::headline(scale), ColorRole::primaryText,
                          scale, m_cloudHoursCard));
    m_remaining = line(QString(), settingsText::title3(scale), ColorRole::primaryText, scale, m_cloudHoursCard);
    m_remaining->setObjectName(QStringLiteral("cloudHoursRemaining"));
    hours->addWidget(m_remaining);
    hours->addWidget(line(SettingsScreenModel::cloudHoursNote, CorvaneType::font(TextStyle::body, scale),
                          ColorRole::secondaryText, scale, m_cloudHoursCard));
    m_cloudHoursCard->contentLayout()->addLayout(hours);
    page->addWidget(m_cloudHoursCard);
    page->addStretch(1);

    // Connected before the first refresh, which has to come last because it touches widgets made
    // throughout the constructor.
    connect(&m_model, &SettingsScreenModel::changed, this, &SettingsBillingPage::refresh);
    refresh();
}

// The label is made once and then reused, so its text and visibility change with each refresh. It
// is also out of sight whenever the plan content around it is hidden.
QLabel *SettingsBillingPage::renewalLabel() const
{
    return m_renewal;
}

QLabel *SettingsBillingPage::remainingLabel() const
{
    return m_remaining;
}

QPushButton *SettingsBillingPage::actionButton() const
{
    return m_action;
}

// Copies the model's whole billing state into the widgets without looking at what changed, so
// repeated calls are harmless and no order of model changes matters. Each optional value is
// handled alike: without a value the widget is hidden and its text emptied, so no old text stays
// behind.
void SettingsBillingPage::refresh()
{
    const std::optional<QString> &warning = m_model.billingWarning();
    m_warning->setVisible(warning.has_value());
    m_warning->setMessage(warning.value_or(QString()));
    // Busy follows the load state alone, so it is set even while the card is hidden.
    m_warning->setBusy(m_model.billingLoadState() == CollectionLoadState::loading);

    const std::optional<NativeBillingPlanDTO> &plan = m_model.billingPlan();
    m_progress->setVisible(m_model.showsPlanProgress());
    // Without a plan and not loading the first one, the card stays empty.
    m_planContent->setVisible(plan.has_value());
    const std::optional<QString> renewal = m_model.renewalText();
    m_renewal->setText(renewal.value_or(QString()));
    m_renewal->setVisible(renewal.has_value());
    // The button keeps the width of its resting title while it reads
    // "Opening…".
    m_action->setText(plan && plan->subscriptionActive ? SettingsScreenModel::manageSubscriptionTitle
                                                       : SettingsScreenModel::subscribeTitle);
    // Must come between the two setText calls, since sizeHint measures the text set at that
    // moment. With an active subscription the manage title is measured; with an inactive one, or
    // no plan, the subscribe title. This is only a minimum, so a longer title can still widen the
    // button, and each refresh replaces the earlier value.
    m_action->setMinimumWidth(m_action->sizeHint().width());
    m_action->setText(m_model.billingActionTitle());
    m_action->setEnabled(m_model.isBillingActionEnabled());

    const std::optional<QString> remaining = m_model.cloudHoursRemainingText();
    // Without a remaining text the whole card goes, heading and note included.
    m_cloudHoursCard->setVisible(remaining.has_value());
    m_remaining->setText(remaining.value_or(QString()));
}

} // namespace corvane
