/*
 * Shows the one screen that fits the session's state, with a notice bar above it, an invitation
 * card over it and a confirmation sheet on top. Model signals drive it all: rebuild() replaces the
 * whole screen, while the refresh methods bring each extra in line with the model and may be
 * called repeatedly. What must outlast a screen, such as the sign-in draft, the selected
 * destination and the Settings model, is kept here or handed on by rebuild(). A zoom change
 * replaces the widgets instead of rescaling them. The model is started by the first show, not by
 * the constructor.
 */
#include "app/ui/RootView.h"

#include "app/model/AppLocalWork.h"
#include "app/model/AppModel.h"
#include "app/ui/AuthenticationWiring.h"
#include "app/ui/CodexMcpConnectionConfirmationView.h"
#include "app/ui/ConfigurationErrorView.h"
#include "app/ui/MainShellView.h"
#include "app/ui/PendingWorkspaceInvitationsView.h"
#include "app/ui/StartupContentView.h"
#include "auth/AuthenticationSetupView.h"
#include "auth/EmailConfirmationView.h"
#include "auth/NativeOnboardingView.h"
#include "features/settings/SettingsScreenModel.h"
#include "ui/kit/CorvaneIcons.h"
#include "ui/kit/CorvanePalette.h"
#include "ui/kit/CorvaneType.h"
#include "ui/kit/SymbolView.h"
#include "ui/kit/TextLabel.h"

#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace corvane {

namespace {

// The start screen's sentence wraps at this width, in points.
constexpr double messageMaximumWidth = 420;

// Returns its argument so that a screen can be created, named and returned in one expression.
QWidget *named(QWidget *widget, const char *name)
{
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

// The invitation card's frame: the window colour in a rounded rectangle.
class CardBackground final : public QWidget {
public:
    explicit CardBackground(QWidget *parent) : QWidget(parent) {}

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), RootView::cardCornerRadius, RootView::cardCornerRadius);
        // Only the rounded shape is filled; the corners stay transparent, so the drop shadow
        // follows the rounded outline.
        painter.fillPath(shape, CorvanePalette::color(ColorRole::window, *this));
    }
};

// The bar of the put-back notice: the card colour, a separator below.
class NoticeBarBackground final : public QWidget {
public:
    explicit NoticeBarBackground(QWidget *parent) : QWidget(parent) {}

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), CorvanePalette::color(ColorRole::card, *this));
        // The separator is the bar's own last pixel row, so it adds no height: a bar 40 high has
        // it at y = 39.
        painter.fillRect(QRect(0, height() - 1, width(), 1), CorvanePalette::color(ColorRole::separator, *this));
    }
};

// Points of the put-back notice.
constexpr double noticeSymbolPoints = 16;
constexpr double noticeDismissPoints = 12;

} // namespace

