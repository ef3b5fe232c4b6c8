/*
 * Draws the settings page for a personal runner and turns its buttons into service operations. The
 * constructor builds the widgets once; after that render() alone decides what is visible, enabled
 * and written, from one snapshot of the service. The service is made late, at the first show or
 * the first operation, and its changed signal leads back to render(). A button press starts a
 * coroutine nobody awaits, so its outcome reaches the page only through that signal. While the
 * page is shown, a loop refreshes the service; hiding or destroying the page cancels the loop's
 * token.
 */
#include "features/settings/ui/PersonalRunnerSettingsView.h"

#include "features/settings/ui/SettingsBuildingBlocks.h"
#include "features/settings/ui/private/SettingsText.h"
#include "features/settings/ui/private/SettingsTextButton.h"
#include "local/runner/PersonalRunnerService.h"
#include "local/runner/PersonalRunnerServiceError.h"
#include "platform/Error.h"
#include "ui/kit/ConfirmationDialog.h"
#include "ui/kit/ElidedLabel.h"
#include "ui/kit/ProminentButton.h"
#include "ui/kit/SeparatorLine.h"
#include "ui/kit/Spinner.h"
#include "ui/kit/SymbolView.h"
#include "ui/kit/TextLabel.h"

#include <QEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

#include <cmath>

