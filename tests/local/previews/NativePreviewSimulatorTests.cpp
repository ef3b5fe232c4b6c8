/*
 * Runs simulator selection and boot against faked Xcode tools, and checks the returned device or
 * error, the exact order of simctl calls and the text of the build log. A test first calls use(),
 * which turns a device list into fake tools and builds a service on them; it then awaits the task
 * and reads simctl() and the log back. Listing comes first, and booting and waiting follow only
 * when the chosen device is shut down. The log and the tools' working directory share one
 * temporary folder per test.
 */
#include "local/previews/NativePreviewService.h"

#include "FakeXcodeTools.h"
#include "support/Await.h"
#include "support/Files.h"
#include "support/Printers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

using namespace corvane;
using namespace corvane::testing;
using namespace Qt::Literals::StringLiterals;

namespace {

const QString iOS17 = u"com.apple.CoreSimulator.SimRuntime.iOS-17-0"_s;
const QString iOS18 = u"com.apple.CoreSimulator.SimRuntime.iOS-18-0"_s;
const QString listCall = u"list devices available --json"_s;

class SimulatorBootTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The header lets a test tell appending from overwriting: it must still stand before
        // whatever the service writes.
        QFile file(log());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("Corvane iOS Simulator Preview\n\n");
    }

    void use(const QList<FakeSimulator> &devices)
    {
        // The old service was built from the old fake tools, so it goes before the assignment to
        // xcode destroys them.
        service.reset();
        FakeXcodeScenario scenario;
        scenario.answers.insert(u"simctl:list"_s, {.standardOutput = fakeXcode::simulatorListJSON(devices)});
        // Both steps succeed by default, each with its own text, so their order shows in the log.
        // A test makes one step fail with setAnswer() after this call.
        scenario.answers.insert(u"simctl:boot"_s, {.standardOutput = "booting\n"});
        scenario.answers.insert(u"simctl:bootstatus"_s, {.standardOutput = "Device booted.\n"});
        xcode = std::make_unique<FakeXcodeTools>(scenario);
        service = std::make_unique<NativePreviewService>(xcode->tools());
    }

    // Hands back the task without awaiting it, so a caller can take its result with await() or its
    // error with failureOf().
    QCoro::Task<NativePreviewService::BootedSimulator> boot(const QString &target = u"17.0"_s)
    {
        return service->selectAndBootSimulator(target, folder.path(), log());
    }

    // The simctl calls, each as one line.
    QStringList simctl() const
    {
        QStringList lines;
        for (const QStringList &arguments : xcode->simctlCalls())
            lines.append(arguments.join(u' '));
        return lines;
    }

    QString log() const { return folder.filePath(u"build.log"_s); }

    // Declared first and so destroyed last, after the service and the tools that work in it.
    QTemporaryDir folder;
    std::unique_ptr<FakeXcodeTools> xcode;
    std::unique_ptr<NativePreviewService> service;
};

} // namespace

TEST_F(SimulatorBootTest, ABootedCompatibleIPhoneIsUsedAsItIs)
{
    // Both iPhones meet the target 17.0. The booted one is listed second and has the older
    // runtime, so neither list order nor the newest version can explain the choice of OLD.
    use({{.runtimeIdentifier = iOS18, .udid = u"NEW"_s, .name = u"iPhone 16"_s, .state = u"Shutdown"_s},
         {.runtimeIdentifier = iOS17, .udid = u"OLD"_s, .name = u"iPhone 15"_s, .state = u"Booted"_s}});

    const NativePreviewService::BootedSimulator chosen = await(boot());

    EXPECT_EQ(chosen.device.udid, u"OLD"_s);
    EXPECT_EQ(chosen.device.state, u"Booted"_s);
    EXPECT_FALSE(chosen.bootedHere);
    EXPECT_EQ(simctl(), QStringList{listCall});
    // Compared in canonical form, because a temporary path may lead through a symlink.
    EXPECT_EQ(xcode->calls().first().workingDirectory, QFileInfo(folder.path()).canonicalFilePath());
    EXPECT_TRUE(QString::fromUtf8(readFile(log())).endsWith(
        u"  selected UDID: OLD (iPhone 15, iOS 17.0); branch=compatible booted simulator preference\n"_s));
}

