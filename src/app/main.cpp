#include "app/CorvaneApp.h"
#include "app/VersionReport.h"
#include "platform/linux/JournaldLog.h"
#include "platform/linux/LinkForwarding.h"

#include <QApplication>
#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QStringList>
#include <QUrl>

#include <cstdio>
#include <memory>
#include <optional>

namespace {

constexpr const char *noDisplaySentence =
    "Corvane needs a graphical desktop: neither DISPLAY nor WAYLAND_DISPLAY is set.\n";

constexpr const char *refusedSentence = "The running Corvane did not accept this link.\n";
// The argument itself is not repeated: it may hold anything a terminal acts on.
constexpr const char *notALinkSentence =
    "This argument is not a Corvane link. Corvane opens only corvane:// links.\n";
constexpr const char *failedSentence = "Corvane is running but could not be reached.\n";
constexpr const char *alreadyRunningSentence = "Corvane is already running.\n";

// What the command line asks for. Only a corvane: address is a link; Qt's
// own options (-platform offscreen, -style ...) and their values are
// declared so that none of them is mistaken for one.
struct CommandLine {
    bool version = false;
    std::optional<QUrl> link;
    // An argument that is not a link: refused as none before any instance
    // is asked.
    bool hasOtherArgument = false;
    std::optional<QString> error;
};

CommandLine parseCommandLine(int argc, char **argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));

    QCommandLineParser parser;
    // Qt's options are single-dash words.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption version(QStringLiteral("version"));
    parser.addOption(version);
    for (const char *name : {"platform", "platformpluginpath", "platformtheme", "plugin", "qwindowgeometry",
                             "qwindowicon", "qwindowtitle", "display", "geometry", "title", "style", "stylesheet",
                             "session", "qmljsdebugger", "visual", "ncols", "cmap", "fn", "font", "bg", "background",
                             "fg", "foreground", "btn", "button", "name"})
        parser.addOption(QCommandLineOption(QString::fromLatin1(name), QString(), QStringLiteral("value")));
    for (const char *name : {"reverse", "widgetcount", "nograb", "dograb", "sync"})
        parser.addOption(QCommandLineOption(QString::fromLatin1(name)));
    parser.addPositionalArgument(QStringLiteral("link"), QString(), QStringLiteral("[corvane:link]"));

    CommandLine line;
    if (!parser.parse(arguments)) {
        line.error = parser.errorText();
        return line;
    }
    line.version = parser.isSet(version);
    for (const QString &argument : parser.positionalArguments()) {
        const QUrl url(argument, QUrl::StrictMode);
        if (!line.link && url.isValid() && url.scheme().compare(QStringLiteral("corvane"), Qt::CaseInsensitive) == 0)
            line.link = url;
        else
            line.hasOtherArgument = true;
    }
    return line;
}

bool hasDisplay()
{
    return !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")
        || !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
}

// Answered before anything else: no display, no running instance and no
// link hand-over are needed to say what is installed.
int printVersion(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    const QByteArray report = corvane::VersionReport::text(QStringLiteral(CORVANE_VERSION)).toLocal8Bit();
    std::fputs(report.constData(), stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
}

// The running instance's answer to this launch, or none when nobody runs.
std::optional<int> handOver(const QString &socketPath, const CommandLine &line)
{
    using corvane::LinkForwarding::Outcome;
    switch (corvane::LinkForwarding::forward(socketPath, line.link)) {
    case Outcome::delivered:
        return 0;
    case Outcome::refused:
        std::fputs(refusedSentence, stderr);
        return 1;
    case Outcome::failed:
        std::fputs(failedSentence, stderr);
        return 1;
    case Outcome::noRunningInstance:
        break;
    }
    return std::nullopt;
}

} // namespace

int main(int argc, char **argv)
{
    using corvane::SingleInstanceLinkServer;

    const CommandLine line = parseCommandLine(argc, argv);
    if (line.error) {
        std::fprintf(stderr, "corvane: %s\n", qPrintable(*line.error));
        return 2;
    }
    if (line.version)
        return printVersion(argc, argv);
    if (line.hasOtherArgument && !line.link) {
        std::fputs(notALinkSentence, stderr);
        return 1;
    }

    // A second launch hands its link to the running instance and ends.
    const std::optional<QString> socketPath = corvane::LinkForwarding::socketPath();
    if (socketPath) {
        if (const std::optional<int> answered = handOver(*socketPath, line))
            return *answered;
    }

    if (!hasDisplay()) {
        std::fputs(noDisplaySentence, stderr);
        return 1;
    }

    // Every record from here on reaches the journal (standard error without one).
    corvane::JournaldLog::install();

    QApplication::setOrganizationName(QStringLiteral("Corvane"));
    QApplication::setApplicationName(QStringLiteral("Corvane"));
    QApplication::setApplicationVersion(QStringLiteral(CORVANE_VERSION));
    // The desktop entry's name: Wayland and the desktop match the window to
    // its entry and icon by it.
    QGuiApplication::setDesktopFileName(QStringLiteral("dev.corvane.Corvane"));
    QApplication application(argc, argv);

    // The instance is claimed before the keychain, the settings or the
    // model are touched: of two launches at the same moment only one goes
    // on, the other hands its link over (or says that Corvane runs).
    std::unique_ptr<SingleInstanceLinkServer> linkServer;
    if (socketPath) {
        linkServer = std::make_unique<SingleInstanceLinkServer>(*socketPath);
        switch (linkServer->listen()) {
        case SingleInstanceLinkServer::ListenResult::listening:
            break;
        case SingleInstanceLinkServer::ListenResult::anotherInstanceRuns:
            if (const std::optional<int> answered = handOver(*socketPath, line))
                return *answered;
            std::fputs(alreadyRunningSentence, stderr);
            return 1;
        case SingleInstanceLinkServer::ListenResult::failed:
            qWarning("Corvane: links from other launches cannot be received: %s",
                     qPrintable(linkServer->errorString()));
            linkServer.reset();
            break;
        }
    }

    corvane::CorvaneApp app(application, std::move(linkServer));
    app.showMainWindow();
    if (line.link)
        app.openLink(*line.link);
    return application.exec();
}
