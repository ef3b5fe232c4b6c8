/*
 * Puts the ship-together sheet into its various states, in the light and the dark scheme, and
 * saves a checked screenshot of each. The first test walks a table of functions that script
 * replies and open the sheet; the second follows one conflict through a resolver on this machine,
 * from the request to the failure and retry. Both drop the sheet after use, so that the next round
 * builds its own.
 */
#include "ShipTogetherSheetTestSupport.h"

#include "support/LayoutCheck.h"
#include "support/WidgetTesting.h"

#include <QHash>

#include <algorithm>

#include <functional>

namespace corvane::testing {
namespace {

// A conflict the service hands to this machine once it is asked to resolve.
QJsonObject conflictWithManifest(const QString &resolution)
{
    // Starts from the plain conflict batch and adds the manifest under localResolution. Its exec-1
    // is the id the resolver is later expected to be asked for, and rel_1 matches the release in
    // the scripted paths.
    QJsonObject batch = conflictBatch(resolution);
    batch.insert(u"localResolution"_s,
                 QJsonObject{{u"executionId"_s, u"exec-1"_s},
                             {u"releaseId"_s, u"rel_1"_s},
                             {u"repository"_s, QJsonObject{{u"id"_s, u"repo_1"_s},
                                                           {u"fullName"_s, u"acme/app"_s},
                                                           {u"cloneUrl"_s, u"https://github.com/acme/app.git"_s}}},
                             {u"gitToken"_s, u"ghs_demo"_s},
                             {u"baseBranch"_s, u"main"_s},
                             {u"baseSha"_s, QString(40, u'a')},
                             {u"releaseBranch"_s, u"corvane/release-rel_1"_s},
                             {u"sourcePullRequests"_s, QJsonArray{}},
                             {u"provider"_s, u"codex"_s}});
    return batch;
}

class ShipTogetherScreenshots : public ShipTogetherSheetTest {
protected:
    // Renders the current sheet, stores the image and checks it. It does not wait for replies, so
    // the caller decides which moment is captured.
    void save(const QString &name, ColorScheme scheme)
    {
        // Lets pending events run first, so that posted layout and paint work is done before the
        // render.
        QTest::qWait(0);
        const QImage image = renderWidget(*sheet, sheet->size());
        const QString path = saveScreenshot(image, u"releases/ship-together-%1-%2.png"_s.arg(name, schemeName(scheme)));
        EXPECT_EQ(testing::screenFaults(*sheet, image), QStringList());
        EXPECT_FALSE(path.isEmpty());
        // Guards against a blank picture by taking a pixel near the bottom right corner as
        // background. In a 100 by 100 image that is pixel (98, 98), and more than 200 of the
        // 10,000 pixels must differ from it.
        EXPECT_GT(shareOfPixelsUnlike(image, image.pixelColor(image.width() - 2, image.height() - 2)), 0.02);
    }
};

TEST_F(ShipTogetherScreenshots, RendersEachStateInBothSchemes)
{
    QJsonObject resolved = withChecks(sampleBatch(u"validating"_s), false);
    // insert() replaces an existing value, so these combined checks win over whatever withChecks()
    // put under the same key: three checks, still pending, none failed.
    resolved.insert(u"combinedChecks"_s, QJsonObject{{u"hasChecks"_s, true},
                                                      {u"pending"_s, true},
                                                      {u"failed"_s, false},
                                                      {u"checkCount"_s, 3}});
    resolved.insert(u"resolution"_s,
                    QJsonObject{{u"status"_s, u"succeeded"_s},
                                {u"summary"_s, u"Kept both changes: the delivery window is computed once in the "
                                               u"warehouse's time zone and the confirmation page reads it from there."_s},
                                {u"files"_s, QJsonArray{u"src/delivery/estimate.ts"_s,
                                                        u"src/checkout/ConfirmationPage.tsx"_s}}});
    QJsonObject shipped = withChecks(sampleBatch(u"succeeded"_s), true);
    shipped.insert(u"productionPullRequestUrl"_s, u"https://github.com/acme/app/pull/900"_s);

    // Pairs the name used in the file name with the steps that reach the state. The batches are
    // captured by value because each function runs once per scheme.
    const struct {
        QString name;
        std::function<void()> reach;
    } states[] = {
        {u"preparing"_s,
         [this] {
             // Holding the reply keeps the sheet in its preparing state for the screenshot.
             script("POST", "/api/v1/releases", held(readyBatch()));
             open();
         }},
        {u"conflict-files-open"_s,
         [this] {
             openWith(conflictBatch());
             find(u"reviewConflictsButton"_s)->click();
         }},
        {u"resolving"_s, [this] { openWith(conflictBatch(u"running"_s)); }},
        {u"resolved"_s,
         [this, resolved] {
             openWith(resolved);
             find(u"viewResolutionButton"_s)->click();
         }},
        {u"ready"_s, [this] { openWith(readyBatch()); }},
        {u"shipped"_s, [this, shipped] { openWith(shipped); }},
        {u"error"_s,
         [this] {
             script("POST", "/api/v1/releases",
                      FakeReply::json(409, R"({"error":"A release is already being prepared for acme/app."})"));
             open();
             // The error appears only once the 409 has been handled, so this state settles before
             // it is saved. A failure here leaves the lambda, not the test.
             ASSERT_TRUE(settled());
         }},
    };
    // Seven states in two schemes give fourteen images.
    for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        useLook(scheme);
        for (const auto &state : states) {
            SCOPED_TRACE((state.name + u' ' + schemeName(scheme)).toStdString());
            state.reach();
            // Saved before settling, because the preparing state exists only while its request is
            // open. Settling then finishes outstanding work before the sheet is destroyed.
            save(state.name, scheme);
            ASSERT_TRUE(settled());
            sheet.reset();
        }
    }
}

// "Resolve with Corvane" on a batch the service hands to this machine: the
// local step while it runs, then its failure sentence and the retry.
TEST_F(ShipTogetherScreenshots, RendersAResolutionOnThisComputerAndItsFailure)
{
    for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        useLook(scheme);
        SCOPED_TRACE(schemeName(scheme).toStdString());
        // Lives for one pass of the loop, while releases keeps a pointer to it; hence the
        // setLocalResolver(nullptr) at the end of the pass.
        ScriptedResolver resolver;
        releases.setLocalResolver(&resolver);
        openWith(conflictBatch());
        // Nothing is handed over before the user asks.
        EXPECT_TRUE(resolver.asked.isEmpty());

        // The answer to the click and the later reads carry the same running manifest, so a read
        // in between cannot move the sheet out of this state.
        script("POST", "/api/v1/releases/rel_1/resolve", conflictWithManifest(u"running"_s));
        script("GET", "/api/v1/releases/rel_1", conflictWithManifest(u"running"_s));
        find(u"resolveButton"_s)->click();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !resolver.asked.isEmpty(); }, 5000));
        // The flag is true for the hand-over caused by the click; the loop at the end expects
        // false for the ones that follow.
        EXPECT_EQ(resolver.asked.first(), (std::pair<QString, bool>{u"exec-1"_s, true}));
        ASSERT_TRUE(QTest::qWaitFor([&] { return find<QWidget>(u"resolvingHereLine"_s) != nullptr; }, 5000));
        save(u"resolving-here"_s, scheme);
        ASSERT_TRUE(settled());

        // The run failed: its sentence shows, and the service's batch says
        // the resolution failed, so the retry is offered.
        script("GET", "/api/v1/releases/rel_1", conflictWithManifest(u"failed"_s));
        // Builds the failure from a copy of the progress the resolver currently holds for rel_1,
        // so that entry must exist by now. The failed batch is scripted beforehand, ready for the
        // next read.
        LocalReleaseResolutionProgress failed = *resolver.progress(u"rel_1"_s);
        resolver.set(failed.failedWith(u"src/delivery/estimate.ts:14: trailing whitespace.\n+  const window = 3; "_s));
        ASSERT_TRUE(settled());
        ASSERT_TRUE(QTest::qWaitFor([&] { return find(u"resolveButton"_s) != nullptr; }, 5000));
        EXPECT_EQ(find(u"resolveButton"_s)->text(), u"Retry resolution"_s);
        // The text must come through unchanged, including its line break and the trailing space.
        EXPECT_EQ(sheet->model().localFailureText(),
                  u"src/delivery/estimate.ts:14: trailing whitespace.\n+  const window = 3; "_s);
        EXPECT_NE(find<QWidget>(u"localFailureLine"_s), nullptr);
        save(u"resolved-here-failed"_s, scheme);
        // Every later read handed the same manifest over as a read.
        for (qsizetype index = 1; index < resolver.asked.size(); ++index)
            EXPECT_FALSE(resolver.asked.at(index).second);
        // The sheet goes first, while the resolver is still attached and alive.
        sheet.reset();
        releases.setLocalResolver(nullptr);
    }
}

} // namespace
} // namespace corvane::testing
