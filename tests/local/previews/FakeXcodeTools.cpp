/*
 * Writes shell scripts that stand in for xcodebuild, xcrun and open into a temporary folder, and
 * reads back how they were called. Tests and scripts share nothing but files in that folder: a
 * script appends its call to calls.rec, notes its process id, picks an answer folder by key and
 * plays back the output, error text and exit status found there. Answers can therefore be changed
 * between calls without writing the scripts again. The scenario builders supply the answers and
 * product details that the constructor puts on disk.
 */
#include "FakeXcodeTools.h"
#include "support/Files.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <stdexcept>

namespace corvane::testing {

namespace {

// Inside single quotes the shell treats nothing as special except the quote itself, so each one is
// written as close, escaped quote, reopen: it's becomes 'it'\''s'.
QByteArray shellQuoted(const QString &text)
{
    QByteArray bytes = text.toUtf8();
    bytes.replace('\'', "'\\''");
    return '\'' + bytes + '\'';
}

// Shared by the three scripts: `record TOOL ARGS...` appends one call,
// `answer KEY` answers it (sets $status).
const QByteArray commonFunctions = R"SH(
record() {
    tool=$1
    shift
    printf '%s\0' "$#" "$tool" "$(pwd -P)" "$@" >> "$F/calls.rec"
}
answer() {
    d="$F/answers/$1"
    status=0
    echo "$$" > "$F/pids/$1"
    [ -d "$d" ] || return 0
    if [ -f "$d/ignoreterm" ]; then trap '' TERM; fi
    if [ -f "$d/sleep" ]; then
        sleep "$(cat "$d/sleep")" &
        echo "$!" > "$F/pids/$1.sleep"
        wait "$!"
    fi
    if [ -f "$d/out" ]; then cat "$d/out"; fi
    if [ -f "$d/err" ]; then cat "$d/err" >&2; fi
    if [ -f "$d/status" ]; then status=$(cat "$d/status"); fi
}
)SH";

// Remembering the previous argument keeps option values from being read as actions, so "-scheme
// build" does not select a build. For list and settings a specific key such as
// "list:App.xcodeproj" or "settings:App" is used if it has an answer, otherwise the plain one; the
// process id is stored under the key chosen. A build leaves a product only if its status is 0, a
// product name is set and -derivedDataPath was given: a bundle with Contents/MacOS for macosx, a
// flat one in Debug-iphonesimulator for that SDK.
const QByteArray xcodebuildBody = R"SH(
record xcodebuild "$@"
mode=other project= scheme= sdk= derived= prev=
for a in "$@"; do
    case "$prev" in
        -project|-workspace) project=$a ;;
        -scheme) scheme=$a ;;
        -sdk) sdk=$a ;;
        -derivedDataPath) derived=$a ;;
        *)
            case "$a" in
                -list) mode=list ;;
                -showBuildSettings) mode=settings ;;
                build) mode=build ;;
            esac
            ;;
    esac
    prev=$a
done
case "$mode" in
list)
    key="list:${project##*/}"
    [ -d "$F/answers/$key" ] || key=list
    answer "$key"
    ;;
settings)
    key="settings:$scheme"
    [ -d "$F/answers/$key" ] || key=settings
    answer "$key"
    ;;
build)
    answer build
    name=$(cat "$F/product/name" 2>/dev/null)
    if [ "$status" = 0 ] && [ -n "$name" ] && [ -n "$derived" ]; then
        ident=$(cat "$F/product/bundleid")
        plist() {
            cat > "$1" <<PLIST
<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
	<key>CFBundleExecutable</key>
	<string>$name</string>
	<key>CFBundleIdentifier</key>
	<string>$ident</string>
	<key>CFBundleName</key>
	<string>$name</string>
</dict>
</plist>
PLIST
        }
        if [ "$sdk" = macosx ]; then
            app="$derived/Build/Products/Debug/$name.app"
            mkdir -p "$app/Contents/MacOS"
            cp "$F/product/macapp.sh" "$app/Contents/MacOS/$name"
            chmod +x "$app/Contents/MacOS/$name"
            plist "$app/Contents/Info.plist"
        else
            app="$derived/Build/Products/Debug-$sdk/$name.app"
            mkdir -p "$app"
            printf '#!/bin/sh\n' > "$app/$name"
            chmod +x "$app/$name"
            plist "$app/Info.plist"
        fi
    fi
    ;;
*)
    answer xcodebuild
    ;;
esac
exit "$status"
)SH";

// simctl calls are answered per subcommand, so "simctl launch" uses the key "simctl:launch". A
// subcommand without an answer succeeds and prints nothing, because the status starts at 0 and a
// missing folder ends the lookup.
const QByteArray xcrunBody = R"SH(
record xcrun "$@"
if [ "$1" = simctl ] && [ -n "$2" ]; then
    answer "simctl:$2"
