#pragma once

#include <QString>
#include <QStringView>

namespace corvane {

// What `corvane --version` prints: the version, then each file this
// installation needs and whether it is there, found from the program's own
// path as the app finds them. So an installation under any prefix can be
// checked on a machine without a display. Needs a QCoreApplication.
class VersionReport final {
public:
    VersionReport() = delete;

    static constexpr QStringView versionLine = u"Corvane %1";
    static constexpr QStringView bundleInformationLine = u"Bundle information: %1 (%2)";
    static constexpr QStringView logoLine = u"Logo: %1 (%2)";
    static constexpr QStringView launcherLine = u"Personal Runner launcher: %1 (%2)";
    static constexpr QStringView nodeLine = u"Node runtime: %1 (%2)";
    static constexpr QStringView relayLine = u"Web preview relay: %1 (%2)";

    static constexpr QStringView configured = u"configured";
    // Followed by the sentence the app would show.
    static constexpr QStringView notConfigured = u"not configured: %1";
    static constexpr QStringView found = u"found";
    static constexpr QStringView missing = u"missing";
    static constexpr QStringView notAnImage = u"not an image";

    // One line each, every line ending in a newline.
    static QString text(const QString &version);
};

} // namespace corvane
