#pragma once

#include "ui/kit/CorvaneLayoutMetrics.h"

#include <QtGlobal>

namespace corvane {

class RepositoryContext;
class UrlOpener;
class WorkspaceContext;

// What a screen reads besides its own view models: the selected workspace
// and repository, the layout at the current zoom and the opener of outside
// addresses. The shell makes it, keeps the zoom current (a zoom change
// rebuilds the screens) and hands it to every screen it builds; a test makes
// one over its own contexts. The referenced objects must outlive it, and it
// must outlive the screens that read it.
class ScreenContext final {
    Q_DISABLE_COPY_MOVE(ScreenContext)

public:
    ScreenContext(WorkspaceContext &workspaceContext, RepositoryContext &repositoryContext, UrlOpener &urlOpener,
                  double contentZoom = 1.0);

    WorkspaceContext &workspaceContext() const { return m_workspaceContext; }
    RepositoryContext &repositoryContext() const { return m_repositoryContext; }
    UrlOpener &urlOpener() const { return m_urlOpener; }
    CorvaneLayoutMetrics layoutMetrics() const { return m_layoutMetrics; }

    void setContentZoom(double zoom) { m_layoutMetrics = CorvaneLayoutMetrics{.scale = zoom}; }

private:
    WorkspaceContext &m_workspaceContext;
    RepositoryContext &m_repositoryContext;
    UrlOpener &m_urlOpener;
    CorvaneLayoutMetrics m_layoutMetrics;
};

} // namespace corvane
