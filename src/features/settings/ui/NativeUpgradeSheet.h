#pragma once

#include <QCoro/QCoroTask>
#include <QDialog>
#include <QPointer>
#include <QStringView>

#include <functional>
#include <optional>

class QLabel;
class QPushButton;

namespace corvane {

class APIClient;
class ProminentButton;
class ScreenContext;
class TextLabel;
class UrlOpener;

// The sheet that offers the cloud subscription: one press of Subscribe asks
// the service for a checkout, builds the hosted checkout page's address from
// its transaction id and hands it to the browser; then the sheet closes. It
// waits for no payment: the service's return link tells the settings screen.
//
// One checkout at a time: while one runs, both buttons are disabled and a
// second press (or Escape) does nothing. A failure, an address that is not a
// hosted page (https with a host, or the loopback http the configuration
// admits) and a browser that refuses the address all leave the sheet open
// with the failure's sentence. A window-modal dialog, built at the context's
// scale; the context and the client must outlive it. A checkout that ends
// after the sheet is gone writes nothing.
class NativeUpgradeSheet final : public QDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(NativeUpgradeSheet)

public:
    static constexpr QStringView titleText = u"Keep shipping with Corvane";
    static constexpr QStringView explanationText =
        u"Subscribe to Corvane Cloud for cloud execution. Connect your own OpenAI API key for model usage.";
    static constexpr QStringView planName = u"Corvane Cloud";
    static constexpr QStringView planPrice = u"$12 / month";
    static constexpr QStringView planInclusions =
        u"10 cloud execution hours per billing cycle · 2 concurrent agent tasks per user";
    static constexpr QStringView notNowTitle = u"Not now";
    static constexpr QStringView subscribeTitle = u"Subscribe to Corvane Cloud";
    static constexpr QStringView openingTitle = u"Opening checkout…";
    static constexpr QStringView errorSymbol = u"exclamationmark.triangle.fill";

    // Points, scaled.
    static constexpr double fixedWidth = 420;
    static constexpr double padding = 24;
    static constexpr double spacing = 16;
    static constexpr double planSpacing = 6;
    static constexpr double planPadding = 14;
    static constexpr double progressSpacing = 6;
    // Points, fixed.
    static constexpr double planCornerRadius = 10;
    static constexpr double planFillOpacity = 0.08;

    // `apiClient` is asked at each press; null: billing is unavailable.
    NativeUpgradeSheet(ScreenContext &context, std::function<APIClient *()> apiClient, QWidget *parent = nullptr);

    bool isOpeningCheckout() const { return m_opening; }
    const std::optional<QString> &errorMessage() const { return m_error; }

    // The subscribe button's action.
    void openCheckout();
    // Refused while a checkout is opening.
    void reject() override;

    QPushButton *notNowButton() const { return m_notNow; }
    QPushButton *subscribeButton() const;
    QLabel *errorLabel() const;
    QWidget *errorLine() const { return m_errorLine; }
    QWidget *planBox() const { return m_planBox; }
    // The spinner and "Opening checkout…" inside the subscribe button.
    QWidget *progress() const { return m_progress; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    static QCoro::Task<void> runCheckout(QPointer<NativeUpgradeSheet> sheet, UrlOpener &urlOpener, APIClient &client);

    void setOpening(bool opening);
    void setError(std::optional<QString> message);
    void fitHeight();

    ScreenContext &m_context;
    const std::function<APIClient *()> m_apiClient;
    double m_scale;
    bool m_opening = false;
    std::optional<QString> m_error;
    QWidget *m_planBox = nullptr;
    QWidget *m_errorLine = nullptr;
    TextLabel *m_errorText = nullptr;
    QPushButton *m_notNow = nullptr;
    ProminentButton *m_subscribe = nullptr;
    QWidget *m_progress = nullptr;
};

} // namespace corvane
