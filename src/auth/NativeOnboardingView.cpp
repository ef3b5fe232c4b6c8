/*
 * Builds the card's widgets once, in the constructor, and afterwards changes only what they show
 * and whether they are enabled. refresh() works out both faces afresh from the set-up state, the
 * card's own error and the saving flag; it runs when the repository error changes, on each edit of
 * the name and at both ends of a save. A save goes from saveProfile() through the runSave()
 * coroutine to finishSave(), while a retry reports back only through the model's state. build()
 * must come before the first refresh(), which uses the widgets it creates.
 */
#include "auth/NativeOnboardingView.h"

#include "auth/RoundedImageView.h"
#include "context/RepositoryContext.h"
#include "core/NativeActionMessageMapper.h"
#include "ui/kit/BrandImages.h"
#include "ui/kit/CorvanePalette.h"
#include "ui/kit/CorvaneType.h"
#include "ui/kit/ProminentButton.h"
#include "ui/kit/Spinner.h"
#include "ui/kit/SymbolView.h"
#include "ui/kit/TextLabel.h"
#include "ui/kit/TransparentScrollArea.h"
#include "ui/widgets/ScreenContext.h"
#include "platform/Settle.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QtGlobal>

#include <algorithm>
#include <cmath>

namespace corvane {

namespace {

// The card's horizontal gap between an error's symbol and its sentence.
constexpr double errorSymbolGap = 6;
// The symbol beside a callout sentence, a little taller than its letters.
constexpr double errorSymbolSize = 14;

// A column that takes the width it is offered up to its maximum, and keeps
// the leading edge for its content: a centred or leading-aligned layout item
// is given its size hint, so the hint is the maximum width.
class BoundedColumn final : public QWidget {
public:
    explicit BoundedColumn(QWidget *parent) : QWidget(parent) {}

