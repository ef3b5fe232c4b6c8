/*
 * Drives the codebase screen as a user would, through clicks, typing and menu actions, and checks
 * what its parts show and which requests went out. Replies are registered first, start() follows,
 * and only then is the view shown; replies and view state arrive later, so tests wait with
 * eventually() and keep plain checks for what must change at once. Request counts show when
 * something was served from the model instead of being fetched again. The last tests need no
 * screen: they check row padding, the flattening of the tree into rows, and the list model's
 * change signals.
 */
#include "CodebaseScreenTestSupport.h"

#include "features/codebase/ui/CodebaseFileList.h"
#include "features/codebase/ui/CodebaseFilePane.h"
#include "features/codebase/ui/CodebaseSourceView.h"
#include "features/codebase/ui/private/CodebaseViewParts.h"
#include "support/WidgetTesting.h"
#include "ui/kit/CorvaneType.h"

#include <QAction>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>

#include <gtest/gtest.h>

namespace corvane::testing {
namespace {

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using Kind = CodebaseFileListRow::Kind;
using ListContent = CodebaseView::ListContent;
using Body = CodebaseFilePane::Body;

// acme/app on main: a folder src with app.ts, a README; a second branch.
class CodebaseViewTest : public CodebaseScreenTest {
protected:
    // These are defaults: a test that serves the same repository, branch and path again before
    // start() replaces the reply, for instance with a delayed or empty one. The second branch has
    // a listing of its own, CHANGES.md, so a test can tell from the rows which branch is shown.
    void SetUp() override
    {
        CodebaseScreenTest::SetUp();
        serveBranches(u"repo-1"_s, u"main"_s, {u"main"_s, u"feature/x"_s});
        serveTree(u"repo-1"_s, u"main"_s, QString(), QJsonArray{folder(u"src"_s), entry(u"README.md"_s)});
        // The file is listed before the folder on purpose of order: the tests expect app.ts above
        // lib, so rows follow the listing and are not sorted with folders first.
        serveTree(u"repo-1"_s, u"main"_s, u"src"_s, QJsonArray{entry(u"src/app.ts"_s), folder(u"src/lib"_s)});
        serveTree(u"repo-1"_s, u"main"_s, u"src/lib"_s, QJsonArray{});
        serveFile(u"repo-1"_s, u"main"_s, textFile(u"README.md"_s, u"# Acme\nHello"_s, u"markdown"_s));
        serveFile(u"repo-1"_s, u"main"_s, textFile(u"src/app.ts"_s, u"const a = 1;\n"_s, u"typescript"_s));
        serveTree(u"repo-1"_s, u"feature/x"_s, QString(), QJsonArray{entry(u"CHANGES.md"_s)});
    }

    // Writes two spaces per level before the name, so app.ts inside src reads "  app.ts" and one
    // string list checks names, order and nesting together. Search results sit at depth 0 and have
    // no indent.
    QStringList rowNames(CodebaseFileList *list) const
    {
        QStringList names;
        for (const CodebaseFileListRow &row : list->rowsModel().rows())
            names.append(QString(row.depth * 2, u' ') + row.name);
        return names;
    }

    // The path alone does not name a row, because the loading line under a folder carries that
    // folder's path; the kind tells them apart. A row that is missing gives an invalid rectangle.
    // The ASSERT then leaves this helper only, and the calling test goes on.
    void click(CodebaseFileList *list, const QString &path, Kind kind)
    {
        const QRect rect = list->rowRect(path, kind);
        ASSERT_TRUE(rect.isValid()) << path.toStdString();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rect.center());
    }

