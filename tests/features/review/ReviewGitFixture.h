#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace corvane::testing {

// A temporary git repository with one commit of every kind of change a
// review shows (rename, binary, mode change, missing final newline, CRLF,
// Latin-1, a removed "-- x" line, lines that begin with a combining mark, a
// joiner or a variation selector, paths with a space and non-ASCII), staged
// on top of a base commit. The last file's diff ends in a blank context line.
class ReviewGitFixture final {
public:
    ReviewGitFixture();

    bool isValid() const { return m_valid; }
    // `git diff --cached` as it arrives from the service: UTF-8 text with
    // replacement characters for other bytes.
    QString diff() const;
    // `git diff --cached --numstat`, one line per file section.
    QStringList numstat() const;
    // The paths of the new side, in git's section order.
    static QStringList changedPaths();

private:
    QByteArray git(const QStringList &arguments) const;
    void write(const QString &path, const QByteArray &bytes) const;

    QTemporaryDir m_folder;
    bool m_valid = false;
};

} // namespace corvane::testing
