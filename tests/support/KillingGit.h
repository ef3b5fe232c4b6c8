#pragma once

#include <QByteArray>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>

#include <chrono>

namespace corvane::testing {

// A stand-in for git that kills the app (its parent, a helper program that
// plays the app) with SIGKILL at its `killAt`-th start: before running the
// real git, which then goes on alone as git does when the app dies, or after
// the real git has ended. It counts every start and marks when the chosen
// one has ended. `killAt` 0 kills nothing and only counts. With a `gate`,
// the git that goes on alone after a kill before it waits until that file
// exists, so that it lands only once the test lets it.
class KillingGit final {
public:
    enum class When { before, after };

    explicit KillingGit(int killAt, When when = When::before, const QString &realGit = QStringLiteral("/usr/bin/git"),
                        const QString &gate = {})
    {
        const QByteArray count = QFile::encodeName(m_folder.filePath(QStringLiteral("count")));
        const QByteArray done = QFile::encodeName(m_folder.filePath(QStringLiteral("done")));
        const QByteArray target = QByteArray::number(killAt);
        const QByteArray log = QFile::encodeName(m_folder.filePath(QStringLiteral("starts")));
        QByteArray script = "#!/bin/sh\n"
                            "n=$(cat '" + count + "' 2>/dev/null || echo 0); n=$((n + 1)); echo $n > '" + count + "'\n"
                            "printf '%s|%s\\n' \"$(pwd -P)\" \"$*\" >> '" + log + "'\n";
        if (when == When::before) {
            script += "[ $n -eq " + target + " ] && kill -9 $PPID\n";
            if (!gate.isEmpty()) {
                script += "if [ $n -eq " + target + " ]; then while [ ! -e '" + QFile::encodeName(gate)
                          + "' ]; do sleep 0.01; done; fi\n";
            }
        }
        script += "'" + QFile::encodeName(realGit) + "' \"$@\"; status=$?\n";
        if (when == When::after)
            script += "[ $n -eq " + target + " ] && kill -9 $PPID\n";
        script += "[ $n -eq " + target + " ] && touch '" + done + "'\nexit $status\n";
        QFile file(path());
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            file.write(script);
        file.close();
        QFile::setPermissions(path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    QString path() const { return m_folder.filePath(QStringLiteral("git")); }
    int starts() const
    {
        QFile file(m_folder.filePath(QStringLiteral("count")));
        return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed().toInt() : 0;
    }
    // Each start so far, oldest first: "<folder>|<arguments>".
    QStringList startedCommands() const
    {
        QFile file(m_folder.filePath(QStringLiteral("starts")));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
    }
    // The chosen git has ended (the one started after the kill included).
    bool waitUntilDone() const
    {
        const QString done = m_folder.filePath(QStringLiteral("done"));
        for (QDeadlineTimer deadline(std::chrono::seconds(30)); !deadline.hasExpired();) {
            if (QFileInfo::exists(done))
                return true;
            QThread::msleep(10);
        }
        return false;
    }

private:
    QTemporaryDir m_folder;
};

} // namespace corvane::testing
