#pragma once

#include "local/previews/NativePreviewService.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <optional>

namespace corvane::testing {

// What one call of a fake Apple tool does: it may sleep first (a slow or
// hanging tool), then prints its outputs and exits with the status.
struct FakeToolAnswer {
    QByteArray standardOutput;
    QByteArray standardError;
    int status = 0;
    // Seconds to sleep before answering; 0 answers at once.
    double sleepSeconds = 0;
    // The tool (and its sleep) ignores SIGTERM, so only SIGKILL ends it.
    bool ignoreTermination = false;
};

// One recorded call of a fake tool, in the order the calls were made.
struct FakeToolCall {
    // "xcodebuild", "xcrun", "open", or "app" for the built Mac app's
    // executable when it starts.
    QString tool;
    // The call's current folder, canonical (`pwd -P`).
    QString workingDirectory;
    QStringList arguments;

    friend bool operator==(const FakeToolCall &, const FakeToolCall &) = default;
};

// What the fake tools answer. Answers are looked up by key; a call whose key
// has no answer succeeds silently (status 0, no output).
//
// Keys:
//   "list:<bundle file name>" then "list"  xcodebuild -list -json ... <bundle>
//   "settings:<scheme>" then "settings"    xcodebuild ... -showBuildSettings
//   "build"                                xcodebuild ... build
//   "xcodebuild"                           any other xcodebuild call
//   "simctl:<subcommand>"                  xcrun simctl list|boot|bootstatus|
//                                          install|launch|terminate|shutdown
//   "xcrun"                                any other xcrun call
//   "open"                                 open ...
//
// A build whose answer has status 0 leaves the product in -derivedDataPath:
//   macosx:            Build/Products/Debug/<Name>.app/Contents/MacOS/<Name>
//                      (an executable /bin/sh script) and Contents/Info.plist
//   iphonesimulator:   Build/Products/Debug-iphonesimulator/<Name>.app/Info.plist
//                      (and the executable <Name> beside it); likewise
//                      Debug-appletvsimulator and Debug-watchsimulator.
struct FakeXcodeScenario {
    QMap<QString, FakeToolAnswer> answers;
    // The built product's name; empty: a successful build makes nothing.
    QString productName = QStringLiteral("Corvane");
    QString bundleIdentifier = QStringLiteral("com.example.corvane");
    // The body of the built Mac app's executable (run by /bin/sh after it
    // has recorded its start). Empty: it waits until it is stopped.
    QByteArray macAppScript;

    // A Mac application project: "list" answers the schemes, "settings" a
    // macOS application's build settings, "build" succeeds.
    static FakeXcodeScenario macApplication(const QString &name = QStringLiteral("Corvane"));
    // An iOS application whose settings name the deployment target, with the
    // simulator listing given (see simulatorListJSON).
    static FakeXcodeScenario iOSApplication(const QString &name, const QString &deploymentTarget,
                                            const QByteArray &simulatorList);
};

// One simulator device of a fake "simctl list devices available --json".
struct FakeSimulator {
    QString runtimeIdentifier; // "com.apple.CoreSimulator.SimRuntime.iOS-17-0"
    QString udid;
    QString name;
    QString state = QStringLiteral("Shutdown");
    bool isAvailable = true;
};

// Text the tools print, in the real tools' shapes.
namespace fakeXcode {
// xcodebuild -list -json of a project (or a workspace).
QByteArray listJSON(const QString &name, const QStringList &schemes, bool workspace = false);
// xcodebuild -showBuildSettings of an application for the SDK ("macosx",
// "iphonesimulator"); the deployment target line only when given.
QByteArray applicationBuildSettings(const QString &name, const QString &sdk,
                                    const QString &iOSDeploymentTarget = {});
// Settings of a framework (no application bundle).
QByteArray frameworkBuildSettings(const QString &name, const QString &sdk);
QByteArray simulatorListJSON(const QList<FakeSimulator> &devices);
} // namespace fakeXcode

// Writes executable /bin/sh scripts "xcodebuild", "xcrun" and "open" into a
// temporary folder. Each call appends its arguments to a record file
// (NUL-separated, so any argument survives) and answers by the scenario.
class FakeXcodeTools final {
public:
    explicit FakeXcodeTools(const FakeXcodeScenario &scenario = {});
    FakeXcodeTools(const FakeXcodeTools &) = delete;
    FakeXcodeTools &operator=(const FakeXcodeTools &) = delete;

    // The fake tools, with git = /usr/bin/git.
    NativePreviewTools tools() const;
    QString folder() const { return m_folder.path(); }
    QString xcodebuildPath() const;
    QString xcrunPath() const;
    QString openPath() const;

    // Sets or replaces one answer from now on.
    void setAnswer(const QString &key, const FakeToolAnswer &answer);
    void removeAnswer(const QString &key);

    // Every call so far, in order.
    QList<FakeToolCall> calls() const;
    // The argument lists of one tool's calls, in order.
    QList<QStringList> argumentLists(const QString &tool) const;
    // xcrun's "simctl" calls as their argument lists without "simctl".
    QList<QStringList> simctlCalls() const;
    void clearCalls();
    // The process id of the latest call answered by the key ("build",
    // "simctl:boot", ...; "app" for the built Mac app); none before one.
    // "<key>.sleep" is the sleep it runs in its group while it waits.
    std::optional<qint64> processId(const QString &key) const;

private:
    void writeScript(const QString &name, const QByteArray &body) const;

    QTemporaryDir m_folder;
};

} // namespace corvane::testing
