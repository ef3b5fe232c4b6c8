/*
 * Sorts a review's files into titled groups, judging each file by its path alone. The files are
 * taken in order, each is given a title by the first path rule that matches, and it joins the
 * group of that title or starts a new one. Nothing is kept between calls.
 */
#include "features/review/NativeReviewSummaryFormatter.h"

#include <QStringList>

#include <algorithm>
#include <initializer_list>

namespace corvane::NativeReviewSummaryFormatter {

namespace {

// Compares whole components and respects case, so "latest" does not match "test" and the caller
// must lower the path first.
bool anyEquals(const QList<QStringView> &components, std::initializer_list<QStringView> names)
{
    return std::any_of(components.begin(), components.end(), [&names](QStringView component) {
        return std::find(names.begin(), names.end(), component) != names.end();
    });
}

bool startsWithAny(QStringView text, std::initializer_list<QStringView> prefixes)
{
    return std::any_of(prefixes.begin(), prefixes.end(),
                       [text](QStringView prefix) { return text.startsWith(prefix); });
}

} // namespace

QString groupTitle(QStringView path)
{
    // Every view below points into this string, so it must live until the function returns.
    const QString lowered = path.toString().toLower();
    const QList<QStringView> components = QStringView(lowered).split(u'/', Qt::SkipEmptyParts);
    const QStringView fileName = components.isEmpty() ? QStringView(lowered) : components.last();
    const QList<QStringView> nameParts = fileName.split(u'.', Qt::SkipEmptyParts);
    // A name without a dot is its own extension: "Makefile" gives "makefile".
    const QStringView extension = nameParts.isEmpty() ? QStringView() : nameParts.last();

    // The first match wins, so the order of these tests matters: "src/api/user.test.ts" is a test
    // and "src/api/user.ts" is backend, although "src" alone would make both product. The file
    // name counts as a component too.
    if (anyEquals(components, {u"__tests__", u"tests", u"test", u"specs", u"spec"}) ||
        fileName.contains(u".test.") || fileName.contains(u".spec."))
        return QString::fromLatin1(testsTitle);
    // File names match by prefix, so "vite.config" covers both "vite.config.ts" and
    // "vite.config.js".
    if (anyEquals(components, {u".github", u"config", u"configs", u"scripts", u"infra", u"deploy", u"deployment"}) ||
        startsWithAny(fileName, {u"package.json", u"package-lock.json", u"pnpm-lock.yaml", u"yarn.lock",
                                 u"tsconfig.json", u"vite.config", u"next.config"}))
        return QString::fromLatin1(configurationTitle);
    if (anyEquals(components, {u"api", u"server", u"backend", u"functions", u"routes", u"services"}))
        return QString::fromLatin1(backendTitle);
    if (anyEquals(components, {u"app", u"components", u"pages", u"src", u"public", u"styles", u"ui"}) ||
        anyEquals({extension}, {u"css", u"scss", u"sass", u"less", u"tsx", u"jsx", u"vue", u"svelte"}))
        return QString::fromLatin1(productTitle);
    return QString::fromLatin1(implementationTitle);
}

// Groups stand in the order their first file appears, and files keep their given order within a
// group. A missing list and an empty one both give no groups.
QList<NativeReviewFileGroup> groups(const std::optional<QList<ReviewFileDTO>> &files)
{
    QList<NativeReviewFileGroup> result;
    if (!files)
        return result;
    for (const ReviewFileDTO &file : *files) {
        const QString title = groupTitle(file.path);
        // A linear search is enough, as groupTitle returns one of five titles at most.
        const auto group = std::find_if(result.begin(), result.end(),
                                        [&title](const NativeReviewFileGroup &g) { return g.title == title; });
        if (group != result.end())
            group->files.append(file);
        else
            result.append(NativeReviewFileGroup{.title = title, .files = {file}});
    }
    return result;
}

} // namespace corvane::NativeReviewSummaryFormatter
