#include "DemoService.h"

#include "private/DemoReplies.h"

namespace corvane::demo {

using testing::FakeReply;

// GET /api/v1/integrations lists the workspace's connection rows, other
// providers' among them as the service sends them; DELETE
// /api/v1/integrations/<provider> drops that provider's rows.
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
    for (qsizetype index = workspace.integrations.size() - 1; index >= 0; --index) {
        if (workspace.integrations.at(index).toObject().value(u"provider"_s).toString() == provider)
            workspace.integrations.removeAt(index);
    }
    return jsonReply(QJsonObject{{u"ok"_s, true}});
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
