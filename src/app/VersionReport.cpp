/*
 * Composes the installation report as plain text. Each path is looked up once, then both printed
 * and examined, so a line's state belongs to the path it shows. Nothing here throws for a bad
 * bundle configuration; the error becomes part of its line.
 */
#include "app/VersionReport.h"

#include "app/CorvaneApp.h"
#include "core/APIConfiguration.h"
#include "core/SupabaseConfiguration.h"
#include "platform/Error.h"
#include "platform/InstallationLayout.h"
#include "platform/linux/JsonBundleInfo.h"
#include "ui/kit/CorvaneArtwork.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>

namespace corvane {

namespace {

QString line(QStringView pattern, const QString &path, QStringView state)
{
    // Both values are filled in by one arg call, so a path that itself contains %2 is left as it
    // is.
    return pattern.toString().arg(QDir::cleanPath(path), state) + u'\n';
}

// The same two readers the app model starts with, in the same order.
QString bundleState(const QString &path)
{
    if (!QFileInfo(path).isFile())
        return VersionReport::missing.toString();
    const JsonBundleInfo bundle(path);
    try {
        // The results are discarded: only whether reading throws matters, and the first error is
        // the one reported.
        APIConfiguration::fromBundle(bundle);
        SupabaseConfiguration::fromBundle(bundle);
    } catch (const std::exception &error) {
        return VersionReport::notConfigured.toString().arg(describeError(error));
    }
    return VersionReport::configured.toString();
}

QStringView logoState(const QString &path)
{
    if (!QFileInfo(path).isFile())
        return VersionReport::missing;
    // QImage is null when the file cannot be decoded, which tells a damaged logo from an absent
    // one.
    return QImage(path).isNull() ? VersionReport::notAnImage : VersionReport::found;
}

QStringView programState(const QString &path)
{
    const QFileInfo file(path);
    // A file that exists without execute permission is also reported as missing.
    return file.isFile() && file.isExecutable() ? VersionReport::found : VersionReport::missing;
}

} // namespace

QString VersionReport::text(const QString &version)
{
    const QString bundlePath = CorvaneApp::bundleInformationPath();
    const QString logoPath = CorvaneArtwork::bundledLogoPath();
    const QString launcher = helperProgram(QStringLiteral("corvane-personal-runner"));
    const QString node = helperProgram(QStringLiteral("node"));
    const QString relay = helperProgram(QStringLiteral("corvane-preview-relay"));
    return versionLine.toString().arg(version) + u'\n' + line(bundleInformationLine, bundlePath, bundleState(bundlePath))
        + line(logoLine, logoPath, logoState(logoPath)) + line(launcherLine, launcher, programState(launcher))
        + line(nodeLine, node, programState(node)) + line(relayLine, relay, programState(relay));
}

} // namespace corvane