namespace corvane {

namespace {

using Operation = QCoro::Task<void> (PersonalRunnerService::*)();

// The filled circle beside the header, in the state's colour.
class StateDot final : public QWidget {
public:
    StateDot(int side, QWidget *parent) : QWidget(parent)
    {
        setFixedSize(side, side);
        // Clicks and hovers on the dot go to the header beneath it.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

    ColorRole colorRole() const { return m_role; }
    void setColorRole(ColorRole role)
    {
        // render() sets the role at every change of the service, so an unchanged colour must not
        // cost a repaint.
        if (role == m_role)
            return;
        m_role = role;
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        // Only the role is stored; the colour itself is looked up at each paint, for this widget.
        painter.setBrush(CorvanePalette::color(m_role, *this));
        painter.drawEllipse(QRectF(rect()));
    }

private:
    // The same role stateColor() gives the loading state, so the dot is right before the first
    // render().
    ColorRole m_role = ColorRole::secondaryText;
};

// A small spinner and its text on one line.
QWidget *progressRow(QStringView text, double scale, QWidget *parent)
{
    auto *row = new QWidget(parent);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(CorvaneSpacing::pixels(CorvaneSpacing::s, scale));
    layout->addWidget(new Spinner(CorvaneSpacing::pixels(Spinner::smallSize, scale), row), 0, Qt::AlignVCenter);
    auto *label = new TextLabel(text.toString(), TextStyle::body, ColorRole::secondaryText, scale, row);
    // Both progress rows use this name for their text, so a search for it has to start at the row,
    // not at the page.
    label->setObjectName(QStringLiteral("progressText"));
    layout->addWidget(label, 0, Qt::AlignVCenter);
    // The stretch takes the spare width and keeps the spinner and text together at the leading
    // edge.
    layout->addStretch(1);
    return row;
}

// A button of the platform's default style.
QPushButton *plainButton(QStringView title, double scale, QWidget *parent)
{
    auto *button = new QPushButton(title.toString(), parent);
    // Inside a QDialog a push button is auto-default unless told otherwise, and Enter could then
    // press it.
    button->setAutoDefault(false);
    button->setFont(CorvaneType::font(TextStyle::body, scale));
    button->setMinimumHeight(CorvaneSpacing::pixels(CorvaneSpacing::minimumButtonHeight, scale));
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return button;
}

// The filled button for the step the page suggests: set-up, or connecting ChatGPT. It keeps its
// own size and, like the plain one, does not answer to Enter by default.
ProminentButton *prominentButton(QStringView title, double scale, QWidget *parent)
{
    auto *button = new ProminentButton(title.toString(), scale, parent);
    button->setAutoDefault(false);
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return button;
}

// The red bordered button that opens a confirmation. Its minimum width is the size hint plus one
// small step on each side: with a hint of 80 pixels and a step of 8 it would be 96. The font goes
// in through the constructor, so the hint already measures the right text.
QPushButton *destructiveButton(QStringView title, double scale, QWidget *parent)
{
    auto *button = new SettingsTextButton(title.toString(), ColorRole::red, SettingsTextButton::Frame::bordered,
                                          CorvaneType::font(TextStyle::body, scale), scale, parent);
    // The style's own margins leave the title against the frame.
    button->setMinimumWidth(button->sizeHint().width() + 2 * CorvaneSpacing::pixels(CorvaneSpacing::s, scale));
    return button;
}

// Runs one of the service's operations to its end with nobody waiting for
// it. The operations report their failures through the service's state;
// whatever else escapes must not leave an unawaited task.
QCoro::Task<void> runOperation(QPointer<PersonalRunnerService> service, Operation operation)
{
    // The parameters are taken by value and so live in the coroutine's frame, after the click
    // handler has returned. The guard turns null if the service is destroyed, and the operation is
    // then skipped.
    try {
        if (!service)
            co_return;
        // The operation is a member function pointer, which is how one function serves all the
        // buttons. Its task is awaited here, inside the try block, so an exception it ends with is
        // caught below.
        QCoro::Task<void> task = (service.data()->*operation)();
        co_await std::move(task);
    } catch (...) {
    }
}

// What the view shows before the service exists: the service's own
// starting values.
struct Shown {
    std::optional<PersonalRunnerDTO> runner;
    PersonalRunnerLocalState state = PersonalRunnerLocalState::loading;
    bool chatGPTConnected = false;
    bool chatGPTConnectionKnown = false;
    bool hasLocalRunnerRegistration = false;
    // While this is false, render() shows the checking row in place of both the set-up button and
    // the registered body.
    bool localStateKnown = false;
    std::optional<QString> errorMessage;
    // True until the service says otherwise, so the missing-runtime warning does not appear before
    // anyone has looked.
    bool runtimeInstalled = true;
};

// Copies the service's values into one struct, so render() works from a single set of them.
// Without a service the defaults of Shown stand in, and render() needs no null checks.
Shown shownOf(const PersonalRunnerService *service)
{
    if (!service)
        return Shown();
    return Shown{.runner = service->runner(),
                 .state = service->state(),
                 .chatGPTConnected = service->chatGPTConnected(),
                 .chatGPTConnectionKnown = service->chatGPTConnectionKnown(),
                 .hasLocalRunnerRegistration = service->hasLocalRunnerRegistration(),
                 .localStateKnown = service->localStateKnown(),
                 .errorMessage = service->errorMessage(),
                 .runtimeInstalled = service->isRuntimeInstalled()};
}

} // namespace

// Builds the whole widget tree, including parts that exclude one another, such as the set-up
// button and the registered body. The factory is only stored here, not called, so constructing the
// page starts no service. The object names are the handles by which widgets can be found from
// outside.
PersonalRunnerSettingsView::PersonalRunnerSettingsView(ServiceFactory makeService, double scale, QWidget *parent,
                                                       PersonalRunnerSettingsViewOptions options)
    : QWidget(parent), m_makeService(std::move(makeService)), m_options(std::move(options)), m_scale(scale)
{
    auto *page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(CorvaneSpacing::pixels(stackSpacing, scale));

    auto *intro = new TextLabel(introText.toString(), TextStyle::body, ColorRole::secondaryText, scale, this);
    intro->setObjectName(QStringLiteral("personalRunnerIntro"));
    settingsText::wrapAcross(intro);
    page->addWidget(intro);

    m_card = new SettingsCard(scale, this);
    m_card->setObjectName(QStringLiteral("personalRunnerCard"));

    // Header: the name over the state, and the dot at the trailing edge.
    auto *header = new QWidget(m_card);
    header->setObjectName(QStringLiteral("personalRunnerHeader"));
    auto *headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(0, 0, 0, 0);
    auto *titles = new QVBoxLayout;
    titles->setContentsMargins(0, 0, 0, 0);
    titles->setSpacing(CorvaneSpacing::pixels(headerSpacing, scale));
    const QFont headline = settingsText::headline(scale);
    // A long name ends in an ellipsis, and its tooltip shows it whole.
    m_name = new ElidedLabel(fallbackName.toString(), Qt::ElideRight, TextStyle::body, ColorRole::primaryText, scale,
                             header);
    m_name->setObjectName(QStringLiteral("personalRunnerName"));
    m_name->setFont(headline);
    // The label was created with the body style, so its height is fixed to the headline font it
    // was given afterwards.
    m_name->setFixedHeight(QFontMetrics(headline).height());
    titles->addWidget(m_name);
    m_state = new TextLabel(QString(), TextStyle::caption, ColorRole::secondaryText, scale, header);
    m_state->setObjectName(QStringLiteral("personalRunnerState"));
    titles->addWidget(m_state);
    headerRow->addLayout(titles, 1);
    headerRow->addSpacing(CorvaneSpacing::pixels(CorvaneSpacing::s, scale));
    m_dot = new StateDot(CorvaneSpacing::pixels(dotSize, scale), header);
    m_dot->setObjectName(QStringLiteral("personalRunnerDot"));
    headerRow->addWidget(m_dot, 0, Qt::AlignVCenter);
    m_card->addWidget(header);

    // The sentence comes from the service's own error for this case, so the card and a failed
    // operation word it alike.
    m_runtimeMissing =
        new TextLabel(PersonalRunnerServiceError(PersonalRunnerServiceError::Case::runtimeMissing).errorDescription(),
                      TextStyle::caption, ColorRole::orange, scale, m_card);
    m_runtimeMissing->setObjectName(QStringLiteral("personalRunnerRuntimeMissing"));
    settingsText::wrapAcross(m_runtimeMissing);
    m_card->addWidget(m_runtimeMissing);

    m_localProgress = progressRow(checkingThisMacText, scale, m_card);
    m_localProgress->setObjectName(QStringLiteral("personalRunnerLocalProgress"));
    m_card->addWidget(m_localProgress);

    m_setUp = prominentButton(setUpTitle, scale, m_card);
    m_setUp->setObjectName(QStringLiteral("personalRunnerSetUp"));
    // The view is the connection's context object, so the lambda cannot run once the view is
    // destroyed. The other button connections follow the same pattern.
    connect(m_setUp, &QPushButton::clicked, this, [this] { startOperation(&PersonalRunnerService::registerRunner); });
    // Added through the layout itself so that an alignment can be given; the button then keeps its
    // own width instead of filling the card.
    m_card->contentLayout()->addWidget(m_setUp, 0, Qt::AlignLeft);

    // The body of a registered computer: its rows stand as far apart as the
    // card's.
    m_registered = new QWidget(m_card);
    m_registered->setObjectName(QStringLiteral("personalRunnerRegistered"));
    auto *registered = new QVBoxLayout(m_registered);
    registered->setContentsMargins(0, 0, 0, 0);
    registered->setSpacing(CorvaneSpacing::pixels(SettingsCard::spacing, scale));
    registered->addWidget(new SeparatorLine(m_registered));

    auto *chatGPT = new QVBoxLayout;
    chatGPT->setContentsMargins(0, 0, 0, 0);
    chatGPT->setSpacing(CorvaneSpacing::pixels(chatGPTSpacing, scale));
    auto *chatGPTHeading = new TextLabel(chatGPTTitle.toString(), TextStyle::body, ColorRole::primaryText, scale,
                                         m_registered);
    chatGPTHeading->setObjectName(QStringLiteral("personalRunnerChatGPTTitle"));
    chatGPTHeading->setFont(headline);
    chatGPT->addWidget(chatGPTHeading);
    auto *description = new TextLabel(chatGPTDescription.toString(), TextStyle::caption, ColorRole::secondaryText,
                                      scale, m_registered);
    description->setObjectName(QStringLiteral("personalRunnerChatGPTDescription"));
    settingsText::wrapAcross(description);
    chatGPT->addWidget(description);

    m_chatGPTProgress = progressRow(checkingChatGPTText, scale, m_registered);
    m_chatGPTProgress->setObjectName(QStringLiteral("personalRunnerChatGPTProgress"));
    chatGPT->addWidget(m_chatGPTProgress);

    m_chatGPTConnected = new QWidget(m_registered);
    m_chatGPTConnected->setObjectName(QStringLiteral("personalRunnerChatGPTConnected"));
    auto *connected = new QVBoxLayout(m_chatGPTConnected);
    connected->setContentsMargins(0, 0, 0, 0);
    connected->setSpacing(CorvaneSpacing::pixels(chatGPTSpacing, scale));
    auto *connectedLabel = new QWidget(m_chatGPTConnected);
    auto *connectedRow = new QHBoxLayout(connectedLabel);
    connectedRow->setContentsMargins(0, 0, 0, 0);
    // The extra 2 is added before scaling, so it grows with the rest of the gap.
    connectedRow->setSpacing(CorvaneSpacing::pixels(CorvaneSpacing::xs + 2, scale));
    const QFont body = CorvaneType::font(TextStyle::body, scale);
    // The symbol is as high as a line of the body font, to match the text beside it.
    connectedRow->addWidget(new SymbolView(chatGPTConnectedSymbol.toString(), QFontMetrics(body).height(),
                                           ColorRole::green, connectedLabel),
                            0, Qt::AlignVCenter);
    auto *connectedText =
        new TextLabel(chatGPTConnectedText.toString(), TextStyle::body, ColorRole::green, scale, connectedLabel);
    connectedText->setObjectName(QStringLiteral("personalRunnerChatGPTConnectedText"));
    connectedRow->addWidget(connectedText, 0, Qt::AlignVCenter);
    connectedRow->addStretch(1);
    connected->addWidget(connectedLabel);
    m_disconnectChatGPT = destructiveButton(disconnectChatGPTTitle, scale, m_chatGPTConnected);
    m_disconnectChatGPT->setObjectName(QStringLiteral("personalRunnerDisconnectChatGPT"));
    connect(m_disconnectChatGPT, &QPushButton::clicked, this,
            &PersonalRunnerSettingsView::presentChatGPTDisconnectConfirmation);
    connected->addWidget(m_disconnectChatGPT, 0, Qt::AlignLeft);
    chatGPT->addWidget(m_chatGPTConnected);

    m_connectChatGPT = prominentButton(connectChatGPTTitle, scale, m_registered);
    m_connectChatGPT->setObjectName(QStringLiteral("personalRunnerConnectChatGPT"));
    connect(m_connectChatGPT, &QPushButton::clicked, this,
            [this] { startOperation(&PersonalRunnerService::connectChatGPT); });
    chatGPT->addWidget(m_connectChatGPT, 0, Qt::AlignLeft);
    registered->addLayout(chatGPT);

    // One of Pause, Start and Resume, by the state.
    m_runnerActions = new QWidget(m_registered);
    m_runnerActions->setObjectName(QStringLiteral("personalRunnerActions"));
    auto *actions = new QHBoxLayout(m_runnerActions);
    actions->setContentsMargins(0, 0, 0, 0);
    m_pause = plainButton(pauseTitle, scale, m_runnerActions);
    m_pause->setObjectName(QStringLiteral("personalRunnerPause"));
    connect(m_pause, &QPushButton::clicked, this, [this] { startOperation(&PersonalRunnerService::pause); });
    actions->addWidget(m_pause, 0, Qt::AlignVCenter);
    m_start = plainButton(startTitle, scale, m_runnerActions);
    m_start->setObjectName(QStringLiteral("personalRunnerStart"));
    connect(m_start, &QPushButton::clicked, this, [this] { startOperation(&PersonalRunnerService::start); });
    actions->addWidget(m_start, 0, Qt::AlignVCenter);
    m_resume = plainButton(resumeTitle, scale, m_runnerActions);
    m_resume->setObjectName(QStringLiteral("personalRunnerResume"));
    connect(m_resume, &QPushButton::clicked, this, [this] { startOperation(&PersonalRunnerService::resume); });
    actions->addWidget(m_resume, 0, Qt::AlignVCenter);
    actions->addStretch(1);
    registered->addWidget(m_runnerActions);

    m_disconnect = destructiveButton(disconnectRunnerTitle, scale, m_registered);
    m_disconnect->setObjectName(QStringLiteral("personalRunnerDisconnect"));
    connect(m_disconnect, &QPushButton::clicked, this, &PersonalRunnerSettingsView::presentDisconnectConfirmation);
    registered->addWidget(m_disconnect, 0, Qt::AlignLeft);
    m_card->addWidget(m_registered);

    // A child of the card and not of the registered body, so a failed set-up can be shown while no
    // runner is registered.
    m_error = new TextLabel(QString(), TextStyle::caption, ColorRole::red, scale, m_card);
    m_error->setObjectName(QStringLiteral("personalRunnerError"));
    settingsText::wrapAcross(m_error);
    m_card->addWidget(m_error);

    page->addWidget(m_card);
    page->addStretch(1);
    // Puts the page in its starting state before it is first shown: there is no service yet, so it
    // reads as loading, with the checking row visible.
    render();
}

// The order matters. The service is a member and is destroyed after this body, while the signal
// connection would last until the QObject base goes. A change emitted in between would call
// render() on a partly destroyed view, so the connection is cut first. Cancelling the token tells
// the refresh loop to stop at its next check.
PersonalRunnerSettingsView::~PersonalRunnerSettingsView()
{
    m_presence.cancel();
    // The service goes before the widgets it would redraw.
    if (m_service)
        QObject::disconnect(m_service.get(), nullptr, this, nullptr);
}

// The switch has no default, so a compiler can warn when a new state has no label. The empty
// string is only for a value outside the listed ones.
QString PersonalRunnerSettingsView::stateLabel(PersonalRunnerLocalState state)
{
    switch (state) {
    case PersonalRunnerLocalState::loading:
        return QStringLiteral("Loading…");
    case PersonalRunnerLocalState::notSetUp:
        return QStringLiteral("Not set up");
    case PersonalRunnerLocalState::settingUp:
        // No ellipsis, unlike the other transient labels.
        return QStringLiteral("Setting up");
    case PersonalRunnerLocalState::connectingChatGPT:
        return QStringLiteral("Connecting ChatGPT…");
    case PersonalRunnerLocalState::chatGPTNotConnected:
        return QStringLiteral("ChatGPT not connected");
    case PersonalRunnerLocalState::starting:
        return QStringLiteral("Starting…");
    case PersonalRunnerLocalState::online:
        return QStringLiteral("Online");
    case PersonalRunnerLocalState::busy:
        return QStringLiteral("Busy");
    case PersonalRunnerLocalState::pausing:
        return QStringLiteral("Pausing…");
    case PersonalRunnerLocalState::resuming:
        return QStringLiteral("Resuming…");
    case PersonalRunnerLocalState::offline:
        return QStringLiteral("Offline");
    case PersonalRunnerLocalState::paused:
        return QStringLiteral("Paused");
    case PersonalRunnerLocalState::disconnecting:
        return QStringLiteral("Disconnecting…");
    }
    return QString();
}

// Blue marks the states in which an operation is under way; they are the same six for which
// disablesDisconnect() returns true. A new transient state belongs in both lists.
ColorRole PersonalRunnerSettingsView::stateColor(PersonalRunnerLocalState state)
{
    switch (state) {
    case PersonalRunnerLocalState::settingUp:
    case PersonalRunnerLocalState::connectingChatGPT:
    case PersonalRunnerLocalState::starting:
    case PersonalRunnerLocalState::pausing:
    case PersonalRunnerLocalState::resuming:
    case PersonalRunnerLocalState::disconnecting:
        return ColorRole::blue;
    case PersonalRunnerLocalState::online:
        return ColorRole::green;
    case PersonalRunnerLocalState::busy:
        return ColorRole::orange;
    case PersonalRunnerLocalState::loading:
    case PersonalRunnerLocalState::notSetUp:
    case PersonalRunnerLocalState::chatGPTNotConnected:
    case PersonalRunnerLocalState::offline:
    case PersonalRunnerLocalState::paused:
        return ColorRole::secondaryText;
    }
    return ColorRole::secondaryText;
}

// Both disconnect buttons are locked while another operation is changing the runner. Busy is not
// among those states: a runner at work can still be disconnected, after the confirmation.
bool PersonalRunnerSettingsView::disablesDisconnect(PersonalRunnerLocalState state)
{
    switch (state) {
    case PersonalRunnerLocalState::settingUp:
    case PersonalRunnerLocalState::connectingChatGPT:
    case PersonalRunnerLocalState::starting:
    case PersonalRunnerLocalState::pausing:
    case PersonalRunnerLocalState::resuming:
    case PersonalRunnerLocalState::disconnecting:
        return true;
    case PersonalRunnerLocalState::loading:
    case PersonalRunnerLocalState::notSetUp:
    case PersonalRunnerLocalState::chatGPTNotConnected:
    case PersonalRunnerLocalState::online:
    case PersonalRunnerLocalState::busy:
    case PersonalRunnerLocalState::offline:
    case PersonalRunnerLocalState::paused:
        return false;
    }
    return false;
}

QLabel *PersonalRunnerSettingsView::stateLabelWidget() const
{
    return m_state;
}

// The cast is unchecked and relies on the constructor, the one place that sets m_dot, storing a
// StateDot there. The class is local to this file, so callers get the role and not the type.
ColorRole PersonalRunnerSettingsView::dotColor() const
{
    return static_cast<StateDot *>(m_dot)->colorRole();
}

QLabel *PersonalRunnerSettingsView::errorLabel() const
{
    return m_error;
}

ConfirmationDialog *PersonalRunnerSettingsView::disconnectConfirmation() const
{
    return m_disconnectDialog;
}

ConfirmationDialog *PersonalRunnerSettingsView::chatGPTDisconnectConfirmation() const
{
    return m_chatGPTDialog;
}

// Creates the service at the first call and returns the same one afterwards. The factory must not
// return null, since the result is dereferenced at once. The signal is connected before render()
// runs, so no change falls between the first drawing and the first notification.
PersonalRunnerService &PersonalRunnerSettingsView::ensureService()
{
    if (!m_service) {
        m_service = m_makeService();
        connect(m_service.get(), &PersonalRunnerService::changed, this, &PersonalRunnerSettingsView::render);
        render();
    }
    return *m_service;
}

void PersonalRunnerSettingsView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // A window coming back from the task bar: the view never left it.
    if (event->spontaneous())
        return;
    ensureService();
    // A live token means this stay on screen already has its loop, and a second show event must
    // not start another.
    if (m_presence.canBeCancelled() && !m_presence.isCancelled())
        return;
    // Each stay gets a new token. The previous loop may still be inside a refresh or a wait; it
    // holds the old, cancelled token and ends by that, whatever happens to the new one.
    m_presence = CancellationToken::create();
    refreshLoop(m_presence);
}

// A minimised window sends a spontaneous hide event, which leaves the loop running, just as
// showEvent() ignores the matching show. A refresh already under way is not interrupted by the
// token; the loop leaves after it.
void PersonalRunnerSettingsView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    if (!event->spontaneous())
        m_presence.cancel();
}

