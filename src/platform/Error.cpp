/*
 * Gives errors one wording, whether they are read through what(), as a caught exception or as a
 * stored exception pointer.
 */
#include "Error.h"

namespace corvane {

const char *Error::what() const noexcept
{
    // Building the text can throw, and an exception leaving a noexcept function would end the
    // program.
    try {
        if (m_what.isEmpty())
            m_what = errorDescription().toUtf8();
        // The pointer refers to the member's buffer, so it must not outlive this error.
        return m_what.constData();
    } catch (...) {
        return "corvane::Error";
    }
}

QString CancellationError::errorDescription() const
{
    return QStringLiteral("The operation was cancelled.");
}

NetworkError::NetworkError(QNetworkReply::NetworkError code, QString description)
    : m_code(code)
    , m_description(std::move(description))
{
}

QString describeError(const std::exception &error)
{
    if (const auto *own = dynamic_cast<const Error *>(&error))
        return own->errorDescription();
    return QString::fromUtf8(error.what());
}

QString describeError(const std::exception_ptr &error)
{
    if (!error)
        return {};
    try {
        // Rethrowing is how the stored exception's type becomes visible to the handlers below.
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return describeError(e);
    } catch (...) {
        return QStringLiteral("An unknown error occurred.");
    }
}

} // namespace corvane
