/*
 * Builds the row's widgets once, with their changing texts empty, and fills them from two pieces
 * of state: the integration record and the busy flag with its label. The constructor and both
 * setters end in refresh(), which derives the texts, the status colour and the visibility from
 * that state, so no setter touches a widget itself. Presses travel the other way as plain signals;
 * the row changes nothing about itself when a button is clicked.
 */
#include "features/settings/ui/IntegrationRow.h"

#include "features/settings/SettingsScreenModel.h"
#include "features/settings/ui/private/SettingsText.h"
#include "features/settings/ui/private/SettingsTextButton.h"
#include "ui/kit/BrandImages.h"
#include "ui/kit/CorvaneType.h"
#include "ui/kit/ElidedLabel.h"
#include "ui/kit/Spinner.h"
#include "ui/kit/TextLabel.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace corvane {

namespace {

QFont captionSemibold(double scale)
{
    return CorvaneType::systemFont(CorvaneType::pointSize(TextStyle::caption), QFont::DemiBold, scale);
}

ColorRole statusRole(IntegrationConnectionState state)
{
    switch (state) {
    case IntegrationConnectionState::connected:
        return ColorRole::green;
    case IntegrationConnectionState::pending:
        return ColorRole::orange;
    // notConnected leaves the switch and takes the secondary text colour, as would a value outside
    // the enum.
    case IntegrationConnectionState::notConnected:
        break;
    }
    return ColorRole::secondaryText;
}

} // namespace

// The scale is spent here on sizes and fonts and not kept, so a row already built does not follow
// a later change of scale.
IntegrationRow::IntegrationRow(const NativeIntegrationStatusDTO &integration, double scale, QWidget *parent)
    : QWidget(parent), m_integration(integration)
{
    setObjectName(QStringLiteral("integrationRow"));
    auto *stack = new QVBoxLayout(this);
    const int padding = CorvaneSpacing::pixels(verticalPadding, scale);
    stack->setContentsMargins(0, padding, 0, padding);
    stack->setSpacing(stackSpacing);

    auto *header = new QHBoxLayout;
    header->setSpacing(CorvaneSpacing::pixels(rowSpacing, scale));
    m_mark = new GitHubMarkView(CorvaneSpacing::pixels(markSize, scale), this);
    header->addWidget(m_mark, 0, Qt::AlignVCenter);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(textSpacing);
    m_title = new TextLabel(QString(), TextStyle::body, ColorRole::primaryText, scale, this);
    m_title->setObjectName(QStringLiteral("integrationTitle"));
    // Works on a copy of the label's own font, so only the weight changes and the size stays as
    // the label set it.
    QFont titleFont = m_title->font();
    titleFont.setWeight(QFont::Medium);
    m_title->setFont(titleFont);
    texts->addWidget(m_title);
    // One line: a long account name ends in an ellipsis, its tooltip whole.
    m_detail = new ElidedLabel(QString(), Qt::ElideRight, TextStyle::caption, ColorRole::secondaryText, scale, this);
    m_detail->setObjectName(QStringLiteral("integrationDetail"));
    texts->addWidget(m_detail);
    header->addLayout(texts, 1);
    stack->addLayout(header);

    // The indent equals the mark plus the gap beside it, 24 + 12 = 36 points, so the controls and
    // the link start under the title. A change to markSize or rowSpacing needs indent changed too.
    const int indentation = CorvaneSpacing::pixels(indent, scale);
    auto *controls = new QHBoxLayout;
    controls->setContentsMargins(indentation, 0, 0, 0);
    controls->setSpacing(CorvaneSpacing::pixels(rowSpacing, scale));
    m_status = new TextLabel(QString(), TextStyle::caption, ColorRole::secondaryText, scale, this);
    m_status->setObjectName(QStringLiteral("integrationStatus"));
    m_status->setFont(captionSemibold(scale));
    controls->addWidget(m_status, 0, Qt::AlignVCenter);

    // Spinner and text share one container, so a single setVisible() in refresh() shows or hides
    // both.
    m_busyRow = new QWidget(this);
    m_busyRow->setObjectName(QStringLiteral("integrationBusy"));
    auto *busy = new QHBoxLayout(m_busyRow);
    busy->setContentsMargins(0, 0, 0, 0);
    busy->setSpacing(busySpacing);
    m_spinner = new Spinner(CorvaneSpacing::pixels(Spinner::smallSize, scale), m_busyRow);
    busy->addWidget(m_spinner, 0, Qt::AlignVCenter);
    m_busyLabel = new TextLabel(QString(), TextStyle::caption, ColorRole::secondaryText, scale, m_busyRow);
    m_busyLabel->setObjectName(QStringLiteral("integrationBusyText"));
    busy->addWidget(m_busyLabel, 0, Qt::AlignVCenter);
    controls->addWidget(m_busyRow, 0, Qt::AlignVCenter);

    const QFont buttonFont = CorvaneType::font(TextStyle::body, scale);
    m_connect = new SettingsTextButton(QString(), ColorRole::accent, SettingsTextButton::Frame::borderless, buttonFont,
                                       scale, this);
    m_connect->setObjectName(QStringLiteral("integrationConnect"));
    connect(m_connect, &QPushButton::clicked, this, &IntegrationRow::connectRequested);
    controls->addWidget(m_connect, 0, Qt::AlignVCenter);
    m_disconnect = new SettingsTextButton(SettingsScreenModel::disconnectTitle, ColorRole::red,
                                          SettingsTextButton::Frame::borderless, buttonFont, scale, this);
    m_disconnect->setObjectName(QStringLiteral("integrationDisconnect"));
    connect(m_disconnect, &QPushButton::clicked, this, &IntegrationRow::disconnectRequested);
    controls->addWidget(m_disconnect, 0, Qt::AlignVCenter);
    controls->addStretch(1);
    stack->addLayout(controls);

    m_accessHelp = new SettingsTextButton(accessHelpTitle.toString(), ColorRole::accent,
                                          SettingsTextButton::Frame::borderless, captionSemibold(scale), scale, this);
    m_accessHelp->setObjectName(QStringLiteral("integrationAccessHelp"));
    connect(m_accessHelp, &QPushButton::clicked, this, &IntegrationRow::accessHelpRequested);
    auto *link = new QHBoxLayout;
    link->setContentsMargins(indentation, 0, 0, 0);
    link->addWidget(m_accessHelp);
    link->addStretch(1);
    stack->addLayout(link);

    refresh();
}

