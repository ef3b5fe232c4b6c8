/*
 * Adds the preview to the selected task's detail when that detail has a review but no preview yet.
 * The fetch suspends, so what was checked before it is checked again before the cache and the
 * shown detail change.
 */
#include "features/tasks/TasksViewModel.h"

#include "features/tasks/TaskService.h"
#include "platform/Settle.h"

namespace corvane {

QCoro::Task<void> TasksViewModel::loadSelectedTaskPreview(QString taskId, CancellationToken cancellation)
{
    if (m_selectedTaskID != taskId)
        co_return;
    std::optional<TaskDetailDTO> detail = cachedDetail(taskId);
    if (!detail)
        detail = m_selectedTaskDetail;
    if (!detail || detail->preview || !detail->pullRequest || !detail->pullRequest->reviewId)
        co_return;

    if (m_previewHydrationTask)
        m_previewHydrationTask->cancel();
    const CancellationToken fetch = CancellationToken::create();
    m_previewHydrationTask = fetch;
    // Taken before the suspension, so that it can tell afterwards whether the result may still be
    // applied.
    const Fence guard = fence();

    std::optional<TaskPreviewDTO> preview = co_await fetchPreview(taskId);

    if (!guard.holds() || cancellation.isCancelled() || m_selectedTaskID != taskId)
        co_return;
    // Looked up only now, since the cache may have changed during the fetch. Without an entry the
    // preview is dropped.
    const auto cached = m_detailCache.find(taskId);
    if (cached == m_detailCache.end())
        co_return;
    *cached = cached->replacingPreview(preview);
    setSelectedTaskDetail(*cached);
    m_previewHydrationTask.reset();
}

QCoro::Task<std::optional<TaskPreviewDTO>> TasksViewModel::fetchPreview(QString taskId)
{
    // A failed fetch leaves the preview missing; a later call tries again.
    const Settled<std::optional<TaskPreviewDTO>> preview = co_await settle(m_service.loadTaskPreview(std::move(taskId)));
    co_return preview.ok() ? *preview.value() : std::nullopt;
}

} // namespace corvane
