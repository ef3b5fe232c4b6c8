#pragma once

#include "records/IntegrationRecords.h"

#include <QStringView>
#include <QWidget>

class QLabel;
class QPushButton;

namespace corvane {

class ElidedLabel;
class GitHubMarkView;
class SettingsTextButton;
class Spinner;
class TextLabel;

// One integration on the Integrations page: the provider's mark, name and
// detail line; its status and either its buttons or, while a connect or
// disconnect runs, a small spinner with the busy text; and the link to the
// service's page on how the access works. The texts are the screen model's;
// the row only shows what it is given and announces presses, and the page
// decides what they do.
class IntegrationRow final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(IntegrationRow)

public:
    static constexpr QStringView accessHelpTitle = u"How GitHub access works →";
    // Points; the scaled ones are multiplied by the interface scale.
    static constexpr double verticalPadding = 7;   // scaled
    static constexpr double rowSpacing = 12;       // scaled
    static constexpr double markSize = 24;         // scaled
    static constexpr double indent = 36;           // scaled
    static constexpr int stackSpacing = 8;
    static constexpr int textSpacing = 2;
    static constexpr int busySpacing = 6;

    IntegrationRow(const NativeIntegrationStatusDTO &integration, double scale, QWidget *parent = nullptr);

    const NativeIntegrationStatusDTO &integration() const { return m_integration; }
    void setIntegration(const NativeIntegrationStatusDTO &integration);
    bool isBusy() const { return m_busy; }
    // While busy the buttons give way to the spinner and `label`, or
    // "Updating…" when it is empty.
    void setBusy(bool busy, const QString &label);

    QLabel *titleLabel() const;
    ElidedLabel *detailLabel() const { return m_detail; }
    QLabel *statusLabel() const;
    QLabel *busyLabel() const;
    QPushButton *connectButton() const;
    QPushButton *disconnectButton() const;
    QPushButton *accessHelpLink() const;

Q_SIGNALS:
    void connectRequested();
    void disconnectRequested();
    void accessHelpRequested();

private:
    void refresh();

    NativeIntegrationStatusDTO m_integration;
    bool m_busy = false;
    QString m_busyText;
    GitHubMarkView *m_mark = nullptr;
    TextLabel *m_title = nullptr;
    ElidedLabel *m_detail = nullptr;
    TextLabel *m_status = nullptr;
    QWidget *m_busyRow = nullptr;
    Spinner *m_spinner = nullptr;
    TextLabel *m_busyLabel = nullptr;
    SettingsTextButton *m_connect = nullptr;
    SettingsTextButton *m_disconnect = nullptr;
    SettingsTextButton *m_accessHelp = nullptr;
};

} // namespace corvane