    QSize sizeHint() const override
    {
        const QSize natural = QWidget::sizeHint();
        const int width = maximumWidth() < QWIDGETSIZE_MAX ? maximumWidth() : natural.width();
        // The height belongs to the width returned, not to the natural one, so wrapped text gets
        // the lines it needs: with a maximum of 420 and a natural width of 300, the hint is 420 by
        // the height the layout needs at 420.
        return {width, hasHeightForWidth() ? heightForWidth(width) : natural.height()};
    }
};

// Awaited by nobody: the retry publishes its outcome on the model, and the
// root view follows it.
QCoro::Task<void> runRetry(std::function<QCoro::Task<void>()> retryWorkspaceContext)
{
    try {
        // The function was passed by value, so the coroutine's frame keeps its own copy and stays
        // valid if the card is destroyed during the wait. Failures end in the handlers below,
        // since an exception in a task without an awaiter would go unseen.
        co_await retryWorkspaceContext();
    } catch (const std::exception &error) {
        qWarning("Corvane: onboarding retry failed: %s", error.what());
    } catch (...) {
        qWarning("Corvane: onboarding retry failed");
    }
}

} // namespace

NativeOnboardingView::NativeOnboardingView(ScreenContext &context, OnboardingActions actions, QWidget *parent)
    : QWidget(parent), m_context(context), m_actions(std::move(actions)), m_metrics(context.layoutMetrics())
{
    setObjectName(QStringLiteral("onboarding"));
    build();

    // The repository error can appear on the preparing face but is not part of OnboardingState, so
    // it is followed here. A change in that state raises no signal in this class and needs a call
    // to refresh().
    connect(&m_context.repositoryContext(), &RepositoryContext::errorMessageChanged, this,
            &NativeOnboardingView::refresh);
    refresh();
}

NativeOnboardingView::~NativeOnboardingView() = default;

bool NativeOnboardingView::showsNamingFace() const
{
    // Nothing is cached: the state function runs at each call, so a changed model shows at the
    // next refresh().
    return m_actions.state().needsProfile;
}

std::optional<QString> NativeOnboardingView::namingError() const
{
    // The card's own error hides the model's until the next save begins, for only saveProfile()
    // clears it.
    if (m_errorMessage)
        return m_errorMessage;
    return m_actions.state().workspaceSetupError;
}

std::optional<QString> NativeOnboardingView::preparingError() const
{
    if (m_errorMessage)
        return m_errorMessage;
    // One snapshot, so that the tests below all judge the same moment.
    const OnboardingState state = m_actions.state();
    if (state.workspaceSetupError)
        return state.workspaceSetupError;
    if (state.onboardingGitHubConnectionError)
        return state.onboardingGitHubConnectionError;
    // A repository list is only worth complaining about once GitHub is in.
    if (state.isOnboardingGitHubConnected)
        return m_context.repositoryContext().errorMessage();
    // With no message, refresh() hides the error part and keeps the spinner up. A repository error
    // ends here too while GitHub is not connected.
    return std::nullopt;
}

// ---- actions

void NativeOnboardingView::saveProfile()
{
    // Return in the field and a click on Continue both arrive here, and Return does so even with
    // the button disabled. This flag is therefore what stops a second save from starting during
    // the first.
    if (m_isSavingProfile)
        return;
    // Set the flag, drop the old error and show both before the save starts. A QCoro task runs at
    // once up to its first suspension, so a save that fails early can reach finishSave() before
    // runSave() returns, and clearing afterwards would lose its message.
    m_isSavingProfile = true;
    m_errorMessage.reset();
    refresh();
    // The name goes as typed: the model tidies it and refuses an empty one.
    runSave(QPointer<NativeOnboardingView>(this), m_actions.saveProfile, m_nameField->text());
}

// Static, so that nothing in the coroutine leans on the view: the frame owns the function and the
// name, and the QPointer turns null when the widget is deleted.
QCoro::Task<void> NativeOnboardingView::runSave(QPointer<NativeOnboardingView> view,
                                                std::function<QCoro::Task<void>(QString)> save, QString name)
{
    // The outcome is taken as a value, null for success, so success and failure share the one
    // check of the view below.
    const std::exception_ptr failure = (co_await settle(save(std::move(name)))).failure();
    // The card may have been replaced while the save (and the load after
    // it) ran.
    if (view)
        view->finishSave(failure);
}

void NativeOnboardingView::finishSave(const std::exception_ptr &failure)
{
    // On success there is nothing to clear, as saveProfile() already emptied the message.
    if (failure)
        m_errorMessage = NativeActionMessageMapper::message(failure, saveFallback.toString());
    // Cleared on both outcomes and before refresh(); otherwise the spinner would stay and every
    // later save would be turned away.
    m_isSavingProfile = false;
    refresh();
}

void NativeOnboardingView::retry()
{
    // The returned task is dropped and the coroutine runs on by itself. No flag is kept here:
    // refresh() disables the button from the model's isLoadingWorkspaceContext.
    runRetry(m_actions.retryWorkspaceContext);
}

// ---- layout

void NativeOnboardingView::build()
{
    setMinimumSize(CorvaneSpacing::pixels(minimumWidth, m_metrics.scale),
                   CorvaneSpacing::pixels(minimumHeight, m_metrics.scale));
    // A child widget leaves its parent showing through unless it fills its own background.
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Window);

    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("onboardingPage"));
    auto *pageLayout = new QVBoxLayout(page);
    pageLayout->setContentsMargins(CorvaneSpacing::pixels(horizontalPadding, m_metrics.scale),
                                   CorvaneSpacing::pixels(verticalPadding, m_metrics.scale),
                                   CorvaneSpacing::pixels(horizontalPadding, m_metrics.scale),
                                   CorvaneSpacing::pixels(verticalPadding, m_metrics.scale));
    pageLayout->setSpacing(0);

    auto *card = new BoundedColumn(page);
    card->setObjectName(QStringLiteral("onboardingCard"));
    card->setMaximumWidth(CorvaneSpacing::pixels(cardMaximumWidth, m_metrics.scale));
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(CorvaneSpacing::pixels(cardSpacing, m_metrics.scale));
    // The parts of both faces share this one column. A hidden widget takes neither room nor
    // spacing in a layout, so refresh() can switch faces by visibility alone.
    column->addWidget(buildHeader(card));
    // The step is narrower than the card, 420 points against 780, and without AlignLeft Qt would
    // centre it.
    column->addWidget(buildNamingStep(card), 0, Qt::AlignLeft);

    m_preparingRow = new BoundedColumn(card);
    m_preparingRow->setObjectName(QStringLiteral("preparingRow"));
    m_preparingRow->setMaximumWidth(CorvaneSpacing::pixels(preparingMaximumWidth, m_metrics.scale));
    auto *preparing = new QHBoxLayout(m_preparingRow);
    preparing->setContentsMargins(0, 0, 0, 0);
    auto *spinner = new Spinner(Spinner::smallSize, m_preparingRow);
    spinner->setObjectName(QStringLiteral("preparingSpinner"));
    spinner->setAccessibleName(preparingAccessibleLabel.toString());
    preparing->addWidget(spinner, 0, Qt::AlignLeft | Qt::AlignVCenter);
    preparing->addStretch(1);
    column->addWidget(m_preparingRow, 0, Qt::AlignLeft);

    column->addWidget(buildErrorPart(card));

    // Equal stretches above and below centre the card while there is height to spare, and shrink
    // to nothing when there is not.
    pageLayout->addStretch(1);
    pageLayout->addWidget(card, 0, Qt::AlignHCenter);
    pageLayout->addStretch(1);
    m_scrollArea = makeTransparentScrollArea(page, this);
    m_scrollArea->setObjectName(QStringLiteral("onboardingScrollArea"));
    // This hides the bar only; a page taller than the view can still be scrolled with the wheel.
    m_scrollArea->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_scrollArea);
}

