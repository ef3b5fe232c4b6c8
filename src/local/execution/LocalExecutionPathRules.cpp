/*
 * Judges paths purely by their text, never asking the file system, so a path need not exist and
 * links are not resolved. One check accepts relative paths that do not climb, the other recognises
 * names that usually hold keys or credentials; neither calls the other.
 */
#include "local/execution/LocalExecutionPathRules.h"

#include <QStringView>

#include <algorithm>
#include <array>

namespace corvane {

namespace {

// Compared with a lowercased path, so entries in these three lists must be lower case.
constexpr std::array<QStringView, 9> sensitiveFileNames = {
    u".npmrc", u".netrc", u"credentials", u"credentials.json", u"service-account.json",
    u"id_rsa", u"id_ed25519", u"id_ecdsa", u"id_dsa",
};

constexpr std::array<QStringView, 7> sensitiveExtensions = {
    u"pem", u"key", u"p12", u"pfx", u"jks", u"keystore", u"der",
};

constexpr std::array<QStringView, 4> sensitiveFolderNames = {u".aws", u".ssh", u"secrets", u"credentials"};

template <std::size_t N>
bool isOneOf(QStringView value, const std::array<QStringView, N> &names)
{
    return std::find(names.begin(), names.end(), value) != names.end();
}

} // namespace

bool isSafeRelativePath(const QString &path)
{
    if (path.isEmpty() || path.startsWith(u'/'))
        return false;
    const QList<QStringView> pieces = QStringView(path).split(u'/', Qt::SkipEmptyParts);
    // Only a whole ".." piece counts: "a..b/c" passes, while "a/../b" is refused even though it
    // would stay inside.
    return std::none_of(pieces.begin(), pieces.end(), [](QStringView piece) { return piece == u".."; });
}

bool areSafeRelativePaths(const QStringList &paths)
{
    // An empty list passes.
    return std::all_of(paths.begin(), paths.end(), isSafeRelativePath);
}

bool isSensitivePath(const QString &path)
{
    // The pieces are views into this string, so it must outlive them.
    const QString lowered = path.toLower();
    const QList<QStringView> pieces = QStringView(lowered).split(u'/', Qt::SkipEmptyParts);
    // A path with no pieces, such as "" or "/", counts as sensitive.
    if (pieces.isEmpty())
        return true;
    const QStringView name = pieces.last();
    if (name == u".env" || name.startsWith(u".env."))
        return true;
    if (isOneOf(name, sensitiveFileNames))
        return true;
    // The text after the name's last dot, a leading dot included (".pem"
    // alone is a key file too), as Qt's file-name suffix has it.
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot >= 0 && isOneOf(name.sliced(dot + 1), sensitiveExtensions))
        return true;
    // Whole pieces are compared, the last included: "app/secrets/x.txt" matches,
    // "my-secrets/x.txt" does not.
    return std::any_of(sensitiveFolderNames.begin(), sensitiveFolderNames.end(), [&pieces](QStringView folder) {
        return pieces.contains(folder);
    });
}

} // namespace corvane
