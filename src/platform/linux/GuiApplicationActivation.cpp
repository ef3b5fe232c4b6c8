#include "GuiApplicationActivation.h"

#include "platform/ChangeNotification.h"

#include <QGuiApplication>

namespace corvane {

GuiApplicationActivation::GuiApplicationActivation(QObject *parent) : AppActivation(parent)
{
    Q_ASSERT(qGuiApp);
    m_active = QGuiApplication::applicationState() == Qt::ApplicationActive;
    // Hidden, suspended and inactive all mean the user is elsewhere; moving
    // between them is no change of activation.
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this,
            [this](Qt::ApplicationState state) { update(state == Qt::ApplicationActive); });
}

void GuiApplicationActivation::update(bool active)
{
    if (assign(m_active, active))
        Q_EMIT activeChanged(active);
}

} // namespace corvane
