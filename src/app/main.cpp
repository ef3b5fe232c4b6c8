#include "app/CorvaneApp.h"
#include "app/VersionReport.h"
#include "platform/linux/LinkForwarding.h"

#include <QApplication>
#include <QCoreApplication>
#include <QUrl>

#include <cstdio>
#include <cstring>
#include <optional>

namespace {

constexpr const char *noDisplaySentence =
    "Corvane needs a graphical desktop: neither DISPLAY nor WAYLAND_DISPLAY is set.\n";

constexpr const char *refusedSentence = "The running Corvane did not accept this link.\n";
constexpr const char *failedSentence = "Corvane is running but could not be reached.\n";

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

} // namespace

int main(int argc, char **argv)
{
    using corvane::LinkForwarding::Outcome;

    if (argc == 2 && std::strcmp(argv[1], "--version") == 0)
        return printVersion(argc, argv);

    // A second launch hands its link to the running instance and ends.
    std::optional<QUrl> link;
    if (argc > 1)
        link = QUrl(QString::fromLocal8Bit(argv[1]));
    if (const std::optional<QString> path = corvane::LinkForwarding::socketPath()) {
        switch (corvane::LinkForwarding::forward(*path, link)) {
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
    }

    if (!hasDisplay()) {
        std::fputs(noDisplaySentence, stderr);
        return 1;
    }

    QApplication::setOrganizationName(QStringLiteral("Corvane"));
    QApplication::setApplicationName(QStringLiteral("Corvane"));
    QApplication::setApplicationVersion(QStringLiteral(CORVANE_VERSION));
    // The desktop entry's name: Wayland and the desktop match the window to
    // its entry and icon by it.
    QGuiApplication::setDesktopFileName(QStringLiteral("dev.corvane.Corvane"));
    QApplication application(argc, argv);
    corvane::CorvaneApp app(application);
    app.showMainWindow();
    if (link)
        app.openLink(*link);
    return application.exec();
}
