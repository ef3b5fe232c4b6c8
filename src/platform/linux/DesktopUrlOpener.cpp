/*
 * Hands an address to an external opener program and turns how that program starts and ends into a
 * yes or no. The calling thread blocks meanwhile, up to the configured wait for the start and
 * again for the end. An opener still running after that counts as success.
 */
#include "DesktopUrlOpener.h"

#include <QObject>
#include <QProcess>
#include <QUrl>

#include <utility>

namespace corvane {

DesktopUrlOpener::DesktopUrlOpener(QString openerPath, std::chrono::milliseconds verdictWait)
    : m_openerPath(std::move(openerPath)), m_verdictWait(verdictWait)
{
}

bool DesktopUrlOpener::open(const QUrl &url)
{
    if (!url.isValid() || url.scheme().isEmpty())
        return false;
    auto *process = new QProcess;
    process->setProgram(m_openerPath);
    process->setArguments({url.toString(QUrl::FullyEncoded)});
    // With no pipes attached, an opener that outlasts this call never depends on the app to read
    // its output.
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    process->start();
    const int wait = static_cast<int>(m_verdictWait.count());
    if (!process->waitForStarted(wait)) {
        delete process;
        return false;
    }
    if (!process->waitForFinished(wait)) {
        // The handler holds the address. The process object stays until the
        // opener ends (deleting it would stop a browser it runs).
        QObject::connect(process, &QProcess::finished, process, &QObject::deleteLater);
        return true;
    }
    // The exit code counts only after a normal exit; a crash is a failure whatever the code.
    const bool opened = process->exitStatus() == QProcess::NormalExit && process->exitCode() == 0;
    delete process;
    return opened;
}

} // namespace corvane
