/*
 * Turns each kind of runner failure into the sentence shown to the user. Failures whose sentence
 * needs details are built by the named functions, which set the case and fill the members that
 * errorDescription() later puts into the text; the others need only the constructor. The details
 * are plain strings taken over as given, so callers supply them ready to be read.
 */
#include "PersonalRunnerServiceError.h"

namespace corvane {

using namespace Qt::StringLiterals;

PersonalRunnerServiceError::PersonalRunnerServiceError(Case errorCase) : m_case(errorCase) {}

// The flag separates a file that is absent from one that is there but cannot be run; both give the
// same sentence, ending in "(exists: false)." or "(exists: true).".
PersonalRunnerServiceError PersonalRunnerServiceError::helperMissing(QString path, bool exists)
{
    PersonalRunnerServiceError error(Case::helperMissing);
    error.m_path = std::move(path);
    error.m_exists = exists;
    return error;
}

// The detail lands between brackets in the middle of the sentence, so it reads best as a short
// phrase.
PersonalRunnerServiceError PersonalRunnerServiceError::codeSignatureUntrusted(QString component, QString detail)
{
    PersonalRunnerServiceError error(Case::codeSignatureUntrusted);
    error.m_component = std::move(component);
    error.m_detail = std::move(detail);
    return error;
}

PersonalRunnerServiceError PersonalRunnerServiceError::launchAgentFailed(QString tool, QString command, QString detail)
{
    PersonalRunnerServiceError error(Case::launchAgentFailed);
    error.m_tool = std::move(tool);
    error.m_command = std::move(command);
    error.m_detail = std::move(detail);
    return error;
}

// Reads only the members that belong to the case. A new case needs its own branch here, or its
// text comes out empty.
QString PersonalRunnerServiceError::errorDescription() const
{
    switch (m_case) {
    case Case::helperMissing:
        return u"The Personal Runner helper is not executable at "_s + m_path + u" (exists: "_s
            + (m_exists ? u"true"_s : u"false"_s) + u")."_s;
    case Case::codeSignatureUntrusted:
        // Only a Mac has the signature tool, so the sentence speaks of one.
        return u"macOS cannot validate "_s + m_component + u"\u2019s code signature ("_s + m_detail
            + u"). The runner service was not started. Rebuild Corvane with the configured Xcode signing team, "
              u"then try Start again. Diagnostic logs are in ~/Library/Logs/Corvane/."_s;
    case Case::helperFailed:
        return u"The Personal Runner helper exited before setup completed."_s;
    case Case::launchAgentFailed: {
        QString text = u"The Personal Runner background service could not run "_s + m_tool + u' ' + m_command + u'.';
        // With tool "t" and command "c" the text ends "could not run t c."; a detail "d" makes it
        // "could not run t c. d". The test avoids a trailing space when there is none.
        if (!m_detail.isEmpty())
            text += u' ' + m_detail;
        return text;
    }
    case Case::missingWorkspace:
        return u"Select a workspace before setting up this computer."_s;
    case Case::keychainWriteFailed:
        return u"The runner credential could not be saved in Keychain."_s;
    case Case::keychainReadFailed:
        return u"The runner credential could not be read from Keychain."_s;
    case Case::keychainDeleteFailed:
        return u"The local runner credentials could not be removed from Keychain."_s;
    case Case::chatGPTConnectionMissing:
        return u"ChatGPT authorization completed without saving a local credential."_s;
    case Case::launchAgentPlistInvalid:
        return u"The Personal Runner launch configuration did not point to this Corvane build. The runner service "
               u"was not started."_s;
    case Case::launchAgentUnloadTimedOut:
        return u"The previous Personal Runner service did not stop in time. Please try Start again."_s;
    case Case::runtimeMissing:
        return u"The Personal Runner's runtime is not installed on this computer."_s;
    }
    // Reached only by a value that no branch above handles.
    return {};
}

} // namespace corvane
