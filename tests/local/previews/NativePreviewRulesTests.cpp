/*
 * Checks the rules that decide whether a change can be previewed or validated locally, from the
 * small state and error records up to the choice of project, scheme and simulator. Many tests push
 * a table of labelled rows through one static rule, so a new case is a new row, and the label
 * names the row that failed. Rules that look at a folder get a real one: Tree writes the files to
 * a temporary directory, and small builders supply bundles, pull requests, candidates and devices.
 * Tool output is given as literal text, and the xcodebuild handed to the service is a tiny shell
 * script. Expected messages and list orders are compared whole, so changing a wording or a sort
 * order in the rules must be matched here.
 */
#include "records/NativePreviewError.h"
#include "local/previews/NativePreviewModel.h"
#include "local/previews/NativePreviewService.h"
#include "records/ReviewDTO.h"
#include "support/Printers.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <utility>

using namespace corvane;
using namespace Qt::Literals::StringLiterals;

namespace {

using Service = NativePreviewService;
using Platform = NativePreviewPlatform;

// Shared by the pull request and task tables, because both checks must answer a folder without a
// project in exactly the same words.
const QString folderWithoutProject =
    u"The selected repository does not contain a supported Xcode project or workspace."_s;

// Turns the enum into its raw value, so that a failed comparison prints two readable words such as
// "macos" and "ios_simulator".
std::string show(Platform platform)
{
    return rawValue(platform).toStdString();
}

// Flattens a capability into one line that holds everything the tests compare. The platform is
// part of both forms, so an unavailable answer with the wrong platform fails too. A ready
// simulator reads "ready ios_simulator"; a refusal reads "unavailable (reason) macos".
std::string show(const NativePreviewCapability &capability)
{
    if (capability.availability.isReady())
        return "ready " + show(capability.platform);
    return "unavailable (" + capability.availability.reason.toStdString() + ") " + show(capability.platform);
}

// A folder of files for one test; each entry is a relative path and its
// content. A path ending in "/" makes an empty folder.
class Tree final {
public:
    // Writes the entries in the given order through add, so parents need no entry of their own and
    // a repeated path ends up with the content of its last entry.
    explicit Tree(const QList<std::pair<QString, QByteArray>> &entries = {})
    {
        for (const auto &[path, content] : entries)
            add(path, content);
    }

    // May be called again after construction. A path that ends in a slash ignores its content
    // argument.
    void add(const QString &path, const QByteArray &content = {})
    {
        const QString full = m_root.filePath(path);
        // The test is on the path as given, since the trailing slash is the only sign that a
        // folder is wanted. This is how an empty bundle folder such as "Empty.xcworkspace/" can
        // exist without a file in it.
        if (path.endsWith(u'/')) {
            QDir().mkpath(full);
            return;
        }
        // Opening a file for writing does not create its parent folders, so they are made first.
        // That also creates the bundle folder when only the definition file inside it is listed.
        QDir().mkpath(QFileInfo(full).absolutePath());
        QFile file(full);
        // A short write counts as a failure as well as a refused open. Throwing ends the test
        // there, instead of letting a rule be judged on a tree that is only partly written.
        if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
            throw std::runtime_error("cannot write " + full.toStdString());
    }

    QString path() const { return m_root.path(); }
    // Only joins the names and does not look at the disk, so tests also use it to name things that
    // must not exist, such as "missing" or "gone".
    QString path(const QString &relative) const { return m_root.filePath(relative); }

    // The found bundles relative to the root.
    QStringList projects() const
    {
        // The temporary root has a different name on each run, so only relative paths can be
        // compared with fixed text. The order of the search is kept, which lets the tests check
        // the sorting as well.
        QStringList relative;
        for (const QString &found : Service::findXcodeProjects(path()))
            relative.append(QDir(path()).relativeFilePath(found));
        return relative;
    }

private:
    // Deletes the folder and its content when the Tree is destroyed. Paths taken from a Tree are
    // plain strings and do not keep it alive, so the Tree must outlive each check that reads the
    // disk through them. It also makes Tree impossible to copy.
    QTemporaryDir m_root;
};

// A project bundle with its definition file.
std::pair<QString, QByteArray> project(const QString &bundle, const QByteArray &definition = "// !$*UTF8*$!\n")
{
    // Returns an entry for Tree rather than writing anything. The bundle folder comes into being
    // as the parent of this file. The default definition names no platform, which suits tests that
    // only care where bundles lie.
    return {bundle + u"/project.pbxproj"_s, definition};
}

// Counterpart of project for workspaces, which are recognised by a different file inside the
// bundle folder.
std::pair<QString, QByteArray> workspace(const QString &bundle)
{
    return {bundle + u"/contents.xcworkspacedata"_s, "<Workspace version = \"1.0\"></Workspace>"};
}

// Builds a pull request with just the three things the eligibility rules are tested on. No paths
// at all and an empty list are different inputs: the first leaves the file list unset, the second
// sets one with nothing in it.
ReviewDTO review(const QString &state, std::optional<QStringList> paths, const QString &fullName = u"acme/app"_s)
{
    ReviewDTO review;
    review.repository.fullName = fullName;
    review.pullRequest.state = state;
    if (paths) {
        // The optional must hold a list before the loop can append through it, and it must hold
        // one even when there are no paths to append.
        review.files = QList<ReviewFileDTO>();
        for (const QString &path : *paths)
            review.files->append(ReviewFileDTO{.path = path, .patch = std::nullopt});
    }
    return review;
}

// Builds a candidate from its relative path alone; nothing is read from disk. For
// "ios/App.xcodeproj" the URL points at /checkout/ios/App.xcodeproj and the flag is -project,
// while "App.xcworkspace" gets -workspace.
XcodeTargetCandidate candidate(const QString &relativePath, QStringList schemes = {})
{
    // Decides both the flag and isWorkspace, so the two cannot disagree. The comparison is
    // case-sensitive, so the tests must spell the ending in lower case.
    const bool isWorkspace = relativePath.endsWith(u".xcworkspace"_s);
    return {
        .projectURL = QUrl::fromLocalFile(u"/checkout/"_s + relativePath),
        .projectFlag = isWorkspace ? u"-workspace"_s : u"-project"_s,
        .schemes = std::move(schemes),
        .isWorkspace = isWorkspace,
        .relativePath = relativePath,
    };
}

// Keeps the order, so comparing the result also checks that narrowing does not reorder what it
// leaves.
QStringList relativePathsOf(const QList<XcodeTargetCandidate> &candidates)
{
    QStringList paths;
    for (const XcodeTargetCandidate &one : candidates)
        paths.append(one.relativePath);
    return paths;
}

// Devices are shut down unless stated otherwise. With no UDID given, one is derived from name and
// version, for example "UDID-iPhone 15-17.0". Two devices with the same name and version would
// then share it, so tests that need them apart must pass their own.
SimulatorDevice device(const QString &name, const QString &version, const QString &state = u"Shutdown"_s,
                       const QString &udid = {})
{
    // The runtime identifier is kept in step with the version: "17.2" gives an ending of iOS-17-2,
    // and an empty version gives the bare iOS identifier. The version is copied before the dots
    // are replaced because replace changes the string in place.
    return {
        .udid = udid.isEmpty() ? u"UDID-"_s + name + u'-' + version : udid,
        .name = name,
        .state = state,
        .runtimeIdentifier = version.isEmpty() ? u"com.apple.CoreSimulator.SimRuntime.iOS"_s
                                               : u"com.apple.CoreSimulator.SimRuntime.iOS-"_s
                                                     + QString(version).replace(u'.', u'-'),
        .runtimeVersion = version,
    };
}

// Definition texts with one platform each. The platform hint searches for words inside the text,
// so neither may contain a word that belongs to the other platform.
const QByteArray iPhoneProject = "SDKROOT = iphoneos;\nIPHONEOS_DEPLOYMENT_TARGET = 17.0;\n";
const QByteArray macProject = "SDKROOT = macosx;\nMACOSX_DEPLOYMENT_TARGET = 14.0;\n";

} // namespace

// ---- The records ----

TEST(NativePreviewModelTest, PlatformsHaveTheirFixedNames)
{
    // One row holds everything fixed about a platform. The Mac has no generic build destination,
    // which is why that column is optional; the simulators must give the exact destination text.
    const struct {
        Platform platform;
        const char *raw;
        const char *display;
        const char *sdk;
        std::optional<QString> destination;
    } cases[] = {
        {Platform::macOS, "macos", "Mac", "macosx", std::nullopt},
        {Platform::iOSSimulator, "ios_simulator", "iOS Simulator", "iphonesimulator",
         u"generic/platform=iOS Simulator"_s},
        {Platform::tvOSSimulator, "tvos_simulator", "tvOS Simulator", "appletvsimulator",
         u"generic/platform=tvOS Simulator"_s},
        {Platform::watchOSSimulator, "watchos_simulator", "watchOS Simulator", "watchsimulator",
         u"generic/platform=watchOS Simulator"_s},
    };
    for (const auto &row : cases) {
        EXPECT_EQ(rawValue(row.platform), QString::fromUtf8(row.raw));
        EXPECT_EQ(displayName(row.platform), QString::fromUtf8(row.display));
        EXPECT_EQ(sdkName(row.platform), QString::fromUtf8(row.sdk));
        EXPECT_EQ(buildDestination(row.platform), row.destination) << row.raw;
        // Reads the raw value back, so a name changed in only one direction of the conversion is
        // caught.
        EXPECT_EQ(nativePreviewPlatformFromRawValue(QString::fromUtf8(row.raw)), row.platform);
    }
    // Reading is exact: other letter case, a shortened name, a leading blank and an empty string
    // all give no platform instead of a default.
    for (const QString &raw : {u"iOS_Simulator"_s, u"ios"_s, u"MACOS"_s, u" macos"_s, QString()})
        EXPECT_FALSE(nativePreviewPlatformFromRawValue(raw)) << raw.toStdString();
}

