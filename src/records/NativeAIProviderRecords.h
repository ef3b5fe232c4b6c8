#pragma once

#include "records/RecordCodec.h"

#include <QList>
#include <QString>

#include <optional>

namespace corvane {

// The body of every provider-key save.
struct NativeOpenAIKeyRequest {
    QString apiKey;

    static constexpr auto jsonFields() { return std::tuple{json::required("apiKey", &NativeOpenAIKeyRequest::apiKey)}; }

    friend bool operator==(const NativeOpenAIKeyRequest &, const NativeOpenAIKeyRequest &) = default;
};

// Whether the service holds the user's key for one AI provider; the same
// record for every provider. `keyHint` is a short, non-secret hint worded
// by the service; `updatedAt` stays the text it sent.
struct NativeOpenAIConnection {
    bool connected = false;
    std::optional<QString> keyHint;
    std::optional<QString> updatedAt;

    static constexpr auto jsonFields()
    {
        return std::tuple{
            json::required("connected", &NativeOpenAIConnection::connected),
            json::optional("keyHint", &NativeOpenAIConnection::keyHint),
            json::optional("updatedAt", &NativeOpenAIConnection::updatedAt),
        };
    }

    friend bool operator==(const NativeOpenAIConnection &, const NativeOpenAIConnection &) = default;
};

// An OpenRouter model's prices, kept as the service words them.
struct NativeOpenRouterPricing {
    std::optional<QString> prompt;
    std::optional<QString> completion;
    std::optional<QString> request;
    std::optional<QString> image;
    std::optional<QString> inputCacheRead;

    static constexpr auto jsonFields()
    {
        return std::tuple{
            json::optional("prompt", &NativeOpenRouterPricing::prompt),
            json::optional("completion", &NativeOpenRouterPricing::completion),
            json::optional("request", &NativeOpenRouterPricing::request),
            json::optional("image", &NativeOpenRouterPricing::image),
            json::optional("inputCacheRead", &NativeOpenRouterPricing::inputCacheRead),
        };
    }

    friend bool operator==(const NativeOpenRouterPricing &, const NativeOpenRouterPricing &) = default;
};

// The compatibility word that marks a model tasks are known to run well on;
// any other text is accepted and shown as experimental.
inline constexpr QStringView supportedModelCompatibility = u"supported";

// One OpenRouter model a task may use; `id` tells the models apart and
// `label` is the name to show.
struct NativeOpenRouterModel {
    QString id;
    QString name;
    QString label;
    QString compatibility;
    QList<QString> compatibilityReasons;
    std::optional<qint64> contextLength;
    NativeOpenRouterPricing pricing;
    QList<QString> supportedParameters;

    // Exactly "supported", letter case and blanks included.
    bool isSupported() const { return compatibility == supportedModelCompatibility; }

    static constexpr auto jsonFields()
    {
        return std::tuple{
            json::required("id", &NativeOpenRouterModel::id),
            json::required("name", &NativeOpenRouterModel::name),
            json::required("label", &NativeOpenRouterModel::label),
            json::required("compatibility", &NativeOpenRouterModel::compatibility),
            json::required("compatibilityReasons", &NativeOpenRouterModel::compatibilityReasons),
            json::optional("contextLength", &NativeOpenRouterModel::contextLength),
            json::required("pricing", &NativeOpenRouterModel::pricing),
            json::required("supportedParameters", &NativeOpenRouterModel::supportedParameters),
        };
    }

    friend bool operator==(const NativeOpenRouterModel &, const NativeOpenRouterModel &) = default;
};

// The reply of the OpenRouter model list: every model or, when one is
// malformed, none.
struct NativeOpenRouterModelsResponse {
    QList<NativeOpenRouterModel> models;

    static constexpr auto jsonFields()
    {
        return std::tuple{json::required("models", &NativeOpenRouterModelsResponse::models)};
    }

    friend bool operator==(const NativeOpenRouterModelsResponse &, const NativeOpenRouterModelsResponse &) = default;
};

// One Ollama Cloud or OpenCode Go model. The optional lists keep an absent
// list apart from an empty one.
struct NativeTaskModel {
    QString id;
    QString name;
    QString label;
    QString description;
    QString compatibility;
    QList<QString> compatibilityReasons;
    std::optional<qint64> contextLength;
    std::optional<QList<QString>> capabilities;
    std::optional<QList<QString>> reasoningEfforts;
    std::optional<bool> spendingLimitSupported;

    // Exactly "supported", letter case and blanks included.
    bool isSupported() const { return compatibility == supportedModelCompatibility; }

    static constexpr auto jsonFields()
    {
        return std::tuple{
            json::required("id", &NativeTaskModel::id),
            json::required("name", &NativeTaskModel::name),
            json::required("label", &NativeTaskModel::label),
            json::required("description", &NativeTaskModel::description),
            json::required("compatibility", &NativeTaskModel::compatibility),
            json::required("compatibilityReasons", &NativeTaskModel::compatibilityReasons),
            json::optional("contextLength", &NativeTaskModel::contextLength),
            json::optional("capabilities", &NativeTaskModel::capabilities),
            json::optional("reasoningEfforts", &NativeTaskModel::reasoningEfforts),
            json::optional("spendingLimitSupported", &NativeTaskModel::spendingLimitSupported),
        };
    }

    friend bool operator==(const NativeTaskModel &, const NativeTaskModel &) = default;
};

// The reply of the Ollama Cloud and OpenCode Go model lists.
struct NativeTaskModelsResponse {
    QList<NativeTaskModel> models;

    static constexpr auto jsonFields() { return std::tuple{json::required("models", &NativeTaskModelsResponse::models)}; }

    friend bool operator==(const NativeTaskModelsResponse &, const NativeTaskModelsResponse &) = default;
};

} // namespace corvane
