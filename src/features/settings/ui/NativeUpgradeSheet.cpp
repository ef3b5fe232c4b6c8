/*
 * Presents the subscription offer and, on a press of the subscribe button, opens its checkout
 * through the URL opener. openCheckout() asks for an API client at that moment, locks the sheet
 * and starts runCheckout() detached; the coroutine awaits BillingService and then either shows the
 * failure and unlocks, or unlocks and accepts. m_opening blocks a second start and a dismissal
 * while that runs, and m_error drives the error line. As the task may outlive the sheet, it
 * reaches it through a QPointer and takes what else it needs as arguments.
 */
#include "features/settings/ui/NativeUpgradeSheet.h"

#include "ui/kit/CorvaneLayoutMetrics.h"
#include "core/APIClient.h"
#include "features/settings/BillingService.h"
#include "features/settings/SettingsScreenModel.h"
#include "features/settings/ui/SettingsBuildingBlocks.h"
#include "features/settings/ui/private/SettingsText.h"
#include "platform/DetachedTask.h"
#include "platform/SystemLog.h"
#include "platform/UrlOpener.h"
#include "ui/kit/CorvanePalette.h"
#include "ui/kit/ProminentButton.h"
#include "ui/kit/SymbolView.h"
#include "ui/kit/TextLabel.h"
#include "ui/widgets/ScreenActions.h"
#include "ui/widgets/ScreenContext.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace corvane {

namespace {

const Logger &sheetLogger()
{
    static const Logger instance(QStringLiteral("com.corvane.Corvane"), QStringLiteral("settings"));
    return instance;
}

// The offer's box: the secondary colour faintly behind three lines.
class PlanBox final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor fill = CorvanePalette::color(ColorRole::secondaryText, *this);
        // Scales the colour's own alpha instead of replacing it: an opaque colour ends at
        // planFillOpacity, a half-transparent one at half of that.
        fill.setAlphaF(float(fill.alphaF() * NativeUpgradeSheet::planFillOpacity));
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawRoundedRect(QRectF(rect()), NativeUpgradeSheet::planCornerRadius,
                                NativeUpgradeSheet::planCornerRadius);
    }
};

// Hands the same label back so that a call can enclose its construction; the width cap makes the
// text break inside the given space.
TextLabel *wrapping(TextLabel *label, int width)
{
    label->setWordWrap(true);
    label->setMaximumWidth(width);
    return label;
}

} // namespace

