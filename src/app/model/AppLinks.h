#pragma once

#include "app/model/AppModelTypes.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QStringView>
#include <QUrl>

#include <optional>
#include <variant>

namespace corvane {

// The links that open the app: its own "corvane" links (browser returns,
// the e-mail confirmation, a Codex client's connection request) and
// invitation links on the service's web host. Everything here is a pure
// function of the link; the application model acts on the route.
//
// Beyond the grammar of each link, every parser refuses a link longer than
// maximumAppLinkLength (no link of ours comes near it; a huge one is only
// ever an attack on whoever reads it next), and a link that repeats a
// parameter it reads: which of two values the sender meant is unknowable.

// Bytes of a link's encoded form above which it is refused unread.
inline constexpr qsizetype maximumAppLinkLength = 8 * 1024;

inline constexpr QStringView appLinkScheme = u"corvane";

using QueryItems = QList<QPair<QString, QString>>;

// The value of the one query item named exactly `name`, trimmed of white
// space and line breaks; none when there is no such item, more than one, or
// only white space in it.
std::optional<QString> uniqueQueryValue(QStringView name, const QueryItems &items);

// A secure link to /invite/<token> on the service's web host (letter case of
// scheme, host and path aside; no user name, no port but 443).
bool isInvitationLink(const QUrl &url, QStringView webHost);

// corvane://github/connected and corvane://github/error.
std::optional<GitHubOAuthCallback> gitHubOAuthCallback(const QUrl &url);

// corvane://billing/success.
std::optional<BillingCallback> billingCallback(const QUrl &url);

// corvane://codex/connect?response_type=code&client_id=..&redirect_uri=..
// &code_challenge=..&code_challenge_method=S256[&state=..], every parameter
// present once; the redirect must pass isAllowedCodexRedirectURI.
std::optional<CodexMcpAuthorizationRequest> codexMcpAuthorizationRequest(const QUrl &url);

// Where an approval may be handed back to a Codex client: the client's own
// loopback listener, http on 127.0.0.1, localhost or ::1, any port and path.
// Anything else (any https host, a private network address, an app scheme,
// a user name, a fragment) is refused, in the link and again for the
// address the service answers with.
bool isAllowedCodexRedirectURI(const QUrl &url);

// The routes of handleOpenURL, in the order the router tests them.
struct InvitationLink {
    friend bool operator==(const InvitationLink &, const InvitationLink &) = default;
};
struct CodexConnectionLink {
    CodexMcpAuthorizationRequest request;
    friend bool operator==(const CodexConnectionLink &, const CodexConnectionLink &) = default;
};
struct GitHubReturnLink {
    GitHubOAuthCallback result = GitHubOAuthCallback::connected;
    friend bool operator==(const GitHubReturnLink &, const GitHubReturnLink &) = default;
};
struct BillingReturnLink {
    BillingCallback result = BillingCallback::success;
    friend bool operator==(const BillingReturnLink &, const BillingReturnLink &) = default;
};
// corvane://integration with the one provider "github" (any letter case):
// the older form of a connected GitHub return.
struct GitHubIntegrationReturnLink {
    friend bool operator==(const GitHubIntegrationReturnLink &, const GitHubIntegrationReturnLink &) = default;
};
// Any other corvane://integration link.
struct IntegrationReturnLink {
    friend bool operator==(const IntegrationReturnLink &, const IntegrationReturnLink &) = default;
};
// corvane://auth/confirmed, handed whole to the authentication client.
struct AuthConfirmedLink {
    QUrl url;
    friend bool operator==(const AuthConfirmedLink &, const AuthConfirmedLink &) = default;
};
// A corvane link that matches nothing (or breaks its grammar): the window
// comes forward and the trace is written, nothing else happens.
struct UnknownAppLink {
    friend bool operator==(const UnknownAppLink &, const UnknownAppLink &) = default;
};
// Not a link for this app (another scheme, no scheme, not a URL, over-long):
// no window change, no trace.
struct IgnoredLink {
    friend bool operator==(const IgnoredLink &, const IgnoredLink &) = default;
};

using AppLinkRoute = std::variant<InvitationLink, CodexConnectionLink, GitHubReturnLink, BillingReturnLink,
                                  GitHubIntegrationReturnLink, IntegrationReturnLink, AuthConfirmedLink,
                                  UnknownAppLink, IgnoredLink>;

// The one reading of an incoming link.
AppLinkRoute routeAppLink(const QUrl &url, QStringView webHost);

// The route label of the link trace: "github-callback",
// "github-integration-callback" or "other".
QString appLinkTraceRoute(const AppLinkRoute &route);

} // namespace corvane
