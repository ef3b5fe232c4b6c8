#include "ScreenContext.h"

#include "platform/ChangeNotification.h"

namespace corvane {

ScreenContext::ScreenContext(WorkspaceContext &workspaceContext, RepositoryContext &repositoryContext,
                             UrlOpener &urlOpener, double contentZoom, QObject *parent)
    : QObject(parent),
      m_workspaceContext(workspaceContext),
      m_repositoryContext(repositoryContext),
      m_urlOpener(urlOpener),
      m_layoutMetrics{.scale = contentZoom}
{
}

ScreenContext::~ScreenContext() = default;

void ScreenContext::setContentZoom(double zoom)
{
    assign(this, m_layoutMetrics, CorvaneLayoutMetrics{.scale = zoom}, &ScreenContext::layoutMetricsChanged);
}

} // namespace corvane