TEST(NativePreviewModelTest, PhasesReadBackOnlyTheirExactRawValues)
{
    // Goes from the enum to its text and back, so the two conversions are checked against each
    // other without fixing the text itself.
    for (const auto phase : {NativePreviewPhase::idle, NativePreviewPhase::preparing, NativePreviewPhase::building,
                             NativePreviewPhase::running, NativePreviewPhase::failed})
        EXPECT_EQ(nativePreviewPhaseFromRawValue(rawValue(phase)), phase);
    // Starts from the text instead, which does pin the spelling of the validation phases. If one
    // is not recognised, value() throws and the test fails at that point.
    const QStringList validation{u"idle"_s, u"preparing"_s, u"building"_s, u"saving"_s, u"passed"_s, u"failed"_s};
    for (const QString &raw : validation)
        EXPECT_EQ(rawValue(nativeValidationPhaseFromRawValue(raw).value()), raw);
    // The two phase types share some names but not all. "saving" exists only for validation and
    // "running" only for previews, so a value stored for one must not be readable as the other
    // where they differ.
    EXPECT_FALSE(nativePreviewPhaseFromRawValue(u"saving"_s));
    EXPECT_FALSE(nativePreviewPhaseFromRawValue(u"Idle"_s));
    EXPECT_FALSE(nativeValidationPhaseFromRawValue(u"running"_s));
}

TEST(NativePreviewModelTest, SessionsAnswerFromWhicheverPayloadTheyHold)
{
    // The two sessions differ in each value that is checked below, so an accessor that answered
    // from the wrong payload, or with a constant, would show up.
    const NativePreviewSession mac{MacOSNativePreviewSession{
        .taskID = u"t1"_s, .pullRequestNumber = 4, .headSha = u"aaa"_s, .appURL = {},
        .checkoutURL = QUrl::fromLocalFile(u"/p/checkout"_s), .derivedDataURL = {},
        .buildLogURL = QUrl::fromLocalFile(u"/p/build.log"_s), .processIdentifier = 12, .ownsCheckout = true}};
    const NativePreviewSession simulator{IOSSimulatorNativePreviewSession{
        .taskID = u"t2"_s, .pullRequestNumber = 0, .headSha = u"bbb"_s, .simulatorUDID = u"U"_s,
        .bundleIdentifier = u"com.acme.app"_s, .appURL = {}, .checkoutURL = QUrl::fromLocalFile(u"/q/checkout"_s),
        .derivedDataURL = {}, .buildLogURL = QUrl::fromLocalFile(u"/q/build.log"_s), .wasBootedByCorvane = true,
        .ownsCheckout = false}};

    EXPECT_EQ(mac.platform(), Platform::macOS);
    EXPECT_EQ(mac.taskID(), u"t1"_s);
    EXPECT_EQ(mac.headSha(), u"aaa"_s);
    EXPECT_EQ(mac.buildLogURL().toLocalFile(), u"/p/build.log"_s);
    EXPECT_TRUE(mac.ownsCheckout());
    EXPECT_EQ(simulator.platform(), Platform::iOSSimulator);
    EXPECT_EQ(simulator.taskID(), u"t2"_s);
    EXPECT_EQ(simulator.headSha(), u"bbb"_s);
    EXPECT_EQ(simulator.checkoutURL().toLocalFile(), u"/q/checkout"_s);
    EXPECT_FALSE(simulator.ownsCheckout());
    // Ties the named idle state to the default-constructed one, so code may use either and still
    // compare equal.
    EXPECT_TRUE(NativePreviewState::idle() == NativePreviewState{});
    EXPECT_TRUE(NativeValidationState::idle() == NativeValidationState{});
}

TEST(NativePreviewModelTest, BootedInAnyLetterCaseAndCapabilitiesEqualOnlyWhole)
{
    // Letter case is ignored, but nothing is trimmed: " Booted" with a leading blank counts as not
    // booted, and so does the passing state "Booting".
    for (const QString &state : {u"Booted"_s, u"booted"_s, u"BOOTED"_s})
        EXPECT_TRUE(device(u"iPhone"_s, u"17.0"_s, state).isBooted()) << state.toStdString();
    for (const QString &state : {u"Shutdown"_s, u"Booting"_s, u" Booted"_s})
        EXPECT_FALSE(device(u"iPhone"_s, u"17.0"_s, state).isBooted()) << state.toStdString();

    // Equality covers both the platform and the availability with its reason. Two refusals for the
    // Mac with the reasons "a" and "b" are therefore different, and a change of reason alone can
    // be noticed.
    const NativePreviewCapability ready{NativePreviewAvailability::ready(), Platform::iOSSimulator};
    EXPECT_EQ(ready, (NativePreviewCapability{NativePreviewAvailability::ready(), Platform::iOSSimulator}));
    EXPECT_NE(ready, (NativePreviewCapability{NativePreviewAvailability::ready(), Platform::macOS}));
    EXPECT_NE((NativePreviewCapability{NativePreviewAvailability::unavailable(u"a"_s), Platform::macOS}),
              (NativePreviewCapability{NativePreviewAvailability::unavailable(u"b"_s), Platform::macOS}));
    EXPECT_FALSE(NativePreviewAvailability::unavailable(u"a"_s).isReady());
}

TEST(NativePreviewErrorTest, DescribesEveryCase)
{
    // One log path serves all rows. It also appears written out inside the expected texts, so both
    // must be changed together.
    const QUrl log = QUrl::fromLocalFile(u"/home/ana/Previews/r/pr-4/build.log"_s);
    // Pins the full wording of each error, including the plain results of empty input: an empty
    // message leaves two blanks before "Build log:", and an empty target list leaves "Choose one
    // of: ." A timeout keeps its log URL but does not mention it in the text, which is why
    // description and log are separate columns.
    const struct {
        const char *label;
        NativePreviewError error;
        QString description;
        std::optional<QUrl> buildLog;
    } cases[] = {
        {"unavailable", NativePreviewError::unavailable(u"Xcode is missing."_s), u"Xcode is missing."_s,
         std::nullopt},
        {"checkoutFailed", NativePreviewError::checkoutFailed(u"no head."_s, log),
         u"The Mac Preview PR checkout could not be prepared: no head. "
         u"Build log: /home/ana/Previews/r/pr-4/build.log"_s,
         log},
        {"buildFailed", NativePreviewError::buildFailed(u"error: x"_s, log),
         u"The Mac Xcode build could not be completed: error: x Build log: /home/ana/Previews/r/pr-4/build.log"_s, log},
        {"buildFailed with an empty message", NativePreviewError::buildFailed(QString(), log),
         u"The Mac Xcode build could not be completed:  Build log: /home/ana/Previews/r/pr-4/build.log"_s, log},
        {"launchFailed", NativePreviewError::launchFailed(u"gone."_s, log),
         u"The Mac preview could not be launched: gone. Build log: /home/ana/Previews/r/pr-4/build.log"_s, log},
        {"iOSPreviewCheckoutFailed", NativePreviewError::iOSPreviewCheckoutFailed(u"m"_s, log),
         u"The iOS Preview PR checkout could not be prepared: m Build log: /home/ana/Previews/r/pr-4/build.log"_s, log},
        {"iOSPreviewBuildFailed", NativePreviewError::iOSPreviewBuildFailed(u"m"_s, log),
         u"The iOS Preview Xcode build could not be completed: m Build log: /home/ana/Previews/r/pr-4/build.log"_s,
         log},
        {"iOSPreviewLaunchFailed", NativePreviewError::iOSPreviewLaunchFailed(u"m"_s, log),
         u"The iOS Preview could not be launched: m Build log: /home/ana/Previews/r/pr-4/build.log"_s, log},
        {"ambiguousBuildTargets", NativePreviewError::ambiguousBuildTargets({u"A / App"_s, u"B / Shop"_s}),
         u"Corvane found more than one possible Xcode target. Choose one of: A / App, B / Shop."_s, std::nullopt},
        {"ambiguousBuildTargets, empty", NativePreviewError::ambiguousBuildTargets({}),
         u"Corvane found more than one possible Xcode target. Choose one of: ."_s, std::nullopt},
        {"validationTimedOut", NativePreviewError::validationTimedOut(log),
         u"Mac validation timed out. The temporary validation checkout was cleaned up."_s, log},
        {"validationTimedOut without a log", NativePreviewError::validationTimedOut(),
         u"Mac validation timed out. The temporary validation checkout was cleaned up."_s, std::nullopt},
        {"previewAlreadyRunning", NativePreviewError::previewAlreadyRunning(),
         u"A Mac preview build is already in progress."_s, std::nullopt},
        {"previewNotRunning", NativePreviewError::previewNotRunning(), u"The Mac preview is not running."_s,
         std::nullopt},
    };
    for (const auto &row : cases) {
        EXPECT_EQ(row.error.errorDescription(), row.description) << row.label;
        EXPECT_EQ(row.error.buildLogURL(), row.buildLog) << row.label;
    }
}

