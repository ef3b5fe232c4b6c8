/*
 * Draws the Ideas screen over sample records, saves the pictures and runs layout checks on them.
 * sampleIdeas builds four records that differ in project, tasks, description and repository; both
 * tests serve them before start() loads the contexts and makes the models. Each pass then builds a
 * new view on those same models, waits for the list, the detail and the projects, opens a sheet
 * where the pass needs one and lets it finish opening before rendering. The view is reset at the
 * end of a pass, while the models and what they hold carry on into the next.
 */
#include "IdeasScreenTestSupport.h"

#include "features/ideas/ui/IdeaCreateSheet.h"
#include "features/ideas/ui/LinkCompletedWorkSheet.h"
#include "ui/widgets/InWindowCreationModal.h"
#include "support/LayoutCheck.h"
#include "support/WidgetTesting.h"
#include "ui/kit/CorvaneType.h"

#include <QAction>
#include <QComboBox>
#include <QDateTime>
#include <QJsonArray>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>

#include <QScrollArea>
#include <QScrollBar>

#include <gtest/gtest.h>

namespace corvane::testing {
namespace {

using namespace Qt::StringLiterals;

// Counts back from the current time, so an idea's shown age stays the same whichever day the
// pictures are taken: 3 gives a UTC time 10,800 seconds ago.
QString hoursAgo(int hours)
{
    return QDateTime::currentDateTimeUtc().addSecs(-3600 * hours).toString(Qt::ISODate);
}

// Unlike ideaTask, takes the title as it is. An empty identifier is stored as a present but empty
// string, not as an absent one.
IdeaTaskSummaryDTO task(const QString &id, const QString &identifier, const QString &title, TaskStatus status)
{
    return IdeaTaskSummaryDTO{.id = id, .identifier = identifier, .title = title, .status = status};
}

// A team's ideas: one with a project and tasks under way, one done, one
// fresh, one in another repository.
QList<IdeaDTO> sampleIdeas()
{
    // Three tasks in three statuses; the second title is far longer than the others, and the third
    // task has an empty identifier.
    IdeaDTO offline = idea(u"i-offline"_s, u"Let field teams keep working without a connection"_s,
                           QList<IdeaTaskSummaryDTO>{
                               task(u"t1"_s, u"ACME-141"_s, u"Persist the outgoing change queue in SQLite"_s,
                                    TaskStatus::working),
                               task(u"t2"_s, u"ACME-142"_s,
                                    u"Decide how conflicting edits are shown to the person who made the later "
                                    u"change, and how they pick which version to keep"_s,
                                    TaskStatus::needsYou),
                               task(u"t3"_s, QString(), u"Sketch the offline banner"_s, TaskStatus::todo)});
    offline.description = u"Inspectors lose their notes in basements and on rooftops. Queue edits on the device "
                          u"and replay them in order once the connection is back."_s;
    offline.goalId = u"g-sync"_s;
    // Repeats the id and name both tests serve as a project, so the idea and the projects' list
    // agree.
    offline.goal = IdeaRelationshipSummaryDTO{.id = u"g-sync"_s, .name = u"Offline-first mobile sync"_s};
    offline.createdAt = hoursAgo(3);

    // Its single task is done, which is why the completed shot selects this idea.
    IdeaDTO badge = idea(u"i-badge"_s, u"Show a sync status badge in the header"_s,
                         QList<IdeaTaskSummaryDTO>{
                             task(u"t4"_s, u"ACME-144"_s, u"Show a sync status badge in the header"_s, TaskStatus::done)});
    badge.description = u"A small dot that says whether everything has reached the server."_s;
    badge.goalId = u"g-sync"_s;
    badge.goal = offline.goal;
    badge.createdAt = hoursAgo(30);

    IdeaDTO digest = idea(u"i-digest"_s, u"A weekly digest of merged work for team leads"_s);
    // ideaRow fills in a description, so it has to be cleared to get a record with neither notes
    // nor tasks.
    digest.description.reset();
    digest.createdAt = hoursAgo(80);

    IdeaDTO search = idea(u"i-search"_s, u"Rank search results by recent activity"_s);
    search.repository = webRepository();
    // A fixed date, so unlike the other three this idea's age depends on the day of the run.
    search.createdAt = u"2026-02-11T10:30:00Z"_s;
    return {offline, badge, digest, search};
}

class IdeasScreenshots : public IdeasScreenTest {};

// Takes eight pictures, four shots in each of two schemes. The models outlive the shots, so each
// one sets its repository and selection anew instead of relying on what the last one left.
TEST_F(IdeasScreenshots, RendersTheScreenACompletedIdeaAndBothSheetsInBothSchemes)
{
    serveIdeas(sampleIdeas());
    serveProjects({project(u"g-sync"_s, u"Offline-first mobile sync"_s), project(u"g-search"_s, u"Search relevance"_s)});
    // Holds the signed-in user and a second member, u-bo, whom the link shot picks further down.
    serve("GET", "/api/v1/workspaces/ws-1/members",
          jsonReply(200, QJsonObject{{u"workspace"_s, QJsonObject{{u"id"_s, u"ws-1"_s}, {u"name"_s, u"Acme"_s}}},
                                     {u"members"_s,
                                      QJsonArray{QJsonObject{{u"userId"_s, userID()},
                                                             {u"displayName"_s, u"Ada"_s},
                                                             {u"role"_s, u"owner"_s},
                                                             {u"status"_s, u"active"_s}},
                                                 QJsonObject{{u"userId"_s, u"u-bo"_s},
                                                             {u"displayName"_s, u"Bo Lindqvist"_s},
                                                             {u"role"_s, u"member"_s},
                                                             {u"status"_s, u"active"_s}}}},
                                     {u"invitations"_s, QJsonArray{}}}));
    start();
    const QSize size(1280, 860);
    for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        SCOPED_TRACE(schemeName(scheme).toStdString());
        useLook(scheme);
        enum class Shot { overview, completed, newIdea, link };
        struct Named {
            const char *name;
            Shot shot;
        };
        for (const Named named : {Named{"overview", Shot::overview}, Named{"completed", Shot::completed},
                                  Named{"new-idea", Shot::newIdea}, Named{"link-completed-work", Shot::link}}) {
            SCOPED_TRACE(named.name);
            // startNewIdea opens its sheet only with a repository selected; the other shots go
            // back to all repositories, undoing the choice of the shot before.
            repositories.select(named.shot == Shot::newIdea ? std::optional<QString>(u"repo-1"_s) : std::nullopt);
            IdeasView &screen = showLoaded(size);
            // showLoaded waits for the ideas and a detail but not for the projects, which the
            // picker needs below.
            ASSERT_TRUE(eventually([&] { return screen.goals().size() == 2; }));
            const QString shown = named.shot == Shot::completed ? u"i-badge"_s : u"i-offline"_s;
            screen.setSelection(shown);
            // Without this wait the picture could still show the idea selected before.
            ASSERT_TRUE(showsDetailOf(shown));
            if (named.shot == Shot::newIdea) {
                screen.startNewIdea();
                ASSERT_NE(screen.createSheet(), nullptr);
                QTest::keyClicks(screen.createSheet()->titleField(), u"Pin the notebooks that stay offline"_s);
                screen.createSheet()->notesEditor()->setPlainText(
                    u"Storage on older phones is tight.\nLet people choose which notebooks to keep."_s);
                // Moves the picker off its first entry, so the picture shows a choice that was
                // made.
                screen.createSheet()->projectPicker()->setCurrentIndex(1);
                // At 1.0 the sheet is fully open; a picture taken sooner would catch it part way.
                ASSERT_TRUE(eventually([&] { return screen.createModal()->presentation() >= 1.0; }));
            }
            if (named.shot == Shot::link) {
                screen.setLinkCompletedWorkPresented(true);
                ASSERT_NE(screen.linkSheet(), nullptr);
                // The member is chosen once loading has ended, so the choice falls on a list that
                // is already there.
                ASSERT_TRUE(eventually([&] { return !screen.linkSheet()->isLoading(); }));
                screen.linkSheet()->setSelectedMemberID(u"u-bo"_s);
                ASSERT_TRUE(eventually([&] { return screen.linkModal()->presentation() >= 1.0; }));
            }
            // Runs the events already posted, such as layout requests, before the widget is drawn.
            QTest::qWait(0);
            const QImage image = renderWidget(screen, size);
            const QString path =
                saveScreenshot(image, u"ideas/ideas-%1-%2.png"_s.arg(QLatin1String(named.name), schemeName(scheme)));
            // Comparing with an empty list, rather than testing for emptiness, makes a failure
            // print the faults found.
            EXPECT_EQ(screenFaults(screen, image), QStringList());
            EXPECT_FALSE(path.isEmpty());
            // Guards against a blank picture: more than 3 % of the pixels, some 33,000 of 1280 ×
            // 860, must differ from one near the bottom right corner.
            EXPECT_GT(shareOfPixelsUnlike(image, image.pixelColor(image.width() - 2, image.height() - 2)), 0.03);
            view.reset();
        }
    }
}

// The New idea sheet over the screen in the detail area of the app's first
// window (1280 × 800), at 100 % and 125 %, in both looks: nothing of the
// sheet is cut or overlaps.
TEST_F(IdeasScreenshots, TheNewIdeaSheetFitsTheFirstWindowAtBothZooms)
{
    serveIdeas(sampleIdeas());
    serveProjects({project(u"g-sync"_s, u"Offline-first mobile sync"_s), project(u"g-search"_s, u"Search relevance"_s)});
    start();
    // Chosen once for all passes, since the sheet opens only with a repository selected.
    repositories.select(u"repo-1"_s);
    // The first function stores each pass's zoom in the fixture, whose member the parameter hides,
    // hence this->; the second draws one pass. A failed ASSERT in it leaves that function, not the
    // whole test.
    inTheFirstWindowAtBothZoomsAndLooks([&](double zoom) { this->zoom = zoom; },
                                        [&](QSize size, double zoom, ColorScheme scheme) {
        IdeasView &screen = showLoaded(size);
        ASSERT_TRUE(eventually([&] { return screen.goals().size() == 2; }));
        screen.startNewIdea();
        ASSERT_NE(screen.createSheet(), nullptr);
        QTest::keyClicks(screen.createSheet()->titleField(), u"Pin the notebooks that stay offline"_s);
        screen.createSheet()->notesEditor()->setPlainText(u"Storage on older phones is tight."_s);
        screen.createSheet()->projectPicker()->setCurrentIndex(1);
        ASSERT_TRUE(eventually([&] { return screen.createModal()->presentation() >= 1.0; }));
        QTest::qWait(0);
        const QImage image = renderWidget(screen, size);
        // The zoom is part of the name only at 125 %: new-idea-1280- against new-idea-1280-125-,
        // each followed by the scheme.
        EXPECT_FALSE(saveScreenshot(image, u"ideas/new-idea-1280%1-%2.png"_s.arg(zoom == 1.0 ? QString() : u"-125"_s,
                                                                               schemeName(scheme)))
                         .isEmpty());
        EXPECT_EQ(screenFaults(screen, image), QStringList());
        // The whole form is in view: the sheet has nothing to scroll.
        const auto *scroll = screen.createModal()->card()->findChild<QScrollArea *>(u"adaptiveCreationScroll"_s);
        // The scroll area is found by its object name, so a renamed one stops the test here.
        ASSERT_NE(scroll, nullptr);
        EXPECT_EQ(scroll->verticalScrollBar()->maximum(), 0) << "the form scrolls";
        // The notes keep their 150 points where the sheet has the room, and
        // four lines at least where it has not.
        const QWidget *notes = screen.createSheet()->notesEditor();
        // The line height comes from the editor's own font, so the four lines grow with the zoom.
        EXPECT_GE(notes->height(), 4 * notes->fontMetrics().lineSpacing());
        if (zoom == 1.0) {
            // Measured on the editor's parent, so whatever surrounds the text counts towards the
            // 150.
            EXPECT_GE(notes->parentWidget()->height(), CorvaneSpacing::pixels(150, zoom));
        }
        view.reset();
    });
}

} // namespace
} // namespace corvane::testing
