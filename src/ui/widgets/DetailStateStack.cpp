/*
 * Keeps a stack of pages and a map from integer states to them, so that showing a state comes down
 * to one lookup in m_pages.
 */
#include "ui/widgets/DetailStateStack.h"

#include "ui/kit/CorvaneType.h"
#include "ui/kit/TextLabel.h"

#include <QPushButton>
#include <QVBoxLayout>

namespace corvane {

DetailStateStack::DetailStateStack(QWidget *parent) : QStackedWidget(parent) {}

void DetailStateStack::setPageFor(int state, QWidget *page)
{
    if (indexOf(page) < 0)
        addWidget(page);
    // A new page for a known state replaces the old one in the map only; the old page stays in the
    // stack.
    m_pages.insert(state, page);
}

void DetailStateStack::showPageFor(int state)
{
    if (QWidget *page = m_pages.value(state))
        setCurrentWidget(page);
}

DetailStateStack::ErrorPage DetailStateStack::addErrorPage(const QString &retryTitle, const QString &retryName,
                                                           double spacing, double scale)
{
    ErrorPage made;
    made.page = new QWidget(this);
    auto *error = new QVBoxLayout(made.page);
    error->setSpacing(CorvaneSpacing::pixels(spacing, scale));
    error->addStretch(1);
    made.label = new TextLabel(QString(), TextStyle::body, ColorRole::secondaryText, scale, made.page);
    made.label->setWordWrap(true);
    made.label->setAlignment(Qt::AlignHCenter);
    error->addWidget(made.label);
    made.retry = new QPushButton(retryTitle, made.page);
    made.retry->setObjectName(retryName);
    made.retry->setAutoDefault(false);
    made.retry->setMinimumHeight(CorvaneSpacing::pixels(CorvaneSpacing::minimumButtonHeight, scale));
    error->addWidget(made.retry, 0, Qt::AlignHCenter);
    error->addStretch(1);
    // The page is in the stack but not yet in m_pages, so showPageFor cannot reach it until
    // setPageFor links it to a state.
    addWidget(made.page);
    return made;
}

} // namespace corvane
