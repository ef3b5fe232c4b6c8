/*
 * Builds a throwaway repository by running the git command line: the constructor commits a set of
 * base files, changes them and stages the result. The diff methods then run git again to read the
 * staged difference. All git calls pass through one helper that replaces the environment and fixes
 * the settings, so the output does not depend on the user's own configuration.
 */
#include "ReviewGitFixture.h"

#include <QFile>
#include <QProcess>

namespace corvane::testing {

ReviewGitFixture::ReviewGitFixture()
{
    // Without a folder nothing is run and m_valid keeps its initial false.
    if (!m_folder.isValid())
        return;
    git({QStringLiteral("init"), QStringLiteral("-q")});
    write(QStringLiteral("old-name.txt"), "one\ntwo\nthree\nfour\nfive\nsix\n");
    // The length is given because the data starts with a zero byte, where a plain C string would
    // end. That byte also makes git treat the file as binary.
    write(QStringLiteral("image.bin"), QByteArray("\x00\x01\x02\x03", 4));
    write(QStringLiteral("script.sh"), "echo hi\n");
    write(QStringLiteral("no-newline.txt"), "a\nb");
    write(QStringLiteral("crlf.txt"), "one\r\ntwo\r\nthree\r\n");
    write(QStringLiteral("latin1.txt"), "caf\xe9\n");
    // Removing "-- x" prints as "--- x" in the diff. Removing "-- a/with space.txt" next to the
    // later added "++ added" prints "--- a/with space.txt" and then "+++ added", which looks like
    // a file header inside a hunk.
    write(QStringLiteral("comment.sql"), "select 1;\n-- x\n-- comment\n-- a/with space.txt\nselect 2;\n");
    write(QStringLiteral("with space.txt"), "alpha\n\n");
    write(QStringLiteral("na\u00efve.txt"), "first\n");
    // In the diff the combining mark follows the "-" or "+" directly and forms one visible
    // character with it, so a parser has to split by code unit.
    write(QStringLiteral("marks.txt"), "keep\n\u0301old\n\u200Dsame\ntail\n");
    git({QStringLiteral("add"), QStringLiteral("-A")});
    git({QStringLiteral("commit"), QStringLiteral("-q"), QStringLiteral("-m"), QStringLiteral("base")});

    // The move comes before the rewrite; the six old lines survive beside one new line, similar
    // enough for -M to report a rename.
    git({QStringLiteral("mv"), QStringLiteral("old-name.txt"), QStringLiteral("new-name.txt")});
    write(QStringLiteral("new-name.txt"), "one\ntwo\nthree\nfour\nfive\nsix\nseven\n");
    write(QStringLiteral("image.bin"), QByteArray("\x00\x01\x02\x04\x05", 5));
    // The content stays the same, so this section carries a mode change and no hunk.
    QFile::setPermissions(m_folder.filePath(QStringLiteral("script.sh")),
                          QFile::permissions(m_folder.filePath(QStringLiteral("script.sh"))) | QFile::ExeOwner);
    write(QStringLiteral("no-newline.txt"), "a\nc");
    write(QStringLiteral("crlf.txt"), "one\r\nTWO\r\nthree\r\n");
    write(QStringLiteral("latin1.txt"), "caf\xe9 au lait\n");
    write(QStringLiteral("comment.sql"), "select 1;\n-- comment\n++ added\nselect 2;\n");
    write(QStringLiteral("with space.txt"), "alpha\nbeta\n\n");
    write(QStringLiteral("na\u00efve.txt"), "second\n");
    write(QStringLiteral("marks.txt"), "keep\n\u0301new\n\u200Dsame\n\uFE0Fadded\ntail\n");
    git({QStringLiteral("add"), QStringLiteral("-A")});
    // A git that cannot start leaves its output empty, which shows up here as an invalid fixture.
    m_valid = !diff().isEmpty();
}

QString ReviewGitFixture::diff() const
{
    return QString::fromUtf8(git({QStringLiteral("diff"), QStringLiteral("--cached"), QStringLiteral("-M")}));
}

QStringList ReviewGitFixture::numstat() const
{
    const QString text = QString::fromUtf8(
        git({QStringLiteral("diff"), QStringLiteral("--cached"), QStringLiteral("-M"), QStringLiteral("--numstat")}));
    return text.split(u'\n', Qt::SkipEmptyParts);
}

QStringList ReviewGitFixture::changedPaths()
{
    // The order is by bytes, so the "na" name precedes "new-name.txt"; the renamed file is listed
    // under its new path alone.
    return {QStringLiteral("comment.sql"),  QStringLiteral("crlf.txt"),       QStringLiteral("image.bin"),
            QStringLiteral("latin1.txt"),   QStringLiteral("marks.txt"),      QStringLiteral("na\u00efve.txt"),
            QStringLiteral("new-name.txt"), QStringLiteral("no-newline.txt"), QStringLiteral("script.sh"),
            QStringLiteral("with space.txt")};
}

QByteArray ReviewGitFixture::git(const QStringList &arguments) const
{
    QProcess process;
    process.setWorkingDirectory(m_folder.path());
    // The environment starts empty, so git sees just the two variables set here. HOME points into
    // the temporary folder to keep the user's git settings out, and the other variable shuts out
    // the system-wide ones.
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("HOME"), m_folder.path());
    environment.insert(QStringLiteral("GIT_CONFIG_NOSYSTEM"), QStringLiteral("1"));
    process.setProcessEnvironment(environment);
    // These options must precede the subcommand. The identity lets the commit work without any
    // configuration, autocrlf=false keeps the CRLF bytes, and quotePath=true makes git print
    // non-ASCII paths quoted with octal escapes.
    const QStringList fixed{QStringLiteral("-c"), QStringLiteral("user.name=Test"),
                            QStringLiteral("-c"), QStringLiteral("user.email=test@example.invalid"),
                            QStringLiteral("-c"), QStringLiteral("core.autocrlf=false"),
                            QStringLiteral("-c"), QStringLiteral("core.quotePath=true"),
                            QStringLiteral("-c"), QStringLiteral("init.defaultBranch=main")};
    process.start(QStringLiteral("/usr/bin/git"), fixed + arguments);
    process.waitForFinished(30000);
    return process.readAllStandardOutput();
}

void ReviewGitFixture::write(const QString &path, const QByteArray &bytes) const
{
    // Truncate replaces the base content, and without the Text flag line endings are written
    // exactly as given.
    QFile file(m_folder.filePath(path));
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(bytes);
}

} // namespace corvane::testing
