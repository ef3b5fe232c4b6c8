#pragma once

#include "core/JSONCodec.h"
#include "records/IdeaInlineEditField.h"
#include "records/RecordCodec.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>

namespace corvane {

// The bodies the idea service sends. They are only ever encoded; keys are
// the field names.

// A new idea, as the creation sheet fills it in. `description` is always
// written, also when empty; `goalId` only when a project was chosen.
struct IdeaCreateRequest {
    QString repositoryConnectionId;
    QString title;
    QString description;
    std::optional<QString> goalId;

    static constexpr auto jsonFields()
    {
        return std::tuple{
            json::required("repositoryConnectionId", &IdeaCreateRequest::repositoryConnectionId),
            json::required("title", &IdeaCreateRequest::title),
            json::required("description", &IdeaCreateRequest::description),
            json::optional("goalId", &IdeaCreateRequest::goalId),
        };
    }

    friend bool operator==(const IdeaCreateRequest &, const IdeaCreateRequest &) = default;
};

// A change of an idea as a whole. Unlike the other bodies an absent
// `goalId` is written, as null: that is how the link to a project goes.
struct IdeaUpdateRequest {
    QString title;
    QString description;
    std::optional<QString> goalId;

    static constexpr auto jsonFields()
    {
        return std::tuple{
            json::required("title", &IdeaUpdateRequest::title),
            json::required("description", &IdeaUpdateRequest::description),
            json::optional("goalId", &IdeaUpdateRequest::goalId),
        };
    }

    friend bool operator==(const IdeaUpdateRequest &, const IdeaUpdateRequest &) = default;
};

template <>
struct JSONCodec<IdeaUpdateRequest> {
    // Never decoded from the wire; here for the codec's shape.
    static IdeaUpdateRequest decode(QByteArrayView data);
    // {"title":…,"description":…,"goalId":"…" or null}.
    static QByteArray encode(const IdeaUpdateRequest &value);
};

// A change of one field. An absent value (a removed project or repository)
// leaves the "value" key out rather than sending null; a cleared
// description is the empty text, sent as "value": "".
struct IdeaInlineEditRequest {
    IdeaInlineEditField field = IdeaInlineEditField::title;
    std::optional<QString> value;

    static constexpr auto jsonFields()
    {
        return std::tuple{
            json::required("field", &IdeaInlineEditRequest::field),
            json::optional("value", &IdeaInlineEditRequest::value),
        };
    }

    friend bool operator==(const IdeaInlineEditRequest &, const IdeaInlineEditRequest &) = default;
};

} // namespace corvane
