/*
 * Fills in a preview record's defaults while decoding, and later decides whether its address may
 * be opened. Decoding keeps the address as received; openableURL() checks it on each call, so an
 * unusable address costs the link and not the record.
 */
#include "records/TaskPreviewDTO.h"

#include "platform/Text.h"

namespace corvane {

TaskPreviewDTO TaskPreviewDTO::decodeJSON(const json::ObjectReader &object)
{
    std::optional<QString> provider = object.optional<QString>("provider");
    std::optional<QString> url = object.optional<QString>("url");
    std::optional<QString> status = object.optional<QString>("status");
    // An address, even an empty one, means the deployment is up unless the
    // service says otherwise.
    if (!status)
        status = url ? QStringLiteral("ready") : QStringLiteral("unknown");
    // `url` is moved from here, so the status default, which depends on it, must be settled first.
    return TaskPreviewDTO{
        .provider = provider.value_or(QStringLiteral("corvane")),
        .url = std::move(url),
        .status = std::move(*status),
        .providerState = object.optional<QString>("providerState"),
        .deploymentId = object.optional<QString>("deploymentId"),
        .adminUrl = object.optional<QString>("adminUrl"),
        .error = object.optional<QString>("error"),
    };
}

std::optional<QUrl> TaskPreviewDTO::openableURL() const
{
    const QString lowered = status.toLower();
    if (lowered == u"failed" || lowered == u"error" || lowered == u"canceled" || lowered == u"cancelled")
        return std::nullopt;
    if (!url)
        return std::nullopt;
    const QString address = text::trimmed(*url);
    if (address.isEmpty())
        return std::nullopt;
    // Strict parsing rejects a malformed address, where QUrl's default tolerant mode would try to
    // repair it.
    const QUrl parsed(address, QUrl::StrictMode);
    if (!parsed.isValid())
        return std::nullopt;
    const QString scheme = parsed.scheme().toLower();
    if (scheme != u"http" && scheme != u"https")
        return std::nullopt;
    // "https:preview" has an accepted scheme but no host, and stops here.
    if (parsed.host().isEmpty())
        return std::nullopt;
    return parsed;
}

} // namespace corvane
