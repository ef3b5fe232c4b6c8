#pragma once

#include <QStringView>
#include <QUrl>
#include <QWidget>

class QLabel;

namespace corvane {

class IntegrationRow;
class SettingsCard;
class SettingsMessageCard;
class SettingsScreenModel;
class UrlOpener;

// The Integrations page: its headline, the warning card with its Retry
// while the page has a warning, and either "Loading integrations…" or the
// card with the GitHub row (empty when the service lists no GitHub
// connection). Every text and flag follows the screen model; the row's
// buttons only call it. The row's link opens the service's page on GitHub
// access through the opener. The model and the opener must outlive the
// page (the settings screen and AppModel own them).
class SettingsIntegrationsPage final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SettingsIntegrationsPage)

public:
    static constexpr QStringView gitHubAccessPath = u"/integrations/github";
    // Points, fixed.
    static constexpr int stackSpacing = 12;
    static constexpr int progressPadding = 12;

    // `serviceBaseURL` is the service's address (APIBaseURL); the link's
    // page lives on its host.
    SettingsIntegrationsPage(SettingsScreenModel &model, UrlOpener &urlOpener, QUrl serviceBaseURL, double scale,
                             QWidget *parent = nullptr);

    // The service's documentation page on GitHub access: the path above on
    // the scheme, host and port of the base address, nothing else of it.
    static QUrl gitHubAccessURL(const QUrl &serviceBaseURL);

    SettingsMessageCard *warningCard() const { return m_warning; }
    QWidget *progress() const { return m_progress; }
    SettingsCard *card() const { return m_card; }
    // The GitHub row; hidden while the card has no record to show.
    IntegrationRow *row() const { return m_row; }

private:
    void refresh();

    SettingsScreenModel &m_model;
    UrlOpener &m_urlOpener;
    QUrl m_accessURL;
    SettingsMessageCard *m_warning = nullptr;
    QWidget *m_progress = nullptr;
    SettingsCard *m_card = nullptr;
    IntegrationRow *m_row = nullptr;
};

} // namespace corvane
