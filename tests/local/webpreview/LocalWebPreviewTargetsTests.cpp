/*
 * Checks how a list of changed paths and a folder on disk lead to a local web preview. The tests
 * start with the yes-or-no answer for pull requests and tasks, go on to path normalising, then
 * build throwaway checkouts and compare the target that detectTarget picks. The later ones take
 * the steps apart: lock-file lookup, relative paths, file search, script reading and candidate
 * order. They are mainly tables run in a loop, with a trace that names the failing row. Expected
 * folders are built from the same Checkout that wrote the files, which must outlive the comparison
 * because its folder goes with it.
 */
#include "local/webpreview/LocalWebPreviewTargets.h"

#include "records/ReviewDTO.h"
#include "support/Printers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace corvane {
namespace {

using namespace Qt::Literals::StringLiterals;
using Targets = LocalWebPreviewTargets;

// Both pointers refer to text owned elsewhere, here string literals. The path is relative to the
// checkout root, and the contents end at the first NUL character, so this type cannot carry binary
// data.
struct FileSpec {
    const char *path;
    const char *contents;
};

// A throwaway checkout holding exactly the given files.
class Checkout final {
public:
    // Writes the files in the order given, making parent folders on the way, so a row never has to
    // list a folder by itself. An empty list leaves an empty checkout.
    explicit Checkout(std::initializer_list<FileSpec> files = {})
    {
        // EXPECT and not ASSERT: a fatal assertion returns from its function with a value, which a
        // constructor does not allow.
        EXPECT_TRUE(m_folder.isValid());
        for (const FileSpec &file : files)
            write(QString::fromUtf8(file.path), file.contents);
    }

    // Cleaned as text only; symbolic links in the temporary path stay unresolved. Tests pass this
    // same text to the code and build their expected paths from it, so the two sides can be
    // compared directly.
    QString root() const { return QDir::cleanPath(m_folder.path()); }
    // An empty relative path gives the root without a trailing slash. The tables rely on this: an
    // expected folder of "" has to equal root() exactly, while "apps/web" becomes root() +
    // "/apps/web".
    QString path(const QString &relative) const { return relative.isEmpty() ? root() : root() + u'/' + relative; }

