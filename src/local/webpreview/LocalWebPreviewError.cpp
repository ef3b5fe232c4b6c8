/*
 * Builds web preview errors and turns them into the sentences a user reads. Each factory fixes the
 * kind and stores just the values that kind's sentence needs, leaving the other fields at their
 * defaults. errorDescription() later picks the wording by kind, so a new kind needs both a factory
 * and a case there. Callers can also branch on the kind without reading the text.
 */
#include "LocalWebPreviewError.h"

#include "platform/Text.h"

namespace corvane {

using namespace Qt::Literals::StringLiterals;

namespace {

// Commits are shown abbreviated, counted in user-perceived characters.
constexpr qsizetype shownCommitLength = 12;

} // namespace

// The message is shown with nothing around it, so pass a complete sentence.
LocalWebPreviewError LocalWebPreviewError::unavailable(QString message)
{
    LocalWebPreviewError error(Kind::unavailable);
    error.m_message = std::move(message);
    return error;
}

// The message lands after a colon in the final text, so pass the detail alone, without a lead-in.
LocalWebPreviewError LocalWebPreviewError::checkoutFailed(QString message)
{
    LocalWebPreviewError error(Kind::checkoutFailed);
    error.m_message = std::move(message);
    return error;
}

// Both commits are kept whole and shortened only for display. Both are QStrings, so swapped
// arguments would still compile and reverse the sentence.
LocalWebPreviewError LocalWebPreviewError::wrongHead(QString expected, QString actual)
{
    LocalWebPreviewError error(Kind::wrongHead);
    error.m_expected = std::move(expected);
    error.m_actual = std::move(actual);
    return error;
}

LocalWebPreviewError LocalWebPreviewError::noRunnableProject(QString message)
{
    LocalWebPreviewError error(Kind::noRunnableProject);
    error.m_message = std::move(message);
    return error;
}

LocalWebPreviewError LocalWebPreviewError::commandFailed(QString command, qint32 exitCode)
{
    LocalWebPreviewError error(Kind::commandFailed);
    error.m_command = std::move(command);
    error.m_exitCode = exitCode;
    return error;
}

LocalWebPreviewError LocalWebPreviewError::commandTimedOut(QString command)
{
    LocalWebPreviewError error(Kind::commandTimedOut);
    error.m_command = std::move(command);
    return error;
}

LocalWebPreviewError LocalWebPreviewError::serverDidNotBecomeReady()
{
    return LocalWebPreviewError(Kind::serverDidNotBecomeReady);
}
LocalWebPreviewError LocalWebPreviewError::previewAlreadyRunning() { return LocalWebPreviewError(Kind::previewAlreadyRunning); }
// LocalWebPreviewController::stopPreview() counts this kind, when the service's stop fails with
// it, as a successful stop.
LocalWebPreviewError LocalWebPreviewError::previewNotRunning() { return LocalWebPreviewError(Kind::previewNotRunning); }

QString LocalWebPreviewError::errorDescription() const
{
    switch (m_kind) {
    case Kind::unavailable:
    case Kind::noRunnableProject:
        return m_message;
    case Kind::checkoutFailed:
        return u"The Web Preview checkout could not be prepared: "_s + m_message;
    case Kind::wrongHead:
        // A 40-digit commit hash appears as its first 12 digits.
        return u"The local checkout did not match the requested pull request head. Expected "_s
            + text::graphemePrefix(m_expected, shownCommitLength) + u", received "_s
            + text::graphemePrefix(m_actual, shownCommitLength) + u"."_s;
    case Kind::commandFailed:
        // Command "npm" with exit code 1 reads "The Web Preview command npm exited with status 1."
        return u"The Web Preview command "_s + m_command + u" exited with status "_s + QString::number(m_exitCode)
            + u"."_s;
    case Kind::commandTimedOut:
        return u"The Web Preview setup command "_s + m_command + u" timed out."_s;
    case Kind::serverDidNotBecomeReady:
        return u"The Web Preview server did not become ready on this computer."_s;
    case Kind::previewAlreadyRunning:
        return u"A Web Preview is already running."_s;
    case Kind::previewNotRunning:
        return u"The Web Preview is not running."_s;
    }
    // Reached only if m_kind matches no case; the result is then a null string.
    return {};
}

} // namespace corvane