// The screen context is built from m_scale, so m_scale has to be declared before it in the class:
// members are initialised in declaration order, whatever the order of this list.
RootView::RootView(AppModel &model, MonotonicClock clock, QWidget *parent)
    : QWidget(parent),
      m_model(model),
      m_clock(std::move(clock)),
      m_scale(model.contentZoom()),
      m_screenContext(model.workspaceContext(), model.repositoryContext(), model.urlOpener(), m_scale),
      m_layout(new QVBoxLayout(this))
{
    m_layout->setContentsMargins(0, 0, 0, 0);
    // The put-back notice sits right on the screen below it.
    m_layout->setSpacing(0);
    connect(&m_model.session(), &AppSession::authStateChanged, this, &RootView::rebuild);
    connect(&m_model.session(), &AppSession::authMessageChanged, this, [this] {
        // Only the loading screen shows the model's sentence.
        if (m_model.session().authState().kind() == AuthState::Case::loading)
            rebuild();
    });
    // Whether a retry is possible decides both which loading screen appears and whether it has a
    // retry button.
    connect(&m_model.session(), &AppSession::canRetrySessionRestoreChanged, this, &RootView::rebuild);
    connect(&m_model.onboarding(), &AppOnboarding::shouldShowOnboardingChanged, this, [this] {
        if (m_model.session().authState() == AuthState::signedIn())
            rebuild();
    });
    connect(&m_model, &AppModel::contentZoomChanged, this, &RootView::applyZoom);
    connect(&m_model.workspaceInvitations(), &AppWorkspaceInvitations::pendingWorkspaceInvitationsChanged, this,
            &RootView::refreshInvitationCard);
    // The second slot on this signal. Slots run in the order they were connected, so the screen
    // has been replaced by the time the sheet is looked at.
    connect(&m_model.session(), &AppSession::authStateChanged, this, &RootView::refreshCodexSheet);
    connect(&m_model, &AppModel::changed, this, &RootView::refreshCodexSheet);
    connect(&m_model.localWork(), &AppLocalWork::putBackSentencesChanged, this, &RootView::refreshPutBackNotice);
    // The signals report later changes only, so the first screen and notice are made by hand. The
    // sheet waits for showEvent(), since it is not presented while the view is hidden.
    rebuild();
    refreshPutBackNotice();
}

RootView::~RootView()
{
    // The sheet is a window of its own: it goes with the view.
    delete m_codexSheet;
    // The screens read m_screenContext until they are gone; QWidget would
    // delete them only after the members.
    qDeleteAll(findChildren<QWidget *>(Qt::FindDirectChildrenOnly));
}

PendingWorkspaceInvitationsView *RootView::invitationsView() const
{
    return m_invitations;
}

CodexMcpConnectionConfirmationView *RootView::codexConfirmation() const
{
    return m_codexSheet;
}

MainShellView *RootView::shell() const
{
    // Null while any other screen is up, because the cast then fails.
    return qobject_cast<MainShellView *>(m_screen.data());
}

void RootView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // A show event comes each time the view reappears; startModel() lets only the first one
    // through.
    startModel();
    // Picks up an authorization that was requested while the view was hidden.
    refreshCodexSheet();
}

void RootView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeInvitationCard();
}

bool RootView::eventFilter(QObject *watched, QEvent *event)
{
    // The card keeps clear of the notice, which the layout places.
    if (watched == m_putBackNotice && (event->type() == QEvent::Resize || event->type() == QEvent::Move))
        placeInvitationCard();
    // The event is only observed here; the base class does not consume it, so the notice still
    // receives it.
    return QWidget::eventFilter(watched, event);
}

void RootView::startModel()
{
    if (m_started)
        return;
    // Set before the call, so a second show event during a slow start does not start the model
    // again.
    m_started = true;
    AppModel::startDetached(m_model.start(), QStringLiteral("start"));
}

void RootView::retry()
{
    // One attempt at a time: further clicks are ignored until the running task has ended, whether
    // it succeeds or throws.
    if (m_retrying)
        return;
    m_retrying = true;
    // The view and the task are parameters and not captures: a coroutine keeps its parameters in
    // its own frame, while captures would die with this temporary lambda at the first suspension.
    // Dropping the returned task does not stop the coroutine.
    [](QPointer<RootView> view, QCoro::Task<void> task) -> QCoro::Task<void> {
        try {
            co_await std::move(task);
        } catch (...) {
            // The model publishes its own sentence; nothing is lost here.
        }
        // The view may have been destroyed while the task was running, which turns the guarded
        // pointer null.
        if (view)
            view->m_retrying = false;
    }(QPointer<RootView>(this), m_model.session().retrySessionRestore());
}