// Refreshes at once, then waits the interval and repeats until the token is cancelled or the
// service is gone. The wait begins when a refresh has ended, so refreshes of one loop do not
// overlap: with an interval of 10 seconds and a refresh of 2, they would start 12 seconds apart.
QCoro::Task<void> PersonalRunnerSettingsView::refreshLoop(CancellationToken token)
{
    // Started without being awaited: nothing may escape it. After each wait
    // only the token and the guarded service are touched, since the view
    // may be gone.
    try {
        // Read once, before the first wait, while the view surely exists. An unset predicate
        // counts as disabled. A loop that ends here is not started again until the page has been
        // hidden and shown.
        if (token.isCancelled() || !m_options.isSettingsUIEnabled || !m_options.isSettingsUIEnabled())
            co_return;
        // Everything the loop needs later is copied into its frame now, because members of the
        // view cannot be touched after a wait.
        const QPointer<PersonalRunnerService> service(m_service.get());
        const Sleeper sleep = m_options.sleep;
        const std::chrono::nanoseconds interval = refreshInterval;
        while (service) {
            // If the refresh throws, the outer handler ends the loop, and polling resumes only
            // with the next stay on screen.
            QCoro::Task<void> refresh = service->refresh();
            co_await std::move(refresh);
            // Both may have changed during the refresh: the page hidden, or the service destroyed
            // along with the view.
            if (!service || token.isCancelled())
                co_return;
            try {
                // The wait gets the token too, so hiding the page can end it early with a
                // CancellationError, which is a normal end here.
                QCoro::Task<void> wait = sleep(interval, token);
                co_await std::move(wait);
            } catch (const CancellationError &) {
                co_return;
            }
            // A wait can also finish normally just as the token is cancelled; this check prevents
            // one more refresh for a hidden page.
            if (token.isCancelled())
                co_return;
        }
    } catch (...) {
    }
}

