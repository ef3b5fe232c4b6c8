/*
 * Drives the settings screen model through its AI provider page and checks the requests it sends
 * and the state it keeps for each provider. Requests are routed by path to a replaceable reply
 * function, so a test can script answers by provider, method or call count and change them midway.
 * A test selects the section to start the six loads, waits for them and then reads the model's
 * texts and state. Much here is about order: loads running side by side, answers that come too
 * late, and saves that must not overlap.
 */
#include "SettingsScreenFixture.h"

#include "support/Printers.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSet>

#include <array>
#include <chrono>

namespace corvane::testing {
namespace {

// Indexed by the numeric value of SettingsAIProvider, so the names must stand in the order of the
// enum. With two of them swapped, the answers would be scripted for the wrong cards.
constexpr std::array<const char *, 6> providerNames{"openai", "openrouter", "gemini", "ollama", "opencode", "anthropic"};

QByteArray pathOf(SettingsAIProvider provider)
{
    return QByteArray("/api/ai-provider/") + providerNames[std::size_t(provider)];
}

// Leaves keyHint out altogether when there is no hint, where an empty string would be a different
// reply. The hint is inserted without escaping, so it must not contain quotes or backslashes.
FakeReply connectionReply(bool connected, const QByteArray &hint = {})
{
    QByteArray body = connected ? R"({"connected":true)" : R"({"connected":false)";
    if (!hint.isEmpty())
        body += R"(,"keyHint":")" + hint + '"';
    return FakeReply::json(200, body + '}');
}

class SettingsAIProviderModelTest : public SettingsScreenFixture {
protected:
    SettingsAIProviderModelTest()
    {
        // Captures this and looks up reply when a request arrives, so a test can assign a new
        // function at any time without touching the routing. A path that belongs to none of the
        // providers gets the 404.
        answer = [this](const RecordedRequest &request) {
            for (const SettingsAIProvider provider : settingsAIProviders) {
                if (request.path == pathOf(provider))
                    return reply(provider, request);
            }
            return FakeReply::json(404, R"({"error":"No scripted reply"})");
        };
    }

    static const SettingsAIProviderState &stateOf(const SettingsScreenModel &model, SettingsAIProvider provider)
    {
        return model.aiProviderState(provider);
    }

    // Until a test replaces it, each provider answers "not connected". Several tests assign
    // lambdas that refer to their own locals, so no request may arrive once those locals are gone.
    std::function<FakeReply(SettingsAIProvider, const RecordedRequest &)> reply =
        [](SettingsAIProvider, const RecordedRequest &) { return connectionReply(false); };
};

TEST_F(SettingsAIProviderModelTest, TheSixLoadsAllReachTheServiceBeforeItAnswersOne)
{
    // Every answer is held back a little; a load that waited for another
    // would send only after the first answer came.
    QSignalSpy finished(&network, &QNetworkAccessManager::finished);
    // Notes, for each arriving request, how many replies the client had finished by then. Loads
    // sent side by side give 0 six times; loads that waited for one another would give 0, 1, 2, 3,
    // 4, 5.
    QList<int> answeredBefore;
    reply = [&](SettingsAIProvider, const RecordedRequest &) {
        answeredBefore.append(int(finished.count()));
        FakeReply held = connectionReply(false);
        held.delay = std::chrono::milliseconds(300);
        return held;
    };
    auto model = makeModel();
    model->setSelectedSection(SettingsSection::aiProvider);
    // Read before the event loop runs again, so selecting the section must itself switch the
    // progress line on.
    EXPECT_TRUE(model->showsOpenAIConnectionProgress());
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished.count() == 6; }, 5000));
    EXPECT_EQ(answeredBefore, QList<int>(6, 0));

    // A set, because the six requests may arrive in any order.
    QSet<QByteArray> sent;
    for (const RecordedRequest &request : requests())
        sent.insert(request.method + ' ' + request.path + ' ' + request.header("x-corvane-caller").value_or(""));
    EXPECT_EQ(sent, (QSet<QByteArray>{"GET /api/ai-provider/openai Mac.Settings.openaiStatus",
                                      "GET /api/ai-provider/openrouter Mac.Settings.openrouterStatus",
                                      "GET /api/ai-provider/gemini Mac.Settings.geminiStatus",
                                      "GET /api/ai-provider/ollama Mac.Settings.ollamaStatus",
                                      "GET /api/ai-provider/opencode Mac.Settings.openCodeStatus",
                                      "GET /api/ai-provider/anthropic Mac.Settings.anthropicStatus"}));
    // A finished network reply does not yet mean that the model has taken it in, so the model is
    // settled before its state is read.
    settle(*model);
    EXPECT_FALSE(model->showsOpenAIConnectionProgress());
}

