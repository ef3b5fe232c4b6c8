#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>

// The files that tell a service manager how to start the runner's launcher,
// written as text and read back to check that they still name it.
namespace corvane::personalRunnerServiceFiles {

// The systemd user unit: one long-lived launcher, restarted 10 seconds after
// every exit until it has started systemdStartLimitBurst times within
// systemdStartLimitInterval, its outputs appended to the two logs.
inline constexpr std::chrono::seconds systemdStartLimitInterval{300};
inline constexpr int systemdStartLimitBurst = 5;
QByteArray systemdUnit(const QString &launcherPath, const QString &outputLog, const QString &errorLog);

// One word of a unit's command line as systemd reads it back: double-quoted,
// backslash and double quote escaped, control characters C-escaped, and
// "%" doubled (systemd expands specifiers in the executable's path too).
QString systemdQuoted(const QString &word);

// The words of a command line (UTF-8, as in the file) after systemd's
// unquoting and C-unescaping, with "%%" resolved; none when the text does
// not parse, is not UTF-8, or names another specifier, which systemd would
// replace by something we cannot predict.
std::optional<QStringList> systemdWords(const QByteArray &commandLine);

// The command the unit's [Service] section starts, as words, the
// executable's prefix characters taken off; none without exactly one
// command (no ExecStart, several, or one that does not parse).
std::optional<QStringList> systemdExecStart(const QByteArray &unit);

// The launchd agent's property list (XML, version 1.0) with exactly the six
// keys: label, the launcher as the only program argument, run at load, kept
// alive, the two logs.
QByteArray propertyList(const QString &label, const QString &launcherPath, const QString &outputLog,
                        const QString &errorLog);

// Whether a property list read back from disk is a dictionary whose
// "Label" is the label and whose "ProgramArguments" holds the launcher's
// path alone. Only the XML format is read; anything else fails.
bool propertyListPointsTo(const QByteArray &contents, const QString &label, const QString &launcherPath);

} // namespace corvane::personalRunnerServiceFiles
