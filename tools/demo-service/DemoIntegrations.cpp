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

FakeReply DemoService::answerPersonalRunner(const Call &call) const
{
    requireMethod(call.method, {"GET"});
    return jsonReply(m_personalRunner);
}

} // namespace corvane::demo