void RootView::applyZoom()
{
    const double scale = m_model.contentZoom();
    // A signal without a real change must not cost the user the current screen, which rebuild()
    // would throw away.
    if (qFuzzyCompare(scale, m_scale))
        return;
    m_scale = scale;
    // Updated before rebuild(), as the new screens are built from this context.
    m_screenContext.setContentZoom(scale);
    rebuild();
    // Retired first, because refreshPutBackNotice() only swaps the text of an existing bar and
    // would leave its fonts and margins at the old scale.
    if (m_putBackNotice) {
        // Built at one scale too.
        retirePutBackNotice();
        refreshPutBackNotice();
    }
    if (m_card) {
        // The card is built at one scale too.
        m_card->deleteLater();
        m_card = nullptr;
        m_invitations = nullptr;
    }
    // With the pointers cleared above, this builds a new card at the new scale instead of feeding
    // the list to the old one.
    refreshInvitationCard();
}

void RootView::rebuild()
{
    // A shell in its place takes over what its Settings screen holds.
    std::unique_ptr<SettingsScreenModel> settings;
    if (m_screen) {
        // The Settings model has to be taken out before the old shell is deleted. If the next
        // screen is not a shell, makeScreen() uses it for nothing and it is destroyed when that
        // call ends.
        if (auto *outgoing = qobject_cast<MainShellView *>(m_screen.data()))
            settings = outgoing->retire();
        // The old screen may be the very one whose button or signal led here, so it is deleted
        // later; leaving the layout and hiding keep it from sharing space with its successor until
        // then.
        m_layout->removeWidget(m_screen);
        m_screen->hide();
        m_screen->deleteLater();
    }
    m_screen = makeScreen(std::move(settings));
    // The stretch of 1 gives the screen all the height that the notice bar, inserted without
    // stretch, does not take.
    m_layout->addWidget(m_screen, 1);
    // A newly created child lies above its older siblings, so the card has to be raised again; it
    // is removed if the new state is not signed in.
    refreshInvitationCard();
}

QWidget *RootView::makeScreen(std::unique_ptr<SettingsScreenModel> settings)
{
    // For the draft below, loading counts as part of a sign-in: going from signed out to loading
    // and back keeps the typed password, while reaching the confirmation screen clears it.
    const AuthState state = m_model.session().authState();
    // A submitted password outlives the screens only until the sign-in ends.
    if (state.kind() != AuthState::Case::loading && state.kind() != AuthState::Case::signedOut)
        m_authenticationDraft.password.clear();
    switch (state.kind()) {
    case AuthState::Case::configurationError:
        return named(new ConfigurationErrorView(state.text(), m_scale, this), "configurationError");
    case AuthState::Case::loading:
        // With a cached session the wait looks like the setup step. Once a retry is possible the
        // loading screen is used instead, since that is where the message and the button are.
        if (m_model.hasCachedAuthenticatedSession() && !m_model.session().canRetrySessionRestore())
            return named(new AuthenticationSetupView(this), "setup");
        return makeLoadingScreen();
    case AuthState::Case::authenticatedResolvingSetup:
        return named(new AuthenticationSetupView(this), "setup");
    case AuthState::Case::signedOut:
        return named(makeAuthenticationView(m_model, m_screenContext, m_authenticationDraft, this), "signIn");
    case AuthState::Case::confirmationRequired:
        return named(makeEmailConfirmationView(m_model, state.text(), m_clock, this), "confirmation");
    case AuthState::Case::signedIn: {
        // Signed in: the next sign-in form opens as a new one would, empty,
        // so that whoever signs in next does not see who was signed in.
        m_authenticationDraft = AuthenticationDraft{};
        if (m_model.onboarding().shouldShowOnboarding())
            return named(makeOnboardingView(m_model, m_screenContext, this), "onboarding");
        // Each new shell starts from m_selection and reports changes back into it, so a rebuild,
        // for example after a zoom change, returns to the same destination.
        auto *shell = new MainShellView(m_model, m_selection, m_scale, std::move(settings), this);
        connect(shell, &MainShellView::selectionChanged, this,
                [this](RootDestination destination) { m_selection = destination; });
        return shell;
    }
    }
    // For a state that none of the cases covers: rebuild() puts the result straight into the
    // layout, so it must be a widget and not null.
    return named(new QWidget(this), "empty");
}