// Creates the service if need be, so an operation also works before the page was ever shown. It
// returns when the operation first suspends, not when it is done.
void PersonalRunnerSettingsView::startOperation(Operation operation)
{
    runOperation(QPointer<PersonalRunnerService>(&ensureService()), operation);
}

ConfirmationDialog *PersonalRunnerSettingsView::makeConfirmation(const QString &title, const QString &message,
                                                                 const QString &action, const char *name)
{
    auto *dialog = new ConfirmationDialog(title, message, action, m_scale, this);
    dialog->setObjectName(QString::fromLatin1(name));
    // The dialog deletes itself once closed, by either button. The present functions test the
    // stored pointer before opening another, so that pointer has to turn null with the deletion
    // for a later press to work.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->actionButton()->setObjectName(QStringLiteral("confirmButton"));
    dialog->cancelButton()->setObjectName(QStringLiteral("cancelButton"));
    return dialog;
}

// A closed dialog can exist a little longer until its deletion is processed, so existence alone
// does not mean it is showing.
bool PersonalRunnerSettingsView::showingDisconnectConfirmation() const
{
    return m_disconnectDialog && m_disconnectDialog->isVisible();
}

bool PersonalRunnerSettingsView::showingChatGPTDisconnectConfirmation() const
{
    return m_chatGPTDialog && m_chatGPTDialog->isVisible();
}

