#include "DemoService.h"

#include "private/DemoReplies.h"

namespace corvane::demo {

using testing::FakeReply;

// GET /api/ai-provider/<name> and /api/ai-provider/<name>/models. The keys
// stay as the sample has them: saving and removing keys is not served.
FakeReply DemoService::answerAIProvider(const Call &call) const
{
    const QStringList &s = call.segments;
    const QString provider = s.value(1);
    const QJsonObject keys = m_aiProviders.value(u"keys"_s).toObject();
    if (!keys.contains(provider))
        refuseNotFound();
    requireMethod(call.method, {"GET"});
    if (s.size() == 2)
        return jsonReply(keys.value(provider).toObject());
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
