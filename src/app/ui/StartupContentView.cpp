/*
 * Builds the loading placeholder once, in its constructor, from a destination name and a scale.
 * Two static helpers form the visible and the spoken wording from the same prefix, so the two
 * differ only in the ellipsis.
 */
#include "StartupContentView.h"

#include "ui/kit/Spinner.h"
#include "ui/kit/TextLabel.h"

#include <QVBoxLayout>

namespace corvane {

namespace {

constexpr int stackSpacing = 12;

} // namespace

QString StartupContentView::loadingText(const QString &destination)
{
    return loadingPrefix.toString() + destination + ellipsis.toString();
}

QString StartupContentView::accessibleLoadingText(const QString &destination)
{
    return loadingPrefix.toString() + destination;
}

StartupContentView::StartupContentView(const QString &destination, double scale, QWidget *parent)
    : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // The spinner and the text are read as one element.
    const QString accessibleText = accessibleLoadingText(destination);
    setAccessibleName(accessibleText);

    auto *spinner = new Spinner(Spinner::smallSize, this);
    spinner->setObjectName(QStringLiteral("loadingSpinner"));
    spinner->setAccessibleName(accessibleText);

    auto *text = new TextLabel(loadingText(destination), TextStyle::body, ColorRole::secondaryText, scale, this);
    text->setObjectName(QStringLiteral("loadingText"));
    // Set explicitly because the label's own text ends in the ellipsis, which the spoken wording
    // leaves out.
    text->setAccessibleName(accessibleText);

    auto *layout = new QVBoxLayout(this);
    layout->setSpacing(stackSpacing);
    // This stretch and the equal one at the end share the spare height evenly, which keeps the
    // pair centred vertically.
    layout->addStretch(1);
    layout->addWidget(spinner, 0, Qt::AlignHCenter);
    layout->addWidget(text, 0, Qt::AlignHCenter);
    layout->addStretch(1);
}

} // namespace corvane