    // The header takes the new path before the contents arrive, so it proves nothing alone. The
    // browser must also have finished and the pane must have left its loading body.
    bool fileShown(const QString &path)
    {
        return eventually([&] {
            return view->filePane()->headerText() == path && !browser().isLoadingFile()
                && view->filePane()->body() != Body::loading;
        });
    }
};

TEST_F(CodebaseViewTest, WithNoRepositoryChosenSaysSoAndDisablesWhatNeedsOne)
{
    start();
    model->selectRepository(std::nullopt);
    CodebaseView &screen = showView();
    ASSERT_TRUE(eventually([&] { return !browser().isLoadingBranches(); }));
    EXPECT_EQ(screen.repositoryMenuButton()->label(), u"Select repository"_s);
    EXPECT_TRUE(screen.repositoryMenuButton()->isEnabled());
    // This label stands for "no branch known", not for a request under way: the wait above has
    // passed and no branches request is found below.
    EXPECT_EQ(screen.branchMenuButton()->label(), u"Loading branch…"_s);
    EXPECT_FALSE(screen.branchMenuButton()->isEnabled());
    EXPECT_FALSE(screen.askButton()->isEnabled());
    EXPECT_FALSE(screen.refreshButton()->isEnabled());
    EXPECT_TRUE(screen.searchField()->isEnabled());
    EXPECT_EQ(screen.columnTitle(), u"Repository files"_s);
    EXPECT_EQ(screen.listContent(), ListContent::empty);
    EXPECT_EQ(screen.listStatusText(), u"Choose a repository to browse."_s);
    EXPECT_EQ(screen.filePane()->headerText(), u"No file selected"_s);
    EXPECT_EQ(screen.filePane()->bodyText(), u"Select a file to inspect it."_s);
    EXPECT_EQ(screen.filePane()->bodySymbol(), u"doc.text"_s);
    EXPECT_TRUE(browserRequests(u"branches"_s).isEmpty());
}

TEST_F(CodebaseViewTest, ShowsTheRootAndExpandsAndCollapsesAFolderOnClick)
{
    start();
    CodebaseView &screen = showLoaded();
    EXPECT_EQ(screen.repositoryMenuButton()->label(), u"acme/app"_s);
    EXPECT_EQ(screen.branchMenuButton()->label(), u"main"_s);
    EXPECT_TRUE(screen.branchMenuButton()->isEnabled());
    EXPECT_TRUE(screen.askButton()->isEnabled());
    EXPECT_TRUE(screen.refreshButton()->isEnabled());
    EXPECT_EQ(screen.columnTitle(), u"acme/app"_s);
    ASSERT_EQ(screen.listContent(), ListContent::tree);
    EXPECT_EQ(rowNames(screen.treeList()), (QStringList{u"src"_s, u"README.md"_s}));

    click(screen.treeList(), u"src"_s, Kind::directory);
    // The four rows are src, its two children and README.md.
    ASSERT_TRUE(eventually([&] { return screen.treeList()->rowsModel().rows().size() == 4; }));
    EXPECT_EQ(rowNames(screen.treeList()), (QStringList{u"src"_s, u"  app.ts"_s, u"  lib"_s, u"README.md"_s}));
    EXPECT_TRUE(screen.treeList()->rowsModel().row(0).expanded);

    // An expanded folder whose listing is empty shows nothing below it.
    click(screen.treeList(), u"src/lib"_s, Kind::directory);
    // An empty listing adds no row, so there is nothing on screen to wait for. The third tree
    // request, after those for the root and src, shows that lib was asked for, and the second
    // condition that its reply is in.
    ASSERT_TRUE(eventually([&] {
        return browserRequests(u"tree"_s).size() == 3 && !browser().isLoadingDirectory(u"src/lib"_s);
    }));
    EXPECT_EQ(rowNames(screen.treeList()), (QStringList{u"src"_s, u"  app.ts"_s, u"  lib"_s, u"README.md"_s}));

    // Collapsing and expanding again is served from the model.
    click(screen.treeList(), u"src"_s, Kind::directory);
    // Checked with no wait, here and after the next click: both changes must be there when the
    // click returns, which a fetch could not manage.
    EXPECT_EQ(rowNames(screen.treeList()), (QStringList{u"src"_s, u"README.md"_s}));
    click(screen.treeList(), u"src"_s, Kind::directory);
    EXPECT_EQ(rowNames(screen.treeList()).size(), 4);
    EXPECT_EQ(browserRequests(u"tree"_s).size(), 3);
}

TEST_F(CodebaseViewTest, ShowsLoadingStatesWhileTheRootAndAFolderLoad)
{
    // The delay holds the loading states long enough to be seen; the quick replies from SetUp
    // could be over before the first check.
    serveTree(u"repo-1"_s, u"main"_s, QString(), QJsonArray{folder(u"src"_s)}, 600ms);
    serveTree(u"repo-1"_s, u"main"_s, u"src"_s, QJsonArray{entry(u"src/app.ts"_s)}, 600ms);
    start();
    model->selectRepository(u"repo-1"_s);
    CodebaseView &screen = showView();
    // The empty path stands for the root folder.
    ASSERT_TRUE(eventually([&] { return browser().isLoadingDirectory(QString()); }));
    EXPECT_EQ(screen.listContent(), ListContent::loading);
    EXPECT_EQ(screen.listStatusText(), u"Loading files…"_s);

    ASSERT_TRUE(eventually([&] { return screen.listContent() == ListContent::tree; }));
    click(screen.treeList(), u"src"_s, Kind::directory);
    // No wait here either: the loading line has to appear with the click, before the 600 ms reply.
    ASSERT_EQ(screen.treeList()->rowsModel().rows().size(), 2);
    EXPECT_TRUE(screen.treeList()->rowsModel().row(0).loading);
    EXPECT_EQ(screen.treeList()->rowsModel().row(1).kind, Kind::loading);
    // Reads the text through the item model, as a list view does, and not from the row record.
    EXPECT_EQ(screen.treeList()->model()->data(screen.treeList()->model()->index(1, 0)).toString(), u"Loading…"_s);
    ASSERT_TRUE(eventually([&] { return rowNames(screen.treeList()) == QStringList{u"src"_s, u"  app.ts"_s}; }));
}

TEST_F(CodebaseViewTest, LeavingWhileTheRootLoadsShowsTheTreeOnReturn)
{
    serveTree(u"repo-1"_s, u"main"_s, QString(), QJsonArray{entry(u"README.md"_s)}, 400ms);
    start();
    model->selectRepository(u"repo-1"_s);
    CodebaseView &screen = showView();
    ASSERT_TRUE(eventually([&] { return browser().isLoadingDirectory(QString()); }));
    // Hiding the view is what cancels the load, well inside the 400 ms the reply takes.
    screen.hide();
    // Cancelled, not finished: nothing loaded, nothing loading, no error.
    ASSERT_TRUE(eventually([&] { return !browser().isLoadingDirectory(QString()); }));
    EXPECT_TRUE(browser().rootEntries().isEmpty());
    EXPECT_FALSE(browser().errorMessage().has_value());

    // Showing the view again has to start a fresh load, since the cancelled one left no entries
    // behind.
    screen.show();
    ASSERT_TRUE(eventually([&] { return screen.listContent() == ListContent::tree; }));
    EXPECT_EQ(rowNames(screen.treeList()), QStringList{u"README.md"_s});
    EXPECT_TRUE(screen.errorText().isEmpty());
}

TEST_F(CodebaseViewTest, AnEmptyRootSaysNoFilesFound)
{
    serveTree(u"repo-1"_s, u"main"_s, QString(), QJsonArray{});
    start();
    model->selectRepository(u"repo-1"_s);
    CodebaseView &screen = showView();
    // "Not loading" is also true before the request has gone out, so the request count is needed
    // to tell an answered root from one not yet asked for.
    ASSERT_TRUE(eventually([&] {
        return browserRequests(u"tree"_s).size() == 1 && !browser().isLoadingDirectory(QString());
    }));
    EXPECT_EQ(screen.listContent(), ListContent::empty);
    EXPECT_EQ(screen.listStatusText(), u"No files found."_s);
}

TEST_F(CodebaseViewTest, ShowsEachKindOfFileInThePane)
{
    // The symbol and text are those of the message shown in place of a file, so they are empty
    // where the body is source code.
    struct Case {
        const char *label;
        QJsonObject file;
        Body body;
        QString symbol;
        QString text;
        QString language;
    };
    // This reply has neither message nor language: the pane must supply its own sentence and leave
    // the language blank. The too-large reply brings both and its words are shown as sent.
    QJsonObject binary{{u"path"_s, u"logo.png"_s}, {u"kind"_s, u"binary"_s}};
    QJsonObject tooLarge{{u"path"_s, u"dump.sql"_s}, {u"kind"_s, u"too_large"_s},
                         {u"message"_s, u"This file is too large to preview."_s}, {u"language"_s, u"sql"_s}};
    const QList<Case> cases = {
        {"text with a language", textFile(u"main.py"_s, u"def f():\n    return None\n"_s, u"python"_s), Body::source,
         QString(), QString(), u"python"_s},
        {"text with an empty language", textFile(u"notes"_s, u"plain"_s, QString()), Body::source, QString(), QString(),
         QString()},
        {"binary without a message", binary, Body::undisplayable, u"doc.fill"_s, u"This file cannot be displayed."_s,
         QString()},
        {"another kind with a message", tooLarge, Body::undisplayable, u"doc.text.magnifyingglass"_s,
         u"This file is too large to preview."_s, u"sql"_s},
    };
    // The file replies and the root listing come from the same table, so each case has a row that
    // can be clicked. The listing replaces the one from SetUp and must be in place before start().
    QJsonArray root;
    for (const Case &c : cases) {
        serveFile(u"repo-1"_s, u"main"_s, c.file);
        root.append(entry(c.file.value(u"path"_s).toString()));
    }
    serveTree(u"repo-1"_s, u"main"_s, QString(), root);
    start();
    CodebaseView &screen = showLoaded();
    for (const Case &c : cases) {
        const QString path = c.file.value(u"path"_s).toString();
        // One screen goes through the cases in turn, so something left over from the file before,
        // such as python as the language of the second file, would fail the next case.
        click(screen.treeList(), path, Kind::file);
        ASSERT_TRUE(fileShown(path)) << c.label;
        CodebaseFilePane *pane = screen.filePane();
        EXPECT_EQ(pane->body(), c.body) << c.label;
        EXPECT_EQ(pane->bodySymbol(), c.symbol) << c.label;
        EXPECT_EQ(pane->bodyText(), c.text) << c.label;
        EXPECT_EQ(pane->languageText(), c.language) << c.label;
        if (c.body == Body::source) {
            // section() with 0, 0 takes what comes before the first line feed: "def f():" for
            // main.py.
            EXPECT_EQ(pane->sourceView()->lineText(0), c.file.value(u"content"_s).toString().section(u'\n', 0, 0))
                << c.label;
        }
    }
}

TEST_F(CodebaseViewTest, ReopeningAFileIsServedAtOnceAndMarksItsRow)
{
    serveFile(u"repo-1"_s, u"main"_s, textFile(u"README.md"_s, u"# Acme\nHello"_s, u"markdown"_s), 300ms);
    start();
    CodebaseView &screen = showLoaded();
    click(screen.treeList(), u"README.md"_s, Kind::file);
    // The header names the file before its contents arrive.
    EXPECT_EQ(screen.filePane()->headerText(), u"README.md"_s);
    EXPECT_EQ(screen.filePane()->body(), Body::loading);
    EXPECT_EQ(screen.filePane()->bodyText(), u"Loading file…"_s);
    ASSERT_TRUE(fileShown(u"README.md"_s));
    // With src collapsed the rows are src and README.md, so the open file is row 1. Once src is
    // expanded below it moves down to row 3.
    EXPECT_TRUE(screen.treeList()->rowsModel().row(1).selected);

    click(screen.treeList(), u"src"_s, Kind::directory);
    ASSERT_TRUE(eventually([&] { return screen.treeList()->rowsModel().rows().size() == 4; }));
    click(screen.treeList(), u"src/app.ts"_s, Kind::file);
    ASSERT_TRUE(fileShown(u"src/app.ts"_s));
    EXPECT_FALSE(screen.treeList()->rowsModel().row(3).selected);

    // Records the body at every fileChanged instead of reading it once at the end, so even a brief
    // step through the loading body would be caught.
    QList<Body> seen;
    QObject::connect(&browser(), &CodebaseBrowserViewModel::fileChanged, screen.filePane(),
            [&] { seen.append(screen.filePane()->body()); });
    click(screen.treeList(), u"README.md"_s, Kind::file);
    // Checked straight after the click, although this file's reply takes 300 ms: the contents must
    // come from what is already held.
    EXPECT_EQ(screen.filePane()->body(), Body::source);
    EXPECT_FALSE(seen.contains(Body::loading));
    // One request for README.md and one for src/app.ts; opening README.md a second time adds none.
    EXPECT_EQ(browserRequests(u"file"_s).size(), 2);
}

TEST_F(CodebaseViewTest, SearchesAsTypedAndOpensAResult)
{
    serveSearch(u"repo-1"_s, u"main"_s, u"app"_s, {u"src/app.ts"_s, u"web/app.css"_s});
    start();
    CodebaseView &screen = showLoaded();

    // The typed text and what the list must show right after it, with no wait in between.
    struct Step {
        QString typed;
        ListContent content;
    };
    // One visible character shows the results area; blanks keep the tree.
    for (const Step &step : {Step{u"a"_s, ListContent::noMatches}, Step{u"  \n "_s, ListContent::tree},
                             Step{u" a "_s, ListContent::noMatches}}) {
        screen.searchField()->setText(step.typed);
        EXPECT_EQ(screen.listContent(), step.content) << step.typed.toStdString();
    }
    EXPECT_EQ(screen.listStatusText(), u"No matching files."_s);
    // One character, with or without blanks around it, switches the list to the results area but
    // is too short to send a search.
    EXPECT_TRUE(browserRequests(u"search"_s).isEmpty());

    // Starts from an empty field, so the keys below build up exactly " app".
    screen.searchField()->clear();
    QTest::keyClicks(screen.searchField(), u" app"_s);
    EXPECT_EQ(screen.listContent(), ListContent::searching);
    EXPECT_EQ(screen.listStatusText(), u"Searching…"_s);
    ASSERT_TRUE(eventually([&] { return screen.listContent() == ListContent::searchResults; }));
    const QList<QUrlQuery> searches = browserRequests(u"search"_s);
    // Four keystrokes lead to one request, so the text on the way, " ap", was not sent. The blank
    // in front is trimmed from the query but stays in the field.
    ASSERT_EQ(searches.size(), 1);
    EXPECT_EQ(searches[0].queryItemValue(u"query"_s, QUrl::FullyDecoded), u"app"_s);
    // A result row is named by the last part of its path: web/app.css reads app.css.
    EXPECT_EQ(rowNames(screen.resultsList()), (QStringList{u"app.ts"_s, u"app.css"_s}));

    click(screen.resultsList(), u"src/app.ts"_s, Kind::searchResult);
    ASSERT_TRUE(fileShown(u"src/app.ts"_s));
    // The query and the results stay; the open one is marked.
    EXPECT_EQ(screen.searchField()->text(), u" app"_s);
    EXPECT_EQ(screen.listContent(), ListContent::searchResults);
    EXPECT_TRUE(screen.resultsList()->rowsModel().row(0).selected);
    EXPECT_FALSE(screen.resultsList()->rowsModel().row(1).selected);

    // Another branch searches the typed text there.
    serveSearch(u"repo-1"_s, u"feature/x"_s, u"app"_s, {u"apps/new.ts"_s});
    screen.branchMenu()->actions()[1]->trigger();
    // Waits for the new row's name, because the list already showed search results before the
    // branch changed.
    ASSERT_TRUE(eventually([&] { return rowNames(screen.resultsList()) == QStringList{u"new.ts"_s}; }));
    EXPECT_EQ(screen.listContent(), ListContent::searchResults);
}

TEST_F(CodebaseViewTest, TheMenusChooseTheRepositoryAndTheBranch)
{
    serveBranches(u"repo-2"_s, u"trunk"_s, {u"trunk"_s});
    serveTree(u"repo-2"_s, u"trunk"_s, QString(), QJsonArray{entry(u"index.html"_s)});
    start();
    CodebaseView &screen = showLoaded();
    // The chosen item carries the check mark, as in every other menu; none
    // draws a check box.
    const auto marks = [](const QList<QAction *> &items) {
        // Returns, for each item, whether it has an icon, since the icon is the check mark here. A
        // checkable action would fail inside the helper, so every call tests that rule too.
        QList<bool> marked;
        for (const QAction *item : items) {
            EXPECT_FALSE(item->isCheckable()) << item->text().toStdString();
            marked.append(!item->icon().isNull());
        }
        return marked;
    };

    QList<QAction *> branches = screen.branchMenu()->actions();
    ASSERT_EQ(branches.size(), 2);
    EXPECT_EQ(branches[0]->text(), u"main"_s);
    EXPECT_EQ(marks(branches), (QList<bool>{true, false}));
    branches[1]->trigger();
    // CHANGES.md exists only on feature/x, so this row proves that the tree was loaded from the
    // chosen branch.
    ASSERT_TRUE(eventually([&] { return rowNames(screen.treeList()) == QStringList{u"CHANGES.md"_s}; }));
    EXPECT_EQ(screen.branchMenuButton()->label(), u"feature/x"_s);
    // The slash in the branch name may travel encoded, so the value is decoded before it is
    // compared.
    EXPECT_EQ(browserRequests(u"tree"_s).last().queryItemValue(u"branch"_s, QUrl::FullyDecoded), u"feature/x"_s);

    QList<QAction *> repositories = screen.repositoryMenu()->actions();
    ASSERT_EQ(repositories.size(), 2);
    EXPECT_EQ(repositories[0]->text(), u"acme/app"_s);
    EXPECT_EQ(marks(repositories), (QList<bool>{true, false}));
    // Asks the menu for its actions again: the mark has to have moved from main to the second
    // branch.
    EXPECT_EQ(marks(screen.branchMenu()->actions()), (QList<bool>{false, true}));
    repositories[1]->trigger();
    // The choice goes to the repository context shared through the model, at once; the tree and
    // the labels follow when the replies arrive.
    EXPECT_EQ(model->repositoryContext().selectedRepositoryID(), u"repo-2"_s);
    ASSERT_TRUE(eventually([&] { return rowNames(screen.treeList()) == QStringList{u"index.html"_s}; }));
    EXPECT_EQ(screen.repositoryMenuButton()->label(), u"acme/web"_s);
    EXPECT_EQ(screen.columnTitle(), u"acme/web"_s);
    EXPECT_EQ(screen.branchMenuButton()->label(), u"trunk"_s);
    EXPECT_EQ(screen.filePane()->headerText(), u"No file selected"_s);
    EXPECT_EQ(marks(screen.repositoryMenu()->actions()), (QList<bool>{false, true}));
}

// The header's pickers keep the widths they are given, whatever they read:
// a long branch never narrows the search field. In a wide window they are
// 250, 180 and 260 points; in the first window's detail area at 100 % and
// 125 % they share what is left, and "Select repository" and "Loading
// branch…" still read whole.
TEST_F(CodebaseViewTest, TheHeaderPickersKeepTheirWidthsWhateverTheyRead)
{
    const QString longBranch = u"feature/offline-sync-keeps-every-edit-on-the-device"_s;
    // The second repository has the long name as its default branch and the first has main, so
    // switching between them puts a long and a short label into the same picker.
    serveBranches(u"repo-2"_s, longBranch, {longBranch});
    serveTree(u"repo-2"_s, longBranch, QString(), QJsonArray{entry(u"index.html"_s)});
    start();
    for (const double zoom : {1.0, 1.25}) {
        model->setContentZoom(zoom);
        for (const QSize size : {firstWindowDetailSize(zoom), QSize(1900, 800)}) {
            SCOPED_TRACE(std::to_string(zoom) + " at " + std::to_string(size.width()));
            // The widths are first taken with the placeholder labels, so the repository chosen in
            // the previous round has to be cleared.
            model->selectRepository(std::nullopt);
            CodebaseView &screen = showView(size);
            QTest::qWait(0);
            // Reads the current widths on each call. The search field is measured by its parent,
            // the box that takes up the room in the header.
            const auto widths = [&] {
                return QList<int>{screen.repositoryMenuButton()->width(), screen.branchMenuButton()->width(),
                                  screen.searchField()->parentWidget()->width()};
            };
            const QList<int> none = widths();
            for (const auto *picker : {screen.repositoryMenuButton(), screen.branchMenuButton()}) {
                SCOPED_TRACE(picker->label().toStdString());
                // shownLabel is what the picker has room to draw; where it equals the label,
                // nothing was cut off.
                EXPECT_EQ(picker->shownLabel(), picker->label());
            }
            for (const QString &repository : {u"repo-1"_s, u"repo-2"_s}) {
                model->selectRepository(repository);
                // Entries must be there and both kinds of load finished, so the labels have
                // settled before the widths are compared.
                ASSERT_TRUE(eventually([&] {
                    return !browser().rootEntries().isEmpty() && !browser().isLoadingBranches()
                        && !browser().isLoadingDirectory(QString());
                }));
                QTest::qWait(0);
                EXPECT_EQ(widths(), none) << repository.toStdString();
            }
            // Fixed widths hold only where there is room for them. In the narrower window the
            // three share what is left, so there the test asks only that they do not change.
            if (size.width() == 1900) {
                EXPECT_EQ(none, (QList<int>{CorvaneSpacing::pixels(250, zoom), CorvaneSpacing::pixels(180, zoom),
                                            CorvaneSpacing::pixels(260, zoom)}));
            }
            // The next round may have another size or zoom and builds its own view.
            view.reset();
        }
    }
}

TEST_F(CodebaseViewTest, RefreshReloadsTheRepositoryOnItsDefaultBranch)
{
    start();
    CodebaseView &screen = showLoaded();
    // Leaves the default branch first; otherwise a refresh that kept the current branch would look
    // the same as one that returned to main.
    screen.branchMenu()->actions()[1]->trigger();
    ASSERT_TRUE(eventually([&] { return rowNames(screen.treeList()) == QStringList{u"CHANGES.md"_s}; }));
    QTest::mouseClick(screen.refreshButton(), Qt::LeftButton);
    // The first branches request came from the initial load, so the second is the refresh. The
    // tree is waited for separately below, because it needs a branch before it can load.
    ASSERT_TRUE(eventually([&] {
        return browserRequests(u"branches"_s).size() == 2 && !browser().isLoadingBranches();
    }));
    ASSERT_TRUE(eventually([&] { return screen.listContent() == ListContent::tree; }));
    EXPECT_EQ(screen.branchMenuButton()->label(), u"main"_s);
    EXPECT_EQ(rowNames(screen.treeList()), (QStringList{u"src"_s, u"README.md"_s}));
}

TEST_F(CodebaseViewTest, AFailedLoadShowsTheErrorRowUntilALaterLoadSucceeds)
{
    failBrowser(u"tree"_s, u"repo-1"_s, u"main"_s, u"src"_s);
    start();
    CodebaseView &screen = showLoaded();
    EXPECT_TRUE(screen.errorText().isEmpty());
    click(screen.treeList(), u"src"_s, Kind::directory);
    ASSERT_TRUE(eventually([&] { return !screen.errorText().isEmpty(); }));
    EXPECT_EQ(screen.errorText(), u"The browser is down."_s);
    // The folder stays expanded with nothing below it.
    EXPECT_EQ(rowNames(screen.treeList()), (QStringList{u"src"_s, u"README.md"_s}));
    EXPECT_TRUE(screen.treeList()->rowsModel().row(0).expanded);

    // A load of another kind, a file and not the folder that failed, is enough to clear the error
    // row.
    click(screen.treeList(), u"README.md"_s, Kind::file);
    ASSERT_TRUE(fileShown(u"README.md"_s));
    EXPECT_TRUE(screen.errorText().isEmpty());
}

TEST_F(CodebaseViewTest, AskCodebaseHandsTheOpenFileToTheAskPanel)
{
    // 12,001 user-perceived characters whose 12,000th is an emoji of two
    // UTF-16 units.
    const QString emoji = u"😀"_s;
    // In UTF-16 units this is 11,999 + 2 + 1 = 12,002. A cut at 12,000 units would fall inside the
    // emoji and leave half a surrogate pair; a cut by characters keeps the emoji whole and drops
    // only the b.
    const QString longContent = QString(11999, u'a') + emoji + u"b"_s;
    serveFile(u"repo-1"_s, u"main"_s, textFile(u"big.txt"_s, longContent));
    serveFile(u"repo-1"_s, u"main"_s, QJsonObject{{u"path"_s, u"logo.png"_s}, {u"kind"_s, u"binary"_s}});
    serveTree(u"repo-1"_s, u"main"_s, QString(), QJsonArray{entry(u"big.txt"_s), entry(u"logo.png"_s)});
    start();
    CodebaseView &screen = showLoaded();
    AskCodebaseViewModel &ask = *model->codebaseAskViewModel();

    // An absent path means that nothing is clicked. The expected context is then absent too, not
    // an empty string.
    struct Case {
        const char *label;
        std::optional<QString> open;
        std::optional<QString> context;
    };
    const QList<Case> cases = {
        {"no file open", std::nullopt, std::nullopt},
        {"a long text file", u"big.txt"_s,
         u"Selected file: big.txt\n\nBranch: main\n\nSelected file contents:\n"_s + QString(11999, u'a') + emoji},
        {"a file without content", u"logo.png"_s, u"Selected file: logo.png\n\nBranch: main"_s},
    };
    // The order matters: nothing in the loop closes a file, so the case without one has to come
    // first.
    for (const Case &c : cases) {
        if (c.open) {
            click(screen.treeList(), *c.open, Kind::file);
            ASSERT_TRUE(fileShown(*c.open)) << c.label;
        }
        // Read anew for each case, as the id goes up by one with each click on Ask.
        const int requestID = model->codebaseAskRequestID();
        QTest::mouseClick(screen.askButton(), Qt::LeftButton);
        EXPECT_EQ(model->codebaseAskRequestID(), requestID + 1) << c.label;
        EXPECT_EQ(ask.contextFilePath(), c.open) << c.label;
        EXPECT_EQ(ask.consumePendingQuestionContext(), c.context) << c.label;
        // An absent question and an empty one both pass: the button hands over the file and puts
        // no words into the question.
        EXPECT_EQ(ask.consumePendingQuestion().value_or(QString()), QString()) << c.label;
    }
}

// ---- the rows

TEST(CodebaseTreeRows, IndentsByDepthAndKind)
{
    struct Case {
        Kind kind;
        int depth;
        double scale;
        int padding;
    };
    // The padding is 8 plus 16 per level, with 18 more for a file and 26 more for a loading line,
    // times the scale. A file at depth 2 gives 8 + 32 + 18 = 58. At depth 1 and scale 1.25 it is
    // 42 × 1.25 = 52.5, rounded up to 53. A search result has the bare 8, so 10 at that scale.
    const QList<Case> cases = {
        {Kind::directory, 0, 1.0, 8}, {Kind::directory, 2, 1.0, 40}, {Kind::file, 2, 1.0, 58},
        {Kind::loading, 2, 1.0, 66},  {Kind::file, 1, 1.25, 53},     {Kind::searchResult, 0, 1.25, 10},
    };
    for (const Case &c : cases) {
        const CodebaseFileListDelegate delegate(c.scale);
        EXPECT_EQ(delegate.leftPadding(CodebaseFileListRow{.kind = c.kind, .depth = c.depth}), c.padding)
            << int(c.kind) << " at depth " << c.depth << " scale " << c.scale;
    }
}

TEST(CodebaseTreeRows, FollowsExpandedFoldersAndStopsAtAListingThatLoops)
{
    // The false case writes the type as "Directory" with a capital. It must come out as a file,
    // which shows that the type is compared with its case.
    const auto e = [](const QString &path, bool directory) {
        return CodebaseBrowserTreeEntry{.name = path.section(u'/', -1),
                                        .path = path,
                                        .type = directory ? u"directory"_s : u"Directory"_s};
    };
    // Without a stop, the a/b listed inside a/b would be followed for ever, since every folder
    // counts as expanded below.
    QHash<QString, QList<CodebaseBrowserTreeEntry>> levels{
        {u"a"_s, {e(u"a/b"_s, true), e(u"a/x"_s, false)}},
        // The service lists the folder inside itself, and the root again.
        {u"a/b"_s, {e(u"a/b"_s, true), e(QString(), true)}},
    };
    // The rows are built from these callbacks alone, with no browser behind them. levels is
    // captured by reference and has to outlive the call. A path it lacks, such as c, gives an
    // empty list.
    const CodebaseTreeState state{.entriesAt = [&](const QString &path) { return levels.value(path); },
                                  .isExpanded = [](const QString &) { return true; },
                                  .isLoadingDirectory = [](const QString &path) { return path == u"c"_s; },
                                  .selectedPath = u"a/x"_s};
    // The walk goes a, then a/b at depth 1, whose two entries are shown at depth 2 without going
    // further down, then back to a/x at depth 1. c is expanded but still loading, so a loading
    // line follows it.
    const QList<CodebaseFileListRow> rows =
        codebaseTreeRows({e(u"a"_s, true), e(u"c"_s, true), e(u"z"_s, false)}, state);
    QStringList shown;
    // Written as depth, kind and path, with a star on the selected row: "1:1:a/x*" is a selected
    // file at depth 1. In "2:0:" the path is empty, for the root. The loading line "0:2:c" has the
    // depth and path of its folder.
    for (const CodebaseFileListRow &row : rows)
        shown.append(QString::number(row.depth) + u':' + QString::number(int(row.kind)) + u':' + row.path
                     + (row.selected ? u"*"_s : QString()));
    // Kinds: 0 folder, 1 file, 2 loading line.
    EXPECT_EQ(shown, (QStringList{u"0:0:a"_s, u"1:0:a/b"_s, u"2:0:a/b"_s, u"2:0:"_s, u"1:1:a/x*"_s, u"0:0:c"_s,
                                  u"0:2:c"_s, u"0:1:z"_s}));
}

TEST(CodebaseFileListModel, ReplacesOnlyTheRowsThatChanged)
{
    const auto row = [](const QString &path, int depth = 0) {
        return CodebaseFileListRow{.kind = Kind::file, .path = path, .name = path, .depth = depth};
    };
    CodebaseFileListModel model;
    // Filled before the signals are connected, so these first rows are not recorded as insertions.
    model.setRows({row(u"a"_s), row(u"b"_s), row(u"c"_s)});
    QList<std::pair<int, int>> inserted;
    QList<std::pair<int, int>> removed;
    QList<int> changed;
    QObject::connect(&model, &QAbstractItemModel::rowsInserted, [&](const QModelIndex &, int first, int last) {
        inserted.append({first, last});
    });
    QObject::connect(&model, &QAbstractItemModel::rowsRemoved, [&](const QModelIndex &, int first, int last) {
        removed.append({first, last});
    });
    QObject::connect(&model, &QAbstractItemModel::dataChanged,
                     [&](const QModelIndex &from, const QModelIndex &) { changed.append(from.row()); });
    // On a reset a view drops its selection and current item, so a model that reset itself would
    // not do, even with the right rows in the end.
    QObject::connect(&model, &QAbstractItemModel::modelReset, [] { FAIL() << "the model was reset"; });

    // a stays at the front and b and c at the end, so only rows 1 to 2 are new and one insertion
    // must report them together.
    model.setRows({row(u"a"_s), row(u"a/1"_s, 1), row(u"a/2"_s, 1), row(u"b"_s), row(u"c"_s)});
    EXPECT_EQ(inserted, (QList<std::pair<int, int>>{{1, 2}}));
    CodebaseFileListRow selected = row(u"c"_s);
    selected.selected = true;
    // Two things change at once: both children go, and c gets its selection mark. c must still be
    // known as the same row despite the different flag, or it would be removed and inserted again.
    model.setRows({row(u"a"_s), row(u"b"_s), selected});
    EXPECT_EQ(removed, (QList<std::pair<int, int>>{{1, 2}}));
    // c was row 4 and is row 2 after the removal, so the change is reported with the new index. a
    // and b did not change and must not be in the list.
    EXPECT_EQ(changed, QList<int>{2});
    EXPECT_EQ(model.rows().size(), 3);
    EXPECT_TRUE(model.row(2).selected);
}

} // namespace
} // namespace corvane::testing