QWidget *NativeOnboardingView::buildHeader(QWidget *parent)
{
    auto *header = new QWidget(parent);
    header->setObjectName(QStringLiteral("onboardingHeader"));
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(CorvaneSpacing::pixels(headerSpacing, m_metrics.scale));

    // The logo is requested at twice its side, 80 for a side of 40, and scaled down when painted,
    // which leaves detail for high-density screens.
    const int side = CorvaneSpacing::pixels(logoSize, m_metrics.scale);
    auto *logo = new RoundedImageView(corvaneLogoImage(side * 2, CorvanePalette::color(ColorRole::accent, *this)), side,
                                      logoCornerRadius, header);
    logo->setObjectName(QStringLiteral("onboardingLogo"));
    row->addWidget(logo, 0, Qt::AlignTop);

    auto *titles = new QVBoxLayout;
    titles->setContentsMargins(0, 0, 0, 0);
    titles->setSpacing(CorvaneSpacing::pixels(titleSpacing, m_metrics.scale));
    // Starts empty because the wording depends on the face; refresh() fills it in.
    m_title = new TextLabel(QString(), TextStyle::screenTitle, ColorRole::primaryText, m_metrics.scale, header);
    m_title->setObjectName(QStringLiteral("onboardingTitle"));
    m_title->setFont(CorvaneType::systemFont(largeTitleSize, QFont::DemiBold, m_metrics.scale));
    titles->addWidget(m_title);
    m_subtitle = new TextLabel(welcomeSubtitle.toString(), TextStyle::body, ColorRole::secondaryText, m_metrics.scale,
                               header);
    m_subtitle->setObjectName(QStringLiteral("onboardingSubtitle"));
    titles->addWidget(m_subtitle);
    // The stretch gives the titles all the width the fixed-size logo leaves.
    row->addLayout(titles, 1);
    return header;
}

