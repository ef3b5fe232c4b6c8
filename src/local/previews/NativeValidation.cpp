/*
 * Checks that one exact head builds, leaving a log as the only trace of the run. A run claims the
 * service, prepares a checkout, resolves a build target in it and runs the build, reporting its
 * phase along the way. Failures travel as exceptions to the handlers at the end, which add an
 * error line to the log, release the service and pass the error on. A cancel request arrives
 * through a member flag and the running command's token.
 */
#include "NativePreviewService.h"

#include "local/previews/private/NativePreviewSteps.h"

#include "platform/Text.h"

namespace corvane {

using namespace Qt::Literals::StringLiterals;

using namespace nativePreviewSteps;

namespace {

const QString noTargetMessage =
    u"No supported Xcode project, workspace, or buildable scheme was found in the task checkout."_s;
const QString branchPassedSummary = u"The exact task branch passed native validation on this Mac."_s;
const QString pullRequestPassedSummary = u"The exact PR head passed native validation on this Mac."_s;
const QString cancelledLine = u"\nERROR: Validation was cancelled.\n"_s;

// "Mac" whatever platform the found project builds for.
QString logHeader(const NativePreviewRequest &request)
{
    // A pull request with number 42 gives "Pull request: #42"; a branch-only request has its
    // branch named instead.
    const QString label = request.branchOnly
        ? u"Task branch: "_s + request.sourceBranch
        : u"Pull request: #"_s + QString::number(request.pullRequestNumber);
    return u"Corvane Mac validation\nRepository: "_s + request.repositoryFullName + u"\n"_s + label
           + u"\nHead SHA: "_s + request.headSha + u"\n\n"_s;
}

QString buildBlock(const BuildTarget &target, const QString &derivedData)
{
    return u"\nXcode project: "_s + target.projectURL.toLocalFile() + u"\nScheme: "_s + target.scheme
           + u"\nSDK: "_s + sdkName(target.platform) + u"\nDerivedData: "_s + derivedData + u"\n\n"_s;
}

} // namespace

QCoro::Task<NativeValidationResult> NativePreviewService::runValidation(NativePreviewRequest request,
                                                                       ValidationPhaseCallback onPhase)
{
    // Checked before the busy test, so a computer without Xcode gets this error even while
    // something else runs.
    if (!isXcodeAvailable())
        throw NativePreviewError::unavailable(nativePreview::xcodeMissing);
    // A simulator preview on show has no process here and does not block.
    if (m_buildInProgress || m_validationInProgress || m_runningProcess)
        throw NativePreviewError::previewAlreadyRunning();
    // Nothing is awaited between the busy test and this line, so no second request on the main
    // thread can slip in between.
    m_validationInProgress = true;
    // cancelValidation() sets this flag even when nothing runs. Left set, such an early cancel
    // would stop this run after its checkout.
    m_validationCancellationRequested = false;

    QString directory;
    // finish does not exist yet, so a throw here must clear the flag by hand. Otherwise later
    // validations would be refused as already running.
    try {
        directory = validationDirectory(request);
    } catch (...) {
        m_validationInProgress = false;
        throw;
    }
    // The name must stay validation.log, the one file that cleanUpStaleValidations() keeps in a
    // run folder.
    const QString log = directory + u"/validation.log"_s;
    const QUrl logURL = QUrl::fromLocalFile(log);
    const QString derivedData = directory + u"/DerivedData"_s;
    const auto report = [&onPhase](NativeValidationPhase phase) {
        if (onPhase)
            onPhase(phase);
    };
    // Every run that got this far ends here: only the (cut) log stays, and
    // the service is free again.
    const auto finish = [this, &log, &directory] {
        // Cuts the log and deletes the build products, so the last lines must be appended before
        // finish is called.
        finishValidation(log, directory);
        m_validationInProgress = false;
        m_validationCancellationRequested = false;
        m_activeCommand = nullptr;
        // A new token, so that a cancel of this run cannot carry over to the next one.
        m_activeCommandStop = CancellationToken();
    };

    try {
        makeFolder(directory);
        writePreviewText(logHeader(request), log);
        report(NativeValidationPhase::preparing);

        IsolatedPullRequestCheckoutRequest checkoutRequest{
            .sourceRepository = request.sourceRepository,
            .repositoryFullName = request.repositoryFullName,
            .taskID = request.taskID,
            .pullRequestNumber = static_cast<int>(request.pullRequestNumber),
            .branch = request.sourceBranch,
            .headSha = request.headSha,
            .headRepository = request.headRepository,
            .branchOnly = request.branchOnly,
            .storagePathComponents = storageComponents(directory),
            .targetName = u"checkout"_s,
            .refreshIfHeadChanged = true,
            .gitToken = std::nullopt,
            .remoteURLOverride = std::nullopt,
        };
        const QString checkout = co_await m_checkouts.prepare(std::move(checkoutRequest));
        // A cancel that came while git worked stops the run before any
        // xcodebuild starts.
        if (m_validationCancellationRequested)
            throw CancellationError();

        // The full span goes to the target search and again to the build, and git's time is not
        // counted. With the default of 900 seconds a run can therefore last longer than 15
        // minutes.
        const std::optional<std::chrono::milliseconds> deadline = m_validationCommandTimeout;
        const std::optional<NativePreviewPlatform> anyPlatform;
        const std::optional<BuildTarget> target =
            co_await resolveBuildTarget(checkout, request.changedPaths, anyPlatform, logURL, deadline);
        if (!target)
            throw NativePreviewError::buildFailed(noTargetMessage, logURL);
        report(NativeValidationPhase::building);
        makeFolder(derivedData);
        // Written before the build starts, so the log of a failed build still names its project
        // and scheme.
        appendPreviewLog(buildBlock(*target, derivedData), log);

        const BuildTarget built = *target;
        const NativeCommandResult build = co_await runBuild(built, checkout, derivedData, log, deadline);
        // runBuild leaves the exit status to its caller, so a failed build becomes an error only
        // here.
        if (build.terminationStatus != 0)
            throw NativePreviewError::buildFailed(buildFailureMessage(build), logURL);
        report(NativeValidationPhase::saving);

        // The status is always "passed", since a failed run throws and returns no result.
        const NativeValidationResult result{
            .headSha = request.headSha,
            .status = u"passed"_s,
            .summary = request.branchOnly ? branchPassedSummary : pullRequestPassedSummary,
            .logURL = logURL,
        };
        finish();
        co_return result;
    } catch (const CancellationError &) {
        appendQuietly(cancelledLine, log);
        finish();
        throw CancellationError();
    } catch (const NativePreviewError &error) {
        appendQuietly(u"\nERROR: "_s + error.errorDescription() + u"\n"_s, log);
        finish();
        // Rethrown unchanged, so the caller can still tell validationTimedOut from buildFailed.
        throw;
    } catch (const std::exception &error) {
        // Other standard exceptions, such as one from starting a process, reach the caller as
        // buildFailed with their description and the log's URL.
        const QString description = describeError(error);
        appendQuietly(u"\nERROR: "_s + description + u"\n"_s, log);
        finish();
        throw NativePreviewError::buildFailed(description, logURL);
    }
}

} // namespace corvane
