/*
 * Binds the references a screen reads and derives the layout metrics from the zoom; it owns none
 * of the referenced objects.
 */
#include "ScreenContext.h"

namespace corvane {

ScreenContext::ScreenContext(WorkspaceContext &workspaceContext, RepositoryContext &repositoryContext,
                             UrlOpener &urlOpener, double contentZoom)
    : m_workspaceContext(workspaceContext),
      m_repositoryContext(repositoryContext),
      m_urlOpener(urlOpener),
      m_layoutMetrics{.scale = contentZoom}
{
}

} // namespace corvane
