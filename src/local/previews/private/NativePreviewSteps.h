#pragma once

#include "local/previews/NativePreviewModel.h"

#include <QString>
#include <QStringList>

// Steps that the preview launch and the validation run share.
namespace corvane::nativePreviewSteps {

// Makes the folder with its missing parents. Throws FileSystemError.
void makeFolder(const QString &path);

// The folders below "Corvane" that lead to a preview or validation folder
// (the kind, the repository, the run), as the checkout service wants them.
QStringList storageComponents(const QString &runFolder);

// A failed build's message: the end of its log, else its exit status.
QString buildFailureMessage(const NativeCommandResult &result);

// Appends to the log and ignores a failure: for lines that follow an
// outcome and must never replace it (the error line, the launch line).
void appendQuietly(const QString &text, const QString &log);

} // namespace corvane::nativePreviewSteps