TEST(NativePreviewErrorTest, ForPlatformTurnsOnlyTheMacStepsIntoTheirIOSForms)
{
    const QUrl log = QUrl::fromLocalFile(u"/tmp/build.log"_s);
    using Kind = NativePreviewError::Kind;
    // Lists the three errors that have an iOS form, followed by errors that must stay the kind
    // they are on a simulator.
    const struct {
        NativePreviewError error;
        Kind onSimulator;
    } cases[] = {
        {NativePreviewError::checkoutFailed(u"m"_s, log), Kind::iOSPreviewCheckoutFailed},
        {NativePreviewError::buildFailed(u"m"_s, log), Kind::iOSPreviewBuildFailed},
        {NativePreviewError::launchFailed(u"m"_s, log), Kind::iOSPreviewLaunchFailed},
        {NativePreviewError::unavailable(u"m"_s), Kind::unavailable},
        {NativePreviewError::validationTimedOut(log), Kind::validationTimedOut},
        {NativePreviewError::previewNotRunning(), Kind::previewNotRunning},
    };
    for (const auto &row : cases) {
        // Only the iOS simulator has wording of its own. The Mac, tvOS and watchOS must give back
        // an equal error, so their failures keep the Mac text.
        for (const Platform other : {Platform::macOS, Platform::tvOSSimulator, Platform::watchOSSimulator})
            EXPECT_EQ(row.error.forPlatform(other), row.error);
        // Converting may change the kind alone. The message and the log URL must survive, or the
        // user would lose the cause of the failure.
        const NativePreviewError converted = row.error.forPlatform(Platform::iOSSimulator);
        EXPECT_EQ(converted.kind(), row.onSimulator);
        EXPECT_EQ(converted.message(), row.error.message());
        EXPECT_EQ(converted.buildLogURL(), row.error.buildLogURL());
    }
}

// ---- Apple paths and the project search ----

TEST(NativePreviewRulesTest, TellsApplePlatformSourcePaths)
{
    // The ending decides, in any letter case, after outer slashes are dropped:
    // "Sources/Feature.SWIFT" counts, while "scripts/swift" has no ending and does not. Files
    // inside a project or workspace bundle count, but the Contents.json inside an asset catalog
    // does not, although the catalog itself does. Paths that are empty or only slashes must give
    // false.
    const struct {
        const char *path;
        bool apple;
    } cases[] = {
        {"/App/App.xcodeproj/", true},
        {"App.xcworkspace", true},
        {"App.xcworkspace/contents.xcworkspacedata", true},
        {"App.xcodeproj/project.pbxproj", true},
        {"project.pbxproj", true},
        {"Sources/Feature.SWIFT", true},
        {"Package.swift", true},
        {"Bridge/Header.h", true},
        {"Views/Main.storyboard", true},
        {"App.entitlements", true},
        {"Shaders/Blur.metal", true},
        {"Resources/en.lproj", true},
        {"Assets.xcassets", true},
        {"Sources/View.mm", true},
        {"Assets.xcassets/AppIcon.appiconset/Contents.json", false},
        {"README.md", false},
        {"Package.resolved", false},
        {"scripts/swift", false},
        {"", false},
        {"/", false},
        {"//", false},
    };
    for (const auto &row : cases)
        EXPECT_EQ(Service::isApplePlatformSourcePath(QString::fromUtf8(row.path)), row.apple) << row.path;
}

TEST(NativePreviewRulesTest, FindsValidBundlesAndPrunesTheSkippedFolders)
{
    // Each entry stands for one rule of the search. A bundle needs its inner file, so Broken and
    // Empty are left out, and Inner shows that even a broken bundle is not searched. Hidden names
    // are skipped for folders and bundles alike. Skipping needs the whole name: Build is skipped
    // but build-tools is not. The ending of a bundle may be in capitals, and a plain file with
    // such a name is no bundle.
    const Tree tree({
        project(u"b/B.xcodeproj"_s),
        project(u"A/A.xcodeproj"_s),
        workspace(u"A/A.xcworkspace"_s),
        // Xcode keeps a workspace inside every project: never listed.
        workspace(u"A/A.xcodeproj/project.xcworkspace"_s),
        {u"Broken.xcodeproj/README"_s, ""},
        project(u"Broken.xcodeproj/Inner/Inner.xcodeproj"_s),
        {u"Empty.xcworkspace/"_s, {}},
        project(u"Pods/Pods.xcodeproj"_s),
        project(u"vendor/PODS/Lib.xcodeproj"_s),
        project(u"web/node_modules/pkg/ios/Pkg.xcodeproj"_s),
        project(u"Build/Out.xcodeproj"_s),
        project(u"DerivedData/X.xcodeproj"_s),
        project(u"Carthage/Checkouts/C.xcodeproj"_s),
        project(u"dist/D.xcodeproj"_s),
        project(u".hidden/H.xcodeproj"_s),
        project(u".Hidden.xcodeproj"_s),
        project(u"tools/Cli.XCODEPROJ"_s),
        project(u"build-tools/Gen.xcodeproj"_s),
        project(u"Ünïcode/Ä.xcodeproj"_s),
        {u"notes/Plain.xcodeproj"_s, "a file named like a bundle"},
    });
    // The expected list is sorted by path although the entries were created in another order. A
    // fixed order matters because the file system promises none, and later choices would otherwise
    // vary between machines.
    EXPECT_EQ(tree.projects(), (QStringList{u"A/A.xcodeproj"_s, u"A/A.xcworkspace"_s, u"b/B.xcodeproj"_s,
                                            u"build-tools/Gen.xcodeproj"_s, u"tools/Cli.XCODEPROJ"_s,
                                            u"Ünïcode/Ä.xcodeproj"_s}));
    EXPECT_TRUE(Service::hasXcodeProject(tree.path()));
    // Callers get absolute paths. Using value(0) instead of an index means an empty result gives
    // an empty string, which fails this check without crashing.
    EXPECT_TRUE(QDir::isAbsolutePath(Service::findXcodeProjects(tree.path()).value(0)));
}

TEST(NativePreviewRulesTest, SearchPrunesSkippedNamesInAnyLetterCaseAndAnswersNothingForNoFolder)
{
    // The spellings differ on purpose from the usual ones, such as pods for Pods and BUILD for
    // build. On a case-sensitive file system these are distinct folders, and still all of them
    // must be skipped.
    for (const QString &skipped : {u"NODE_MODULES"_s, u"pods"_s, u"Carthage"_s, u"BUILD"_s, u"deriveddata"_s,
                                  u"Dist"_s}) {
        const Tree tree({project(skipped + u"/Inside.xcodeproj"_s)});
        EXPECT_TRUE(tree.projects().isEmpty()) << skipped.toStdString();
    }
    // A folder that is missing, a plain file and an empty path must each give an empty list
    // instead of an error. In particular, an empty path must not lead to a search of the current
    // directory.
    const Tree tree({{u"file.txt"_s, "x"}});
    EXPECT_TRUE(Service::findXcodeProjects(tree.path(u"missing"_s)).isEmpty());
    EXPECT_TRUE(Service::findXcodeProjects(tree.path(u"file.txt"_s)).isEmpty());
    EXPECT_TRUE(Service::findXcodeProjects(QString()).isEmpty());
    EXPECT_FALSE(Service::hasXcodeProject(tree.path()));
}

TEST(NativePreviewRulesTest, SearchNeverFollowsALinkedFolderButCountsALinkedBundle)
{
    // The elsewhere folder is listed as an empty entry because a link cannot be created in a
    // folder that does not exist.
    Tree tree({project(u"real/App.xcodeproj"_s), {u"elsewhere/"_s, {}}});
    // The first argument is the target and the second the link. This link leads from inside the
    // tree back to its root, so a search that followed it would meet the same project again under
    // real/loop, and could go round without end.
    ASSERT_TRUE(QFile::link(tree.path(), tree.path(u"real/loop"_s)));
    // Links straight to a bundle instead of to a folder to be searched. It is listed under the
    // link's own path, so one real project can appear twice in the result.
    ASSERT_TRUE(QFile::link(tree.path(u"real/App.xcodeproj"_s), tree.path(u"elsewhere/Linked.xcodeproj"_s)));
    EXPECT_EQ(tree.projects(), (QStringList{u"elsewhere/Linked.xcodeproj"_s, u"real/App.xcodeproj"_s}));
}