QWidget *RootView::makeLoadingScreen()
{
    auto *startup = new StartupContentView(loadingDestination.toString(), m_scale, this);
    // Without a retry the plain startup content is the whole screen; otherwise it becomes the
    // upper part of a column with message and button. Both forms carry the same object name.
    if (!m_model.session().canRetrySessionRestore())
        return named(startup, "startup");

    auto *screen = new QWidget(this);
    auto *layout = new QVBoxLayout(screen);
    layout->addStretch(1);
    // Created as a child of this view, the startup content becomes a child of the column's widget
    // when the layout takes it.
    layout->addWidget(startup);
    auto *message = new TextLabel(m_model.session().authMessage().value_or(QString()), TextStyle::body, ColorRole::secondaryText,
                                  m_scale, screen);
    message->setObjectName(QStringLiteral("authMessage"));
    message->setWordWrap(true);
    message->setAlignment(Qt::AlignHCenter);
    // Placed by a row of its own rather than by an alignment flag, so that
    // the column asks it for the height of its wrapped lines.
    message->setMaximumWidth(CorvaneSpacing::pixels(messageMaximumWidth, m_scale));
    auto *messageRow = new QHBoxLayout;
    // Stretches of 1, 4 and 1 give the message about two thirds of the row: around 200 of 300.
    // Where that share exceeds the maximum width, the label stops there and the outer stretches
    // split the rest evenly.
    messageRow->addStretch(1);
    messageRow->addWidget(message, 4);
    messageRow->addStretch(1);
    layout->addLayout(messageRow);
    auto *button = new QPushButton(retryTitle.toString(), screen);
    button->setObjectName(QStringLiteral("retryButton"));
    button->setFont(CorvaneType::font(TextStyle::body, m_scale));
    button->setMinimumHeight(CorvaneSpacing::pixels(CorvaneSpacing::minimumButtonHeight, m_scale));
    button->setMinimumWidth(CorvaneSpacing::pixels(88, m_scale));
    layout->addSpacing(CorvaneSpacing::pixels(CorvaneSpacing::s, m_scale));
    connect(button, &QPushButton::clicked, this, &RootView::retry);
    layout->addWidget(button, 0, Qt::AlignHCenter);
    layout->addStretch(1);
    return named(screen, "startup");
}

// ---- invitations

QList<PendingWorkspaceInvitationDTO> RootView::visibleInvitations() const
{
    QList<PendingWorkspaceInvitationDTO> visible;
    for (const PendingWorkspaceInvitationDTO &invitation : m_model.workspaceInvitations().pendingWorkspaceInvitations()) {
        // Dismissal is remembered by id in this view, so the invitation stays in the model and is
        // merely left out here.
        if (!m_dismissedInvitationIDs.contains(invitation.id))
            visible.append(invitation);
    }
    return visible;
}

void RootView::dismissVisibleInvitations()
{
    // visibleInvitations() returns a list of its own, so adding to the set does not disturb the
    // loop. An invitation that arrives later under another id brings the card back.
    for (const PendingWorkspaceInvitationDTO &invitation : visibleInvitations())
        m_dismissedInvitationIDs.insert(invitation.id);
    refreshInvitationCard();
}