else
    answer xcrun
fi
exit "$status"
)SH";

const QByteArray openBody = R"SH(
record open "$@"
answer open
exit "$status"
)SH";

} // namespace

// Product, project and the single scheme share one name, and the bundle identifier is its
// lower-case form: "Demo" gives com.example.demo. The same identifier ends up in the built
// Info.plist.
FakeXcodeScenario FakeXcodeScenario::macApplication(const QString &name)
{
    FakeXcodeScenario scenario;
    scenario.productName = name;
    scenario.bundleIdentifier = QStringLiteral("com.example.") + name.toLower();
    scenario.answers.insert(QStringLiteral("list"), {.standardOutput = fakeXcode::listJSON(name, {name})});
    scenario.answers.insert(QStringLiteral("settings"),
                            {.standardOutput = fakeXcode::applicationBuildSettings(name, QStringLiteral("macosx"))});
    scenario.answers.insert(QStringLiteral("build"), {.standardOutput = "** BUILD SUCCEEDED **\n"});
    return scenario;
}

// Adds to the macOS set-up what a simulator run needs: a device list and a launch answer. Other
// simctl subcommands have no answer here and so succeed silently.
FakeXcodeScenario FakeXcodeScenario::iOSApplication(const QString &name, const QString &deploymentTarget,
                                                    const QByteArray &simulatorList)
{
    FakeXcodeScenario scenario;
    scenario.productName = name;
    scenario.bundleIdentifier = QStringLiteral("com.example.") + name.toLower();
    scenario.answers.insert(QStringLiteral("list"), {.standardOutput = fakeXcode::listJSON(name, {name})});
    scenario.answers.insert(QStringLiteral("settings"),
                            {.standardOutput = fakeXcode::applicationBuildSettings(
                                 name, QStringLiteral("iphonesimulator"), deploymentTarget)});
    scenario.answers.insert(QStringLiteral("build"), {.standardOutput = "** BUILD SUCCEEDED **\n"});
    scenario.answers.insert(QStringLiteral("simctl:list"), {.standardOutput = simulatorList});
    // Follows simctl's "identifier: process id" form. The number is fixed and belongs to no
    // process started here.
    scenario.answers.insert(QStringLiteral("simctl:launch"),
                            {.standardOutput = scenario.bundleIdentifier.toUtf8() + ": 4242\n"});
    return scenario;
}