// While a dialog exists, a further press does nothing, so two confirmations for the same action
// cannot stack up.
void PersonalRunnerSettingsView::presentDisconnectConfirmation()
{
    if (!m_disconnectDialog)
        m_disconnectDialog = presentConfirmation(disconnectConfirmationTitle.toString(),
                                                 disconnectConfirmationMessage.toString(),
                                                 disconnectConfirmationAction.toString(),
                                                 "personalRunnerDisconnectConfirmation",
                                                 &PersonalRunnerService::disconnect);
}

void PersonalRunnerSettingsView::presentChatGPTDisconnectConfirmation()
{
    if (!m_chatGPTDialog)
        m_chatGPTDialog = presentConfirmation(chatGPTConfirmationTitle.toString(),
                                              chatGPTConfirmationMessage.toString(),
                                              chatGPTConfirmationAction.toString(),
                                              "personalRunnerChatGPTDisconnectConfirmation",
                                              &PersonalRunnerService::disconnectChatGPT);
}

// Opens the dialog window-modal and returns at once, which lets the caller keep the pointer while
// the question is still up. The operation runs only on the confirmed signal; cancelling simply
// closes the dialog.
ConfirmationDialog *PersonalRunnerSettingsView::presentConfirmation(const QString &title, const QString &message,
                                                                    const QString &action, const char *objectName,
                                                                    Operation operation)
{
    ConfirmationDialog *dialog = makeConfirmation(title, message, action, objectName);
    connect(dialog, &ConfirmationDialog::confirmed, this, [this, operation] { startOperation(operation); });
    dialog->open();
    return dialog;
}