TEST(NativePreviewRulesTest, PlatformHintComesFromTheProjectDefinition)
{
    // The order of the checks matters more than the order in the text: watchOS wins over an iPhone
    // setting. Matching is by parts of words, so "scenarios", which ends in "ios", makes a Mac
    // project count as iOS. Text that is not valid UTF-8 is treated as unreadable and falls back
    // to the Mac, even with iphoneos in it.
    const struct {
        const char *label;
        QByteArray definition;
        Platform platform;
    } cases[] = {
        {"watch first", "SDKROOT = watchos; SDKROOT = iphoneos;", Platform::watchOSSimulator},
        {"apple tv", "SDKROOT = appletvos;", Platform::tvOSSimulator},
        {"tvos", "SUPPORTED_PLATFORMS = tvos", Platform::tvOSSimulator},
        {"iphoneos", "SDKROOT = iphoneos;", Platform::iOSSimulator},
        {"deployment target", "IPHONEOS_DEPLOYMENT_TARGET = 17.0;", Platform::iOSSimulator},
        {"a word holding ios", "/* scenarios */ SDKROOT = macosx;", Platform::iOSSimulator},
        {"mac", macProject, Platform::macOS},
        {"not UTF-8", "SDKROOT = iphoneos; \xff\xfe", Platform::macOS},
    };
    for (const auto &row : cases) {
        // A fresh tree for each row keeps the definitions apart, since a project beside another
        // could affect the hint of a workspace.
        const Tree tree({project(u"App.xcodeproj"_s, row.definition)});
        EXPECT_EQ(show(Service::projectPlatformHint(tree.path(u"App.xcodeproj"_s))), show(row.platform))
            << row.label;
    }

    // A workspace reads the projects beside it.
    const Tree tree({workspace(u"App.xcworkspace"_s), project(u"App.xcodeproj"_s, macProject),
                     project(u"Watch.xcodeproj"_s, "SDKROOT = watchos;")});
    EXPECT_EQ(Service::projectPlatformHint(tree.path(u"App.xcworkspace"_s)), Platform::watchOSSimulator);
    const QString text = Service::projectFileText(tree.path(u"App.xcworkspace"_s));
    EXPECT_TRUE(text.contains(u"macosx"_s) && text.contains(u"watchos"_s)) << text.toStdString();
    // A bundle that does not exist yields empty text, and empty text leads to the Mac, so neither
    // call needs a check for existence beforehand.
    EXPECT_EQ(Service::projectFileText(tree.path(u"Missing.xcodeproj"_s)), QString());
    EXPECT_EQ(Service::projectPlatformHint(tree.path(u"Missing.xcodeproj"_s)), Platform::macOS);
}

TEST(NativePreviewRulesTest, InfersThePreviewPlatform)
{
    // These folders must live until the loop below has finished, because the rows hold only their
    // paths. The mixed one has two projects whose hints disagree.
    const Tree iPhoneOnly({project(u"App.xcodeproj"_s, iPhoneProject)});
    const Tree tvOnly({project(u"TV/TV.xcodeproj"_s, "SDKROOT = appletvos;")});
    const Tree mixed({project(u"Mac/Mac.xcodeproj"_s, macProject), project(u"Phone/Phone.xcodeproj"_s, iPhoneProject)});
    const Tree empty;
    // The sources are asked in turn. If the projects in the folder agree on a hint, that is the
    // answer, and this is the one way to get tvOS here. Otherwise a changed path that points to
    // iOS decides, then the repository's name, and at last the Mac. In paths, ios must be a whole
    // folder name, so bios/ does not match, while iphone may stand anywhere. In these literals
    // four backslashes mean two in the path, which count as a separator; two mean one, which does
    // not.
    const struct {
        const char *label;
        QStringList paths;
        std::optional<QString> folder;
        std::optional<QString> fullName;
        Platform platform;
    } cases[] = {
        {"the one project's platform", {u"Sources/View.swift"_s}, iPhoneOnly.path(), u"acme/app"_s,
         Platform::iOSSimulator},
        {"tvOS only through a folder", {u"Sources/View.swift"_s}, tvOnly.path(), u"acme/app"_s,
         Platform::tvOSSimulator},
        {"differing hints fall through to the paths", {u"Mac/View.swift"_s}, mixed.path(), u"acme/app"_s,
         Platform::macOS},
        {"differing hints, then an iPhone path", {u"Phone/iPhoneView.swift"_s}, mixed.path(), u"acme/app"_s,
         Platform::iOSSimulator},
        {"a folder without projects", {u"View.swift"_s}, empty.path(), u"acme/app"_s, Platform::macOS},
        {"ios/ prefix after lower-casing", {u"iOS/App/View.swift"_s}, std::nullopt, u"acme/app"_s,
         Platform::iOSSimulator},
        {"/ios/ inside", {u"apps/ios/View.swift"_s}, std::nullopt, std::nullopt, Platform::iOSSimulator},
        {"leading slashes trimmed", {u"//ios/View.swift"_s}, std::nullopt, std::nullopt, Platform::iOSSimulator},
        {"doubled backslashes are separators", {u"apps\\\\ios\\\\View.swift"_s}, std::nullopt, std::nullopt,
         Platform::iOSSimulator},
        {"a single backslash is not", {u"apps\\ios\\View.swift"_s}, std::nullopt, std::nullopt, Platform::macOS},
        {"iphone anywhere", {u"Targets/IPhoneSimulatorShim.swift"_s}, std::nullopt, std::nullopt,
         Platform::iOSSimulator},
        {"bios is no ios folder", {u"bios/View.swift"_s}, std::nullopt, std::nullopt, Platform::macOS},
        {"the repository's name", {u"Sources/View.swift"_s}, std::nullopt, u"acme/iOS-app"_s,
         Platform::iOSSimulator},
        {"an iPhone repository", {u"View.swift"_s}, std::nullopt, u"acme/iphone"_s, Platform::iOSSimulator},
        {"otherwise the Mac", {u"Sources/View.swift"_s}, std::nullopt, u"acme/app"_s, Platform::macOS},
    };
    for (const auto &row : cases) {
        EXPECT_EQ(show(Service::inferredPreviewPlatform(row.paths, row.folder, row.fullName)), show(row.platform))
            << row.label;
    }
}

// ---- Eligibility ----

TEST(NativePreviewRulesTest, PullRequestPreviewAndValidationChecksInOrder)
{
    // The first two folders differ only in the project's platform. The third exists but has no
    // project, which must be answered just like a folder that is gone.
    const Tree withProject({project(u"App.xcodeproj"_s, macProject)});
    const Tree iPhone({project(u"App.xcodeproj"_s, iPhoneProject)});
    const Tree withoutProject({{u"README.md"_s, "x"}});
    const QStringList swift{u"Sources/View.swift"_s};
    // Rows with two problems show which check comes first. A merged pull request without files is
    // refused for its state, and an empty file list in a folder without a project is refused for
    // the files. Preview and validation need separate reason columns because their wording differs
    // for the state and for missing Apple changes. The state is compared in any letter case, so
    // "OPEN" passes.
    const struct {
        const char *label;
        ReviewDTO review;
        std::optional<QString> folder;
        QString previewReason; // empty: ready
        QString validationReason;
        Platform platform;
    } cases[] = {
        {"closed", review(u"closed"_s, swift), std::nullopt, u"Only open pull requests can be previewed locally."_s,
         u"Only open pull requests can be validated locally."_s, Platform::macOS},
        {"merged, no files either", review(u"merged"_s, std::nullopt), std::nullopt,
         u"Only open pull requests can be previewed locally."_s, u"Only open pull requests can be validated locally."_s,
         Platform::macOS},
        {"no files", review(u"open"_s, std::nullopt), std::nullopt,
         u"The pull request did not return changed-file metadata."_s,
         u"The pull request did not return changed-file metadata."_s, Platform::macOS},
        {"an empty file list", review(u"open"_s, QStringList()), withoutProject.path(),
         u"The pull request did not return changed-file metadata."_s,
         u"The pull request did not return changed-file metadata."_s, Platform::macOS},
        {"no Apple change", review(u"open"_s, QStringList{u"README.md"_s}), withProject.path(),
         u"This pull request does not include macOS app changes."_s,
         u"This pull request does not include Apple project changes."_s, Platform::macOS},
        {"a folder without a project", review(u"open"_s, swift), withoutProject.path(), folderWithoutProject,
         folderWithoutProject, Platform::macOS},
        {"a missing folder", review(u"open"_s, swift), withoutProject.path(u"gone"_s), folderWithoutProject,
         folderWithoutProject, Platform::macOS},
        {"OPEN in capitals, no folder", review(u"OPEN"_s, swift), std::nullopt, QString(), QString(), Platform::macOS},
        {"an iOS repository", review(u"open"_s, swift, u"acme/ios-app"_s), std::nullopt, QString(), QString(),
         Platform::iOSSimulator},
        {"the folder's iPhone project", review(u"open"_s, swift), iPhone.path(), QString(), QString(),
         Platform::iOSSimulator},
    };
    for (const auto &row : cases) {
        // A refused preview is always expected to name the Mac, whatever the row holds; the
        // platform column matters only for ready rows.
        const NativePreviewCapability expected =
            row.previewReason.isEmpty()
                ? NativePreviewCapability{NativePreviewAvailability::ready(), row.platform}
                : NativePreviewCapability{NativePreviewAvailability::unavailable(row.previewReason), Platform::macOS};
        EXPECT_EQ(show(Service::pullRequestPreviewEligibility(row.review, row.folder)), show(expected)) << row.label;
        const NativePreviewAvailability validation = Service::pullRequestValidationAvailability(row.review, row.folder);
        // Validation has no platform, so only its reason is compared. A ready answer is turned
        // into an empty string to match the convention of the table.
        EXPECT_EQ(validation.isReady() ? QString() : validation.reason, row.validationReason) << row.label;
    }
}

