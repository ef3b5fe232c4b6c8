#pragma once

#include "records/IdeaInlineEditField.h"
#include "records/RecordCodec.h"
#include "records/RepositorySummaryDTO.h"
#include "records/TaskEnumerations.h"

#include <QList>
#include <QString>

#include <optional>

namespace corvane {

// The project an idea belongs to, in short. Identified by `id`.
struct IdeaRelationshipSummaryDTO {
    QString id;
    QString name;

    static constexpr auto jsonFields()
    {
        return std::tuple{
            json::required("id", &IdeaRelationshipSummaryDTO::id),
            json::required("name", &IdeaRelationshipSummaryDTO::name),
        };
    }

    friend bool operator==(const IdeaRelationshipSummaryDTO &, const IdeaRelationshipSummaryDTO &) = default;
};

// A task made from an idea. Identified by `id`.
struct IdeaTaskSummaryDTO {
    QString id;
    std::optional<qint64> taskNumber;
    std::optional<QString> identifier;
    QString title;
    TaskStatus status = TaskStatus::todo;

    static constexpr auto jsonFields()
    {
        return std::tuple{
            json::required("id", &IdeaTaskSummaryDTO::id),
            json::optional("taskNumber", &IdeaTaskSummaryDTO::taskNumber),
            json::optional("identifier", &IdeaTaskSummaryDTO::identifier),
            json::required("title", &IdeaTaskSummaryDTO::title),
            json::required("status", &IdeaTaskSummaryDTO::status),
        };
    }

    friend bool operator==(const IdeaTaskSummaryDTO &, const IdeaTaskSummaryDTO &) = default;
};

// An idea as listed and as shown in detail. Identified by `id`. An idea has
// no repository connection id of its own: editing the connection changes
// `repository`. An absent `tasks` and an empty one are different values.
struct IdeaDTO {
    QString id;
    QString title;
    std::optional<QString> description;
    std::optional<QString> goalId;
    std::optional<IdeaRelationshipSummaryDTO> goal;
    std::optional<RepositorySummaryDTO> repository;
    QString createdAt;
    QString updatedAt;
    std::optional<QList<IdeaTaskSummaryDTO>> tasks;

    static constexpr auto jsonFields()
    {
        return std::tuple{
            json::required("id", &IdeaDTO::id),
            json::required("title", &IdeaDTO::title),
            json::optional("description", &IdeaDTO::description),
            json::optional("goalId", &IdeaDTO::goalId),
            json::optional("goal", &IdeaDTO::goal),
            json::optional("repository", &IdeaDTO::repository),
            json::required("createdAt", &IdeaDTO::createdAt),
            json::required("updatedAt", &IdeaDTO::updatedAt),
            json::optional("tasks", &IdeaDTO::tasks),
        };
    }

    friend bool operator==(const IdeaDTO &, const IdeaDTO &) = default;

    // Whether the first task made from the idea is done; the later ones are
    // not looked at.
    bool isCompleted() const;

    // The optimistic copy while an edit of `field` is in flight. A title is
    // never cleared by an absent value; a description is. For `goalId` and
    // `repositoryConnectionId` the summaries are used, not `value`.
    IdeaDTO applyingInlineEditValue(IdeaInlineEditField field, const std::optional<QString> &value,
                                    const std::optional<IdeaRelationshipSummaryDTO> &goal,
                                    const std::optional<RepositorySummaryDTO> &repository) const;

    // The copy once the service confirmed the edit of `field`: the edited
    // field, `updatedAt`, a non-empty `createdAt` and any task list come from
    // `returned`; everything else, `id` included, stays.
    IdeaDTO applyingInlineEdit(const IdeaDTO &returned, IdeaInlineEditField field) const;
};

} // namespace corvane
