#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

class QTemporaryDir;

namespace corvane::testing {

struct ProgramRun {
    int exitCode = -1; // -1: did not start, or crashed
    QString standardOutput;
    QString standardError;
};

// Starts a program and waits for its end; a program that cannot start or
// does not end adds a failure and gives exitCode -1.
ProgramRun runProgram(const QString &program, const QStringList &arguments,
                      const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment());

// One of the desktop's checking tools (desktop-file-utils, appstream), by
// name from PATH; a missing one fails the test with what installs it.
ProgramRun runTool(const QString &name, const QStringList &arguments);

// `cmake --install` of this build tree into the folder, optionally of one
// component only. True when cmake succeeded; its output is in the failure.
bool installBuildTree(const QString &prefix, const QString &component = {});

// A temporary installation of the whole build tree, and its folders by the
// canonical path the programs see of themselves.
class Installation final {
public:
    explicit Installation(const QTemporaryDir &folder);

    bool isValid() const { return m_valid; }
    QString path(const QString &relative) const;
    QString helpers() const { return path(QStringLiteral("lib/corvane/Helpers")); }

private:
    QString m_prefix;
    bool m_valid = false;
};

// Nothing of the caller's desktop or shell: no display, no bundle
// information override, a home of its own.
QProcessEnvironment bareEnvironment(const QString &home);

} // namespace corvane::testing
