/*
 * Builds the setup splash: a centred column with an icon or symbol, a title and a spinner, all
 * created in the constructor. An accessibility factory, installed once for the whole process,
 * recognises that column by its object name and parent, so a screen reader meets a single text
 * element instead of three separate ones.
 */
#include "auth/AuthenticationSetupView.h"

#include "auth/RoundedImageView.h"
#include "ui/kit/BrandImages.h"
#include "ui/kit/CorvaneType.h"
#include "ui/kit/Spinner.h"
#include "ui/kit/SymbolView.h"
#include "ui/kit/TextLabel.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QVBoxLayout>

namespace corvane {

namespace {

const QString stackName = QStringLiteral("setupStack");

// The splash's stack is read as one element: its own label, no children.
class CombinedAccessible final : public QAccessibleWidget {
public:
    explicit CombinedAccessible(QWidget *widget) : QAccessibleWidget(widget, QAccessible::StaticText) {}

    int childCount() const override { return 0; }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
};

QAccessibleInterface *combinedStackFactory(const QString &className, QObject *object)
{
    // Qt offers many kinds of object to its factories, so this one must decline whatever is not
    // the splash's stack; nullptr lets Qt go on to the next factory. The parent check keeps out
    // another plain widget that happens to carry the same name.
    if (className != u"QWidget" || !object || object->objectName() != stackName || !object->isWidgetType())
        return nullptr;
    auto *widget = static_cast<QWidget *>(object);
    if (!qobject_cast<AuthenticationSetupView *>(widget->parentWidget()))
        return nullptr;
    return new CombinedAccessible(widget);
}

void installAccessibleFactory()
{
    // The static's initialiser runs on the first call only, so building the splash again does not
    // add the factory a second time.
    static const bool installed = [] {
        QAccessible::installFactory(combinedStackFactory);
        return true;
    }();
    Q_UNUSED(installed);
}

} // namespace

AuthenticationSetupView::AuthenticationSetupView(QWidget *parent) : QWidget(parent)
{
    installAccessibleFactory();
    setObjectName(QStringLiteral("setup"));
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Window);
    setMinimumSize(minimumWidth, minimumHeight);

    auto *stack = new QWidget(this);
    // combinedStackFactory matches this name, so it must be set before accessibility first asks
    // about the widget, since Qt keeps the interface it made.
    stack->setObjectName(stackName);
    stack->setAccessibleName(accessibleLabel.toString());
    auto *column = new QVBoxLayout(stack);
    column->setContentsMargins(padding, padding, padding, padding);
    column->setSpacing(spacing);

    // Read once: the splash is short-lived and rebuilt when shown again.
    const QImage icon = applicationIconImage(iconSize * 2);
    // A null icon is an expected case: the sparkles symbol then takes its place.
    m_showsApplicationIcon = !icon.isNull();
    if (m_showsApplicationIcon) {
        auto *tile = new RoundedImageView(icon, iconSize, iconCornerRadius, stack);
        tile->setObjectName(QStringLiteral("setupIcon"));
        column->addWidget(tile, 0, Qt::AlignHCenter);
    } else {
        auto *symbol = new SymbolView(QStringLiteral("sparkles"), symbolSize, ColorRole::accent, stack);
        symbol->setObjectName(QStringLiteral("setupSymbol"));
        column->addWidget(symbol, 0, Qt::AlignHCenter);
    }

    auto *title = new TextLabel(titleText.toString(), TextStyle::title2, ColorRole::primaryText, 1.0, stack);
    title->setObjectName(QStringLiteral("setupTitle"));
    title->setFont(CorvaneType::systemFont(CorvaneType::pointSize(TextStyle::title2), QFont::DemiBold));
    title->setAlignment(Qt::AlignHCenter);
    column->addWidget(title, 0, Qt::AlignHCenter);

    auto *spinner = new Spinner(Spinner::smallSize, stack);
    spinner->setObjectName(QStringLiteral("setupSpinner"));
    column->addWidget(spinner, 0, Qt::AlignHCenter);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // Equal stretches above and below keep the stack centred vertically when the window is taller
    // than it.
    layout->addStretch(1);
    layout->addWidget(stack, 0, Qt::AlignHCenter);
    layout->addStretch(1);
}

} // namespace corvane
