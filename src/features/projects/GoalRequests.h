#pragma once

#include "records/GoalDTO.h"
#include "records/GoalInlineEditField.h"
#include "records/RecordCodec.h"

#include <QDate>
#include <QString>

#include <optional>

namespace corvane {

// The bodies the project service sends. They are only ever encoded: keys
// are the field names, absent optionals are left out.

// A new project, as the creation sheet fills it in. `context` is always
// written, also when empty.
struct GoalCreateRequest {
    QString name;
    QString context;
    std::optional<QString> targetDate; // "yyyy-MM-dd", see wireDate
    std::optional<QString> repositoryConnectionId;

    static constexpr auto jsonFields()
    {
        return std::tuple{
            json::required("name", &GoalCreateRequest::name),
            json::required("context", &GoalCreateRequest::context),
            json::optional("targetDate", &GoalCreateRequest::targetDate),
            json::optional("repositoryConnectionId", &GoalCreateRequest::repositoryConnectionId),
        };
    }

    friend bool operator==(const GoalCreateRequest &, const GoalCreateRequest &) = default;

    // The target date as the service reads it: "yyyy-MM-dd" in the Gregorian
    // calendar with ASCII digits, whatever the user's locale and calendar.
    // Empty for an invalid date.
    static QString wireDate(QDate date);
};

// A change of a project as a whole; an absent field is left alone, so the
// empty request is "{}".
struct GoalUpdateRequest {
    std::optional<QString> name;
    std::optional<QString> context;
    std::optional<QString> targetDate;
    std::optional<GoalStatus> status;

    static constexpr auto jsonFields()
    {
        return std::tuple{
            json::optional("name", &GoalUpdateRequest::name),
            json::optional("context", &GoalUpdateRequest::context),
            json::optional("targetDate", &GoalUpdateRequest::targetDate),
            json::optional("status", &GoalUpdateRequest::status),
        };
    }

    friend bool operator==(const GoalUpdateRequest &, const GoalUpdateRequest &) = default;
};

// A change of one field. An absent value (a removed repository) leaves the
// "value" key out rather than sending null.
struct GoalInlineEditRequest {
    GoalInlineEditField field = GoalInlineEditField::name;
    std::optional<QString> value;

    static constexpr auto jsonFields()
    {
        return std::tuple{
            json::required("field", &GoalInlineEditRequest::field),
            json::optional("value", &GoalInlineEditRequest::value),
        };
    }

    friend bool operator==(const GoalInlineEditRequest &, const GoalInlineEditRequest &) = default;
};

// A new idea linked to a project, as the add-idea sheet fills it in; every
// key is written, an empty description as "".
struct GoalIdeaCreateRequest {
    QString repositoryConnectionId;
    QString title;
    QString description;
    QString goalId;

    static constexpr auto jsonFields()
    {
        return std::tuple{
            json::required("repositoryConnectionId", &GoalIdeaCreateRequest::repositoryConnectionId),
            json::required("title", &GoalIdeaCreateRequest::title),
            json::required("description", &GoalIdeaCreateRequest::description),
            json::required("goalId", &GoalIdeaCreateRequest::goalId),
        };
    }

    friend bool operator==(const GoalIdeaCreateRequest &, const GoalIdeaCreateRequest &) = default;
};

} // namespace corvane
