#pragma once

#include <QList>
#include <QString>
#include <QStringView>

#include <optional>

namespace corvane {

// A dotted numeric version ("17", "17.2", "16.4.1"). Ordered component by
// component with a missing component counting as 0, so 17 and 17.0 are
// neither less nor greater than each other; yet equal only when the
// component lists are identical.
struct IOSVersion {
    QList<qint64> components;

    // Every "."-separated piece a decimal integer (an optional sign
    // accepted), at least one piece: "17.", "17.x" and "" are no versions.
    static std::optional<IOSVersion> parse(QStringView text);

    // The components in decimal joined by ".".
    QString text() const;

    // -1, 0 or 1 by the padded order.
    static int compare(const IOSVersion &a, const IOSVersion &b);

    friend bool operator==(const IOSVersion &, const IOSVersion &) = default;
    friend bool operator<(const IOSVersion &a, const IOSVersion &b) { return compare(a, b) < 0; }
    friend bool operator>(const IOSVersion &a, const IOSVersion &b) { return compare(a, b) > 0; }
    friend bool operator<=(const IOSVersion &a, const IOSVersion &b) { return compare(a, b) <= 0; }
    friend bool operator>=(const IOSVersion &a, const IOSVersion &b) { return compare(a, b) >= 0; }
};

// The highest of the versions, the first of equal maxima; none when empty.
std::optional<IOSVersion> highestVersion(const QList<IOSVersion> &versions);

// One line of xcodebuild's build settings: the IPHONEOS_DEPLOYMENT_TARGET
// value (also of a conditional "IPHONEOS_DEPLOYMENT_TARGET[...]" key), or none.
std::optional<IOSVersion> deploymentTargetVersion(QStringView buildSettingLine);

} // namespace corvane
