/*
 * Asks the service for the user's runner and turns a missing or disabled one into none.
 */
#include "PersonalRunnerLookup.h"

#include "core/APIClient.h"

namespace corvane {

PersonalRunnerLookup::PersonalRunnerLookup(APIClient &client) : m_client(client) {}

QCoro::Task<std::optional<PersonalRunnerDTO>> PersonalRunnerLookup::loadPersonalRunner()
{
    GetOptions options{.caller = QStringLiteral("NewTask.personalRunner")};
    PersonalRunnerResponse reply =
        co_await m_client.get<PersonalRunnerResponse>(QString::fromLatin1(path), std::move(options));
    if (!reply.runner || !reply.runner->enabled)
        co_return std::nullopt;
    // The explicit move matters: reply.runner is a member, so co_return would otherwise copy it.
    co_return std::move(reply.runner);
}

} // namespace corvane