TEST(NativePreviewRulesTest, TaskPreviewChecksInOrder)
{
    const Tree iPhone({project(u"Phone/App.xcodeproj"_s, iPhoneProject)});
    const Tree withoutProject({{u"README.md"_s, "x"}});
    // No paths is the first refusal, even though the folder has a good iPhone project. The refused
    // rows expect the Mac although the folder or the name acme/ios points to iOS, so the platform
    // of a refusal says nothing about the project. In the ready rows it is the inferred one.
    const struct {
        const char *label;
        QStringList paths;
        std::optional<QString> folder;
        std::optional<QString> fullName;
        NativePreviewCapability expected;
    } cases[] = {
        {"no paths", {}, iPhone.path(), u"acme/app"_s,
         {NativePreviewAvailability::unavailable(u"The task did not return changed-file metadata."_s),
          Platform::macOS}},
        {"no Apple path", {u"web/index.ts"_s}, std::nullopt, u"acme/ios"_s,
         {NativePreviewAvailability::unavailable(u"This task does not include macOS app changes."_s), Platform::macOS}},
        {"a folder without a project", {u"View.swift"_s}, withoutProject.path(), u"acme/ios"_s,
         {NativePreviewAvailability::unavailable(folderWithoutProject), Platform::macOS}},
        {"ready from the folder", {u"Phone/View.swift"_s}, iPhone.path(), std::nullopt,
         {NativePreviewAvailability::ready(), Platform::iOSSimulator}},
        {"ready without a folder", {u"Sources/View.swift"_s}, std::nullopt, u"acme/app"_s,
         {NativePreviewAvailability::ready(), Platform::macOS}},
    };
    for (const auto &row : cases)
        EXPECT_EQ(show(Service::taskPreviewEligibility(row.paths, row.folder, row.fullName)), show(row.expected))
            << row.label;
}

TEST(NativePreviewRulesTest, WithoutXcodeEveryCapabilityIsUnavailable)
{
    const NativePreviewService service; // the Mac paths: no xcodebuild here
    // Guards the rest of the test. On a machine where the default paths do lead to an Xcode, the
    // test stops here with a clear failure instead of failing in each comparison below.
    ASSERT_FALSE(service.isXcodeAvailable());
    // One answer serves both kinds of preview. It names the Mac although the inputs below would
    // lead to the iOS simulator, which shows that a missing Xcode is reported before any platform
    // is inferred.
    const NativePreviewCapability missing{NativePreviewAvailability::unavailable(nativePreview::xcodeMissing),
                                          Platform::macOS};
    const ReviewDTO eligible = review(u"open"_s, QStringList{u"Sources/View.swift"_s}, u"acme/ios-app"_s);
    EXPECT_EQ(show(service.pullRequestPreviewCapability(eligible, std::nullopt)), show(missing));
    EXPECT_EQ(show(service.taskPreviewCapability({u"iOS/View.swift"_s}, std::nullopt, u"acme/app"_s)), show(missing));
    EXPECT_EQ(service.pullRequestValidationCapability(eligible, std::nullopt), missing.availability);
}