NativeUpgradeSheet::NativeUpgradeSheet(ScreenContext &context, std::function<APIClient *()> apiClient,
                                       QWidget *parent)
    : QDialog(parent), m_context(context), m_apiClient(std::move(apiClient)), m_scale(context.layoutMetrics().scale)
{
    setWindowTitle(titleText.toString());
    setWindowModality(Qt::WindowModal);
    setObjectName(QStringLiteral("upgradeSheet"));
    const int sheetWidth = CorvaneSpacing::pixels(fixedWidth, m_scale);
    const int inset = CorvaneSpacing::pixels(padding, m_scale);
    // The room for text is the sheet's width less the margin on both sides; the limits for the
    // plan box and the error row below are taken from it.
    const int textWidth = sheetWidth - 2 * inset;
    setFixedWidth(sheetWidth);

    auto *title = new TextLabel(titleText.toString(), TextStyle::title2, ColorRole::primaryText, m_scale, this);
    title->setObjectName(QStringLiteral("upgradeTitle"));
    QFont titleFont = title->font();
    titleFont.setWeight(QFont::DemiBold);
    title->setFont(titleFont);
    wrapping(title, textWidth);

    auto *explanation = wrapping(
        new TextLabel(explanationText.toString(), TextStyle::body, ColorRole::secondaryText, m_scale, this), textWidth);
    explanation->setObjectName(QStringLiteral("upgradeExplanation"));

    m_planBox = new PlanBox(this);
    m_planBox->setObjectName(QStringLiteral("planBox"));
    auto *plan = new QVBoxLayout(m_planBox);
    const int planInset = CorvaneSpacing::pixels(planPadding, m_scale);
    plan->setContentsMargins(planInset, planInset, planInset, planInset);
    plan->setSpacing(CorvaneSpacing::pixels(planSpacing, m_scale));
    auto *name = new TextLabel(planName.toString(), TextStyle::body, ColorRole::primaryText, m_scale, m_planBox);
    name->setFont(settingsText::headline(m_scale));
    auto *price = new TextLabel(planPrice.toString(), TextStyle::body, ColorRole::primaryText, m_scale, m_planBox);
    price->setFont(settingsText::title3(m_scale));
    // The box has its own inset, taken off twice here on top of the sheet's margins, so the text
    // breaks inside the box and not at its edge.
    auto *inclusions = wrapping(
        new TextLabel(planInclusions.toString(), TextStyle::callout, ColorRole::secondaryText, m_scale, m_planBox),
        textWidth - 2 * planInset);
    inclusions->setTint(ColorRole::secondaryText, planFillOpacity);
    plan->addWidget(name);
    plan->addWidget(price);
    plan->addWidget(inclusions);

    m_errorLine = new QWidget(this);
    m_errorLine->setObjectName(QStringLiteral("upgradeErrorLine"));
    auto *errorRow = new QHBoxLayout(m_errorLine);
    errorRow->setContentsMargins(0, 0, 0, 0);
    errorRow->setSpacing(CorvaneSpacing::pixels(CorvaneSpacing::xs + 2, m_scale));
    const int symbolSide = CorvaneSpacing::pixels(13, m_scale);
    errorRow->addWidget(new SymbolView(errorSymbol.toString(), symbolSide, ColorRole::red, m_errorLine), 0,
                        Qt::AlignTop);
    // The text gets what the symbol and the gap leave of the row. The gap is read back from
    // errorRow, so setSpacing() has to come first.
    m_errorText = wrapping(new TextLabel(QString(), TextStyle::callout, ColorRole::red, m_scale, m_errorLine),
                           textWidth - symbolSide - errorRow->spacing());
    m_errorText->setObjectName(QStringLiteral("upgradeError"));
    errorRow->addWidget(m_errorText, 1);
    m_errorLine->hide();

    m_notNow = new QPushButton(notNowTitle.toString(), this);
    m_notNow->setObjectName(QStringLiteral("notNowButton"));
    m_notNow->setFont(CorvaneType::font(TextStyle::body, m_scale));
    m_notNow->setMinimumHeight(CorvaneSpacing::pixels(CorvaneSpacing::minimumButtonHeight, m_scale));
    // QDialog makes its push buttons auto-default, and the one with focus would then become the
    // dialog's answer to Return; both buttons have this turned off.
    m_notNow->setAutoDefault(false);
    connect(m_notNow, &QPushButton::clicked, this, &NativeUpgradeSheet::reject);

    m_subscribe = new ProminentButton(subscribeTitle.toString(), m_scale, this);
    m_subscribe->setObjectName(QStringLiteral("subscribeButton"));
    m_subscribe->setAutoDefault(false);
    connect(m_subscribe, &QPushButton::clicked, this, &NativeUpgradeSheet::openCheckout);
    // While it opens, the button's title is a spinner and "Opening checkout…"
    // laid over the empty button.
    m_progress = overlayProgress(*m_subscribe, openingTitle.toString(),
                                 CorvaneSpacing::pixels(progressSpacing, m_scale), CorvaneSpacing::l, m_scale);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_notNow);
    buttons->addWidget(m_subscribe);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(inset, inset, inset, inset);
    layout->setSpacing(CorvaneSpacing::pixels(spacing, m_scale));
    layout->addWidget(title);
    layout->addWidget(explanation);
    layout->addWidget(m_planBox);
    layout->addWidget(m_errorLine);
    layout->addLayout(buttons);
    fitHeight();
    m_notNow->setFocus(Qt::OtherFocusReason);
}

