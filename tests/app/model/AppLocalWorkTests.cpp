/*
 * Drives local work that was built from platform fakes alone, with no service behind it. One test
 * shows that queries give empty answers while operations needing an engine fail with one shared
 * sentence; the other asks for a checkout that no mapping covers, cancels the choice and expects a
 * refusal. The await and failureOf helpers see each coroutine through before its result is
 * checked.
 */
#include "app/model/AppLocalWork.h"

#include "app/model/LocalWorkEnvironment.h"
#include "context/LocalRepositoryMappingStore.h"
#include "core/APIError.h"
#include "platform/testing/InMemoryKeychainStore.h"
#include "platform/testing/InMemoryUserDefaults.h"
#include "platform/testing/RecordingFileChooser.h"
#include "platform/testing/RecordingUrlOpener.h"
#include "support/Await.h"

#include <gtest/gtest.h>

#include <functional>

using namespace corvane;
using namespace corvane::testing;
using namespace Qt::StringLiterals;

namespace {

const QString repositoryName = u"acme/app"_s;

// The local work as the model makes it when the configuration is
// incomplete: no service clients, hence no execution engine.
class AppLocalWorkWithoutServiceTest : public ::testing::Test {
protected:
    AppLocalWorkWithoutServiceTest()
        : environment{.fileChooser = &chooser}
        , work(AppLocalWorkEnvironment{
              .localWork = environment, .urlOpener = opener, .defaults = defaults, .keychain = keychain})
    {
    }

    // The agent's local task, which a run here would own.
    static TaskDetailDTO localTask()
    {
        TaskDetailDTO detail;
        detail.id = u"task-1"_s;
        detail.executionOwner = u"local"_s;
        detail.executor.type = ExecutorType::corvane;
        detail.repository = RepositorySummaryDTO{.id = u"repo-7"_s, .name = u"app"_s, .fullName = repositoryName};
        return detail;
    }

    // Members are built in declaration order and destroyed in reverse. The chooser must come
    // before the environment that holds its address, and the work comes last because its
    // constructor argument uses the members above it.
    RecordingFileChooser chooser;
    LocalWorkEnvironment environment;
    RecordingUrlOpener opener;
    InMemoryUserDefaults defaults;
    InMemoryKeychainStore keychain;
    AppLocalWork work;
};

TEST_F(AppLocalWorkWithoutServiceTest, KnowsNoRunAndEveryOperationThatNeedsTheEngineSaysItIsUnavailable)
{
    EXPECT_EQ(work.localExecutionService(), nullptr);
    EXPECT_EQ(work.localReleaseResolver(), nullptr);
    EXPECT_FALSE(work.hasLocalRun(localTask()));
    EXPECT_FALSE(work.isLocalRunActive(u"task-1"_s));
    EXPECT_FALSE(work.retainedTaskWorktree(u"task-1"_s));
    EXPECT_FALSE(await(work.localAgentConnections()).anyConnected());
    EXPECT_FALSE(await(work.hasConnectedLocalExecutionProvider()));

    // Each operation is wrapped in a function so that it starts inside the loop, under its own
    // trace. The first wrapper is a coroutine that drops any result of the call; its captures live
    // in this array, which outlasts the awaited run.
    const struct {
        const char *operation;
        std::function<QCoro::Task<void>()> run;
    } cases[] = {
        {"connectClaudeCode", [&]() -> QCoro::Task<void> { co_await work.connectClaudeCode(); }},
        {"sendLocalFeedback", [&] { return work.sendLocalFeedback(localTask(), u"Use the new icon."_s); }},
    };
    for (const auto &entry : cases) {
        SCOPED_TRACE(entry.operation);
        const std::optional<APIError> error = failureOf<APIError>(entry.run());
        ASSERT_TRUE(error);
        EXPECT_EQ(error->errorDescription(), u"Local execution is unavailable."_s);
    }
    // Nothing to stop: sign-out goes on at once.
    await(work.stopLocalRuns());
}

TEST_F(AppLocalWorkWithoutServiceTest, ACheckoutThatIsNeitherMappedNorChosenIsRefusedAndNothingIsStored)
{
    chooser.answerWithCancel();

    EXPECT_FALSE(await(work.verifiedMappedCheckout(u"repo-7"_s, repositoryName)));
    const std::optional<APIError> error =
        failureOf<APIError>(work.resolveLocalCheckout(u"repo-7"_s, repositoryName, u"apply these changes"_s));
    ASSERT_TRUE(error);
    // The sentence joins two arguments of the call: the repository name "acme/app" and the purpose
    // "apply these changes", placed after "to".
    EXPECT_EQ(error->errorDescription(), u"Choose a local checkout for acme/app to apply these changes."_s);
    EXPECT_TRUE(work.localRepositoryMappings().mappings().isEmpty());
}

} // namespace