void IntegrationRow::setIntegration(const NativeIntegrationStatusDTO &integration)
{
    // An equal record returns early, so the same status can be passed again without a refresh. The
    // busy state is left as it is: new data alone does not end it.
    if (m_integration == integration)
        return;
    m_integration = integration;
    refresh();
}

void IntegrationRow::setBusy(bool busy, const QString &label)
{
    // The label counts as well as the flag, so a busy row can change its text from one step to the
    // next.
    if (m_busy == busy && m_busyText == label)
        return;
    m_busy = busy;
    m_busyText = label;
    refresh();
}

void IntegrationRow::refresh()
{
    m_title->setText(title(m_integration.kind));
    m_detail->setText(SettingsScreenModel::integrationDetailLine(m_integration));
    m_status->setText(SettingsScreenModel::integrationStatusText(m_integration.state));
    m_status->setColorRole(statusRole(m_integration.state));

    // A connected, idle row shows the reconnect title and the disconnect button; a pending or
    // unconnected one shows the connect title alone; a busy row shows neither button, whatever its
    // state. The access link is not touched and stays available throughout.
    const bool connected = m_integration.state == IntegrationConnectionState::connected;
    m_busyRow->setVisible(m_busy);
    m_busyLabel->setText(m_busyText.isEmpty() ? SettingsScreenModel::updatingLabel : m_busyText);
    m_connect->setText(connected ? SettingsScreenModel::reconnectTitle : SettingsScreenModel::connectTitle);
    // The two titles can differ in width, so the layout is asked to measure the button again.
    m_connect->updateGeometry();
    m_connect->setVisible(!m_busy);
    m_disconnect->setVisible(!m_busy && connected);
}

// This and the accessors below are defined here, not in the header, because converting to the Qt
// base class needs the full widget type, which the header only forward-declares.
QLabel *IntegrationRow::titleLabel() const
{
    return m_title;
}

QLabel *IntegrationRow::statusLabel() const
{
    return m_status;
}

QLabel *IntegrationRow::busyLabel() const
{
    return m_busyLabel;
}

QPushButton *IntegrationRow::connectButton() const
{
    return m_connect;
}

QPushButton *IntegrationRow::disconnectButton() const
{
    return m_disconnect;
}

QPushButton *IntegrationRow::accessHelpLink() const
{
    return m_accessHelp;
}

} // namespace corvane
