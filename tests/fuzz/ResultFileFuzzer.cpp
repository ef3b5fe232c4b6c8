// The result file an agent writes into its worktree, read and judged as a
// finished run's is: any bytes, including an evidence path that tries to
// leave the worktree.
//
// Oracle: present means a JSON array or object; malformed keeps the text
// (empty when not UTF-8); a result judged valid has no failure category
// after a clean exit, and a failed process always has one; evidence found
// is found inside the worktree (a file beside it never counts).

#include "FuzzSupport.h"

#include "local/execution/StructuredResultFile.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <cstdint>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    corvane::fuzz::ensureApplication();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    using namespace corvane;
    static QTemporaryDir folder;
    static const QString worktree = [] {
        QDir(folder.path()).mkpath(QStringLiteral("worktree/src"));
        QFile outside(folder.filePath(QStringLiteral("secret.txt")));
        if (outside.open(QIODevice::WriteOnly))
            outside.write("outside the worktree");
        QFile inside(folder.filePath(QStringLiteral("worktree/src/app.c")));
        if (inside.open(QIODevice::WriteOnly))
            inside.write("int main(void) { return 0; }\n");
        return folder.filePath(QStringLiteral("worktree"));
    }();

    const QString path = structuredResultFilePath(worktree);
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            fuzz::fail("the result file could not be written");
        file.write(reinterpret_cast<const char *>(data), qint64(size));
    }

    const StructuredResultFileContents contents = readStructuredResultFile(path);
    QFile::remove(path);
    if (contents.state == StructuredResultFileState::present) {
        const QJsonDocument document = QJsonDocument::fromJson(contents.resultText.toUtf8());
        fuzz::check(document.isObject() || document.isArray(), "a present result is not an array or object",
                    fuzz::printable(contents.resultText));
    } else if (contents.state == StructuredResultFileState::malformedJSON) {
        const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
        fuzz::check(contents.resultText.isEmpty() || contents.resultText == QString::fromUtf8(bytes),
                    "a malformed result's text is not the file's");
    } else {
        fuzz::check(contents.resultText.isEmpty(), "a missing result has a text");
    }

    const bool valid = isValidStructuredResult(contents.resultText);
    if (valid && contents.state == StructuredResultFileState::present)
        fuzz::check(!structuredResultFailureCategory(false, contents.state, contents.resultText),
                    "a valid result has a failure category");
    fuzz::check(structuredResultFailureCategory(true, contents.state, contents.resultText).has_value(),
                "a failed process has no failure category");

    // The only file of the worktree now is src/app.c.
    if (verifyAlreadySatisfiedEvidence(contents.resultText, worktree)) {
        const QJsonValue excerpt =
            QJsonDocument::fromJson(contents.resultText.toUtf8()).object().value(u"alreadySatisfiedEvidence").toObject().value(u"excerpt");
        fuzz::check(!excerpt.isString() || QStringLiteral("int main(void) { return 0; }\n").contains(excerpt.toString()),
                    "evidence was found outside the worktree", fuzz::printable(contents.resultText));
    }
    return 0;
}
