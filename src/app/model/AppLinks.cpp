/*
 * Sorts incoming links into the routes the app knows, by scheme, host, path and query.
 * routeAppLink drops unreadable links, tries the web invitation, then matches app links through
 * small parsers that return none at the first rule a link breaks. Scheme, host and path are
 * compared in lower case, while query names must match exactly. Nothing is stored between calls.
 */
#include "AppLinks.h"

#include "platform/Text.h"

#include <QUrlQuery>

namespace corvane {

namespace {

constexpr QStringView secureScheme = u"https";
constexpr QStringView loopbackScheme = u"http";
constexpr int securePort = 443;

bool isWithinLengthLimit(const QUrl &url)
{
    // The limit counts the percent-encoded form, in which a single é takes six bytes.
    return url.toEncoded().size() <= maximumAppLinkLength;
}

bool isReadableLink(const QUrl &url)
{
    return url.isValid() && isWithinLengthLimit(url);
}

bool hasAppScheme(const QUrl &url)
{
    return url.scheme().toLower() == appLinkScheme;
}

// An app link names only a host and a path: a user name or a port in one was
// not made by this app's services.
bool isAppLinkTo(const QUrl &url, QStringView host)
{
    // Only the link's host is lowered, so callers pass theirs in lower case. A port of -1 means
    // that the link names none.
    return isReadableLink(url) && hasAppScheme(url) && url.userInfo().isEmpty() && url.port() == -1
        && url.host().toLower() == host;
}

QString lowerPath(const QUrl &url)
{
    return url.path().toLower();
}

QueryItems queryItems(const QUrl &url)
{
    if (!url.hasQuery())
        return {};
    // Repeated names stay separate items, which the duplicate checks depend on. Percent escapes
    // are decoded, but a plus sign stays a plus.
    return QUrlQuery(url).queryItems(QUrl::FullyDecoded);
}

qsizetype countItems(QStringView name, const QueryItems &items)
{
    qsizetype count = 0;
    for (const auto &item : items) {
        if (item.first == name)
            ++count;
    }
    return count;
}

// The one "provider" of an integration return, none without one; a doubled
// provider is unreadable and refuses the link.
struct IntegrationProvider {
    bool readable = true;
    std::optional<QString> value;
};

// Unlike uniqueQueryValue, this tells a missing provider from a doubled one: none gives readable
// without a value, two give unreadable even if they are equal.
IntegrationProvider integrationProvider(const QUrl &url)
{
    const QueryItems items = queryItems(url);
    IntegrationProvider provider;
    for (const auto &item : items) {
        if (item.first != u"provider")
            continue;
        if (provider.value) {
            provider.readable = false;
            provider.value.reset();
            return provider;
        }
        provider.value = item.second;
    }
    return provider;
}

} // namespace

// None covers an absent, a blank and a repeated name alike; two equal copies are refused too,
// rather than one being picked. The value comes back trimmed.
std::optional<QString> uniqueQueryValue(QStringView name, const QueryItems &items)
{
    const QString *found = nullptr;
    for (const auto &item : items) {
        if (item.first != name)
            continue;
        if (found)
            return std::nullopt;
        found = &item.second;
    }
    if (!found)
        return std::nullopt;
    QString value = text::trimmed(*found);
    if (value.isEmpty())
        return std::nullopt;
    return value;
}

bool isInvitationLink(const QUrl &url, QStringView webHost)
{
    if (!isReadableLink(url) || webHost.isEmpty())
        return false;
    if (url.scheme().toLower() != secureScheme || url.host().toLower() != webHost.toString().toLower())
        return false;
    if (!url.userInfo().isEmpty() || (url.port() != -1 && url.port() != securePort))
        return false;
    // Empty pieces are skipped, so a trailing slash changes nothing: /invite/abc and /invite/abc/
    // both give two pieces, while /invite/ gives one and is refused.
    const QStringList pieces = lowerPath(url).split(u'/', Qt::SkipEmptyParts);
    return pieces.size() == 2 && pieces.first() == u"invite";
}

std::optional<GitHubOAuthCallback> gitHubOAuthCallback(const QUrl &url)
{
    if (!isAppLinkTo(url, u"github"))
        return std::nullopt;
    const QString path = lowerPath(url);
    if (path == u"/connected")
        return GitHubOAuthCallback::connected;
    if (path == u"/error")
        return GitHubOAuthCallback::failed;
    return std::nullopt;
}

std::optional<BillingCallback> billingCallback(const QUrl &url)
{
    if (!isAppLinkTo(url, u"billing") || lowerPath(url) != u"/success")
        return std::nullopt;
    return BillingCallback::success;
}

std::optional<CodexMcpAuthorizationRequest> codexMcpAuthorizationRequest(const QUrl &url)
{
    if (!isAppLinkTo(url, u"codex") || lowerPath(url) != u"/connect")
        return std::nullopt;
    const QueryItems items = queryItems(url);
    if (items.isEmpty())
        return std::nullopt;
    // uniqueQueryValue reads a doubled state as none, and none is allowed below, so doubles have
    // to be refused by count here.
    if (countItems(u"state", items) > 1)
        return std::nullopt;

    const std::optional<QString> responseType = uniqueQueryValue(u"response_type", items);
    if (responseType != u"code")
        return std::nullopt;
    std::optional<QString> clientID = uniqueQueryValue(u"client_id", items);
    if (!clientID)
        return std::nullopt;
    std::optional<QString> redirectURI = uniqueQueryValue(u"redirect_uri", items);
    if (!redirectURI || !isAllowedCodexRedirectURI(QUrl(*redirectURI, QUrl::StrictMode)))
        return std::nullopt;
    std::optional<QString> codeChallenge = uniqueQueryValue(u"code_challenge", items);
    if (!codeChallenge)
        return std::nullopt;
    if (uniqueQueryValue(u"code_challenge_method", items) != u"S256")
        return std::nullopt;

    // The state has a rule of its own: its absence is no failure.
    std::optional<QString> state = uniqueQueryValue(u"state", items);
    return CodexMcpAuthorizationRequest{
        .clientID = std::move(*clientID),
        .redirectURI = std::move(*redirectURI),
        .codeChallenge = std::move(*codeChallenge),
        .state = std::move(state),
    };
}

// Port and path are left open, so a listener on this machine may choose them. The IPv6 loopback is
// accepted with and without brackets.
bool isAllowedCodexRedirectURI(const QUrl &url)
{
    if (!isReadableLink(url) || url.scheme().toLower() != loopbackScheme)
        return false;
    if (!url.userInfo().isEmpty() || url.hasFragment())
        return false;
    const QString host = url.host().toLower();
    return host == u"127.0.0.1" || host == u"localhost" || host == u"::1" || host == u"[::1]";
}

AppLinkRoute routeAppLink(const QUrl &url, QStringView webHost)
{
    if (!isReadableLink(url))
        return IgnoredLink{};
    // Comes before the scheme check, which would otherwise drop it: an invitation is an https
    // link.
    if (isInvitationLink(url, webHost))
        return InvitationLink{};
    if (std::optional<CodexMcpAuthorizationRequest> request = codexMcpAuthorizationRequest(url))
        return CodexConnectionLink{.request = std::move(*request)};
    // From here on a link that fits no rule is unknown, no longer ignored.
    if (!hasAppScheme(url))
        return IgnoredLink{};
    if (const std::optional<GitHubOAuthCallback> result = gitHubOAuthCallback(url))
        return GitHubReturnLink{.result = *result};
    if (const std::optional<BillingCallback> result = billingCallback(url))
        return BillingReturnLink{.result = *result};

    if (isAppLinkTo(url, u"integration")) {
        const IntegrationProvider provider = integrationProvider(url);
        if (!provider.readable)
            return UnknownAppLink{};
        // Another provider, or none at all, still counts as an integration return; a doubled one
        // was turned away above. The path is not examined.
        if (provider.value && provider.value->toLower() == u"github")
            return GitHubIntegrationReturnLink{};
        return IntegrationReturnLink{};
    }
    if (isAppLinkTo(url, u"auth") && lowerPath(url) == u"/confirmed")
        return AuthConfirmedLink{.url = url};
    return UnknownAppLink{};
}

// Only the two GitHub returns get a label of their own; the rest share other, and no value from
// the link enters the label.
QString appLinkTraceRoute(const AppLinkRoute &route)
{
    if (std::holds_alternative<GitHubReturnLink>(route))
        return QStringLiteral("github-callback");
    if (std::holds_alternative<GitHubIntegrationReturnLink>(route))
        return QStringLiteral("github-integration-callback");
    return QStringLiteral("other");
}

} // namespace corvane