TEST_F(SettingsAIProviderModelTest, EachCardShowsItsOwnAnswerAndEveryVisitReadsAllSixAgain)
{
    // Different outcomes per provider, so an answer that landed on the wrong card would show up in
    // the checks below.
    reply = [](SettingsAIProvider provider, const RecordedRequest &) {
        switch (provider) {
        case SettingsAIProvider::openAI:
            return connectionReply(true, "…abcd");
        case SettingsAIProvider::openRouter:
            return connectionReply(true);
        case SettingsAIProvider::gemini:
            return failureReply(502, "Gemini keys cannot be checked right now.");
        case SettingsAIProvider::anthropic:
            return FakeReply::json(200, "{}"); // does not decode
        default:
            return connectionReply(false);
        }
    };
    auto model = makeModel();
    model->setSelectedSection(SettingsSection::aiProvider);
    settle(*model);

    EXPECT_EQ(model->openAIConnectionLoadState(), CollectionLoadState::loaded);
    EXPECT_EQ(model->aiProviderStatusText(SettingsAIProvider::openAI), u"Connected"_s);
    EXPECT_EQ(model->aiProviderSavedKeyLine(SettingsAIProvider::openAI), u"Saved key …abcd"_s);
    EXPECT_EQ(model->aiProviderPlaceholder(SettingsAIProvider::openAI), u"New OpenAI API key"_s);
    EXPECT_TRUE(model->showsAIProviderRemove(SettingsAIProvider::openRouter));
    // Connected but without a keyHint: the card offers removal, yet has no saved key line, not
    // even an empty one.
    EXPECT_EQ(model->aiProviderSavedKeyLine(SettingsAIProvider::openRouter), std::nullopt);
    // A refusal shows the sentence the server sent. A reply that does not decode brings none, so
    // the card falls back to one that names the provider.
    EXPECT_EQ(stateOf(*model, SettingsAIProvider::gemini).warning, u"Gemini keys cannot be checked right now."_s);
    EXPECT_EQ(stateOf(*model, SettingsAIProvider::anthropic).warning,
              u"The Anthropic connection could not be loaded. Try again."_s);
    EXPECT_EQ(model->aiProviderStatusText(SettingsAIProvider::ollama), u"Not connected"_s);
    EXPECT_EQ(model->aiProviderPrimaryTitle(SettingsAIProvider::ollama), u"Connect key"_s);
    EXPECT_EQ(model->aiProviderPlaceholder(SettingsAIProvider::ollama), u"API key"_s);
    EXPECT_FALSE(model->showsAIProviderRemove(SettingsAIProvider::ollama));

    // A revisit reads all six again; with a connection known, OpenAI shows
    // no progress line meanwhile, and Gemini keeps its earlier message.
    reply = [](SettingsAIProvider, const RecordedRequest &) { return connectionReply(true); };
    // Leaves and returns without running the event loop in between, so the checks that follow see
    // the new loads before an answer can arrive.
    model->setSelectedSection(SettingsSection::billing);
    model->setSelectedSection(SettingsSection::aiProvider);
    EXPECT_EQ(model->openAIConnectionLoadState(), CollectionLoadState::loading);
    EXPECT_FALSE(model->showsOpenAIConnectionProgress());
    settle(*model);
    for (const SettingsAIProvider provider : settingsAIProviders)
        EXPECT_EQ(requests("GET", pathOf(provider)).size(), 2) << pathOf(provider).constData();
    EXPECT_TRUE(stateOf(*model, SettingsAIProvider::gemini).isConnected());
    EXPECT_EQ(stateOf(*model, SettingsAIProvider::gemini).warning, u"Gemini keys cannot be checked right now."_s);
}

