// The Ask stream's events, read through the REST client from a reply whose
// bytes arrive in the pieces the input chooses.
//
// Input: one control byte (the largest piece), then the stream's body.
//
// Oracle: the answer either completes with a conversation id and a
// non-blank answer, or fails with APIError or NetworkError; every update keeps at most the previous update's answer
// and, when it keeps some, keeps its start unchanged.

#include "FuzzSupport.h"
#include "support/ScriptedReply.h"

#include "core/APIClient.h"
#include "core/APIConfiguration.h"
#include "features/codebase/CodebaseAskService.h"
#include "platform/BlockingWait.h"
#include "platform/testing/CapturingLog.h"

#include <cstdint>
#include <optional>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    corvane::fuzz::ensureApplication();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    using namespace corvane;
    if (size < 1)
        return 0;
    const qsizetype largestPiece = 1 + data[0] % 64;
    const QByteArray body(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));

    const testing::ScopedLogCapture quiet;
    {
        fuzz::ScriptedNetwork network;
        network.answer = [&](fuzz::ScriptedReply &reply) {
            reply.setStatus(200);
            for (qsizetype at = 0; at < body.size(); at += largestPiece)
                reply.deliver(body.mid(at, largestPiece));
        };
        APIClient client(APIConfiguration::fromBaseURL(QUrl(QStringLiteral("https://corvane.invalid"))), &network);
        CodebaseAskService service(client);

        QString lastAnswer;
        const auto onUpdate = [&](const CodebaseAskUpdate &update) {
            fuzz::check(update.keptLength >= 0 && update.keptLength <= update.answer.size(),
                        "an update keeps more than its answer");
            fuzz::check(update.keptLength <= lastAnswer.size(), "an update keeps more than the previous answer");
            fuzz::check(update.answer.left(update.keptLength) == lastAnswer.left(update.keptLength),
                        "an update changed the start it says it kept");
            lastAnswer = update.answer;
        };
        const CodebaseAskRequest request =
            CodebaseAskRequest::make(QStringLiteral("repo-1"), QStringLiteral("Where is the login?"), std::nullopt,
                                     std::nullopt, QStringLiteral("request-1"));
        try {
            const CodebaseAnswerDTO answer = blockingWait(service.streamAnswer(request, onUpdate));
            fuzz::check(!answer.conversationId.isEmpty(), "a completed answer without a conversation id");
            fuzz::check(answer.answer && !answer.answer->trimmed().isEmpty(), "a completed answer that is blank");
        } catch (const APIError &) {
        } catch (const NetworkError &) {
        } catch (...) {
            fuzz::failUnexpected("CodebaseAskService::streamAnswer");
        }
    }
    fuzz::flushDeferredDeletes();
    return 0;
}
