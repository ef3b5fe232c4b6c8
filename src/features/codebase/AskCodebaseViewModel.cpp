/*
 * Runs one Ask conversation: it turns a question into a service request, shows the answer as it
 * streams in, and publishes each step through signals. ask() files the previous answer among the
 * earlier turns, publishes an empty placeholder, and starts the stream; applyUpdate() then
 * replaces that result with each update, and the end of the stream replaces it with the final
 * record or sets an error line. Cancelling advances a generation counter, and a fence taken by
 * each request compares against it, so late replies are dropped. Preparing a question and
 * resetting both cancel first and then clear the conversation.
 */
#include "features/codebase/AskCodebaseViewModel.h"

#include "core/APIClient.h"
#include "core/NativeActionMessageMapper.h"
#include "features/codebase/CodebaseAskService.h"
#include "platform/ChangeNotification.h"
#include "platform/Error.h"
#include "platform/Fence.h"
#include "platform/Settle.h"
#include "platform/Text.h"
#include "records/RepositoryDTO.h"

#include <QStringList>

#include <exception>

namespace corvane {

AskCodebaseViewModel::AskCodebaseViewModel(CodebaseAskService &service, QObject *parent)
    : QObject(parent), m_service(service)
{
}

AskCodebaseViewModel::~AskCodebaseViewModel()
{
    // The request's replies would find no model; cancelling also lets go of
    // the connection instead of reading an answer nobody shows.
    if (m_activeTask)
        m_activeTask->cancel();
}

// ---- setters: compare, assign, emit

void AskCodebaseViewModel::publishResult(std::optional<AskInvestigationResult> result, qsizetype keptLength)
{
    if (!result && !m_result)
        return;
    // The result and its kept length are both stored before the first signal, because an observer
    // of resultChanged() reads them together to decide how much text to append.
    m_result = std::move(result);
    m_resultAnswerKeptLength = keptLength;
    Q_EMIT resultChanged();
    Q_EMIT changed();
}

void AskCodebaseViewModel::setLoading(bool loading)
{
    assign(this, m_isLoading, loading, &AskCodebaseViewModel::changed);
}

void AskCodebaseViewModel::setProgressMessage(std::optional<QString> message)
{
    if (assign(m_progressMessage, std::move(message))) {
        Q_EMIT progressMessageChanged();
        Q_EMIT changed();
    }
}

void AskCodebaseViewModel::setErrorMessage(std::optional<QString> message)
{
    assign(this, m_errorMessage, std::move(message), &AskCodebaseViewModel::changed);
}

// The shown conversation: result, turns, last question, both lines.
void AskCodebaseViewModel::clearConversation()
{
    publishResult(std::nullopt, 0);
    // Signals only when there were turns to remove; the result and the two message lines announce
    // their own changes.
    if (!m_previousTurns.isEmpty()) {
        m_previousTurns.clear();
        Q_EMIT changed();
    }
    m_lastQuestion.reset();
    setErrorMessage(std::nullopt);
    setProgressMessage(std::nullopt);
}

// ---- preparing

void AskCodebaseViewModel::prepareCodebaseQuestion(QString question, std::optional<QString> context,
                                                   std::optional<QString> contextFilePath)
{
    // Cancelling comes first, so that the old request's updates are already fenced off when the
    // new question's values are stored and the signals below run observers.
    cancelActiveRequest();
    m_reviewContext.reset();
    m_reviewRepositoryID.reset();
    m_conversationID.reset();
    m_isReviewQuestion = false;
    m_pendingQuestion = std::move(question);
    m_pendingQuestionContext = std::move(context);
    m_contextFilePath = std::move(contextFilePath);
    clearConversation();
    // Last, so that an observer of the counter finds the pending values.
    ++m_questionRequestID;
    Q_EMIT questionRequestIDChanged();
    Q_EMIT changed();
}

void AskCodebaseViewModel::prepareReviewQuestion(CodebaseAskReviewContext context, QString repositoryID)
{
    cancelActiveRequest();
    // A stored review context and repository outlast a single question: ask() uses them for each
    // follow-up until a codebase question is prepared or the model is reset.
    m_reviewContext = std::move(context);
    m_reviewRepositoryID = std::move(repositoryID);
    m_conversationID.reset();
    m_isReviewQuestion = true;
    m_pendingQuestion.reset();
    m_pendingQuestionContext.reset();
    m_contextFilePath.reset();
    clearConversation();
    ++m_questionRequestID;
    Q_EMIT questionRequestIDChanged();
    Q_EMIT changed();
}

std::optional<QString> AskCodebaseViewModel::consumePendingQuestion()
{
    // Takes the value and leaves none behind, so a second call returns nothing until another
    // codebase question is prepared.
    return std::exchange(m_pendingQuestion, std::nullopt);
}

std::optional<QString> AskCodebaseViewModel::consumePendingQuestionContext()
{
    return std::exchange(m_pendingQuestionContext, std::nullopt);
}

void AskCodebaseViewModel::cancelActiveRequest()
{
    // The identity and the generation change before the token is cancelled, so anything that runs
    // in answer to the cancel already finds the request out of date. The token is copied out and
    // its member cleared first for the same reason: a nested call finds no task to cancel again.
    m_activeRequestID.reset();
    m_requestGeneration.advance();
    if (m_activeTask) {
        const CancellationToken task = *m_activeTask;
        m_activeTask.reset();
        task.cancel();
    }
    setLoading(false);
    setProgressMessage(std::nullopt);
}

void AskCodebaseViewModel::reset()
{
    cancelActiveRequest();
    m_pendingQuestion.reset();
    m_pendingQuestionContext.reset();
    // Both flags are read before they are cleared, because clearConversation() signals only for
    // its own fields; without the extra changed() below, a view could keep showing the review mode
    // or the file path.
    const bool wasReview = m_isReviewQuestion;
    const bool hadFile = m_contextFilePath.has_value();
    m_contextFilePath.reset();
    m_reviewContext.reset();
    m_reviewRepositoryID.reset();
    m_conversationID.reset();
    m_isReviewQuestion = false;
    clearConversation();
    if (wasReview || hadFile)
        Q_EMIT changed();
}

// ---- asking

QCoro::Task<void> AskCodebaseViewModel::ask(QString question, std::optional<RepositoryDTO> repository,
                                            std::optional<QString> context)
{
    const QString trimmedQuestion = text::trimmed(question);
    if (trimmedQuestion.isEmpty())
        co_return;
    // The review's repository wins over the one passed in, so a follow-up in a review stays with
    // that review whatever repository the caller names.
    std::optional<QString> repositoryID = m_reviewRepositoryID;
    if (!repositoryID && repository)
        repositoryID = repository->id;
    if (!repositoryID) {
        setErrorMessage(chooseRepository);
        co_return;
    }
    if (m_isLoading)
        co_return;

    // Nothing is loading at this point, but the call still advances the generation, which shuts
    // out anything an earlier request may deliver. It has to come before the fence below is made,
    // or the new request would shut itself out.
    cancelActiveRequest();
    const QString requestText = APIClient::makeIdentifier();
    const QUuid requestID = QUuid::fromString(requestText);
    m_activeRequestID = requestID;
    const Fence fence(this, m_requestGeneration);

    // Only a result with some answer text becomes an earlier turn; an unanswered placeholder, as a
    // failed question may leave, is simply replaced. The turn must be copied before the next
    // publishResult() overwrites it.
    if (m_result && !m_result->answer.isEmpty()) {
        m_previousTurns.append(*m_result);
        Q_EMIT changed();
    }
    // The placeholder shows the question at once and gives the first update an empty answer to
    // start from.
    publishResult(AskInvestigationResult{.id = QUuid::createUuid(), .question = trimmedQuestion}, 0);
    m_lastQuestion = trimmedQuestion;
    setLoading(true);
    setProgressMessage(m_reviewContext ? reviewProgress : codebaseProgress);
    setErrorMessage(std::nullopt);

    const CancellationToken task = CancellationToken::create();
    m_activeTask = task;

    // Everything the request needs is taken now: the model may be reset,
    // prepared again or gone by the time the stream answers.
    CodebaseAskService &service = m_service;
    CodebaseAskRequest request = CodebaseAskRequest::make(*repositoryID, composeQuestion(trimmedQuestion, context),
                                                          m_conversationID, m_reviewContext, requestText);
    CodebaseAskService::UpdateHandler onUpdate = [this, fence, trimmedQuestion](const CodebaseAskUpdate &update) {
        if (fence.holds())
            applyUpdate(trimmedQuestion, update);
    };

    Settled<CodebaseAnswerDTO> reply =
        co_await settle(service.streamAnswer(std::move(request), std::move(onUpdate), task));
    // Tested before any member is touched, since the model may be gone after the wait. A request
    // that was replaced or cancelled leaves without changing state, as whoever cancelled it has
    // already cleared the loading flag and the progress line.
    if (!fence.holds() || task.isCancelled())
        co_return;

    if (reply.ok()) {
        const CodebaseAnswerDTO answer = reply.take();
        // Sent along with the next question, so that it continues this conversation; preparing a
        // question or resetting drops it.
        m_conversationID = answer.conversationId;
        setProgressMessage(std::nullopt);
        setLoading(false);
        QString text = answer.answer.value_or(completedWithoutAnswer);
        // The streamed text usually is the answer; then only what the
        // stream had not shown yet is new.
        const qsizetype kept = m_result && text.startsWith(m_result->answer) ? m_result->answer.size() : 0;
        publishResult(AskInvestigationResult{.id = QUuid::createUuid(),
                                             .question = trimmedQuestion,
                                             .answer = std::move(text),
                                             .references = answer.references,
                                             .suggestedTask = answer.suggestedTask},
                      kept);
        co_return;
    }

    setProgressMessage(std::nullopt);
    setLoading(false);
    // A cancel that did not come from this model (the stream was let go of):
    // silent, like any other.
    if (!reply.errorOf<CancellationError>())
        setErrorMessage(NativeActionMessageMapper::message(reply.failure(), questionFailed));
}

void AskCodebaseViewModel::applyUpdate(const QString &question, const CodebaseAskUpdate &update)
{
    // A notice and answer text may come in one update; a notice alone changes the progress line
    // and leaves the result as it is.
    if (update.notice)
        setProgressMessage(update.notice);
    if (update.answer.isEmpty())
        return;

    qsizetype kept = update.keptLength;
    QString answer;
    // Appending is right only if the shown answer is exactly as long as the part the service says
    // it kept. With "abc" shown, an update "abcdef" that kept 3 adds "def"; had it kept 2, the
    // whole text would be taken and a kept length of 0 published.
    if (m_result && kept > 0 && kept == m_result->answer.size()) {
        // The result is replaced right below, so its text moves on and only
        // the tail is appended.
        answer = std::move(m_result->answer);
        answer.append(QStringView(update.answer).sliced(kept));
    } else {
        kept = 0;
        // A copy of its own: sharing the service's buffer would make the
        // service's next append copy the whole answer.
        answer = QString(update.answer.constData(), update.answer.size());
    }
    publishResult(AskInvestigationResult{.id = QUuid::createUuid(), .question = question, .answer = std::move(answer)},
                  kept);
}

// ---- texts

QString AskCodebaseViewModel::composeQuestion(const QString &question, const std::optional<QString> &context)
{
    if (!context || text::trimmed(*context).isEmpty())
        return question;
    return *context + QStringLiteral("\n\nQuestion: ") + question;
}

QString AskCodebaseViewModel::taskDescription(const QString &question, const QString &answer,
                                              const QList<CodeReferenceDTO> &references,
                                              const std::optional<QString> &suggestedDescription)
{
    if (suggestedDescription && !text::trimmed(*suggestedDescription).isEmpty())
        return *suggestedDescription;

    QStringList parts;
    const QString trimmedQuestion = text::trimmed(question);
    if (!trimmedQuestion.isEmpty())
        parts.append(trimmedQuestion);
    const QString trimmedAnswer = text::trimmed(answer);
    if (!trimmedAnswer.isEmpty())
        parts.append(QStringLiteral("Diagnosis:\n") + trimmedAnswer);
    if (!references.isEmpty()) {
        QStringList lines;
        lines.reserve(references.size());
        for (const CodeReferenceDTO &reference : references) {
            QString line = QStringLiteral("- ") + reference.path;
            if (reference.startLine) {
                line += QLatin1Char(':') + QString::number(*reference.startLine);
                if (reference.endLine && *reference.endLine != *reference.startLine)
                    line += QLatin1Char('-') + QString::number(*reference.endLine);
            }
            if (reference.summary && !reference.summary->isEmpty())
                line += QStringLiteral(" (") + *reference.summary + QLatin1Char(')');
            lines.append(line);
        }
        parts.append(QStringLiteral("Relevant code:\n") + lines.join(QLatin1Char('\n')));
    }
    return parts.join(QStringLiteral("\n\n"));
}

} // namespace corvane