TEST_F(SettingsAIProviderModelTest, ALoadThatReturnsAfterThePageMovedOnWritesNothing)
{
    // Sent under one key, answered under another: a failure must not put
    // "could not be loaded" on the card, nor a connection the old status.
    struct Case {
        const char *name;
        FakeReply late;
    };
    const QList<Case> cases = {
        {"failure", failureReply(503, "The key service is restarting.")},
        {"connection", connectionReply(true, "old")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QSignalSpy finished(&network, &QNetworkAccessManager::finished);
        reply = [&c](SettingsAIProvider, const RecordedRequest &) { return c.late; };
        auto model = makeModel();
        model->setSelectedSection(SettingsSection::aiProvider);
        // Moves on before any answer can be handled, which makes all six answers late ones.
        model->setSelectedSection(SettingsSection::workspace);
        ASSERT_TRUE(QTest::qWaitFor([&] { return finished.count() == 6; }, 5000));
        // Gives work queued by the last replies a chance to run, so that a wrong write would be
        // visible below.
        QCoreApplication::processEvents();

        for (const SettingsAIProvider provider : settingsAIProviders) {
            SCOPED_TRACE(pathOf(provider).constData());
            // Compared with a default state as a whole, so a stray connection, warning or saving
            // flag fails the check alike.
            EXPECT_EQ(stateOf(*model, provider), SettingsAIProviderState{});
        }
    }
}

TEST_F(SettingsAIProviderModelTest, ARaisedRefreshIdLeavesNoLateFailureOnACardWhoseNewLoadWorked)
{
    // The first six answers fail, held back until the refresh id has risen.
    int calls = 0;
    reply = [&calls](SettingsAIProvider, const RecordedRequest &) {
        if (calls++ >= 6)
            return connectionReply(true);
        FakeReply late = failureReply(503, "The key service is restarting.");
        late.delay = std::chrono::milliseconds(300);
        return late;
    };
    QSignalSpy finished(&network, &QNetworkAccessManager::finished);
    auto model = makeModel();
    model->setSelectedSection(SettingsSection::aiProvider);
    // The first six must have arrived before the id rises, or requests of the second load could
    // use up failures meant for the first. The next check makes sure that the delay is still
    // holding those answers back.
    ASSERT_TRUE(service.waitForRequests(int(startCount) + 6));
    ASSERT_EQ(finished.count(), 0);
    // Raised before the call, so the new value is in place when the model is told of the change.
    ++integrationRefreshID;
    model->integrationRefreshIDDidChange();
    // Twelve replies are six held failures and six prompt successes. The failures are due last,
    // when the good state is already there to be overwritten, and that is the order this test
    // needs.
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished.count() == 12; }, 5000));
    settle(*model);

    for (const SettingsAIProvider provider : settingsAIProviders) {
        SCOPED_TRACE(pathOf(provider).constData());
        EXPECT_TRUE(stateOf(*model, provider).isConnected());
        EXPECT_EQ(stateOf(*model, provider).warning, std::nullopt);
    }
    EXPECT_EQ(model->openAIConnectionLoadState(), CollectionLoadState::loaded);
}