TEST(NativePreviewRulesTest, WithAnExecutableXcodebuildTheEligibilityDecides)
{
    QTemporaryDir tools;
    const QString xcodebuild = tools.filePath(u"xcodebuild"_s);
    QFile script(xcodebuild);
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write("#!/bin/sh\nexit 0\n");
    // Closing writes out what is still buffered, so the script is complete on disk before it is
    // made executable.
    script.close();
    // A newly written file does not normally carry the execute permission, and the service counts
    // only an executable xcodebuild as available, so it has to be set explicitly.
    ASSERT_TRUE(script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    // Only the xcodebuild path is replaced; the other tools keep their defaults. Availability is
    // settled by this one path.
    const NativePreviewService service(NativePreviewTools{.xcodebuild = xcodebuild});
    ASSERT_TRUE(service.isXcodeAvailable());

    const ReviewDTO eligible = review(u"open"_s, QStringList{u"Sources/View.swift"_s}, u"acme/ios-app"_s);
    // With the tool in place the result must be the one the static rule gives. Here acme/ios-app
    // leads to the iOS simulator, where the test above got a refusal for the same input.
    EXPECT_EQ(show(service.pullRequestPreviewCapability(eligible, std::nullopt)),
              show(NativePreviewCapability{NativePreviewAvailability::ready(), Platform::iOSSimulator}));
    // Compares with the static rule itself rather than with a fixed text, so this line keeps
    // holding when the wording of the refusal changes.
    EXPECT_EQ(show(service.taskPreviewCapability({}, std::nullopt, u"acme/app"_s)),
              show(Service::taskPreviewEligibility({}, std::nullopt, u"acme/app"_s)));
    EXPECT_EQ(service.pullRequestValidationCapability(review(u"closed"_s, QStringList()), std::nullopt),
              NativePreviewAvailability::unavailable(u"Only open pull requests can be validated locally."_s));
}

// ---- Build target rules ----

TEST(NativePreviewRulesTest, ReadsSchemesFromTheListing)
{
    // Schemes are read from the project member if it is an object, otherwise from the workspace,
    // and their order is kept. The list is taken whole or not at all: ["App",2] gives nothing, not
    // App. Output that is no JSON object also gives an empty list, so a caller cannot tell a
    // failed listing from one without schemes.
    const struct {
        const char *label;
        const char *output;
        QStringList schemes;
    } cases[] = {
        {"a project", R"({"project":{"name":"App","schemes":["App","AppTests"],"targets":["App"]}})",
         {u"App"_s, u"AppTests"_s}},
        {"a workspace", R"({"workspace":{"name":"App","schemes":["Shop","App"]}})", {u"Shop"_s, u"App"_s}},
        {"project wins", R"({"workspace":{"schemes":["W"]},"project":{"schemes":["P"]}})", {u"P"_s}},
        {"a project that is no object", R"({"project":[],"workspace":{"schemes":["W"]}})", {u"W"_s}},
        {"numbers", R"({"project":{"schemes":[1,2]}})", {}},
        {"a mixed list", R"({"project":{"schemes":["App",2]}})", {}},
        {"no schemes", R"({"project":{"name":"App"}})", {}},
        {"neither member", R"({"other":{"schemes":["X"]}})", {}},
        {"an array", R"([{"project":{"schemes":["X"]}}])", {}},
        {"not JSON", "xcodebuild: error: not a project", {}},
        {"empty", "", {}},
    };
    for (const auto &row : cases)
        EXPECT_EQ(Service::schemesFromListJSON(QString::fromUtf8(row.output)), row.schemes) << row.label;
}

TEST(NativePreviewRulesTest, RelativeProjectPath)
{
    // Both paths are tidied before comparing, so "./ios/.." and a slash at the end of the root
    // make no difference. The root must match as a whole folder: /w/checkout-other begins with the
    // same letters as /w/checkout but lies outside it. A bundle outside the root is reduced to its
    // own name.
    const struct {
        const char *bundle;
        const char *root;
        const char *relative;
    } cases[] = {
        {"/w/checkout/ios/App.xcodeproj", "/w/checkout", "ios/App.xcodeproj"},
        {"/w/checkout/App.xcodeproj", "/w/checkout/", "App.xcodeproj"},
        {"/w/checkout/./ios/../App.xcworkspace", "/w/checkout", "App.xcworkspace"},
        {"/w/checkout-other/App.xcodeproj", "/w/checkout", "App.xcodeproj"},
        {"/elsewhere/deep/Tool.xcodeproj", "/w/checkout", "Tool.xcodeproj"},
    };
    for (const auto &row : cases)
        EXPECT_EQ(Service::relativeProjectPath(QString::fromUtf8(row.bundle), QString::fromUtf8(row.root)),
                  QString::fromUtf8(row.relative))
            << row.bundle;
}

TEST(NativePreviewRulesTest, ScoresHowTheChangedPathsPointAtACandidate)
{
    // The base is 1000 for a path that is the bundle, 100 for one in its folder or named like it,
    // and 0 otherwise. A workspace adds 10, but only to a base above 0: a source gives 100 + 10 =
    // 110, an unrelated bundle 0. The best path sets the base and nothing is summed, so 100 and
    // 1000 together give 1000. A workspace at the root also takes any project bundle as its own,
    // hence 1010.
    const struct {
        const char *label;
        const char *candidate;
        QStringList paths;
        int score;
    } cases[] = {
        {"nothing belongs", "ios/App.xcodeproj", {u"docs/readme.md"_s}, 0},
        {"no paths", "ios/App.xcodeproj", {}, 0},
        {"the bundle itself", "ios/App.xcodeproj", {u"/iOS/App.xcodeproj/"_s}, 1000},
        {"inside the bundle is not the bundle", "ios/App.xcodeproj", {u"ios/App.xcodeproj/project.pbxproj"_s}, 100},
        {"in the candidate's folder", "ios/App.xcodeproj", {u"ios/Sources/View.swift"_s}, 100},
        {"named like the project below a folder", "ios/App.xcodeproj", {u"mac/App.entitlements"_s}, 100},
        {"a root project, the prefix rule", "App.xcodeproj", {u"App/ContentView.swift"_s}, 100},
        {"a root project ignores other folders", "App.xcodeproj", {u"Shop/ContentView.swift"_s}, 0},
        {"a root workspace, a source", "App.xcworkspace", {u"App/ContentView.swift"_s}, 110},
        {"a root workspace, any project bundle", "App.xcworkspace", {u"Other/Other.xcodeproj/project.pbxproj"_s},
         1010},
        {"a root workspace, itself", "App.xcworkspace", {u"App.xcworkspace"_s}, 1010},
        {"a nested workspace, a source in its folder", "ios/App.xcworkspace", {u"ios/View.swift"_s}, 110},
        {"a nested workspace ignores other bundles", "ios/App.xcworkspace", {u"mac/Mac.xcodeproj"_s}, 0},
        {"the best path decides the base", "ios/App.xcodeproj", {u"ios/View.swift"_s, u"ios/App.xcodeproj"_s}, 1000},
    };
    for (const auto &row : cases)
        EXPECT_EQ(Service::candidateMatchScore(candidate(QString::fromUtf8(row.candidate)), row.paths), row.score)
            << row.label;
}

TEST(NativePreviewRulesTest, NarrowsTheCandidates)
{
    // The candidates with the highest score remain, and ties all stay. For App/View.swift the
    // workspace has 110 against 100 for its project, so it alone is left. For
    // ios/App.xcodeproj/project.pbxproj both App projects have 100, one by folder and one by name,
    // so both stay. When no path scores, or there are none, a single workspace is taken; with two
    // workspaces or no workspace, the whole list is returned.
    const struct {
        const char *label;
        QStringList candidates;
        QStringList paths;
        QStringList remaining;
    } cases[] = {
        {"the workspace outranks its project", {u"App.xcodeproj"_s, u"App.xcworkspace"_s}, {u"App/View.swift"_s},
         {u"App.xcworkspace"_s}},
        {"the bundle named outranks a sibling", {u"ios/App.xcodeproj"_s, u"mac/App.xcodeproj"_s},
         {u"ios/App.xcodeproj"_s}, {u"ios/App.xcodeproj"_s}},
        {"equal scores stay together", {u"ios/App.xcodeproj"_s, u"mac/App.xcodeproj"_s},
         {u"ios/App.xcodeproj/project.pbxproj"_s}, {u"ios/App.xcodeproj"_s, u"mac/App.xcodeproj"_s}},
        {"only the touched project", {u"a/A.xcodeproj"_s, u"b/B.xcodeproj"_s}, {u"b/Sources/View.swift"_s},
         {u"b/B.xcodeproj"_s}},
        {"untouched projects all stay", {u"a/A.xcodeproj"_s, u"b/B.xcodeproj"_s}, {u"docs/readme.md"_s},
         {u"a/A.xcodeproj"_s, u"b/B.xcodeproj"_s}},
        {"untouched, the only workspace", {u"a/A.xcodeproj"_s, u"b/B.xcworkspace"_s}, {u"docs/readme.md"_s},
         {u"b/B.xcworkspace"_s}},
        {"untouched, two workspaces", {u"a/A.xcworkspace"_s, u"b/B.xcworkspace"_s}, {u"docs/readme.md"_s},
         {u"a/A.xcworkspace"_s, u"b/B.xcworkspace"_s}},
        {"no paths, the only workspace", {u"App.xcodeproj"_s, u"App.xcworkspace"_s}, {}, {u"App.xcworkspace"_s}},
        {"only empty paths, all", {u"a/A.xcodeproj"_s, u"b/B.xcodeproj"_s}, {u"/"_s, u""_s},
         {u"a/A.xcodeproj"_s, u"b/B.xcodeproj"_s}},
        {"one candidate stays", {u"a/A.xcodeproj"_s}, {u"z/Z.swift"_s}, {u"a/A.xcodeproj"_s}},
        {"none", {}, {u"a/A.swift"_s}, {}},
    };
    for (const auto &row : cases) {
        // Built without schemes, since narrowing here depends only on the kind of bundle and its
        // relative path.
        QList<XcodeTargetCandidate> candidates;
        for (const QString &path : row.candidates)
            candidates.append(candidate(path));
        EXPECT_EQ(relativePathsOf(Service::narrowTargetCandidates(candidates, row.paths)), row.remaining)
            << row.label;
    }
}

TEST(NativePreviewRulesTest, PrefersOneSchemeOrNone)
{
    // The rules apply in turn: a scheme spelled corvane in whatever letter case, then one named
    // after the bundle, then the only one that is not for tests. Two equally good matches, such as
    // app and App, give no answer, so the user is asked instead of getting a guess. Of corvane and
    // Corvane the lower-case one must win, which a plain sort by character code would not give,
    // since capitals come first there.
    const struct {
        const char *label;
        QStringList schemes;
        std::optional<QString> preferred;
    } cases[] = {
        {"named after the bundle", {u"AppUITests"_s, u"AppTests"_s, u"App"_s}, u"App"_s},
        {"CORVANE wins", {u"App"_s, u"CORVANE"_s, u"Zeta"_s}, u"CORVANE"_s},
        {"the first corvane after sorting", {u"corvane"_s, u"Corvane"_s}, u"corvane"_s},
        {"the only one without tests", {u"Shop"_s, u"ShopTests"_s}, u"Shop"_s},
        {"two without tests", {u"Shop"_s, u"ShopKit"_s}, std::nullopt},
        {"two named after the bundle", {u"app"_s, u"App"_s}, std::nullopt},
        {"only tests", {u"AppTests"_s}, std::nullopt},
        {"none", {}, std::nullopt},
    };
    for (const auto &row : cases)
        EXPECT_EQ(Service::preferredScheme(candidate(u"App.xcodeproj"_s, row.schemes)), row.preferred) << row.label;
    // This label is what the user sees when asked to choose. It carries the relative path because
    // schemes in different projects may share a name.
    EXPECT_EQ(Service::ambiguousTargetLabel(candidate(u"ios/App.xcodeproj"_s), u"ShopKit"_s),
              u"ios/App.xcodeproj / ShopKit"_s);
}

TEST(NativePreviewRulesTest, ReadsPlatformAndApplicationFromBuildSettings)
{
    // An iPhone setting wins even when macosx is listed too. Matching works on the text "KEY =
    // value", so a line without blanks around the sign is not recognised. The extension is matched
    // by its beginning, which makes appex count as an application along with app. No known
    // platform gives an empty answer rather than the Mac, unlike the hint taken from a project
    // file.
    const struct {
        const char *label;
        QString settings;
        std::optional<Platform> platform;
        bool application;
    } cases[] = {
        {"iPhone first", u"    SDKROOT = iphoneos\n    SUPPORTED_PLATFORMS = macosx\n"_s, Platform::iOSSimulator,
         false},
        {"simulator platform", u"PLATFORM_NAME = iphonesimulator\nWRAPPER_EXTENSION = app\n"_s,
         Platform::iOSSimulator, true},
        {"mac", u"SDKROOT = macosx\nPRODUCT_TYPE = com.apple.product-type.application\n"_s, Platform::macOS, true},
        {"mac platform", u"PLATFORM_NAME = macosx\n"_s, Platform::macOS, false},
        {"an app extension counts", u"SUPPORTED_PLATFORMS = iphonesimulator iphoneos\nWRAPPER_EXTENSION = appex\n"_s,
         Platform::iOSSimulator, true},
        {"tvOS is no answer", u"SDKROOT = appletvos\nWRAPPER_EXTENSION = framework\n"_s, std::nullopt, false},
        {"no blank around =", u"SDKROOT=iphoneos\n"_s, std::nullopt, false},
        {"empty", QString(), std::nullopt, false},
    };
    for (const auto &row : cases) {
        EXPECT_EQ(Service::platformFromBuildSettings(row.settings), row.platform) << row.label;
        EXPECT_EQ(Service::isApplicationBuildSettings(row.settings), row.application) << row.label;
    }
}

// ---- Simulator rules ----

TEST(NativePreviewRulesTest, ReadsTheIOSVersionOfARuntime)
{
    // After iOS, in any letter case, only numbers and separators may follow up to the end. A dash,
    // underscore, dot or blank separates, repeats are tolerated, and leading zeros are dropped:
    // "IOS--17--02" becomes "17.2". Extra text such as "-beta", a longer word such as iOSx, or no
    // number at all gives no version.
    const struct {
        const char *identifier;
        std::optional<QString> version;
    } cases[] = {
        {"com.apple.CoreSimulator.SimRuntime.iOS-17-2", u"17.2"_s},
        {"com.apple.CoreSimulator.SimRuntime.iOS-18-0", u"18.0"_s},
        {"iOS_18.0", u"18.0"_s},
        {"ios 17 2", u"17.2"_s},
        {"IOS--17--02", u"17.2"_s},
        {"com.apple.CoreSimulator.SimRuntime.watchOS-10-0", std::nullopt},
        {"com.apple.CoreSimulator.SimRuntime.tvOS-17-0", std::nullopt},
        {"com.apple.CoreSimulator.SimRuntime.iOS", std::nullopt},
        {"com.apple.CoreSimulator.SimRuntime.iOSx-17", std::nullopt},
        {"com.apple.CoreSimulator.SimRuntime.iOS-17-0-beta", std::nullopt},
        {"com.apple.CoreSimulator.SimRuntime.iOS-17-2.iOS", std::nullopt},
        {"com.apple.CoreSimulator.SimRuntime.iOS-", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto &row : cases)
        EXPECT_EQ(Service::runtimeVersion(QString::fromUtf8(row.identifier)), row.version) << row.identifier;
}

TEST(NativePreviewRulesTest, ListsTheAvailableSimulators)
{
    // The isAvailable flag is stronger than the availability text, so B is dropped although its
    // text says available. Without a flag the text decides, and C is dropped for its UNAVAILABLE
    // in capitals. D has neither and is kept; null counts as absent, so F is kept too. Unknown
    // members such as extra and runtimes are ignored.
    const QString listing = uR"json({
      "devices": {
        "com.apple.CoreSimulator.SimRuntime.iOS-17-2": [
          {"udid": "A", "name": "iPhone 15", "state": "Booted", "isAvailable": true},
          {"udid": "B", "name": "iPhone 14", "state": "Shutdown", "isAvailable": false, "availability": "(available)"},
          {"udid": "C", "name": "iPhone 13", "state": "Shutdown", "availability": "(UNAVAILABLE, runtime missing)"},
          {"udid": "D", "name": "iPhone SE", "state": "Shutdown"},
          {"udid": "E", "name": "iPad Air", "state": "Shutdown", "availability": "(available)", "extra": [1]},
          {"udid": "F", "name": "iPhone 12", "state": "Shutdown", "isAvailable": null, "availability": null}
        ],
        "com.apple.CoreSimulator.SimRuntime.watchOS-10-0": [
          {"udid": "W", "name": "Apple Watch", "state": "Shutdown", "isAvailable": true}
        ],
        "com.apple.CoreSimulator.SimRuntime.xrOS-1-0": []
      },
      "runtimes": "ignored"
    })json"_s;
    const std::optional<QList<SimulatorDevice>> devices = Service::availableSimulators(listing);
    // Must hold before the list is read, since the result is empty when the listing cannot be
    // understood.
    ASSERT_TRUE(devices);
    const QString iOS = u"com.apple.CoreSimulator.SimRuntime.iOS-17-2"_s;
    const QString watch = u"com.apple.CoreSimulator.SimRuntime.watchOS-10-0"_s;
    // Devices of other systems are kept, only with an empty version, so W appears here and it is
    // left to the later selection to turn it away. The devices of a runtime keep the order of the
    // listing.
    EXPECT_EQ(*devices, (QList<SimulatorDevice>{
                            {u"A"_s, u"iPhone 15"_s, u"Booted"_s, iOS, u"17.2"_s},
                            {u"D"_s, u"iPhone SE"_s, u"Shutdown"_s, iOS, u"17.2"_s},
                            {u"E"_s, u"iPad Air"_s, u"Shutdown"_s, iOS, u"17.2"_s},
                            {u"F"_s, u"iPhone 12"_s, u"Shutdown"_s, iOS, u"17.2"_s},
                            {u"W"_s, u"Apple Watch"_s, u"Shutdown"_s, watch, QString()},
                        }));

    // A listing without devices is valid and gives an empty list, which is not the same as no
    // result. Callers can thus tell "nothing installed" from "output not understood".
    EXPECT_EQ(Service::availableSimulators(uR"({"devices": {}})"_s), QList<SimulatorDevice>());
}