TEST_F(SimulatorBootTest, AShutDownIPhoneIsBootedAndAwaitedIntoTheLog)
{
    // The iPad is newer and has the lower UDID, yet only the iPhone qualifies: its 17.0 meets the
    // target 16.4. With no state given, the fake lists a device as Shutdown.
    const QList<FakeSimulator> devices{
        {.runtimeIdentifier = iOS17, .udid = u"B"_s, .name = u"iPhone 15"_s},
        {.runtimeIdentifier = iOS18, .udid = u"A"_s, .name = u"iPad Pro"_s},
    };
    use(devices);

    const NativePreviewService::BootedSimulator chosen = await(boot(u"16.4"_s));

    // The state is the one listed before the boot; bootedHere is what tells that the device was
    // started since.
    EXPECT_EQ(chosen.device, (SimulatorDevice{.udid = u"B"_s,
                                              .name = u"iPhone 15"_s,
                                              .state = u"Shutdown"_s,
                                              .runtimeIdentifier = iOS17,
                                              .runtimeVersion = u"17.0"_s}));
    EXPECT_TRUE(chosen.bootedHere);
    EXPECT_EQ(simctl(), (QStringList{listCall, u"boot B"_s, u"bootstatus B -b"_s}));

    // The header, the choice explained, then the tools' own output.
    const std::optional<QList<SimulatorDevice>> listed =
        NativePreviewService::availableSimulators(QString::fromUtf8(fakeXcode::simulatorListJSON(devices)));
    ASSERT_TRUE(listed);
    // The expected text comes from the service's own functions, so the comparison below proves
    // order and completeness. The wording is sampled separately by the last check.
    const QString diagnostics = NativePreviewService::simulatorSelectionDiagnostics(
        NativePreviewService::selectSimulator(*listed, u"16.4"_s));
    EXPECT_EQ(QString::fromUtf8(readFile(log())), u"Corvane iOS Simulator Preview\n\n"_s + diagnostics + u"booting\nDevice booted.\n"_s);
    EXPECT_TRUE(diagnostics.contains(u"    - COMPATIBLE: iPhone 15 | UDID=B | state=Shutdown | runtime="_s + iOS17
                                     + u" | parsed iOS=17.0 | compatible\n"_s));
}

TEST_F(SimulatorBootTest, EachFailureSaysWhatWentWrongAndCarriesTheLog)
{
    const FakeSimulator iPhone{.runtimeIdentifier = iOS17, .udid = u"U1"_s, .name = u"iPhone 15"_s};
    struct Case {
        const char *name;
        QList<FakeSimulator> devices;
        QString key; // the answer that fails
        FakeToolAnswer answer;
        QString target;
        QString message;
        QStringList calls;
        // False where listing fails, since no selection has taken place that could be explained.
        bool diagnosticsLogged;
    };
    // The message carries the requested version: 18.1 against an iPhone on 17.0 asks for iOS 18.1
    // or later. A failed step also ends the sequence, so a boot that exits with 149 is not
    // followed by bootstatus.
    const Case cases[] = {
        {"the list fails", {iPhone}, u"simctl:list"_s, {.status = 1}, u"17.0"_s,
         u"Could not list available iPhone Simulators."_s, {listCall}, false},
        {"the list is no device list", {iPhone}, u"simctl:list"_s, {.standardOutput = "{\"runtimes\": []}"},
         u"17.0"_s, u"Could not list available iPhone Simulators."_s, {listCall}, false},
        {"only an iPad", {{.runtimeIdentifier = iOS18, .udid = u"P"_s, .name = u"iPad Air"_s}}, QString(), {},
         u"17.0"_s,
         u"iOS Preview requires an installed iPhone Simulator running iOS 17.0 or later. Install that iOS "
         u"Simulator runtime from Xcode and try again."_s,
         {listCall}, true},
        {"runtimes too old", {iPhone}, QString(), {}, u"18.1"_s,
         u"iOS Preview requires an installed iPhone Simulator running iOS 18.1 or later. Install that iOS "
         u"Simulator runtime from Xcode and try again."_s,
         {listCall}, true},
        {"the boot fails", {iPhone}, u"simctl:boot"_s, {.standardError = "Unable to boot\n", .status = 149},
         u"17.0"_s, u"Could not boot iPhone 15."_s, {listCall, u"boot U1"_s}, true},
        {"the boot wait fails", {iPhone}, u"simctl:bootstatus"_s, {.status = 1}, u"17.0"_s,
         u"iPhone 15 did not finish booting."_s, {listCall, u"boot U1"_s, u"bootstatus U1 -b"_s}, true},
    };
    for (const Case &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        use(testCase.devices);
        if (!testCase.key.isEmpty())
            xcode->setAnswer(testCase.key, testCase.answer);
        // Without the header from SetUp, the diagnostics must be the first text in the log, which
        // the startsWith check below relies on.
        QFile::remove(log());

        const std::optional<NativePreviewError> error = failureOf<NativePreviewError>(boot(testCase.target));

        ASSERT_TRUE(error);
        EXPECT_EQ(*error, NativePreviewError::launchFailed(testCase.message, QUrl::fromLocalFile(log())));
        EXPECT_EQ(simctl(), testCase.calls);
        EXPECT_EQ(QString::fromUtf8(readFile(log())).startsWith(u"iOS Simulator selection diagnostics:\n"_s), testCase.diagnosticsLogged);
        // Nothing is undone: a device booted here stays booted.
        EXPECT_FALSE(simctl().join(u'\n').contains(u"shutdown"_s));
    }
}

TEST_F(SimulatorBootTest, AnUnwritableLogStopsBeforeAnyBoot)
{
    use({{.runtimeIdentifier = iOS17, .udid = u"U1"_s, .name = u"iPhone 15"_s}});
    // A folder in the log's place cannot be opened for writing, whatever rights the test runs
    // with.
    const QString unwritable = folder.filePath(u"log-is-a-folder"_s);
    QDir().mkpath(unwritable);

    EXPECT_ANY_THROW(await(service->selectAndBootSimulator(u"17.0"_s, folder.path(), unwritable)));
    // Listing has happened by then, but no device was started whose boot would go unlogged.
    EXPECT_EQ(simctl(), QStringList{listCall});
}