void RootView::refreshInvitationCard()
{
    // Any state other than signed in counts as having no invitations, so the card disappears on
    // sign-out even if the model still lists some.
    const QList<PendingWorkspaceInvitationDTO> visible =
        m_model.session().authState() == AuthState::signedIn() ? visibleInvitations() : QList<PendingWorkspaceInvitationDTO>();
    if (visible.isEmpty()) {
        // Deleted later because the dismissal arrives through a callback from a widget inside this
        // card.
        if (m_card) {
            m_card->hide();
            m_card->deleteLater();
        }
        // m_invitations is a child of the card, so the two are set and cleared together;
        // placeInvitationCard() checks only m_card and relies on this.
        m_card = nullptr;
        m_invitations = nullptr;
        return;
    }
    if (!m_card) {
        auto *card = new CardBackground(this);
        card->setObjectName(QStringLiteral("invitationCard"));
        auto *shadow = new QGraphicsDropShadowEffect(card);
        QColor shadowColor(Qt::black);
        shadowColor.setAlphaF(cardShadowOpacity);
        shadow->setColor(shadowColor);
        shadow->setBlurRadius(cardShadowBlur);
        shadow->setOffset(0, cardShadowOffset);
        card->setGraphicsEffect(shadow);
        auto *layout = new QVBoxLayout(card);
        layout->setContentsMargins(0, 0, 0, 0);
        QPointer<RootView> self(this);
        m_invitations = new PendingWorkspaceInvitationsView(
            m_model, visible, m_scale,
            [self] {
                if (self)
                    self->dismissVisibleInvitations();
            },
            card);
        layout->addWidget(m_invitations);
        m_card = card;
        card->show();
    } else {
        // An existing card stays in place and only gets the new list, so a change of invitations
        // does not make it flicker.
        m_invitations->setInvitations(visible);
    }
    m_card->raise();
    placeInvitationCard();
}

void RootView::placeInvitationCard()
{
    if (!m_card)
        return;
    const int margin = CorvaneSpacing::pixels(CorvaneSpacing::l, m_scale);
    // The preferred width, cut to what the margins leave: in a view 400 wide with margins of 20, a
    // hint of 480 becomes 360.
    const int width = std::min(m_invitations->sizeHint().width(), std::max(0, this->width() - 2 * margin));
    // The width is settled first because wrapped content needs more height the narrower it gets.
    const int wanted = m_invitations->hasHeightForWidth() ? m_invitations->heightForWidth(width)
                                                         : m_invitations->sizeHint().height();
    // Centred in what the notice above leaves free.
    const int top = m_putBackNotice && m_putBackNotice->isVisible() ? m_putBackNotice->geometry().bottom() + 1 : 0;
    const int room = this->height() - top;
    // At least the content's minimum, but never more than the free room less its margins. With top
    // 40, room 600 and margin 20, a wanted height of 300 is kept and put at y = 190; a wanted 700
    // is cut to 560 and put at y = 60.
    const int height =
        std::min(std::max(wanted, m_invitations->minimumSizeHint().height()), std::max(0, room - 2 * margin));
    m_card->setGeometry((this->width() - width) / 2, top + (room - height) / 2, width, height);
}

// ---- Codex connection confirmation

void RootView::refreshCodexSheet()
{
    // AppModel::changed reports any kind of change, so this often finds the sheet already as it
    // should be and does nothing.
    const bool present = m_model.isPresentingCodexMcpAuthorization() && isVisible();
    if (present && !m_codexSheet) {
        m_codexSheet = new CodexMcpConnectionConfirmationView(m_model, this);
        m_codexSheet->setObjectName(QStringLiteral("codexConfirmation"));
        m_codexSheet->open();
    } else if (!present && m_codexSheet) {
        CodexMcpConnectionConfirmationView *sheet = m_codexSheet;
        // Cleared before hide(), so a call that comes back here while the sheet closes finds
        // nothing left to take down.
        m_codexSheet = nullptr;
        sheet->hide();
        sheet->deleteLater();
    }
}

// ---- what the start put back

void RootView::retirePutBackNotice()
{
    // The old bar lives on until the event loop deletes it; its name is emptied so that a search
    // for "putBackNotice" finds only a successor.
    if (!m_putBackNotice)
        return;
    // Later: its own button may be what dismissed it.
    m_putBackNotice->setObjectName(QString());
    m_putBackNotice->hide();
    m_putBackNotice->deleteLater();
    m_putBackNotice = nullptr;
}

