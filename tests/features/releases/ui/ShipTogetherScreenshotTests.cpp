#include "ShipTogetherSheetTestSupport.h"

#include "support/WidgetTesting.h"

#include <functional>

namespace corvane::testing {
namespace {

class ShipTogetherScreenshots : public ShipTogetherSheetTest {
protected:
    void save(const QString &name, ColorScheme scheme)
    {
        QTest::qWait(0);
        const QImage image = renderWidget(*sheet, sheet->size());
        const QString path = saveScreenshot(image, u"releases/ship-together-%1-%2.png"_s.arg(name, schemeName(scheme)));
        EXPECT_FALSE(path.isEmpty());
        EXPECT_GT(shareOfPixelsUnlike(image, image.pixelColor(image.width() - 2, image.height() - 2)), 0.02);
    }
};

TEST_F(ShipTogetherScreenshots, RendersEachStateInBothSchemes)
{
    QJsonObject resolved = withChecks(sampleBatch(u"validating"_s), false);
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

    const struct {
        QString name;
        std::function<void()> reach;
    } states[] = {
        {u"preparing"_s,
         [this] {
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
             ASSERT_TRUE(settled());
         }},
    };
    for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        useLook(scheme);
        for (const auto &state : states) {
            SCOPED_TRACE((state.name + u' ' + schemeName(scheme)).toStdString());
            state.reach();
            save(state.name, scheme);
            ASSERT_TRUE(settled());
            sheet.reset();
        }
    }
}

} // namespace
} // namespace corvane::testing
