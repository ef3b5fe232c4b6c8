/*
 * Shows the state of the GitHub connection and passes the user's clicks on to the screen model.
 * The widgets are made once in the constructor; after that data flows one way, from the model's
 * changed signal into refresh, which reads the model again and sets texts, visibility and busy
 * flags. Clicks do not touch the widgets directly, so the page alters when the model next reports
 * a change. The link address is worked out once, at construction.
 */
#include "features/settings/ui/SettingsIntegrationsPage.h"

#include "features/settings/SettingsScreenModel.h"
#include "features/settings/ui/IntegrationRow.h"
#include "features/settings/ui/SettingsBuildingBlocks.h"
#include "features/settings/ui/private/SettingsText.h"
#include "platform/UrlOpener.h"
#include "ui/kit/Spinner.h"
#include "ui/kit/TextLabel.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace corvane {

SettingsIntegrationsPage::SettingsIntegrationsPage(SettingsScreenModel &model, UrlOpener &urlOpener,
                                                   QUrl serviceBaseURL, double scale, QWidget *parent)
    : QWidget(parent), m_model(model), m_urlOpener(urlOpener), m_accessURL(gitHubAccessURL(serviceBaseURL))
{
    auto *page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(stackSpacing);

    auto *headline = new TextLabel(SettingsScreenModel::integrationsTitle, TextStyle::body, ColorRole::primaryText,
                                   scale, this);
    headline->setObjectName(QStringLiteral("integrationsHeadline"));
    headline->setFont(settingsText::headline(scale));
    page->addWidget(headline);

    m_warning = new SettingsMessageCard(QString(), SettingsMessageCard::warningSymbol.toString(), false,
                                        [this] { m_model.retryIntegrationStatuses(); }, scale, this);
    m_warning->setObjectName(QStringLiteral("integrationsWarning"));
    page->addWidget(m_warning);

    m_progress = new QWidget(this);
    m_progress->setObjectName(QStringLiteral("integrationsProgress"));
    auto *progressRow = new QHBoxLayout(m_progress);
    progressRow->setContentsMargins(0, progressPadding, 0, progressPadding);
    progressRow->setSpacing(CorvaneSpacing::pixels(CorvaneSpacing::s, scale));
    progressRow->addWidget(new Spinner(CorvaneSpacing::pixels(Spinner::smallSize, scale), m_progress));
    progressRow->addWidget(new TextLabel(SettingsScreenModel::loadingIntegrationsText, TextStyle::body,
                                         ColorRole::secondaryText, scale, m_progress));
    progressRow->addStretch(1);
    page->addWidget(m_progress);

    m_card = new SettingsCard(scale, this);
    m_card->setObjectName(QStringLiteral("integrationsCard"));
    // Starts from an empty record and is reused for later ones, so the connections below are made
    // once. The first refresh hides it or fills it before the page is shown.
    m_row = new IntegrationRow(NativeIntegrationStatusDTO{}, scale, m_card);
    connect(m_row, &IntegrationRow::connectRequested, this,
            [this] { m_model.connectIntegration(IntegrationKind::github); });
    connect(m_row, &IntegrationRow::disconnectRequested, this,
            [this] { m_model.disconnectIntegration(IntegrationKind::github); });
    connect(m_row, &IntegrationRow::accessHelpRequested, this, [this] {
        // gitHubAccessURL gives an empty address for an unusable base, and the link then does
        // nothing.
        if (m_accessURL.isValid())
            m_urlOpener.open(m_accessURL);
    });
    m_card->addWidget(m_row);
    page->addWidget(m_card);
    page->addStretch(1);

    // These two come last, since refresh uses the warning, progress, card and row pointers set
    // above.
    connect(&m_model, &SettingsScreenModel::changed, this, &SettingsIntegrationsPage::refresh);
    refresh();
}

QUrl SettingsIntegrationsPage::gitHubAccessURL(const QUrl &serviceBaseURL)
{
    if (!serviceBaseURL.isValid() || serviceBaseURL.host().isEmpty())
        return {};
    QUrl url;
    url.setScheme(serviceBaseURL.scheme());
    url.setHost(serviceBaseURL.host());
    // port() is -1 when the base names none, and setPort(-1) leaves it unset. A base on port 8443
    // with the path /v1 keeps the port and loses the path.
    url.setPort(serviceBaseURL.port());
    url.setPath(gitHubAccessPath.toString());
    return url;
}

void SettingsIntegrationsPage::refresh()
{
    const std::optional<QString> &warning = m_model.integrationWarning();
    m_warning->setVisible(warning.has_value());
    m_warning->setMessage(warning.value_or(QString()));
    m_warning->setBusy(m_model.isLoadingIntegrations());

    const bool showsProgress = m_model.showsIntegrationsProgress();
    // Progress and card exclude each other, while the warning above is independent and can appear
    // with either.
    m_progress->setVisible(showsProgress);
    m_card->setVisible(!showsProgress);
    const std::optional<NativeIntegrationStatusDTO> gitHub = m_model.gitHubIntegration();
    // Without a record the row keeps its last content but is hidden, leaving the card itself in
    // place.
    m_row->setVisible(gitHub.has_value());
    if (gitHub) {
        m_row->setIntegration(*gitHub);
        m_row->setBusy(m_model.isIntegrationBusy(IntegrationKind::github), m_model.integrationBusyText());
    }
}

} // namespace corvane