TEST(NativePreviewRulesTest, AnUnreadableListingGivesNothing)
{
    // A member of the wrong type makes the whole listing unreadable instead of dropping that
    // device. "isAvailable": "yes" fails, while null was accepted above, and a device must have
    // its udid and its name as strings.
    const struct {
        const char *label;
        const char *output;
    } cases[] = {
        {"not JSON", "simctl: error"},
        {"empty", ""},
        {"no devices", R"({"runtimes": []})"},
        {"devices as a list", R"({"devices": []})"},
        {"a runtime that is no list", R"({"devices": {"iOS-17-0": {}}})"},
        {"a device without udid", R"({"devices": {"iOS-17-0": [{"name": "iPhone", "state": "Booted"}]}})"},
        {"a null name", R"({"devices": {"iOS-17-0": [{"udid": "A", "name": null, "state": "Booted"}]}})"},
        {"a flag of the wrong type",
         R"({"devices": {"iOS-17-0": [{"udid": "A", "name": "iPhone", "state": "Booted", "isAvailable": "yes"}]}})"},
        {"an availability of the wrong type",
         R"({"devices": {"iOS-17-0": [{"udid": "A", "name": "iPhone", "state": "Booted", "availability": 1}]}})"},
    };
    for (const auto &row : cases)
        EXPECT_FALSE(Service::availableSimulators(QString::fromUtf8(row.output))) << row.label;
}

TEST(NativePreviewRulesTest, SelectsASimulator)
{
    // The devices differ from each other in as few points as possible, so each row of the table
    // isolates one step of the ordering.
    const SimulatorDevice booted17 = device(u"iPhone 15"_s, u"17.0"_s, u"Booted"_s);
    const SimulatorDevice shutdown18 = device(u"iPhone 16"_s, u"18.0"_s);
    const SimulatorDevice shutdown175 = device(u"iPhone 15 Plus"_s, u"17.5"_s);
    const SimulatorDevice pro = device(u"iPhone 15 Pro"_s, u"17.2"_s);
    const SimulatorDevice plain = device(u"iPhone 15"_s, u"17.2"_s);
    const SimulatorDevice sameNameB = device(u"iPhone 15"_s, u"17.2"_s, u"Shutdown"_s, u"B-UDID"_s);
    const SimulatorDevice sameNameA = device(u"iPhone 15"_s, u"17.2"_s, u"Shutdown"_s, u"A-UDID"_s);
    const SimulatorDevice iPad = device(u"iPad Pro"_s, u"18.0"_s, u"Booted"_s);
    const SimulatorDevice bare17 = device(u"iPhone B"_s, u"17"_s);
    const SimulatorDevice dotted17 = device(u"iPhone A"_s, u"17.0"_s);
    const QString booted = u"compatible booted simulator preference"_s;
    const QString fallback = u"newest compatible installed simulator fallback"_s;
    // Shows the order of preference: booted first, even with an older runtime, then the newest
    // version, then the name, then the UDID. With equal versions "iPhone 15" comes before "iPhone
    // 15 Pro". The versions 17 and 17.0 count as equal, so "iPhone A" wins in both input orders.
    // An iPad is refused even when booted and newer, and a target such as "17.x" rules out every
    // device.
    const struct {
        const char *label;
        QList<SimulatorDevice> devices;
        QString target;
        std::optional<SimulatorDevice> selected;
        std::optional<QString> selectedBy;
    } cases[] = {
        {"a booted one before a newer one", {shutdown18, booted17}, u"17.0"_s, booted17, booted},
        {"the newest runtime", {shutdown175, shutdown18}, u"17.0"_s, shutdown18, fallback},
        {"then the name", {pro, plain}, u"17.0"_s, plain, fallback},
        {"then the UDID", {sameNameB, sameNameA}, u"17.0"_s, sameNameA, fallback},
        {"17 and 17.0 tie on the version, the name decides", {bare17, dotted17}, u"17"_s, dotted17, fallback},
        {"the same, the other way round", {dotted17, bare17}, u"17"_s, dotted17, fallback},
        {"a target of 17 takes 17.0", {dotted17}, u"17"_s, dotted17, fallback},
        {"an iPad never", {iPad}, u"17.0"_s, std::nullopt, std::nullopt},
        {"too old", {booted17}, u"17.2"_s, std::nullopt, std::nullopt},
        {"an invalid target", {booted17, shutdown18}, u"17.x"_s, std::nullopt, std::nullopt},
        {"no devices", {}, u"17.0"_s, std::nullopt, std::nullopt},
    };
    for (const auto &row : cases) {
        const SimulatorSelectionResult result = Service::selectSimulator(row.devices, row.target);
        // The target is handed back as it was written, even when it is invalid, so that messages
        // can quote it.
        EXPECT_EQ(result.minimumDeploymentTarget, row.target) << row.label;
        EXPECT_EQ(result.selected, row.selected) << row.label;
        EXPECT_EQ(result.selectedBy, row.selectedBy) << row.label;
        // Each device gets an evaluation, whether accepted or not, and also when the target is
        // invalid. The diagnostics rely on this to explain the refusals.
        EXPECT_EQ(result.evaluations.size(), row.devices.size()) << row.label;
    }
}

