/*
 * Renders the codebase screen in the light and dark schemes, saves the pictures and checks their
 * pixels and layout. A test first registers the replies the browser will get, then calls start(),
 * and after that builds a screen and waits with eventually() for the wanted state before it
 * renders. The view is rebuilt between passes while the model and the replies stay, so a later
 * pass may find folders already open, and the loops toggle folders with that in mind.
 */
#include "CodebaseScreenTestSupport.h"

#include "features/codebase/ui/CodebaseFileList.h"
#include "features/codebase/ui/CodebaseFilePane.h"
#include "features/codebase/ui/CodebaseSourceView.h"
#include "features/codebase/ui/CodebaseSyntax.h"
#include "support/LayoutCheck.h"
#include "support/WidgetTesting.h"

#include <QJsonArray>
#include <QLineEdit>

#include <gtest/gtest.h>

namespace corvane::testing {
namespace {

using namespace Qt::StringLiterals;

// The first line has to hold keywords, since the pixel count below looks at row 0 alone. The rest
// brings in both quote styles, a line comment and a block comment, so the picture shows the other
// token colours too.
const QString sampleSource = uR"(import { Router } from "express";
import { requireSession } from "./session";

// Every route below needs a signed-in user.
export const router = Router();

router.get("/tasks/:id", requireSession, async (request, response) => {
  const task = await findTask(request.params.id);
  if (task === null) {
    return response.status(404).json({ error: 'Task not found' });
  }
  /* The client reads these two fields first. */
  response.json({ id: task.id, title: task.title });
});

export function findTask(id) {
  return database.tasks.find((task) => task.id === id) ?? null;
}
)"_s;

class CodebaseScreenshots : public CodebaseScreenTest {};

TEST_F(CodebaseScreenshots, RendersTheScreenWithAColouredFileInBothSchemes)
{
    serveBranches(u"repo-1"_s, u"main"_s, {u"main"_s, u"feature/offline-sync"_s});
    serveTree(u"repo-1"_s, u"main"_s, QString(),
              QJsonArray{folder(u"docs"_s), folder(u"src"_s), entry(u"package.json"_s), entry(u"README.md"_s)});
    serveTree(u"repo-1"_s, u"main"_s, u"src"_s,
              QJsonArray{folder(u"src/routes"_s), entry(u"src/server.ts"_s), entry(u"src/session.ts"_s)});
    serveTree(u"repo-1"_s, u"main"_s, u"src/routes"_s,
              QJsonArray{entry(u"src/routes/tasks.js"_s), entry(u"src/routes/workspaces-and-members-settings.js"_s)});
    serveFile(u"repo-1"_s, u"main"_s, textFile(u"src/routes/tasks.js"_s, sampleSource, u"javascript"_s));
    start();

    for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        useLook(scheme);
        // The screen of the previous pass goes before the next one is built, so the new widgets
        // start out under the look just set. References into the old view end here.
        view.reset();
        CodebaseView &screen = showLoaded();
        screen.setPalette(CorvanePalette::palette(scheme));
        // toggleDirectory flips the state, so calling it on a folder left open by the light pass
        // would close it and the picture would lose its children.
        if (!browser().isExpanded(u"src"_s))
            browser().toggleDirectory(u"src"_s);
        ASSERT_TRUE(eventually([&] { return !browser().entries(u"src"_s).isEmpty(); }));
        if (!browser().isExpanded(u"src/routes"_s))
            browser().toggleDirectory(u"src/routes"_s);
        ASSERT_TRUE(eventually([&] { return !browser().entries(u"src/routes"_s).isEmpty(); }));
        browser().openFile(u"src/routes/tasks.js"_s);
        ASSERT_TRUE(eventually([&] { return screen.filePane()->body() == CodebaseFilePane::Body::source; }));

        const QImage image = renderWidget(screen, QSize(1280, 760));
        const QString name = u"codebase/codebase-screen-"_s + schemeName(scheme) + u".png"_s;
        EXPECT_FALSE(saveScreenshot(image, name).isEmpty()) << name.toStdString();
        EXPECT_EQ(testing::screenFaults(screen, image), QStringList());
        // The code pane is on its own background, with keyword colour in it.
        const CodebaseSyntaxPalette colours = CodebaseSyntaxPalette::forScheme(scheme);
        CodebaseSourceView *source = screen.filePane()->sourceView();
        // The line rectangle and the pane's corner are in viewport coordinates, the picture in
        // those of the screen; origin is the shift between them.
        const QPoint origin = source->viewport()->mapTo(&screen, QPoint(0, 0));
        EXPECT_EQ(image.pixelColor(origin + QPoint(4, 4)), colours.codeBackground);
        int keywordPixels = 0;
        const QRect firstLine = source->lineRect(0).translated(origin);
        // A code row can reach past the picture's right edge, where pixelColor has no valid
        // answer, so x stops at the image width. Near matches count because smoothed glyph edges
        // blend with the background.
        for (int y = firstLine.top(); y <= firstLine.bottom(); ++y)
            for (int x = firstLine.left(); x < std::min(firstLine.right(), image.width()); ++x)
                keywordPixels += near(image.pixelColor(x, y), colours.keyword, 10) ? 1 : 0;
        EXPECT_GT(keywordPixels, 10);
        // Guards against an all but blank picture: of 1280 by 760 pixels, more than 2 %, or
        // 19,456, must differ from the window colour.
        EXPECT_GT(shareOfPixelsUnlike(image, CorvanePalette::color(ColorRole::window, scheme)), 0.02);
    }
}