void RootView::refreshPutBackNotice()
{
    const QStringList &sentences = m_model.localWork().putBackSentences();
    if (sentences.isEmpty()) {
        retirePutBackNotice();
        // With the bar gone the card can be centred in the full height again.
        placeInvitationCard();
        return;
    }
    // One label holds all sentences, each starting on a line of its own.
    const QString text = sentences.join(u'\n');
    if (m_putBackNotice) {
        // Only the text differs, so the bar is kept. The search takes a TextLabel without a name,
        // so a second one in the bar would make it ambiguous. If the new text changes the bar's
        // height, eventFilter() moves the card.
        m_putBackNotice->findChild<TextLabel *>()->setText(text);
        m_putBackNotice->setAccessibleName(text);
        return;
    }

    auto *notice = new NoticeBarBackground(this);
    notice->setObjectName(QStringLiteral("putBackNotice"));
    notice->setAccessibleName(text);
    auto *row = new QHBoxLayout(notice);
    const int horizontal = CorvaneSpacing::pixels(CorvaneSpacing::l, m_scale);
    const int vertical = CorvaneSpacing::pixels(CorvaneSpacing::m, m_scale);
    row->setContentsMargins(horizontal, vertical, CorvaneSpacing::pixels(CorvaneSpacing::s, m_scale), vertical);
    row->setSpacing(CorvaneSpacing::pixels(CorvaneSpacing::s, m_scale));

    auto *label = new TextLabel(text, TextStyle::body, ColorRole::primaryText, m_scale, notice);
    label->setWordWrap(true);
    // The symbol in a box as tall as the first line, so it sits on it.
    const int side = CorvaneSpacing::pixels(noticeSymbolPoints, m_scale);
    auto *box = new QWidget(notice);
    box->setFixedSize(side, std::max(side, label->fontMetrics().height()));
    auto *boxLayout = new QVBoxLayout(box);
    boxLayout->setContentsMargins(0, 0, 0, 0);
    // With a side of 16 and a line height of 20 the symbol gets 2 pixels above and 2 below.
    boxLayout->addWidget(new SymbolView(putBackSymbol.toString(), side, ColorRole::orange, box), 0, Qt::AlignCenter);

    auto *dismiss = new QToolButton(notice);
    dismiss->setObjectName(QStringLiteral("dismissPutBackNotice"));
    dismiss->setAutoRaise(true);
    dismiss->setCursor(Qt::PointingHandCursor);
    dismiss->setToolTip(dismissPutBackTitle.toString());
    dismiss->setAccessibleName(dismissPutBackTitle.toString());
    const int glyph = CorvaneSpacing::pixels(noticeDismissPoints, m_scale);
    dismiss->setIcon(CorvaneIcons::icon(u"xmark", ColorRole::secondaryText));
    dismiss->setIconSize(QSize(glyph, glyph));
    // No taller than the first line, which the three share.
    const int button = std::max(label->fontMetrics().height(), glyph + CorvaneSpacing::pixels(6, m_scale));
    dismiss->setFixedSize(button, button);
    // The bar is not removed here: the model's change signal leads to refreshPutBackNotice(),
    // which retires it once the list is empty.
    connect(dismiss, &QToolButton::clicked, this, [this] { m_model.localWork().dismissPutBackSentences(); });

    row->addWidget(box, 0, Qt::AlignTop);
    row->addWidget(label, 1, Qt::AlignTop);
    row->addWidget(dismiss, 0, Qt::AlignTop);
    // Installed before the layout first places the bar, so that this first geometry also moves a
    // card already on show.
    notice->installEventFilter(this);
    // Index 0 puts the bar above the screen whenever it appears; without stretch it takes no more
    // than its own height.
    m_layout->insertWidget(0, notice);
    m_putBackNotice = notice;
    // Over the card wherever the two might meet.
    notice->raise();
}

} // namespace corvane
