/*
 * Lets the caller decide when a permission request ends: it returns immediateAnswer if set, else
 * suspends until answerAuthorization() emits the signal.
 */
#include "platform/testing/FakePushRegistrar.h"

#include <QCoro/QCoroSignal>

#include <utility>

namespace corvane::testing {

FakePushRegistrar::FakePushRegistrar(AppNotificationCenter &center, QObject *parent)
    : QObject(parent), m_center(center)
{
}

QCoro::Task<NotificationAuthorization> FakePushRegistrar::requestAuthorization(NotificationAuthorizationOptions options)
{
    authorizationRequests.append(options);
    if (immediateAnswer)
        co_return *immediateAnswer;
    ++m_waiting;
    const NotificationAuthorization answer = co_await qCoro(this, &FakePushRegistrar::authorizationAnswered);
    co_return answer;
}

int FakePushRegistrar::answerAuthorization(const NotificationAuthorization &answer)
{
    // Zeroed before the signal, so a request made in response counts as waiting anew. With nobody
    // waiting, the answer is not kept.
    const int answered = std::exchange(m_waiting, 0);
    Q_EMIT authorizationAnswered(answer);
    return answered;
}

} // namespace corvane::testing