void NativeUpgradeSheet::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Without a field the sheet opens on "Not now", focused for the keyboard:
    // its ring shows where Space and Tab go. Showing a window forgets any
    // keyboard focus change, so this comes after.
    setAttribute(Qt::WA_KeyboardFocusChange);
}

QPushButton *NativeUpgradeSheet::subscribeButton() const
{
    return m_subscribe;
}

QLabel *NativeUpgradeSheet::errorLabel() const
{
    return m_errorText;
}

void NativeUpgradeSheet::openCheckout()
{
    // A second press while the first is under way sends nothing.
    if (m_opening)
        return;
    // The client is fetched at each press and not kept, so one that becomes available after the
    // sheet has opened is used. An empty function counts as having no client.
    APIClient *client = m_apiClient ? m_apiClient() : nullptr;
    if (!client) {
        // Returns before the lock is set, so both buttons stay usable and the user can try again.
        setError(SettingsScreenModel::billingUnavailable);
        return;
    }
    // Both calls come before the start because a QCoro task runs at once up to its first
    // suspension; a checkout that failed immediately would otherwise have its message wiped and
    // leave the sheet locked.
    setError(std::nullopt);
    setOpening(true);
    // The opener and the client go in as references, so both must live until the task ends, even
    // if the sheet does not.
    startDetached(runCheckout(QPointer<NativeUpgradeSheet>(this), m_context.urlOpener(), *client),
                  QStringLiteral("NativeUpgradeSheet.openCheckout"), sheetLogger());
}

// QDialog also routes Escape and the window's close button here, so neither closes the sheet while
// the checkout opens.
void NativeUpgradeSheet::reject()
{
    if (m_opening)
        return;
    QDialog::reject();
}

QCoro::Task<void> NativeUpgradeSheet::runCheckout(QPointer<NativeUpgradeSheet> sheet, UrlOpener &urlOpener,
                                                  APIClient &client)
{
    // The browser's refusal fails like any other step: the sheet stays open
    // rather than pretend the checkout is showing.
    BillingService billing(client);
    const std::optional<QString> failure =
        co_await actionFailure(billing.openSubscriptionCheckout(urlOpener), BillingService::checkoutFailed);
    if (!sheet)
        co_return;
    if (failure) {
        sheet->setError(failure);
        sheet->setOpening(false);
        co_return;
    }
    // accept() does not consult m_opening; lifting the lock first means the sheet closes in its
    // idle state, with its buttons and title restored.
    sheet->setOpening(false);
    sheet->accept();
}

void NativeUpgradeSheet::setOpening(bool opening)
{
    if (m_opening == opening)
        return;
    m_opening = opening;
    m_notNow->setEnabled(!opening);
    // Disabling the button backs up the check in openCheckout(), and emptying its title makes room
    // for the progress laid over it.
    m_subscribe->setEnabled(!opening);
    m_subscribe->setText(opening ? QString() : subscribeTitle.toString());
    m_progress->setVisible(opening);
}

void NativeUpgradeSheet::setError(std::optional<QString> message)
{
    // An unchanged message returns early, which spares a new height measurement, as on a first
    // press, when there is no error to clear.
    if (m_error == message)
        return;
    m_error = std::move(message);
    m_errorText->setText(m_error.value_or(QString()));
    // Whether a message exists decides, not its text: an empty sentence would still show the
    // symbol.
    m_errorLine->setVisible(m_error.has_value());
    fitHeight();
}

void NativeUpgradeSheet::fitHeight()
{
    // The width is fixed; the height follows the content, error line included.
    fitHeightToWidth(*this, CorvaneSpacing::pixels(fixedWidth, m_scale));
}

} // namespace corvane