    // Const because it changes the disk and not the object. A file that already exists is
    // replaced. A failed open marks the test as failed but returns from here alone, so the caller
    // carries on.
    void write(const QString &relative, const QByteArray &contents) const
    {
        const QString filePath = path(relative);
        QDir().mkpath(QFileInfo(filePath).path());
        QFile file(filePath);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << filePath.toStdString();
        // The file is closed, and its buffer flushed, when it goes out of scope at the end of this
        // method, so a reader called afterwards sees the full contents.
        file.write(contents);
    }

private:
    // Deletes the folder and everything in it on destruction. Paths handed out by root() and
    // path() are therefore of use only while the Checkout lives.
    QTemporaryDir m_folder;
};

QStringList pathsOf(std::initializer_list<const char *> paths)
{
    QStringList list;
    for (const char *path : paths)
        list.append(QString::fromUtf8(path));
    return list;
}

// Builds a review with just the fields the availability tests vary: the state, kept in the letter
// case given, and the changed paths, none of them with a patch.
ReviewDTO review(const char *state, std::optional<std::vector<const char *>> files)
{
    ReviewDTO value;
    value.pullRequest.state = QString::fromUtf8(state);
    // Keeps "no list" apart from "an empty list": without files, value.files is left as the DTO
    // creates it; with an empty vector it is assigned an empty list. The rows "files absent" and
    // "files empty" go through these two ways and expect the same sentence.
    if (files) {
        QList<ReviewFileDTO> list;
        for (const char *path : *files)
            list.append(ReviewFileDTO{.path = QString::fromUtf8(path), .patch = std::nullopt});
        value.files = list;
    }
    return value;
}

TEST(LocalWebPreviewTargetsTest, AnswersThePullRequestsAvailabilityWithItsSentence)
{
    struct Case {
        const char *name;
        ReviewDTO review;
        std::optional<QStringView> sentence; // none: ready
    };
    // The state matches in any letter case ("OPEN", "Open"), and an empty state counts as not
    // open. Among several files a single web file is enough, as web/package.json is next to
    // docs/readme.md.
    const Case cases[] = {
        {"open in capitals", review("OPEN", std::vector{"src/app.tsx"}), std::nullopt},
        {"closed", review("closed", std::vector{"src/app.tsx"}), Targets::onlyOpenPullRequestsSentence},
        {"merged", review("merged", std::vector{"index.html"}), Targets::onlyOpenPullRequestsSentence},
        {"empty state", review("", std::vector{"index.html"}), Targets::onlyOpenPullRequestsSentence},
        {"files absent", review("open", std::nullopt), Targets::pullRequestWithoutFilesSentence},
        {"files empty", review("open", std::vector<const char *>{}), Targets::pullRequestWithoutFilesSentence},
        {"no web file", review("open", std::vector{"docs/readme.md", "Cargo.toml"}),
         Targets::pullRequestWithoutWebChangesSentence},
        {"one web file among others", review("Open", std::vector{"docs/readme.md", "web/package.json"}),
         std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const LocalWebPreviewAvailability availability = Targets::pullRequestPreviewAvailability(c.review);
        // Compares the whole availability, so an answer that is unavailable for a different reason
        // fails too.
        if (c.sentence)
            EXPECT_EQ(availability, LocalWebPreviewAvailability::unavailable(c.sentence->toString()));
        else
            EXPECT_TRUE(availability.isReady());
    }
    // The table compares the answers with the constants themselves and would still pass if a
    // constant were reworded. These literals hold the wording in place.
    EXPECT_EQ(Targets::onlyOpenPullRequestsSentence, u"Only open pull requests can be previewed locally.");
    EXPECT_EQ(Targets::pullRequestWithoutFilesSentence, u"The pull request did not return changed-file metadata.");
    EXPECT_EQ(Targets::pullRequestWithoutWebChangesSentence,
              u"This pull request does not include web project changes.");
}

TEST(LocalWebPreviewTargetsTest, AnswersTheTasksAvailabilityWithItsSentence)
{
    struct Case {
        const char *name;
        QStringList paths;
        QString state;
        bool hasPatch;
        std::optional<QStringView> sentence; // none: ready
    };
    // A patch stands in for a web path: README.md alone is refused, README.md with a patch is
    // ready. It does not stand in for an open state, since the "not open" row has both a web path
    // and a patch and is still refused. Without a patch, an empty list and a list without web
    // files get different sentences.
    const Case cases[] = {
        {"web path", pathsOf({"app/page.tsx"}), u"open"_s, false, std::nullopt},
        {"not open", pathsOf({"app/page.tsx"}), u"closed"_s, true, Targets::onlyOpenPullRequestsSentence},
        {"OPEN in capitals", pathsOf({"app/page.tsx"}), u"OPEN"_s, false, std::nullopt},
        {"no paths, a patch", {}, u"open"_s, true, std::nullopt},
        {"no paths, no patch", {}, u"open"_s, false, Targets::taskWithoutFilesSentence},
        {"no web path, a patch", pathsOf({"README.md"}), u"open"_s, true, std::nullopt},
        {"no web path, no patch", pathsOf({"README.md", "go.mod"}), u"open"_s, false,
         Targets::taskWithoutWebChangesSentence},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const LocalWebPreviewAvailability availability = Targets::taskPreviewAvailability(c.paths, c.state, c.hasPatch);
        if (c.sentence)
            EXPECT_EQ(availability, LocalWebPreviewAvailability::unavailable(c.sentence->toString()));
        else
            EXPECT_TRUE(availability.isReady());
    }
    // A caller that gives no state asks about an open pull request.
    EXPECT_TRUE(Targets::taskPreviewAvailability(pathsOf({"index.html"})).isReady());
    // Literal texts again, for the same reason as in the pull request test.
    EXPECT_EQ(Targets::taskWithoutFilesSentence, u"The task did not return changed-file metadata.");
    EXPECT_EQ(Targets::taskWithoutWebChangesSentence, u"This task does not include web project changes.");
    EXPECT_EQ(Targets::taskWithoutPreviewableChangeSentence, u"This task does not have a previewable change yet.");
}

TEST(LocalWebPreviewTargetsTest, TellsWebPathsAfterNormalisingThem)
{
    struct Case {
        QString path;
        bool web;
    };
    // Each backslash is doubled by C++ escaping, so four in the source are a pair in the path.
    // Known file names must match the whole last component, which is why mypackage.json and
    // package.json.bak fail, and an extension needs its dot, which is why a bare "tsx" fails.
    const Case cases[] = {
        {u"/Web/Index.HTML/"_s, true},
        {u"web\\\\package.json"_s, true},  // the pair of backslashes becomes "/"
        {u"web\\package.json"_s, false},   // one backslash stays; json is no web extension
        {u"src\\\\components\\\\Button.TSX"_s, true},
        {u"src/components/Button.TSX"_s, true},
        {u"package.json"_s, true},
        {u"index.html"_s, true},
        {u"styles/site.scss"_s, true},
        {u"app.astro"_s, true},
        {u"lib/server.mjs"_s, true},
        {u"docs/readme.md"_s, false},
        {u"package.json.bak"_s, false},
        {u"mypackage.json"_s, false},
        {u"myindex.html"_s, true}, // still an .html file
        {u"tsx"_s, false},
        {u"///"_s, false},
        {u""_s, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        EXPECT_EQ(Targets::isWebProjectPath(c.path), c.web);
    }
}

TEST(LocalWebPreviewTargetsTest, NormalisesChangedPaths)
{
    struct Case {
        QString path;
        QString normalized;
    };
    // Normalising lower-cases the text, drops slashes at both ends and turns each pair of
    // backslashes into one "/". Slashes made inside the path are not merged: four backslashes are
    // two pairs and give "a//b". A path of slashes alone ends up empty.
    const Case cases[] = {
        {u"/Web/Index.HTML/"_s, u"web/index.html"_s},
        {u"a\\\\b"_s, u"a/b"_s},
        {u"a\\\\\\b"_s, u"a/\\b"_s}, // three: one pair from the left, one left over
        {u"a\\\\\\\\b"_s, u"a//b"_s},
        {u"//"_s, u""_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        EXPECT_EQ(Targets::normalizedChangedPath(c.path), c.normalized);
    }
}

// What detectTarget should choose: the folder relative to the checkout, and
// how it runs. No folder: no target at all.
struct ExpectedTarget {
    // None and empty differ: an empty string expects a target at the checkout root, none expects
    // detectTarget to return nothing.
    std::optional<QString> relativeRoot;
    // This and packageManager are set together for a target run by a script, and both stay none
    // for a static one.
    std::optional<QString> scriptName;
    std::optional<QString> packageManager;
    bool isStatic = false;
};

TEST(LocalWebPreviewTargetsTest, ChoosesThePackageScriptOfTheBestPackage)
{
    // The scripts differ in weight. With the same change inside both packages, start at the root
    // and dev in the nested folder come out level, while preview in the nested folder wins. Where
    // one package offers both preview and dev, preview is taken.
    const char *rootStart = R"({"scripts": {"start": "node server.js"}})";
    const char *nestedDev = R"({"scripts": {"dev": "vite"}})";
    const char *nestedPreview = R"({"scripts": {"preview": "vite preview", "dev": "vite"}})";
    struct Case {
        const char *name;
        // An initializer_list only points at its elements. They live as long as the cases array
        // because the rows are initialised in place with braces; a row copied out of the array
        // must not outlive it.
        std::initializer_list<FileSpec> files;
        QStringList changed;
        ExpectedTarget expected;
    };
    // Two rows show what a change is worth. For apps/web/src/app.ts, the dev script in Apps/Web
    // beats the preview script elsewhere, because the change lies in that package. For
    // website/index.ts, neither web nor docs contains the change, so the preview script in docs
    // wins on script points.
    const Case cases[] = {
        // 1300 each: every change lies in the root package; the tie goes to
        // the shorter relative path.
        {"a tie goes to the root package",
         {{"package.json", rootStart}, {"apps/web/package.json", nestedDev}},
         pathsOf({"apps/web/src/main.ts"}),
         {u""_s, u"start"_s, u"npm"_s}},
        {"a nested preview script beats the root's start",
         {{"package.json", rootStart}, {"apps/web/package.json", nestedPreview}},
         pathsOf({"apps/web/src/main.ts"}),
         {u"apps/web"_s, u"preview"_s, u"npm"_s}},
        {"without changes, script points decide",
         {{"package.json", rootStart}, {"apps/web/package.json", nestedPreview}},
         {},
         {u"apps/web"_s, u"preview"_s, u"npm"_s}},
        {"a blank preview command is passed over for dev",
         {{"package.json", R"({"scripts": {"preview": "  \n", "dev": "next dev", "start": "next start"}})"}},
         {},
         {u""_s, u"dev"_s, u"npm"_s}},
        {"a dev entry that is a number is passed over for start",
         {{"package.json", R"({"scripts": {"dev": 3, "start": "serve"}})"}},
         {},
         {u""_s, u"start"_s, u"npm"_s}},
        {"a changed package wins whatever the letter case of its folder",
         {{"Apps/Web/package.json", nestedDev}, {"packages/other/package.json", nestedPreview}},
         pathsOf({"apps/web/src/app.ts"}),
         {u"Apps/Web"_s, u"dev"_s, u"npm"_s}},
        {"a folder that merely starts with the package's name is not in it",
         {{"web/package.json", nestedDev}, {"docs/package.json", nestedPreview}},
         pathsOf({"website/index.ts"}),
         {u"docs"_s, u"preview"_s, u"npm"_s}},
        {"the nested package's own lock file decides its package manager",
         {{"pnpm-lock.yaml", ""}, {"apps/web/yarn.lock", ""}, {"apps/web/package.json", nestedDev}},
         {},
         {u"apps/web"_s, u"dev"_s, u"yarn"_s}},
        {"scripts as an array give no candidate; the site is served",
         {{"package.json", R"({"scripts": ["dev"]})"}, {"index.html", "<html>"}},
         {},
         {u""_s, std::nullopt, std::nullopt, true}},
        {"a package.json that is not JSON gives no candidate",
         {{"package.json", "{\"scripts\": {"}, {"public/index.html", "<html>"}},
         {},
         {u"public"_s, std::nullopt, std::nullopt, true}},
        {"packages in dependency, build and hidden folders are never found",
         {{"node_modules/x/package.json", nestedPreview},
          {"dist/package.json", nestedPreview},
          {"build/package.json", nestedPreview},
          {"coverage/package.json", nestedPreview},
          {".storybook/package.json", nestedPreview},
          {"Node_Modules/y/package.json", nestedPreview},
          {"dist/index.html", "<html>"}},
         {},
         {}},
        {"nothing to run",
         {{"README.md", "hello"}, {"package.json", R"({"name": "no-scripts"})"}},
         pathsOf({"README.md"}),
         {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new checkout for each row, removed at the end of the round, so no file of one row can
        // become a candidate in the next.
        const Checkout checkout(c.files);
        const std::optional<LocalWebPreviewTarget> target = Targets::detectTarget(checkout.root(), c.changed);
        // The row must end here: the code below dereferences relativeRoot, which is undefined when
        // it holds nothing.
        if (!c.expected.relativeRoot) {
            EXPECT_EQ(target, std::nullopt);
            continue;
        }
        const LocalWebPreviewTarget expected{
            .root = checkout.path(*c.expected.relativeRoot),
            .scriptName = c.expected.scriptName,
            .packageManager = c.expected.packageManager,
            .isStatic = c.expected.isStatic,
        };
        // An optional without a value is unequal to a target, so a missing target fails here
        // without being dereferenced.
        EXPECT_EQ(target, expected);
    }
}

TEST(LocalWebPreviewTargetsTest, ServesTheBestIndexFolderWhenNoScriptRuns)
{
    struct Case {
        const char *name;
        std::initializer_list<FileSpec> files;
        QStringList changed;
        const char *expectedRoot;
    };
    const Case cases[] = {
        // 100 against 999.
        {"a changed nested index beats the unchanged root one",
         {{"index.html", "<html>"}, {"site/index.html", "<html>"}},
         pathsOf({"/Site/Index.html"}),
         "site"},
        // 100 against -1.
        {"otherwise the root index wins",
         {{"index.html", "<html>"}, {"site/index.html", "<html>"}},
         pathsOf({"site/style.css"}),
         ""},
        // -1 each: the lower-cased paths decide.
        {"equal depth and length: the lower-cased paths in order",
         {{"b/index.html", "<html>"}, {"A/index.html", "<html>"}},
         {},
         "A"},
        {"shallower first",
         {{"docs/site/index.html", "<html>"}, {"www/index.html", "<html>"}},
         {},
         "www"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Checkout checkout(c.files);
        const std::optional<LocalWebPreviewTarget> target = Targets::detectTarget(checkout.root(), c.changed);
        // The script name and package manager are left at their defaults, so a static target that
        // carried either one would not compare equal.
        const LocalWebPreviewTarget expected{
            .root = checkout.path(QString::fromUtf8(c.expectedRoot)), .isStatic = true};
        EXPECT_EQ(target, expected);
    }
}

TEST(LocalWebPreviewTargetsTest, DetectsThePackageManagerFromTheNearestLockFile)
{
    struct Case {
        const char *name;
        std::initializer_list<FileSpec> files;
        const char *expected;
    };
    // The search starts in apps/web and climbs to the checkout root, stopping at the first folder
    // with a known lock file; apps/bun.lockb is found halfway. A package-lock.json does not stop
    // it, so the yarn.lock at the root still decides in that row. With nothing found the answer is
    // npm.
    const Case cases[] = {
        {"the package's own yarn.lock over the root's pnpm lock",
         {{"pnpm-lock.yaml", ""}, {"apps/web/yarn.lock", ""}},
         "yarn"},
        {"no lock in the package: the root's", {{"pnpm-lock.yaml", ""}}, "pnpm"},
        {"pnpm before yarn in one folder", {{"apps/web/pnpm-lock.yaml", ""}, {"apps/web/yarn.lock", ""}}, "pnpm"},
        {"bun.lockb", {{"apps/bun.lockb", ""}}, "bun"},
        {"bun.lock alone", {{"apps/web/bun.lock", ""}}, "bun"},
        {"package-lock.json plays no part", {{"apps/web/package-lock.json", ""}, {"yarn.lock", ""}}, "yarn"},
        {"no lock file anywhere", {{"apps/web/package.json", "{}"}}, "npm"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Checkout checkout(c.files);
        // Rows whose lock file lies higher up do not create apps/web themselves. Making it here
        // lets each row start from a folder that exists; mkpath also succeeds if it is already
        // there.
        QDir().mkpath(checkout.path(u"apps/web"_s));
        EXPECT_EQ(Targets::detectPackageManager(checkout.path(u"apps/web"_s), checkout.root()),
                  QString::fromUtf8(c.expected));
    }
}

TEST(LocalWebPreviewTargetsTest, LooksForLockFilesNoHigherThanTheCheckoutRoot)
{
    // The checkout sits inside a folder that holds a lock file of its own.
    const Checkout outer({{"yarn.lock", ""}, {"checkout/apps/web/package.json", "{}"}});
    const QString checkout = outer.path(u"checkout"_s);
    // The yarn.lock lies one level above the checkout. An answer of yarn here would mean the
    // search had climbed past the root.
    EXPECT_EQ(Targets::detectPackageManager(checkout + u"/apps/web"_s, checkout), u"npm"_s);
    // A package folder outside the checkout looks at itself only.
    EXPECT_EQ(Targets::detectPackageManager(outer.root(), checkout), u"yarn"_s);
    // The given root is no ancestor of apps/web, so climbing towards it would never meet it. The
    // search stays in apps/web, finds no lock file and gives npm, although a yarn.lock lies
    // further up.
    EXPECT_EQ(Targets::detectPackageManager(checkout + u"/apps/web"_s, outer.path(u"elsewhere"_s)), u"npm"_s);
    // Without a checkout root the walk goes up to the lock file.
    EXPECT_EQ(Targets::detectPackageManager(checkout + u"/apps/web"_s), u"yarn"_s);
}

TEST(LocalWebPreviewTargetsTest, GivesRelativePathsOfStandardisedFolders)
{
    struct Case {
        QString folder;
        QString root;
        QString expected;
    };
    // The test creates none of these folders; the answers follow from the cleaned text. A shared
    // beginning is not enough to be inside: /work/checkout-old starts with /work/checkout, but not
    // with that path followed by a slash.
    const Case cases[] = {
        {u"/work/checkout"_s, u"/work/checkout"_s, u""_s},
        {u"/work/checkout/"_s, u"/work/./checkout"_s, u""_s},
        {u"/work/checkout/apps/web"_s, u"/work/checkout"_s, u"apps/web"_s},
        {u"/work/checkout/apps/../site"_s, u"/work/checkout/"_s, u"site"_s},
        {u"/work/checkout-old/apps"_s, u"/work/checkout"_s, u"apps"_s}, // not inside: the last component
        {u"/elsewhere/web"_s, u"/work/checkout"_s, u"web"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.folder.toStdString());
        EXPECT_EQ(Targets::relativePath(c.folder, c.root), c.expected);
    }
}

TEST(LocalWebPreviewTargetsTest, FindsFilesByExactNameSortedCaseInsensitively)
{
    const Checkout checkout({
        {"Web/package.json", "{}"},
        {"api/package.json", "{}"},
        {"api/Package.json", "{}"},      // another name: case counts
        {"api/.cache/package.json", "{}"},
        {".github/package.json", "{}"},
        {"packages/Build/package.json", "{}"}, // skipped in any letter case
        {"package.json", "{}"},
    });
    // A linked folder is not entered: it may lead out of the checkout.
    const Checkout outside({{"package.json", "{}"}});
    // Asserted, because without the link the test would pass without checking anything about
    // links. If the link were followed, linked/package.json would turn up in the result below.
    ASSERT_TRUE(QFile::link(outside.root(), checkout.path(u"linked"_s)));

    // The order ignores letter case: api, package.json, Web. A plain comparison would put Web
    // first, since capitals sort before small letters.
    EXPECT_EQ(Targets::findFiles(u"package.json"_s, checkout.root()),
              QStringList({checkout.path(u"api/package.json"_s), checkout.path(u"package.json"_s),
                           checkout.path(u"Web/package.json"_s)}));
    // A folder that does not exist gives an empty list, not an error.
    EXPECT_EQ(Targets::findFiles(u"package.json"_s, checkout.path(u"missing"_s)), QStringList());
}

TEST(LocalWebPreviewTargetsTest, KeepsOnlyScriptsWithACommand)
{
    // Only ok has usable scripts; empty has a valid but empty object. The other three are wrong in
    // different places: scripts is an array, the top level is an array, the text breaks off.
    const Checkout checkout({
        {"ok/package.json", R"({"scripts": {"dev": " vite ", "lint": "", "test": 1, "build:css": "sass"}})"},
        {"empty/package.json", R"({"scripts": {}})"},
        {"array/package.json", R"({"scripts": []})"},
        {"top/package.json", R"(["scripts"])"},
        {"broken/package.json", R"({"scripts": )"},
    });
    // The command keeps its outer blanks; lint is dropped as empty and test as a number. The extra
    // parentheses stop the preprocessor from splitting the macro's arguments at the commas inside
    // the braces.
    EXPECT_EQ(Targets::packageScripts(checkout.path(u"ok/package.json"_s)),
              (QMap<QString, QString>{{u"dev"_s, u" vite "_s}, {u"build:css"_s, u"sass"_s}}));
    // An empty scripts object gives an empty map, which differs from the nullopt expected below
    // for files without a readable scripts object.
    EXPECT_EQ(Targets::packageScripts(checkout.path(u"empty/package.json"_s)), (QMap<QString, QString>{}));
    // The folder "missing" is not written above, so it covers a package.json that cannot be
    // opened.
    for (const char *folder : {"array", "top", "broken", "missing"}) {
        SCOPED_TRACE(folder);
        EXPECT_EQ(Targets::packageScripts(checkout.path(QString::fromUtf8(folder) + u"/package.json"_s)), std::nullopt);
    }
}

TEST(LocalWebPreviewTargetsTest, OrdersCandidatesByScoreThenPathLengthThenLowerCasedPath)
{
    // The target stays empty because the order must come from the score and the relative path
    // alone.
    const auto candidate = [](int score, const char *path) {
        return Targets::TargetCandidate{.score = score, .relativePath = QString::fromUtf8(path), .target = {}};
    };
    struct Case {
        Targets::TargetCandidate a;
        Targets::TargetCandidate b;
        bool aFirst;
    };
    // At 1300 each, "apps/web" has eight characters and "" has none, so the empty path goes first;
    // at 1400 the score settles it before length counts. "a" and "A" are equal once lower-cased
    // and give false both ways, as a sort's strict ordering requires.
    const Case cases[] = {
        {candidate(1300, "apps/web"), candidate(1300, ""), false},
        {candidate(1400, "apps/web"), candidate(1300, ""), true},
        {candidate(-1, "A"), candidate(-1, "b"), true},
        {candidate(-1, "b"), candidate(-1, "A"), false},
        {candidate(-1, "a"), candidate(-1, "A"), false}, // equal texts keep their order
        {candidate(-1, "A"), candidate(-1, "a"), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.a.relativePath.toStdString() + " vs " + c.b.relativePath.toStdString());
        EXPECT_EQ(Targets::compareCandidates(c.a, c.b), c.aFirst);
    }
}

} // namespace
} // namespace corvane
