#include "app/model/AppLinks.h"
#include "support/Printers.h"

#include <gtest/gtest.h>

#include <string>

using namespace corvane;

namespace {

constexpr QStringView webHost = u"corvane.example";

std::string describe(const AppLinkRoute &route)
{
    struct Describer {
        std::string operator()(const InvitationLink &) const { return "invitation"; }
        std::string operator()(const CodexConnectionLink &link) const
        {
            const CodexMcpAuthorizationRequest &request = link.request;
            return "codex connection {" + request.clientID.toStdString() + " | " + request.redirectURI.toStdString()
                + " | " + request.codeChallenge.toStdString() + " | "
                + (request.state ? "state \"" + request.state->toStdString() + "\"" : std::string("no state")) + "}";
        }
        std::string operator()(const GitHubReturnLink &link) const
        {
            return link.result == GitHubOAuthCallback::connected ? "github connected" : "github failed";
        }
        std::string operator()(const BillingReturnLink &) const { return "billing success"; }
        std::string operator()(const GitHubIntegrationReturnLink &) const { return "github integration"; }
        std::string operator()(const IntegrationReturnLink &) const { return "other integration"; }
        std::string operator()(const AuthConfirmedLink &link) const
        {
            return "auth confirmed " + link.url.toString().toStdString();
        }
        std::string operator()(const UnknownAppLink &) const { return "unknown corvane link"; }
        std::string operator()(const IgnoredLink &) const { return "ignored"; }
    };
    return std::visit(Describer{}, route);
}

AppLinkRoute codex(QString redirectURI, std::optional<QString> state = QStringLiteral("st"))
{
    return CodexConnectionLink{.request = {
                                   .clientID = QStringLiteral("cli"),
                                   .redirectURI = std::move(redirectURI),
                                   .codeChallenge = QStringLiteral("chal"),
                                   .state = std::move(state),
                               }};
}

QString codexLink(QStringView redirect, QStringView rest = u"&state=st")
{
    return QStringLiteral("corvane://codex/connect?response_type=code&client_id=cli&redirect_uri=") + redirect.toString()
        + QStringLiteral("&code_challenge=chal&code_challenge_method=S256") + rest.toString();
}

// A link of exactly `length` encoded bytes.
QString paddedTo(QStringView link, qsizetype length)
{
    return link.toString() + QString(length - link.size(), u'a');
}

struct LinkCase {
    QString link;
    AppLinkRoute route;
};

TEST(AppLinkTest, RoutesEveryLinkFormAndRefusesTheMalformedOnes)
{
    const QString loopback = QStringLiteral("http%3A%2F%2F127.0.0.1%3A1455%2Fcallback");
    const QString billingPrefix = QStringLiteral("corvane://billing/success?pad=");
    const LinkCase cases[] = {
        // Invitations: https on the web host, /invite/<token> exactly.
        {QStringLiteral("https://corvane.example/invite/abc"), InvitationLink{}},
        {QStringLiteral("HTTPS://Corvane.Example/INVITE/abc"), InvitationLink{}},
        {QStringLiteral("https://corvane.example//invite//abc/"), InvitationLink{}},
        {QStringLiteral("https://corvane.example:443/invite/abc"), InvitationLink{}},
        {QStringLiteral("https://corvane.example/invite"), IgnoredLink{}},
        {QStringLiteral("https://corvane.example/invite/abc/def"), IgnoredLink{}},
        {QStringLiteral("https://www.corvane.example/invite/abc"), IgnoredLink{}},
        {QStringLiteral("http://corvane.example/invite/abc"), IgnoredLink{}},
        {QStringLiteral("https://corvane.example:8443/invite/abc"), IgnoredLink{}},
        {QStringLiteral("https://someone@corvane.example/invite/abc"), IgnoredLink{}},

        // GitHub returns.
        {QStringLiteral("CORVANE://GitHub/Connected"), GitHubReturnLink{.result = GitHubOAuthCallback::connected}},
        {QStringLiteral("corvane://github/error?reason=denied"), GitHubReturnLink{.result = GitHubOAuthCallback::failed}},
        {QStringLiteral("corvane://github/connect"), UnknownAppLink{}},
        {QStringLiteral("corvane://github/done"), UnknownAppLink{}},
        {QStringLiteral("corvane://github"), UnknownAppLink{}},
        {QStringLiteral("corvane://github/connected/"), UnknownAppLink{}},
        {QStringLiteral("corvane://github:8080/connected"), UnknownAppLink{}},
        {QStringLiteral("corvane://someone@github/connected"), UnknownAppLink{}},

        // Billing.
        {QStringLiteral("corvane://billing/success"), BillingReturnLink{}},
        {QStringLiteral("corvane://billing/cancelled"), UnknownAppLink{}},

        // Integration returns; the provider is read once.
        {QStringLiteral("corvane://integration?provider=GitHub"), GitHubIntegrationReturnLink{}},
        {QStringLiteral("corvane://integration/done?provider=github"), GitHubIntegrationReturnLink{}},
        {QStringLiteral("corvane://integration?provider=netlify"), IntegrationReturnLink{}},
        {QStringLiteral("corvane://integration"), IntegrationReturnLink{}},
        {QStringLiteral("corvane://integration?provider=github&provider=netlify"), UnknownAppLink{}},
        {QStringLiteral("corvane://integration?provider=github&provider=github"), UnknownAppLink{}},

        // The e-mail confirmation goes whole to the authentication client.
        {QStringLiteral("corvane://auth/confirmed?code=abc#type=signup"),
         AuthConfirmedLink{.url = QUrl(QStringLiteral("corvane://auth/confirmed?code=abc#type=signup"))}},
        {QStringLiteral("corvane://Auth/Confirmed"), AuthConfirmedLink{.url = QUrl(QStringLiteral("corvane://Auth/Confirmed"))}},
        {QStringLiteral("corvane://auth/callback"), UnknownAppLink{}},

        // Codex connection requests.
        {codexLink(loopback), codex(QStringLiteral("http://127.0.0.1:1455/callback"))},
        {codexLink(loopback).replace(QStringLiteral("/connect"), QStringLiteral("/Connect")), codex(QStringLiteral("http://127.0.0.1:1455/callback"))},
        {codexLink(loopback, u""), codex(QStringLiteral("http://127.0.0.1:1455/callback"), std::nullopt)},
        {codexLink(loopback, u"&state=%20%20"), codex(QStringLiteral("http://127.0.0.1:1455/callback"), std::nullopt)},
        {codexLink(loopback, u"&state="), codex(QStringLiteral("http://127.0.0.1:1455/callback"), std::nullopt)},
        {codexLink(loopback, u"&state=%20s%20t%0A"), codex(QStringLiteral("http://127.0.0.1:1455/callback"), QStringLiteral("s t"))},
        {codexLink(u"http%3A%2F%2Flocalhost%3A53682%2Fauth%2Fcb%3Fx%3D1"), codex(QStringLiteral("http://localhost:53682/auth/cb?x=1"))},
        {codexLink(u"http%3A%2F%2F%5B%3A%3A1%5D%3A8080%2Fcb"), codex(QStringLiteral("http://[::1]:8080/cb"))},
        {codexLink(u"http%3A%2F%2FLOCALHOST%2Fcb"), codex(QStringLiteral("http://LOCALHOST/cb"))},
        {codexLink(u"%20http%3A%2F%2Flocalhost%2Fcb%0A"), codex(QStringLiteral("http://localhost/cb"))},
        {codexLink(loopback, u"&state=a&state=b"), UnknownAppLink{}},
        {codexLink(loopback, u"&state=&state="), UnknownAppLink{}},
        {codexLink(loopback, u"&client_id=cli"), UnknownAppLink{}},
        {codexLink(loopback, u"&redirect_uri=http%3A%2F%2Flocalhost%2Fother"), UnknownAppLink{}},
        {codexLink(loopback).replace(QStringLiteral("response_type=code"), QStringLiteral("response_type=CODE")), UnknownAppLink{}},
        {codexLink(loopback).replace(QStringLiteral("=S256"), QStringLiteral("=s256")), UnknownAppLink{}},
        {codexLink(loopback).replace(QStringLiteral("&code_challenge=chal"), QString()), UnknownAppLink{}},
        {codexLink(loopback).replace(QStringLiteral("client_id=cli"), QStringLiteral("client_id=%20%20")), UnknownAppLink{}},
        {QStringLiteral("corvane://codex/connect"), UnknownAppLink{}},
        {QStringLiteral("corvane://codex/connect?state=st"), UnknownAppLink{}},
        // The redirect goes only to the client's own loopback listener.
        {codexLink(u"https%3A%2F%2Fattacker.example%2Fcb"), UnknownAppLink{}},
        {codexLink(u"https%3A%2F%2F127.0.0.1%2Fcb"), UnknownAppLink{}},
        {codexLink(u"http%3A%2F%2F192.168.0.2%2Fcb"), UnknownAppLink{}},
        {codexLink(u"http%3A%2F%2F127.0.0.1.attacker.example%2Fcb"), UnknownAppLink{}},
        {codexLink(u"http%3A%2F%2Fattacker.example%40127.0.0.1%2Fcb"), UnknownAppLink{}},
        {codexLink(u"http%3A%2F%2F127.0.0.1%2Fcb%23fragment"), UnknownAppLink{}},
        {codexLink(u"codex%3A%2F%2Fcallback"), UnknownAppLink{}},
        {codexLink(u"127.0.0.1%3A1455%2Fcallback"), UnknownAppLink{}},

        // Links of other schemes, or no links at all.
        {QStringLiteral("corvanex://github/connected"), IgnoredLink{}},
        {QStringLiteral("codex://threads/abc"), IgnoredLink{}},
        {QStringLiteral("mailto:someone@corvane.example"), IgnoredLink{}},
        {QStringLiteral("file:///etc/passwd"), IgnoredLink{}},
        {QStringLiteral("github/connected"), IgnoredLink{}},
        {QString(), IgnoredLink{}},
        {QStringLiteral("corvane:github/connected"), UnknownAppLink{}},

        // Over-long links are refused unread, whatever they are.
        {paddedTo(billingPrefix, maximumAppLinkLength), BillingReturnLink{}},
        {paddedTo(billingPrefix, maximumAppLinkLength + 1), IgnoredLink{}},
        {paddedTo(codexLink(loopback) + QStringLiteral("&pad="), maximumAppLinkLength + 1), IgnoredLink{}},
        {paddedTo(u"https://corvane.example/invite/", maximumAppLinkLength + 1), IgnoredLink{}},
    };

    for (const LinkCase &entry : cases) {
        SCOPED_TRACE(entry.link.left(200).toStdString());
        EXPECT_EQ(describe(routeAppLink(QUrl(entry.link), webHost)), describe(entry.route));
    }
}

TEST(AppLinkTest, TheSingleParsersAgreeWithTheRouter)
{
    const QUrl connected(QStringLiteral("corvane://github/connected"));
    const QUrl billing(QStringLiteral("corvane://billing/success"));
    const QUrl invitation(QStringLiteral("https://corvane.example/invite/abc"));
    const QUrl codexConnection(codexLink(u"http%3A%2F%2Flocalhost%2Fcb"));

    EXPECT_EQ(gitHubOAuthCallback(connected), GitHubOAuthCallback::connected);
    EXPECT_EQ(gitHubOAuthCallback(billing), std::nullopt);
    EXPECT_EQ(billingCallback(billing), BillingCallback::success);
    EXPECT_EQ(billingCallback(connected), std::nullopt);
    EXPECT_TRUE(isInvitationLink(invitation, webHost));
    EXPECT_FALSE(isInvitationLink(invitation, u"other.example"));
    EXPECT_FALSE(isInvitationLink(invitation, u""));
    EXPECT_TRUE(codexMcpAuthorizationRequest(codexConnection).has_value());
    EXPECT_FALSE(codexMcpAuthorizationRequest(connected).has_value());
    // The web host setting may be written in any letter case.
    EXPECT_TRUE(isInvitationLink(invitation, u"Corvane.Example"));
}

TEST(AppLinkTest, HandsBackApprovalsOnlyToALoopbackListener)
{
    const struct {
        const char16_t *address;
        bool allowed;
    } cases[] = {
        {u"http://127.0.0.1:1455/auth/callback?code=x&state=y", true},
        {u"http://localhost/cb", true},
        {u"http://LocalHost:9/", true},
        {u"http://[::1]:8080/cb", true},
        {u"http://127.0.0.1", true},
        {u"https://attacker.example/cb", false},
        {u"https://localhost/cb", false},
        {u"http://192.168.0.2/cb", false},
        {u"http://localhost.attacker.example/cb", false},
        {u"http://user:secret@127.0.0.1/cb", false},
        {u"http://127.0.0.1/cb#fragment", false},
        {u"http:///cb", false},
        {u"codex://callback", false},
        {u"file:///tmp/cb", false},
        {u"/relative/cb", false},
        {u"", false},
    };
    for (const auto &entry : cases) {
        const QString address = QString::fromUtf16(entry.address);
        SCOPED_TRACE(address.toStdString());
        EXPECT_EQ(isAllowedCodexRedirectURI(QUrl(address)), entry.allowed);
    }
    const QString huge = paddedTo(u"http://127.0.0.1/cb?code=", maximumAppLinkLength + 1);
    EXPECT_FALSE(isAllowedCodexRedirectURI(QUrl(huge)));
}

TEST(AppLinkTest, ReadsASingleQueryValueOnlyWhenItIsThereOnce)
{
    const auto items = [](std::initializer_list<std::pair<const char16_t *, const char16_t *>> pairs) {
        QueryItems list;
        for (const auto &[name, value] : pairs)
            list.append({QString::fromUtf16(name), QString::fromUtf16(value)});
        return list;
    };
    const struct {
        QueryItems items;
        std::optional<QString> value;
    } cases[] = {
        {items({{u"client_id", u"abc"}}), QStringLiteral("abc")},
        {items({{u"client_id", u"  abc\n"}}), QStringLiteral("abc")},
        {items({{u"client_id", u"a b"}}), QStringLiteral("a b")},
        {items({{u"client_id", u"   "}}), std::nullopt},
        {items({{u"client_id", u""}}), std::nullopt},
        {items({{u"client_id", u"abc"}, {u"client_id", u"abc"}}), std::nullopt},
        {items({{u"Client_ID", u"abc"}}), std::nullopt},
        {items({{u"other", u"abc"}}), std::nullopt},
        {items({}), std::nullopt},
    };
    for (const auto &entry : cases) {
        SCOPED_TRACE(entry.items.isEmpty() ? std::string("no items") : entry.items.first().second.toStdString());
        EXPECT_EQ(uniqueQueryValue(u"client_id", entry.items), entry.value);
    }
}

TEST(AppLinkTest, LabelsTheTraceRouteOfTheTwoGitHubReturns)
{
    EXPECT_EQ(appLinkTraceRoute(GitHubReturnLink{.result = GitHubOAuthCallback::failed}), u"github-callback");
    EXPECT_EQ(appLinkTraceRoute(GitHubIntegrationReturnLink{}), u"github-integration-callback");
    EXPECT_EQ(appLinkTraceRoute(IntegrationReturnLink{}), u"other");
    EXPECT_EQ(appLinkTraceRoute(UnknownAppLink{}), u"other");
    EXPECT_EQ(appLinkTraceRoute(BillingReturnLink{}), u"other");
}

} // namespace