TEST(NativePreviewRulesTest, JudgesEveryDeviceWithItsReason)
{
    // One device for each reason, plus the two borderline cases: a version equal to the target is
    // compatible, and "iphone" in lower case is still an iPhone. The iPad is new enough and
    // booted, so only its name can be the cause of its refusal.
    const QList<SimulatorDevice> devices{
        device(u"iPad Air"_s, u"18.0"_s, u"Booted"_s),
        device(u"iPhone 14"_s, u"16.2"_s),
        device(u"iPhone X"_s, QString()),
        device(u"iPhone 15"_s, u"16.4"_s),
        device(u"iphone 16"_s, u"17"_s, u"Booted"_s),
    };
    const SimulatorSelectionResult result = Service::selectSimulator(devices, u"16.4"_s);
    QStringList reasons;
    // Evaluations come in the order of the devices, which is what allows the reasons to be
    // compared as a plain list.
    for (const SimulatorSelectionEvaluation &evaluation : result.evaluations)
        reasons.append(evaluation.reason);
    EXPECT_EQ(reasons, (QStringList{u"not an iPhone"_s, u"iOS 16.2 is below required iOS 16.4"_s,
                                    u"runtime version could not be parsed"_s, u"compatible"_s, u"compatible"_s}));
    EXPECT_EQ(result.compatible, (QList<SimulatorDevice>{devices.at(3), devices.at(4)}));
    // The booted device with iOS 17 is chosen over the shut down one with iOS 16.4.
    EXPECT_EQ(result.selected, devices.at(4));

    // A bad target is reported before anything about the device is looked at, so even the iPad
    // gets "invalid deployment target" instead of "not an iPhone".
    const SimulatorSelectionResult invalid = Service::selectSimulator(devices, QString());
    for (const SimulatorSelectionEvaluation &evaluation : invalid.evaluations) {
        EXPECT_FALSE(evaluation.isCompatible);
        EXPECT_EQ(evaluation.reason, u"invalid deployment target"_s);
    }
    EXPECT_TRUE(invalid.compatible.isEmpty());
}

// Sorting with an order that is not a strict weak one is undefined; the
// versions 17 and 17.0 are unequal yet neither is less.
TEST(NativePreviewRulesTest, SimulatorOrderingIsAStrictWeakOrder)
{
    // Chosen for ties that are easy to get wrong: the versions 17, 17.0 and 17.0.0, a device
    // without a version next to version 0, and one device that differs from another only in how
    // its version is written and in its UDID. All are shut down, so the preference for booted ones
    // plays no part.
    const QList<SimulatorDevice> devices{
        device(u"iPhone B"_s, u"17"_s),         device(u"iPhone A"_s, u"17.0"_s),
        device(u"iPhone A"_s, u"17.0.0"_s),     device(u"iPhone C"_s, u"18.1"_s),
        device(u"iPhone C"_s, QString()),       device(u"iPhone D"_s, u"0"_s),
        device(u"iPhone A"_s, u"17"_s, u"Shutdown"_s, u"0-first"_s),
    };
    // Holds the rule itself, so the checks below and the sort use the very same comparison.
    const auto before = Service::simulatorOrdering;
    for (const SimulatorDevice &a : devices) {
        // No device may come before itself. A comparison built on "less or equal" would fail here.
        EXPECT_FALSE(before(a, a)) << a.udid.toStdString();
        for (const SimulatorDevice &b : devices) {
            EXPECT_FALSE(before(a, b) && before(b, a)) << a.udid.toStdString() << " " << b.udid.toStdString();
            // Distinct devices are always ordered, so no input order leaks.
            if (!(a == b)) {
                EXPECT_TRUE(before(a, b) || before(b, a)) << a.udid.toStdString() << " " << b.udid.toStdString();
            }
            for (const SimulatorDevice &c : devices) {
                // Checks that the order carries over for all 7 x 7 x 7 triples. This is the part
                // that breaks if unequal version texts such as 17 and 17.0 are treated as
                // different but left undecided before the name is looked at.
                if (before(a, b) && before(b, c)) {
                    EXPECT_TRUE(before(a, c));
                }
            }
        }
    }
    QList<SimulatorDevice> sorted = devices;
    std::sort(sorted.begin(), sorted.end(), before);
    QStringList udids;
    for (const SimulatorDevice &one : sorted)
        udids.append(one.udid);
    // Newest first, so 18.1 leads. The three iPhone A devices all count as version 17 and are
    // ordered by UDID, where "0-first" comes before "UDID-" because digits sort before letters.
    // iPhone B has the same version and follows by name. The devices with no version and with
    // version 0 come last.
    EXPECT_EQ(udids, (QStringList{u"UDID-iPhone C-18.1"_s, u"0-first"_s, u"UDID-iPhone A-17.0"_s,
                                  u"UDID-iPhone A-17.0.0"_s, u"UDID-iPhone B-17"_s, u"UDID-iPhone C-"_s,
                                  u"UDID-iPhone D-0"_s}));
}

TEST(NativePreviewRulesTest, WritesTheSelectionDiagnostics)
{
    // The last device is written out field by field, because the helper would give it a runtime
    // identifier even without a version, and the text for an unknown runtime could not be checked.
    QList<SimulatorDevice> devices{
        device(u"iPad Pro"_s, u"18.0"_s, u"Booted"_s, u"IPAD"_s),
        device(u"iPhone 14"_s, u"16.4"_s, u"Shutdown"_s, u"P14"_s),
        device(u"iPhone 15"_s, u"17.2"_s, u"Booted"_s, u"P15"_s),
        device(u"iPhone 16"_s, u"18.0"_s, u"Shutdown"_s, u"P16"_s),
        {u"PX"_s, u"iPhone X"_s, u"Shutdown"_s, QString(), QString()},
    };
    // The target "017.0" shows both forms: it is quoted as written, also in the reasons, while the
    // parsed value reads 17.0. The iPad is left out of the list altogether, although it has an
    // evaluation. An empty runtime is shown as <unknown> and an empty version as <invalid>, and
    // the lines follow the input order. P15 is chosen over the newer P16 because it is booted.
    EXPECT_EQ(Service::simulatorSelectionDiagnostics(Service::selectSimulator(devices, u"017.0"_s)),
              u"iOS Simulator selection diagnostics:\n"
              u"  required deployment target: iOS 017.0 (parsed: 17.0)\n"
              u"  available iPhone Simulators:\n"
              u"    - REJECTED: iPhone 14 | UDID=P14 | state=Shutdown | "
              u"runtime=com.apple.CoreSimulator.SimRuntime.iOS-16-4 | parsed iOS=16.4 | "
              u"iOS 16.4 is below required iOS 017.0\n"
              u"    - COMPATIBLE: iPhone 15 | UDID=P15 | state=Booted | "
              u"runtime=com.apple.CoreSimulator.SimRuntime.iOS-17-2 | parsed iOS=17.2 | compatible\n"
              u"    - COMPATIBLE: iPhone 16 | UDID=P16 | state=Shutdown | "
              u"runtime=com.apple.CoreSimulator.SimRuntime.iOS-18-0 | parsed iOS=18.0 | compatible\n"
              u"    - REJECTED: iPhone X | UDID=PX | state=Shutdown | runtime=<unknown> | parsed iOS=<invalid> | "
              u"runtime version could not be parsed\n"
              u"  compatible iPhone Simulators: iPhone 15 (P15, iOS 17.2), iPhone 16 (P16, iOS 18.0)\n"
              u"  selected UDID: P15 (iPhone 15, iOS 17.2); branch=compatible booted simulator preference\n"_s);

    // With only an iPad and a target that is no version, each section must still appear with
    // "none" or "invalid", so the report has the same shape when nothing could be selected.
    EXPECT_EQ(Service::simulatorSelectionDiagnostics(Service::selectSimulator({devices.at(0)}, u"latest"_s)),
              u"iOS Simulator selection diagnostics:\n"
              u"  required deployment target: iOS latest (parsed: invalid)\n"
              u"  available iPhone Simulators: none\n"
              u"  compatible iPhone Simulators: none\n"
              u"  selected UDID: none; branch=no compatible simulator\n"_s);

    // A selection normally comes with its branch, so the branch is removed by hand to reach this
    // text. The device must still be named, with only the branch shown as unknown.
    SimulatorSelectionResult withoutBranch = Service::selectSimulator({devices.at(3)}, u"18"_s);
    withoutBranch.selectedBy.reset();
    EXPECT_TRUE(Service::simulatorSelectionDiagnostics(withoutBranch)
                    .endsWith(u"  selected UDID: P16 (iPhone 16, iOS 18.0); branch=unknown\n"_s));
}
