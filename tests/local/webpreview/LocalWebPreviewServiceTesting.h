#pragma once

// Reaches into LocalWebPreviewService's run fields for tests that drive one
// step of a start on its own: claiming the service as a start would, a stop
// arriving between two steps, and what a step left behind. One shared
// definition for the whole test program (the service befriends it).

#include "local/webpreview/LocalWebPreviewService.h"

#include <QString>
#include <QUuid>

#include <memory>
#include <optional>

namespace corvane {

struct LocalWebPreviewServiceTesting {
    // What a start's claim sets: the run owns the service, nothing is
    // recorded yet and no stop came.
    static void claim(LocalWebPreviewService &service, const QUuid &runID, const QString &taskID, const QString &root)
    {
        service.m_activeRunID = runID;
        service.m_activeTaskID = taskID;
        service.m_activeRoot = root;
        service.m_activeCheckout.reset();
        service.m_activeProcess.reset();
        service.m_activeStaticServer.reset();
        service.m_activeInstall.reset();
        service.m_cancellationRequested = false;
    }

    // What a stop does to the run fields (the service freed, the start in
    // flight told to give up), without stopping or removing anything.
    static void freeAsAStopWould(LocalWebPreviewService &service)
    {
        service.m_activeRunID.reset();
        service.m_activeTaskID.reset();
        service.m_activeRoot.reset();
        service.m_activeCheckout.reset();
        service.m_activeProcess.reset();
        service.m_activeStaticServer.reset();
        service.m_activeInstall.reset();
        service.m_cancellationRequested = true;
    }

    static std::optional<QUuid> activeRunID(const LocalWebPreviewService &service) { return service.m_activeRunID; }
    static std::shared_ptr<LocalWebPreviewServerProcess> activeProcess(const LocalWebPreviewService &service)
    {
        return service.m_activeProcess;
    }
    static void setActiveCheckout(LocalWebPreviewService &service, std::optional<QString> checkout)
    {
        service.m_activeCheckout = std::move(checkout);
    }
};

} // namespace corvane