TEST_F(CodebaseScreenshots, RendersSearchResultsAnErrorAndAFileThatCannotBeShown)
{
    serveBranches(u"repo-1"_s, u"main"_s, {u"main"_s});
    serveTree(u"repo-1"_s, u"main"_s, QString(), QJsonArray{folder(u"assets"_s), entry(u"README.md"_s)});
    // The root lists assets as an ordinary folder, so the failure shows up on expanding it and not
    // while the screen loads.
    failBrowser(u"tree"_s, u"repo-1"_s, u"main"_s, u"assets"_s);
    serveSearch(u"repo-1"_s, u"main"_s, u"logo"_s,
                {u"assets/logo.png"_s, u"assets/brand/logo-dark.svg"_s,
                 u"docs/design/a-very-long-folder-name-for-the-marketing-site/logo-usage-guidelines.md"_s});
    serveFile(u"repo-1"_s, u"main"_s, QJsonObject{{u"path"_s, u"assets/logo.png"_s}, {u"kind"_s, u"binary"_s}});
    start();

    for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        useLook(scheme);
        view.reset();
        CodebaseView &screen = showLoaded();
        screen.setPalette(CorvanePalette::palette(scheme));
        screen.searchField()->setText(u"logo"_s);
        ASSERT_TRUE(eventually([&] { return screen.listContent() == CodebaseView::ListContent::searchResults; }));
        browser().openFile(u"assets/logo.png"_s);
        ASSERT_TRUE(eventually([&] { return screen.filePane()->body() == CodebaseFilePane::Body::undisplayable; }));
        // A folder whose listing fails, expanded afresh.
        if (browser().isExpanded(u"assets"_s))
            browser().toggleDirectory(u"assets"_s);
        // Comes after the file has loaded, because a later successful load can take the error away
        // again. A folder still open was closed just above, so this call opens it in both passes.
        browser().toggleDirectory(u"assets"_s);
        ASSERT_TRUE(eventually([&] { return browser().errorMessage().has_value(); }));

        const QImage image = renderWidget(screen, QSize(1280, 560));
        const QString name = u"codebase/codebase-search-"_s + schemeName(scheme) + u".png"_s;
        EXPECT_FALSE(saveScreenshot(image, name).isEmpty()) << name.toStdString();
        EXPECT_EQ(testing::screenFaults(screen, image), QStringList());
        EXPECT_FALSE(screen.errorText().isEmpty());
    }
}

// In the detail area of the app's first window, at 100 % and 125 %, in both
// looks, while the branches load and with a long branch chosen: the header
// holds its title, pickers, search, Ask and Refresh without cutting or
// overlapping any of them.
TEST_F(CodebaseScreenshots, TheHeaderFitsTheFirstWindowAtBothZooms)
{
    const QString longBranch = u"feature/offline-sync-keeps-every-edit-on-the-device"_s;
    serveBranches(u"repo-1"_s, longBranch, {longBranch});
    serveTree(u"repo-1"_s, longBranch, QString(), QJsonArray{folder(u"src"_s), entry(u"README.md"_s)});
    start();
    inTheFirstWindowAtBothZoomsAndLooks([&](double zoom) { model->setContentZoom(zoom); },
                                        [&](QSize size, double zoom, ColorScheme scheme) {
        for (const bool chosen : {false, true}) {
            model->selectRepository(chosen ? std::optional<QString>(u"repo-1"_s) : std::nullopt);
            CodebaseView &screen = chosen ? showLoaded() : showView(size);
            // Only showView was given the size, so the loaded screen is brought to it here.
            screen.resize(size);
            // Lets pending resize and layout events run before the picture is taken.
            QTest::qWait(0);
            const QImage image = renderWidget(screen, size);
            // With the long branch at 100 % the second placeholder is empty and the name starts
            // codebase-long-branch-1280-; at 125 % it starts codebase-long-branch-1280-125-. The
            // scheme's name ends both.
            const QString name = u"codebase/codebase-%1-1280%2-%3.png"_s.arg(
                chosen ? u"long-branch"_s : u"no-repository"_s, zoom == 1.0 ? QString() : u"-125"_s,
                schemeName(scheme));
            EXPECT_FALSE(saveScreenshot(image, name).isEmpty()) << name.toStdString();
            EXPECT_EQ(testing::screenFaults(screen, image), QStringList());
            // The header holds its controls in the first window's width
            // itself, whatever room the columns below ask for.
            const auto *header = screen.findChild<QWidget *>(u"codebaseHeader"_s);
            // A failed ASSERT leaves this lambda only, not the test: it protects the dereference
            // below but does not by itself stop the remaining zooms and looks.
            ASSERT_NE(header, nullptr);
            EXPECT_LE(header->minimumSizeHint().width(), size.width());
            view.reset();
        }
    });
}

} // namespace
} // namespace corvane::testing