QWidget *NativeOnboardingView::buildNamingStep(QWidget *parent)
{
    m_namingStep = new BoundedColumn(parent);
    m_namingStep->setObjectName(QStringLiteral("namingStep"));
    m_namingStep->setMaximumWidth(CorvaneSpacing::pixels(namingMaximumWidth, m_metrics.scale));
    auto *column = new QVBoxLayout(m_namingStep);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(CorvaneSpacing::pixels(namingSpacing, m_metrics.scale));

    auto *prompt = new TextLabel(namePrompt.toString(), TextStyle::sectionTitle, ColorRole::primaryText,
                                 m_metrics.scale, m_namingStep);
    prompt->setObjectName(QStringLiteral("namePrompt"));
    prompt->setFont(CorvaneType::systemFont(promptSize, QFont::DemiBold, m_metrics.scale));
    column->addWidget(prompt);

    m_nameField = new QLineEdit(m_namingStep);
    m_nameField->setObjectName(QStringLiteral("nameField"));
    m_nameField->setPlaceholderText(namePlaceholder.toString());
    m_nameField->setAccessibleName(namePlaceholder.toString());
    m_nameField->setFont(CorvaneType::font(TextStyle::body, m_metrics.scale));
    m_nameField->setMinimumHeight(CorvaneSpacing::pixels(CorvaneSpacing::textFieldHeight, m_metrics.scale));
    // Return saves even while Continue is disabled: the model then says
    // why an empty name cannot be used.
    connect(m_nameField, &QLineEdit::returnPressed, this, &NativeOnboardingView::saveProfile);
    // Each edit re-evaluates whether Continue is enabled. refresh() never writes to the field, so
    // this cannot loop.
    connect(m_nameField, &QLineEdit::textChanged, this, &NativeOnboardingView::refresh);
    column->addWidget(m_nameField);

    m_namingErrorRow = errorRow(QStringLiteral("namingError"), namingMaximumWidth, m_namingErrorText, m_namingStep);
    column->addWidget(m_namingErrorRow);

    // The button needs its title before it is measured below. At scale 1 a word needing 110 pixels
    // gives a minimum width of 110, and one needing 80 gives 92; without that minimum the button
    // could shrink when refresh() blanks the text during a save.
    m_continueButton = new ProminentButton(continueTitle.toString(), m_metrics.scale, m_namingStep);
    m_continueButton->setObjectName(QStringLiteral("continueButton"));
    m_continueButton->setAccessibleName(continueTitle.toString());
    // The width of the word, kept while the spinner stands in for it.
    m_continueButton->setMinimumSize(std::max(CorvaneSpacing::pixels(continueLabelMinimumWidth, m_metrics.scale),
                                              m_continueButton->sizeHint().width()),
                                     CorvaneSpacing::pixels(continueLabelMinimumHeight, m_metrics.scale));
    m_continueSpinner = new Spinner(Spinner::smallSize, m_continueButton);
    m_continueSpinner->setObjectName(QStringLiteral("continueSpinner"));
    m_continueSpinner->hide();
    // A layout on the button itself centres the spinner over the place of the title.
    auto *overlay = new QHBoxLayout(m_continueButton);
    overlay->setContentsMargins(0, 0, 0, 0);
    overlay->addWidget(m_continueSpinner, 0, Qt::AlignCenter);
    connect(m_continueButton, &QPushButton::clicked, this, &NativeOnboardingView::saveProfile);
    column->addWidget(m_continueButton, 0, Qt::AlignLeft);
    return m_namingStep;
}

QWidget *NativeOnboardingView::buildErrorPart(QWidget *parent)
{
    // One container for sentence and button, so refresh() hides both in one step; the row inside
    // has no visibility of its own, while Retry can also be hidden alone.
    m_errorPart = new QWidget(parent);
    m_errorPart->setObjectName(QStringLiteral("preparingErrorPart"));
    auto *column = new QVBoxLayout(m_errorPart);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(errorSpacing);
    m_preparingErrorRow =
        errorRow(QStringLiteral("preparingError"), cardMaximumWidth, m_preparingErrorText, m_errorPart);
    column->addWidget(m_preparingErrorRow);
    m_retryButton = new ProminentButton(retryTitle.toString(), m_metrics.scale, m_errorPart);
    m_retryButton->setObjectName(QStringLiteral("retryButton"));
    connect(m_retryButton, &QPushButton::clicked, this, &NativeOnboardingView::retry);
    column->addWidget(m_retryButton, 0, Qt::AlignLeft);
    return m_errorPart;
}

