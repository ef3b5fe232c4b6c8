/*
 * Builds the error for a reply that refused an operation and picks its sentence for the user: the
 * reply's own text, trimmed, or the fixed sentence when that text is missing or nothing but
 * blanks.
 */
#include "TaskServiceError.h"

#include "platform/Text.h"

namespace corvane {

TaskServiceError::TaskServiceError(Kind kind, QString caller, std::optional<QString> serviceMessage)
    : m_kind(kind), m_caller(std::move(caller)), m_serviceMessage(std::move(serviceMessage))
{
}

TaskServiceError TaskServiceError::refused(QString caller, std::optional<QString> serviceMessage)
{
    return TaskServiceError(Kind::refused, std::move(caller), std::move(serviceMessage));
}

QString TaskServiceError::errorDescription() const
{
    if (m_serviceMessage) {
        const QString trimmed = text::trimmed(*m_serviceMessage);
        if (!trimmed.isEmpty())
            return trimmed;
    }
    return refusedSentence.toString();
}

} // namespace corvane
