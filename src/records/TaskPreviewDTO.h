#pragma once

#include "records/RecordCodec.h"

#include <QString>
#include <QUrl>

#include <optional>

namespace corvane {

// A task's preview deployment. The one task record with decoding rules of
// its own: every key may be missing, and `provider` and `status` get
// defaults, so both are always present once decoded and always encoded.
struct TaskPreviewDTO {
    QString provider; // "corvane" is the service's own hosting
    std::optional<QString> url;
    QString status; // free text
    std::optional<QString> providerState;
    std::optional<QString> deploymentId;
    std::optional<QString> adminUrl;
    std::optional<QString> error;

    static constexpr auto jsonFields()
    {
        return std::tuple{
            json::required("provider", &TaskPreviewDTO::provider),
            json::optional("url", &TaskPreviewDTO::url),
            json::required("status", &TaskPreviewDTO::status),
            json::optional("providerState", &TaskPreviewDTO::providerState),
            json::optional("deploymentId", &TaskPreviewDTO::deploymentId),
            json::optional("adminUrl", &TaskPreviewDTO::adminUrl),
            json::optional("error", &TaskPreviewDTO::error),
        };
    }

    static TaskPreviewDTO decodeJSON(const json::ObjectReader &object);

    friend bool operator==(const TaskPreviewDTO &, const TaskPreviewDTO &) = default;

    // The web address that may be opened: none while the deployment failed
    // or was cancelled, and none unless `url` is an http or https address
    // with a host.
    std::optional<QUrl> openableURL() const;
};

} // namespace corvane
