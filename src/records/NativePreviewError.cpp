/*
 * Builds the errors of a native preview and words them for the user. Static factories pair a kind
 * with the data it needs: a message, a log address or a list of targets. An error raised in the
 * Mac wording can then go through forPlatform, which swaps its kind for the iOS counterpart,
 * before errorDescription picks the sentence by kind. The order matters, because the description
 * looks at the kind alone and knows no platform.
 */
#include "NativePreviewError.h"

namespace corvane {

using namespace Qt::Literals::StringLiterals;

NativePreviewError::NativePreviewError(Kind kind, QString message, std::optional<QUrl> url)
    : m_kind(kind)
    , m_message(std::move(message))
    , m_url(std::move(url))
{
}

NativePreviewError NativePreviewError::unavailable(QString message)
{
    return NativePreviewError(Kind::unavailable, std::move(message));
}
NativePreviewError NativePreviewError::checkoutFailed(QString message, QUrl buildLogURL)
{
    return NativePreviewError(Kind::checkoutFailed, std::move(message), std::move(buildLogURL));
}
NativePreviewError NativePreviewError::buildFailed(QString message, QUrl buildLogURL)
{
    return NativePreviewError(Kind::buildFailed, std::move(message), std::move(buildLogURL));
}
NativePreviewError NativePreviewError::launchFailed(QString message, QUrl buildLogURL)
{
    return NativePreviewError(Kind::launchFailed, std::move(message), std::move(buildLogURL));
}
NativePreviewError NativePreviewError::iOSPreviewCheckoutFailed(QString message, QUrl buildLogURL)
{
    return NativePreviewError(Kind::iOSPreviewCheckoutFailed, std::move(message), std::move(buildLogURL));
}
NativePreviewError NativePreviewError::iOSPreviewBuildFailed(QString message, QUrl buildLogURL)
{
    return NativePreviewError(Kind::iOSPreviewBuildFailed, std::move(message), std::move(buildLogURL));
}
NativePreviewError NativePreviewError::iOSPreviewLaunchFailed(QString message, QUrl buildLogURL)
{
    return NativePreviewError(Kind::iOSPreviewLaunchFailed, std::move(message), std::move(buildLogURL));
}
NativePreviewError NativePreviewError::ambiguousBuildTargets(QStringList targets)
{
    // The constructor takes no target list, so this is the one factory that fills its field
    // afterwards.
    NativePreviewError error(Kind::ambiguousBuildTargets);
    error.m_targets = std::move(targets);
    return error;
}
NativePreviewError NativePreviewError::validationTimedOut(std::optional<QUrl> logURL)
{
    // The message stays empty because the description of this kind is a fixed sentence; the log
    // address is stored but does not appear in that text.
    return NativePreviewError(Kind::validationTimedOut, {}, std::move(logURL));
}
NativePreviewError NativePreviewError::previewAlreadyRunning() { return NativePreviewError(Kind::previewAlreadyRunning); }
NativePreviewError NativePreviewError::previewNotRunning() { return NativePreviewError(Kind::previewNotRunning); }

// Works on a copy and changes the kind only: for the iOS simulator, buildFailed becomes
// iOSPreviewBuildFailed with the same message and log address. Kinds without a counterpart, the
// iOS ones included, come back as they were, so a second call changes nothing. There is no way
// back from an iOS kind to a Mac one.
NativePreviewError NativePreviewError::forPlatform(NativePreviewPlatform platform) const
{
    if (platform != NativePreviewPlatform::iOSSimulator)
        return *this;
    NativePreviewError converted = *this;
    switch (m_kind) {
    case Kind::checkoutFailed:
        converted.m_kind = Kind::iOSPreviewCheckoutFailed;
        break;
    case Kind::buildFailed:
        converted.m_kind = Kind::iOSPreviewBuildFailed;
        break;
    case Kind::launchFailed:
        converted.m_kind = Kind::iOSPreviewLaunchFailed;
        break;
    default:
        break;
    }
    return converted;
}

QString NativePreviewError::errorDescription() const
{
    const auto withLog = [this](const QString &opening) {
        return opening + m_message + u" Build log: "_s + (m_url ? m_url->toLocalFile() : QString());
    };
    switch (m_kind) {
    case Kind::unavailable:
        return m_message;
    case Kind::checkoutFailed:
        return withLog(u"The Mac Preview PR checkout could not be prepared: "_s);
    case Kind::buildFailed:
        return withLog(u"The Mac Xcode build could not be completed: "_s);
    case Kind::launchFailed:
        return withLog(u"The Mac preview could not be launched: "_s);
    case Kind::iOSPreviewCheckoutFailed:
        return withLog(u"The iOS Preview PR checkout could not be prepared: "_s);
    case Kind::iOSPreviewBuildFailed:
        return withLog(u"The iOS Preview Xcode build could not be completed: "_s);
    case Kind::iOSPreviewLaunchFailed:
        return withLog(u"The iOS Preview could not be launched: "_s);
    case Kind::ambiguousBuildTargets:
        // Targets App and Helper give "Choose one of: App, Helper."
        return u"Corvane found more than one possible Xcode target. Choose one of: "_s + m_targets.join(u", "_s)
            + u"."_s;
    case Kind::validationTimedOut:
        return u"Mac validation timed out. The temporary validation checkout was cleaned up."_s;
    // These two name the Mac whatever the platform.
    case Kind::previewAlreadyRunning:
        return u"A Mac preview build is already in progress."_s;
    case Kind::previewNotRunning:
        return u"The Mac preview is not running."_s;
    }
    // Reached only by a kind that has no case above, which then gets an empty description.
    return {};
}

} // namespace corvane