// Sets every changing property from the snapshot, whatever was shown before, so it can be called
// at any time and in any order of states. It starts no operation and does not create the service.
void PersonalRunnerSettingsView::render()
{
    const Shown shown = shownOf(m_service.get());

    // Service text as it stands, never looked up or read as markup.
    m_name->setText(shown.runner ? shown.runner->displayName : fallbackName.toString());
    const ColorRole color = stateColor(shown.state);
    m_state->setText(stateLabel(shown.state));
    m_state->setColorRole(color);
    static_cast<StateDot *>(m_dot)->setColorRole(color);

    // Set-up, the ChatGPT connection, Start and Resume all run the runner's
    // runtime: without it they are not offered, and the card says why.
    const bool runtime = shown.runtimeInstalled;
    m_runtimeMissing->setVisible(!runtime);
    const bool checking = !shown.localStateKnown;
    // A registration kept on this computer is enough to count as registered. If the service has no
    // runner record but the local registration exists, the registered body appears under the
    // fallback name.
    const bool notRegistered = !shown.runner && !shown.hasLocalRunnerRegistration;
    m_localProgress->setVisible(checking);
    // Set-up needs all three: the runtime, a finished local check and no registration. An
    // unregistered computer without the runtime is therefore left with the header and the warning.
    m_setUp->setVisible(runtime && !checking && notRegistered);
    m_setUp->setEnabled(shown.state != PersonalRunnerLocalState::settingUp);
    m_registered->setVisible(!checking && !notRegistered);

    // The connection has three outcomes: unknown shows the progress row, connected shows the green
    // label with its disconnect button, and not connected offers Connect. Without the runtime, the
    // last case leaves only the heading and description.
    const bool known = shown.chatGPTConnectionKnown;
    const bool connected = known && shown.chatGPTConnected;
    m_chatGPTProgress->setVisible(!known);
    m_chatGPTConnected->setVisible(connected);
    m_connectChatGPT->setVisible(runtime && known && !shown.chatGPTConnected);
    m_connectChatGPT->setEnabled(shown.state != PersonalRunnerLocalState::connectingChatGPT);

    // Pause does not depend on the runtime, unlike Start and Resume, so a runner reported as
    // online can be paused even when the runtime is missing.
    const bool pauses =
        shown.state == PersonalRunnerLocalState::online || shown.state == PersonalRunnerLocalState::busy;
    const bool starts = runtime && shown.state == PersonalRunnerLocalState::offline;
    const bool resumes = runtime && shown.state == PersonalRunnerLocalState::paused;
    m_pause->setVisible(pauses);
    m_start->setVisible(starts);
    m_resume->setVisible(resumes);
    // The row is hidden as a whole when it has no button to show, so it leaves no empty gap.
    // Paused with ChatGPT connected and the runtime present shows Resume alone; offline without
    // the runtime hides the row.
    m_runnerActions->setVisible(connected && (pauses || starts || resumes));

    const bool disconnectable = !disablesDisconnect(shown.state);
    m_disconnectChatGPT->setEnabled(disconnectable);
    m_disconnect->setEnabled(disconnectable);

    m_error->setVisible(shown.errorMessage.has_value());
    // The text is cleared when there is no error, so an old failure does not linger in the hidden
    // label.
    m_error->setText(shown.errorMessage.value_or(QString()));
}

} // namespace corvane