TEST_F(SettingsAIProviderModelTest, ASaveSendsTheTrimmedKeyAndAFailedOneEmptiesTheField)
{
    struct Case {
        const char *name;
        SettingsAIProvider provider;
        FakeReply answer;
        bool connected;
        std::optional<QString> warning;
    };
    // The loads answer "not connected", so a connection seen after a save can only come from the
    // answer to the PUT. An array is not the object that a connection decodes from, so the last
    // row fails despite its status 200.
    const QList<Case> cases = {
        {"openai saved", SettingsAIProvider::openAI, connectionReply(true, "…7890"), true, std::nullopt},
        {"gemini saved", SettingsAIProvider::gemini, connectionReply(true), true, std::nullopt},
        {"ollama refused", SettingsAIProvider::ollama, failureReply(422, "That key was not accepted by Ollama."),
         false, u"That key was not accepted by Ollama."_s},
        {"anthropic undecodable", SettingsAIProvider::anthropic, FakeReply::json(200, "[]"), false,
         u"The Anthropic key could not be saved. Try again."_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        reply = [&c](SettingsAIProvider, const RecordedRequest &request) {
            return request.method == "PUT" ? c.answer : connectionReply(false);
        };
        auto model = makeModel();
        model->setSelectedSection(SettingsSection::aiProvider);
        settle(*model);
        // Requests add up across rows, so each row counts from its own start.
        const qsizetype before = requests("PUT").size();

        // Blank text trims to an empty key. The button is off, and a direct call to save must
        // start nothing either; the PUT count further down confirms that none was sent.
        model->setAIProviderKey(c.provider, u"  \n \t"_s);
        EXPECT_FALSE(model->isAIProviderPrimaryEnabled(c.provider));
        model->saveAIProviderKey(c.provider);
        EXPECT_FALSE(stateOf(*model, c.provider).isSaving);

        // The spaces in front and the newline at the end are not part of the key: the body checked
        // below holds just key-1234567890.
        model->setAIProviderKey(c.provider, u"  key-1234567890\n"_s);
        EXPECT_TRUE(model->isAIProviderPrimaryEnabled(c.provider));
        // The saving flag is up by the time this returns, so title and button change at once and a
        // second call finds a save under way.
        model->saveAIProviderKey(c.provider);
        EXPECT_EQ(model->aiProviderPrimaryTitle(c.provider), u"Saving…"_s);
        EXPECT_FALSE(model->isAIProviderPrimaryEnabled(c.provider));
        model->saveAIProviderKey(c.provider); // ignored while one runs
        ASSERT_TRUE(QTest::qWaitFor([&] { return !stateOf(*model, c.provider).isSaving; }, 5000));

        const QList<RecordedRequest> puts = requests("PUT");
        ASSERT_EQ(puts.size(), before + 1);
        EXPECT_EQ(puts.last().path, pathOf(c.provider));
        // Compared as JSON objects, so spacing in the body does not matter.
        EXPECT_EQ(jsonObject(puts.last().body), jsonObject(R"({"apiKey":"key-1234567890"})"));
        // The typed key is dropped after a success and after a failure alike, whereas a failed
        // remove keeps it.
        EXPECT_EQ(stateOf(*model, c.provider).key, QString());
        EXPECT_EQ(stateOf(*model, c.provider).isConnected(), c.connected);
        EXPECT_EQ(stateOf(*model, c.provider).warning, c.warning);
    }
}

TEST_F(SettingsAIProviderModelTest, ARemoveReplacesTheConnectionAndAFailedOneKeepsTheTypedKey)
{
    // Captured by reference below, so flipping it between the two removes changes the answer
    // without a new reply function.
    bool removeFails = false;
    reply = [&removeFails](SettingsAIProvider, const RecordedRequest &request) {
        // The failing DELETE has status 200 and an array as its body, so it fails in decoding and
        // brings no sentence of its own. The working one returns the new connection state, which
        // takes the place of the old one.
        if (request.method == "DELETE")
            return removeFails ? FakeReply::json(200, "[]") : connectionReply(false);
        return connectionReply(true, "…abcd");
    };
    auto model = makeModel();
    model->setSelectedSection(SettingsSection::aiProvider);
    settle(*model);
    const SettingsAIProvider provider = SettingsAIProvider::openRouter;

    removeFails = true;
    // This text is typed but not saved. When the remove fails, both it and the connection must
    // still be there, along with a warning.
    model->setAIProviderKey(provider, u"sk-or-typed"_s);
    model->removeAIProviderKey(provider);
    // Removing uses the same isSaving flag as saving, hence the same title while it runs.
    EXPECT_EQ(model->aiProviderPrimaryTitle(provider), u"Saving…"_s);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !stateOf(*model, provider).isSaving; }, 5000));
    EXPECT_EQ(stateOf(*model, provider).key, u"sk-or-typed"_s);
    EXPECT_EQ(stateOf(*model, provider).warning, u"The OpenRouter key could not be removed. Try again."_s);
    EXPECT_TRUE(stateOf(*model, provider).isConnected());

    removeFails = false;
    model->removeAIProviderKey(provider);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !stateOf(*model, provider).isSaving; }, 5000));
    // The successful remove also empties the field and clears the warning left by the failed
    // attempt.
    EXPECT_EQ(stateOf(*model, provider).key, QString());
    EXPECT_EQ(stateOf(*model, provider).warning, std::nullopt);
    EXPECT_FALSE(stateOf(*model, provider).isConnected());
    // One request per attempt: the failure was not repeated by itself, nor did it block the second
    // try.
    EXPECT_EQ(requests("DELETE", pathOf(provider)).size(), 2);
    EXPECT_EQ(requests("DELETE", pathOf(provider)).last().header("x-corvane-caller"),
              QByteArray("Mac.Settings.openrouterRemove"));
}

TEST_F(SettingsAIProviderModelTest, WithoutAServiceOnlyOpenAIAndOpenRouterSaySoAndNothingIsSent)
{
    auto model = makeModel(false);
    model->setSelectedSection(SettingsSection::aiProvider);
    settle(*model);
    EXPECT_EQ(model->openAIConnectionLoadState(), CollectionLoadState::failed);
    EXPECT_FALSE(model->showsOpenAIConnectionProgress());
    for (const SettingsAIProvider provider : settingsAIProviders) {
        SCOPED_TRACE(pathOf(provider).constData());
        const bool named = provider == SettingsAIProvider::openAI || provider == SettingsAIProvider::openRouter;
        EXPECT_EQ(stateOf(*model, provider).warning,
                  named ? std::optional(SettingsScreenModel::aiProviderUnavailable) : std::nullopt);
        // With a usable key in the field, blank input cannot be the reason that the save does
        // nothing; the absent service has to be.
        model->setAIProviderKey(provider, u"sk-or-key"_s);
        model->saveAIProviderKey(provider);
        model->removeAIProviderKey(provider);
        EXPECT_FALSE(stateOf(*model, provider).isSaving);
    }
    // Asked without a method or path, so a stray request of another kind would be noticed too.
    EXPECT_TRUE(requests().isEmpty());
}

} // namespace
} // namespace corvane::testing
