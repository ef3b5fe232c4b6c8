#include "app/CorvaneApp.h"
#include "platform/linux/LinkForwarding.h"

#include <QApplication>
#include <QUrl>

#include <cstdio>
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

} // namespace

int main(int argc, char **argv)
{
    using corvane::LinkForwarding::Outcome;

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
    QApplication application(argc, argv);
    corvane::CorvaneApp app(application);
    app.showMainWindow();
    if (link)
        app.openLink(*link);
    return application.exec();
}
