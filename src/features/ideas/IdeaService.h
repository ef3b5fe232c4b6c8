#pragma once

#include "features/ideas/IdeaRequests.h"
#include "core/RefusedChangeError.h"
#include "records/IdeaDTO.h"
#include "records/IdeaInlineEditField.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QStringView>

#include <optional>

namespace corvane {

class APIClient;

// What a 2xx reply that refuses an Idea change ("ok": false) says.
struct IdeaServiceRefusal {
    static constexpr QStringView refusedSentence = u"The service did not carry out this Idea change. Try again.";
};

using IdeaServiceError = RefusedChangeError<IdeaServiceRefusal>;

// The client of the service's idea endpoints. Each operation is exactly one
// request through the REST client with its fixed caller label
// ("IdeasViewModel.…"), and hands back the record inside the reply's
// wrapper; a missing or null wrapper key fails decoding. No state, no
// retry, no cache, no log.
//
// An idea id enters the path as one encoded segment (APIClient::
// pathSegment): an empty id, "." or ".." fails with APIError::invalidURL
// before anything is sent. The repository filter is one query value
// (APIClient::queryValue), so it can never add a parameter. Both are encoded
// once, here; the client keeps the escapes as they are. Errors of the client
// reach the caller unchanged; a delete answered with "ok": false fails with
// IdeaServiceError, since the idea may still be there.
//
// Holds the client by reference: AppModel owns the client and this service
// and outlives both. Lives on the thread of its client.
class IdeaService final {
public:
    explicit IdeaService(APIClient &apiClient);
    IdeaService(const IdeaService &) = delete;
    IdeaService &operator=(const IdeaService &) = delete;

    // "/api/v1/ideas", or "/api/v1/ideas?repositoryConnectionId=<encoded
    // id>" for a non-empty id (not trimmed).
    static QString listPath(const std::optional<QString> &repositoryId);
    // "/api/v1/ideas/<encoded id>".
    static QString ideaPath(const QString &ideaId);

    QCoro::Task<QList<IdeaDTO>> listIdeas(std::optional<QString> repositoryId);
    QCoro::Task<IdeaDTO> fetchIdea(QString ideaId);
    QCoro::Task<IdeaDTO> createIdea(IdeaCreateRequest request);
    // Part of the service's interface; no screen uses it.
    QCoro::Task<IdeaDTO> updateIdea(QString ideaId, IdeaUpdateRequest request);
    QCoro::Task<IdeaDTO> updateIdeaInline(QString ideaId, IdeaInlineEditField field, std::optional<QString> value);
    QCoro::Task<void> deleteIdea(QString ideaId);
    // Records that the member did the idea's work; returns the task the
    // service made for it.
    QCoro::Task<IdeaTaskSummaryDTO> linkCompletedWork(QString ideaId, QString executorUserId);

private:
    APIClient &m_apiClient;
};

} // namespace corvane