namespace fakeXcode {

QByteArray listJSON(const QString &name, const QStringList &schemes, bool workspace)
{
    QJsonObject body{{QStringLiteral("name"), name}, {QStringLiteral("schemes"), QJsonArray::fromStringList(schemes)}};
    // Only a project lists configurations and targets, so a workspace leaves both out. The targets
    // simply repeat the scheme names.
    if (!workspace) {
        body.insert(QStringLiteral("configurations"), QJsonArray{QStringLiteral("Debug"), QStringLiteral("Release")});
        body.insert(QStringLiteral("targets"), QJsonArray::fromStringList(schemes));
    }
    const QJsonObject root{{workspace ? QStringLiteral("workspace") : QStringLiteral("project"), body}};
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

namespace {
// Imitates the text form of xcodebuild's settings, a heading and then indented "KEY = value"
// lines. Any SDK other than macosx is treated as an iOS one.
QByteArray settingsText(const QString &name, const QString &sdk, bool application, const QString &deploymentTarget)
{
    const bool mac = sdk == QLatin1String("macosx");
    QByteArray text = "Build settings for action build and target " + name.toUtf8() + ":\n";
    auto line = [&](const char *key, const QString &value) {
        text += "    " + QByteArray(key) + " = " + value.toUtf8() + "\n";
    };
    line("PRODUCT_NAME", name);
    line("PLATFORM_NAME", sdk);
    line("SDKROOT", sdk);
    line("SUPPORTED_PLATFORMS", mac ? QStringLiteral("macosx")
                                    : QStringLiteral("iphoneos iphonesimulator"));
    if (application) {
        line("PRODUCT_TYPE", QStringLiteral("com.apple.product-type.application"));
        line("WRAPPER_EXTENSION", QStringLiteral("app"));
    } else {
        line("PRODUCT_TYPE", QStringLiteral("com.apple.product-type.framework"));
        line("WRAPPER_EXTENSION", QStringLiteral("framework"));
    }
    // Depends only on the value being given and not on the SDK; an empty target leaves the line
    // out altogether.
    if (!deploymentTarget.isEmpty()) {
        line("IPHONEOS_DEPLOYMENT_TARGET", deploymentTarget);
    }
    if (mac) {
        line("MACOSX_DEPLOYMENT_TARGET", QStringLiteral("13.0"));
    }
    return text;
}
} // namespace

QByteArray applicationBuildSettings(const QString &name, const QString &sdk, const QString &iOSDeploymentTarget)
{
    return settingsText(name, sdk, true, iOSDeploymentTarget);
}

QByteArray frameworkBuildSettings(const QString &name, const QString &sdk)
{
    return settingsText(name, sdk, false, {});
}

QByteArray simulatorListJSON(const QList<FakeSimulator> &devices)
{
    QJsonObject byRuntime;
    for (const FakeSimulator &device : devices) {
        // An unknown runtime gives an empty array, so its first device needs no special case. The
        // array is a copy, which is why it has to be put back after the append. Devices of one
        // runtime keep their order.
        QJsonArray list = byRuntime.value(device.runtimeIdentifier).toArray();
        list.append(QJsonObject{
            {QStringLiteral("udid"), device.udid},
            {QStringLiteral("name"), device.name},
            {QStringLiteral("state"), device.state},
            {QStringLiteral("isAvailable"), device.isAvailable},
            {QStringLiteral("deviceTypeIdentifier"), QStringLiteral("com.apple.CoreSimulator.SimDeviceType.iPhone-15")},
        });
        byRuntime.insert(device.runtimeIdentifier, list);
    }
    return QJsonDocument(QJsonObject{{QStringLiteral("devices"), byRuntime}}).toJson(QJsonDocument::Indented);
}

} // namespace fakeXcode

// The folders and an empty call log have to exist before any script runs, since the scripts write
// into them without creating folders.
FakeXcodeTools::FakeXcodeTools(const FakeXcodeScenario &scenario)
{
    if (!m_folder.isValid()) {
        throw std::runtime_error("fake Xcode tools: no temporary folder");
    }
    QDir(m_folder.path()).mkpath(QStringLiteral("answers"));
    QDir(m_folder.path()).mkpath(QStringLiteral("pids"));
    writeFile(m_folder.filePath(QStringLiteral("calls.rec")), {});
    writeFile(m_folder.filePath(QStringLiteral("product/name")), scenario.productName.toUtf8());
    writeFile(m_folder.filePath(QStringLiteral("product/bundleid")), scenario.bundleIdentifier.toUtf8());
    // The app script gets the same folder variable and functions as the tools, so its start is
    // logged as tool "app" and its process id goes to pids/app. A successful macOS build copies it
    // into the bundle.
    QByteArray app = "#!/bin/sh\nF=" + shellQuoted(m_folder.path()) + "\n" + commonFunctions + "record app \"$@\"\necho \"$$\" > \"$F/pids/app\"\n";
    // exec replaces the shell with sleep under the same process id, so the id just recorded is
    // that of the process that stays alive. A custom script follows the recording lines in the
    // same way.
    app += scenario.macAppScript.isEmpty() ? QByteArray("exec sleep 300\n") : scenario.macAppScript;
    writeFile(m_folder.filePath(QStringLiteral("product/macapp.sh")), app);

    writeScript(QStringLiteral("xcodebuild"), xcodebuildBody);
    writeScript(QStringLiteral("xcrun"), xcrunBody);
    writeScript(QStringLiteral("open"), openBody);
    for (auto it = scenario.answers.cbegin(); it != scenario.answers.cend(); ++it) {
        // Goes through the public setter, so a scenario with a bad key makes the constructor
        // throw.
        setAnswer(it.key(), it.value());
    }
}

void FakeXcodeTools::writeScript(const QString &name, const QByteArray &body) const
{
    const QString path = m_folder.filePath(name);
    // The order matters to the shell: the folder variable and the shared functions must be defined
    // before the body calls them. Quoting lets the folder's path contain spaces or quotes.
    writeFile(path, "#!/bin/sh\nF=" + shellQuoted(m_folder.path()) + "\n" + commonFunctions + body);
    // The owner's execute bit is what allows the script to be started by its path.
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

NativePreviewTools FakeXcodeTools::tools() const
{
    // Only the three Xcode tools are replaced; git is the system's own.
    return {.xcodebuild = xcodebuildPath(), .xcrun = xcrunPath(), .open = openPath(), .git = QStringLiteral("/usr/bin/git")};
}

QString FakeXcodeTools::xcodebuildPath() const { return m_folder.filePath(QStringLiteral("xcodebuild")); }
QString FakeXcodeTools::xcrunPath() const { return m_folder.filePath(QStringLiteral("xcrun")); }
QString FakeXcodeTools::openPath() const { return m_folder.filePath(QStringLiteral("open")); }

// The key becomes the name of one folder under answers, so a slash, a leading dot or an empty key
// is refused with an exception; "settings:App" is fine. The script waits out the delay first, then
// prints the output and error text and exits with the status.
void FakeXcodeTools::setAnswer(const QString &key, const FakeToolAnswer &answer)
{
    if (key.isEmpty() || key.contains(QLatin1Char('/')) || key.startsWith(QLatin1Char('.'))) {
        throw std::invalid_argument("fake Xcode tools: bad answer key " + key.toStdString());
    }
    // The delay and ignore-termination files are written only when wanted, so ones from an earlier
    // answer would stay in force if the folder were not emptied first.
    removeAnswer(key);
    const QString folder = m_folder.filePath(QStringLiteral("answers/") + key);
    QDir().mkpath(folder);
    writeFile(folder + QStringLiteral("/out"), answer.standardOutput);
    writeFile(folder + QStringLiteral("/err"), answer.standardError);
    writeFile(folder + QStringLiteral("/status"), QByteArray::number(answer.status));
    if (answer.sleepSeconds > 0) {
        // Fixed notation with three decimals, so 0.25 is written as 0.250 and never in exponent
        // form. The file's mere presence makes the script sleep.
        writeFile(folder + QStringLiteral("/sleep"), QByteArray::number(answer.sleepSeconds, 'f', 3));
    }
    if (answer.ignoreTermination) {
        // The script tests only whether this file exists, so it stays empty.
        writeFile(folder + QStringLiteral("/ignoreterm"), {});
    }
}

void FakeXcodeTools::removeAnswer(const QString &key)
{
    // An empty key would name the answers folder itself and delete every answer. Unlike in
    // setAnswer, a bad key is simply ignored, as no answer can exist under it.
    if (key.isEmpty() || key.contains(QLatin1Char('/')) || key.startsWith(QLatin1Char('.'))) {
        return;
    }
    QDir(m_folder.filePath(QStringLiteral("answers/") + key)).removeRecursively();
}

QList<FakeToolCall> FakeXcodeTools::calls() const
{
    QFile file(m_folder.filePath(QStringLiteral("calls.rec")));
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    // Arguments cannot contain NUL, so it separates fields without doubt, even when they hold
    // spaces or line feeds. "open" with a and b is stored as 2, open, folder, a, b, which splits
    // into six parts with the empty last one; the record then uses 3 + 2 = 5 and the loop ends. An
    // empty log gives a single empty part and no calls.
    const QList<QByteArray> parts = file.readAll().split('\0');
    QList<FakeToolCall> result;
    qsizetype index = 0;
    // Each record: argument count, tool, folder, the arguments; the final
    // NUL leaves one empty part at the end.
    while (index + 3 <= parts.size() - 1) {
        bool ok = false;
        const int count = parts[index].toInt(&ok);
        // Stops at a record that is malformed or not yet complete, and returns the calls read
        // before it.
        if (!ok || count < 0 || index + 3 + count > parts.size() - 1) {
            break;
        }
        FakeToolCall call{.tool = QString::fromUtf8(parts[index + 1]),
                          .workingDirectory = QString::fromUtf8(parts[index + 2]),
                          .arguments = {}};
        for (int i = 0; i < count; ++i) {
            call.arguments.append(QString::fromUtf8(parts[index + 3 + i]));
        }
        result.append(call);
        index += 3 + count;
    }
    return result;
}

QList<QStringList> FakeXcodeTools::argumentLists(const QString &tool) const
{
    QList<QStringList> result;
    for (const FakeToolCall &call : calls()) {
        if (call.tool == tool) {
            result.append(call.arguments);
        }
    }
    return result;
}

// Strips the leading "simctl", so "simctl boot X" comes back as boot and X. Other xcrun calls are
// left out.
QList<QStringList> FakeXcodeTools::simctlCalls() const
{
    QList<QStringList> result;
    for (QStringList arguments : argumentLists(QStringLiteral("xcrun"))) {
        if (!arguments.isEmpty() && arguments.first() == QLatin1String("simctl")) {
            arguments.removeFirst();
            result.append(arguments);
        }
    }
    return result;
}

// Takes an answer key, "app" for the launched application, or a key with ".sleep" added for the
// delay's own process. A later call under the same key overwrites the id, and the id remains after
// its process has ended.
std::optional<qint64> FakeXcodeTools::processId(const QString &key) const
{
    if (key.isEmpty() || key.contains(QLatin1Char('/')) || key.startsWith(QLatin1Char('.'))) {
        return std::nullopt;
    }
    QFile file(m_folder.filePath(QStringLiteral("pids/") + key));
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    bool ok = false;
    const qint64 id = file.readAll().trimmed().toLongLong(&ok);
    // An empty or half-written file does not parse as a number and so counts as no id yet.
    return ok ? std::optional<qint64>(id) : std::nullopt;
}

void FakeXcodeTools::clearCalls()
{
    // Empties the log but keeps the file; answers and recorded process ids are untouched.
    writeFile(m_folder.filePath(QStringLiteral("calls.rec")), {});
}

} // namespace corvane::testing