// Serves both faces. The text parameter is an output: it refers to the caller's member pointer,
// which refresh() later writes through. The name is a prefix too, so "namingError" also yields
// "namingErrorSymbol" and "namingErrorText".
QWidget *NativeOnboardingView::errorRow(const QString &name, double rowWidth, TextLabel *&text, QWidget *parent)
{
    auto *row = new QWidget(parent);
    row->setObjectName(name);
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(CorvaneSpacing::pixels(errorSymbolGap, m_metrics.scale));
    auto *symbol = new SymbolView(errorSymbol.toString(), CorvaneSpacing::pixels(errorSymbolSize, m_metrics.scale),
                                  ColorRole::red, row);
    symbol->setObjectName(name + QStringLiteral("Symbol"));
    line->addWidget(symbol, 0, Qt::AlignTop);
    text = new TextLabel(QString(), TextStyle::callout, ColorRole::red, m_metrics.scale, row);
    text->setObjectName(name + QStringLiteral("Text"));
    text->setWordWrap(true);
    text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Bounded, the label measures its wrapped lines at the width it gets.
    const double scale = m_metrics.scale;
    // In points, 420 - 14 - 6 leaves 400 for the naming error, and 780 - 14 - 6 leaves 760 for the
    // preparing one. Each part is converted separately, as it was for the symbol and the spacing,
    // so rounding cannot make the row wider than planned.
    text->setMaximumWidth(CorvaneSpacing::pixels(rowWidth, scale) - CorvaneSpacing::pixels(errorSymbolSize, scale)
                          - CorvaneSpacing::pixels(errorSymbolGap, scale));
    line->addWidget(text, 1);
    return row;
}

// ---- state

void NativeOnboardingView::refresh()
{
    // One answer settles the face for the whole pass, so parts of the two faces never show
    // together.
    const bool naming = showsNamingFace();
    m_title->setText(naming ? welcomeTitle.toString() : preparingTitle.toString());
    m_subtitle->setVisible(naming);
    m_namingStep->setVisible(naming);

    const std::optional<QString> namingMessage = namingError();
    m_namingErrorText->setText(namingMessage.value_or(QString()));
    // Visibility follows the presence of a value, not the text. On the preparing face the row may
    // be set visible, but it stays unseen inside the hidden naming step.
    m_namingErrorRow->setVisible(namingMessage.has_value());

    m_continueButton->setText(m_isSavingProfile ? QString() : continueTitle.toString());
    m_continueSpinner->setVisible(m_isSavingProfile);
    // A name of spaces alone trims to nothing and keeps the button disabled.
    m_continueButton->setEnabled(!m_isSavingProfile && !m_nameField->text().trimmed().isEmpty());

    // The naming face already shows its error under the field, so the preparing part gets none
    // there.
    const std::optional<QString> preparingMessage = naming ? std::nullopt : preparingError();
    m_errorPart->setVisible(preparingMessage.has_value());
    m_preparingErrorText->setText(preparingMessage.value_or(QString()));
    const OnboardingState state = m_actions.state();
    // The spinner turns while the card waits: beside an error only once a
    // load runs again.
    m_preparingRow->setVisible(!naming && (!preparingMessage || state.isLoadingWorkspaceContext));
    // Retry repeats only the workspace load, so a GitHub or repository error by itself shows its
    // sentence without a button. When a failed load runs again with its error still set, the
    // sentence, the spinner and a disabled Retry are seen together.
    m_retryButton->setVisible(state.workspaceSetupError.has_value());
    m_retryButton->setEnabled(!state.isLoadingWorkspaceContext);
}

} // namespace corvane
