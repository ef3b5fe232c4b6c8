#include "DemoService.h"

#include "private/DemoReplies.h"

namespace corvane::demo {

using testing::FakeReply;

// GET /api/v1/integrations lists the workspace's connection rows, other
// providers' among them as the service sends them; DELETE
// /api/v1/integrations/<provider> leaves that provider's rows disconnected,
// as the service keeps them, so that the page can offer to connect again.
FakeReply DemoService::answerIntegrations(const Call &call)
{
    const QStringList &s = call.segments;
    Workspace &workspace = currentWorkspace(call);
    if (s.size() == 2) {
        requireMethod(call.method, {"GET"});
        return jsonReply(QJsonObject{{u"integrations"_s, workspace.integrations}});
    }
    if (s.size() != 3)
        refuseNotFound();
    requireMethod(call.method, {"DELETE"});
    const QString provider = s.at(2);
    for (qsizetype index = 0; index < workspace.integrations.size(); ++index) {
        if (workspace.integrations.at(index).toObject().value(u"provider"_s).toString() == provider)
            workspace.integrations.replace(index, QJsonObject{{u"provider"_s, provider}, {u"status"_s, u"disconnected"_s}});
    }
    if (provider == u"github")
        workspace.gitHubStatus.insert(u"connected"_s, false);
    return jsonReply(QJsonObject{{u"ok"_s, true}});
}

// POST /api/github/setup starts GitHub's authorization: the service answers
// with GitHub's page, where the user grants the workspace access. The demo
// has no GitHub to send the user to, so it grants the access at once and
// answers with a page of its own that says so.
FakeReply DemoService::answerGitHubSetup(const Call &call)
{
    requireMethod(call.method, {"POST"});
    Workspace &workspace = currentWorkspace(call);
    const QString account = workspace.gitHubStatus.value(u"accountId"_s).toString();
    QJsonObject row{{u"provider"_s, u"github"_s}, {u"status"_s, u"connected"_s}};
    if (!account.isEmpty())
        row.insert(u"accountName"_s, account);
    bool found = false;
    for (qsizetype index = 0; index < workspace.integrations.size(); ++index) {
        if (workspace.integrations.at(index).toObject().value(u"provider"_s).toString() == u"github") {
            workspace.integrations.replace(index, row);
            found = true;
        }
    }
    if (!found)
        workspace.integrations.append(row);
    workspace.gitHubStatus.insert(u"connected"_s, true);
    return jsonReply(QJsonObject{{u"url"_s, apiURL().toString() + u"/demo/github-setup"_s}});
}

FakeReply DemoService::answerGitHubSetupPage() const
{
    const QString body =
        u"<p>In the service, GitHub asks here which of your repositories Corvane may use. The demo has no GitHub "
        u"account behind it, so the sample workspace is connected already.</p>"
        u"<p><a href=\"corvane://integration?provider=github\">Return to Corvane</a></p>"_s;
    return FakeReply::text(200, htmlPage(u"GitHub access"_s, body).toUtf8(), QByteArrayLiteral("text/html; charset=utf-8"));
}

// /api/ai-provider/<name>: GET the key's status, PUT a key (kept only as a
// hint of its last characters, as the service shows it), DELETE it; GET
// /api/ai-provider/<name>/models for the providers with a model list.
FakeReply DemoService::answerAIProvider(const Call &call)
{
    const QStringList &s = call.segments;
    const QString provider = s.value(1);
    QJsonObject keys = m_aiProviders.value(u"keys"_s).toObject();
    if (!keys.contains(provider))
        refuseNotFound();
    if (s.size() == 2) {
        requireMethod(call.method, {"GET", "PUT", "DELETE"});
        if (call.method == "GET")
            return jsonReply(keys.value(provider).toObject());
        QJsonObject status{{u"connected"_s, false}};
        if (call.method == "PUT") {
            const QString key = call.body.value(u"apiKey"_s).toString().trimmed();
            if (key.size() < 8)
                refuse(422, u"invalid_key"_s, u"That API key is too short."_s);
            status = QJsonObject{{u"connected"_s, true}, {u"keyHint"_s, u"..."_s + key.right(4)}, {u"updatedAt"_s, now()}};
        }
        keys.insert(provider, status);
        m_aiProviders.insert(u"keys"_s, keys);
        return jsonReply(status);
    }
    requireMethod(call.method, {"GET"});
    const QJsonObject models = m_aiProviders.value(u"models"_s).toObject();
    if (s.size() == 3 && s.at(2) == u"models" && models.contains(provider))
        return jsonReply(models.value(provider).toObject());
    refuseNotFound();
}

// GET /api/v1/personal-runner: the account's runner, or a null one. POST
// {"action":"register","displayName"} makes this computer the account's
// runner, enabled and not yet online, with a credential of the demo alone;
// POST {"action":"revoke"} drops it.
FakeReply DemoService::answerPersonalRunner(const Call &call)
{
    requireMethod(call.method, {"GET", "POST"});
    if (call.method == "GET")
        return jsonReply(m_personalRunner);
    const QString action = call.body.value(u"action"_s).toString();
    if (action == u"register") {
        const QString displayName = trimmedText(call.body, u"displayName"_s);
        if (displayName.isEmpty())
            refuse(400, u"invalid_request"_s, u"A display name is required to register a runner."_s);
        const QJsonObject runner{{u"id"_s, newId(u"runner"_s)},
                                 {u"displayName"_s, call.body.value(u"displayName"_s).toString()},
                                 {u"enabled"_s, true},
                                 {u"online"_s, false},
                                 {u"busy"_s, false}};
        m_personalRunner = QJsonObject{{u"runner"_s, runner}};
        return jsonReply(QJsonObject{{u"runner"_s, runner}, {u"credential"_s, u"demo-runner-credential"_s}});
    }
    if (action == u"revoke") {
        m_personalRunner = QJsonObject{{u"runner"_s, QJsonValue::Null}};
        return jsonReply(QJsonObject{{u"revoked"_s, true}});
    }
    refuse(400, u"invalid_action"_s, u"Unknown personal runner action."_s);
}

} // namespace corvane::demo
