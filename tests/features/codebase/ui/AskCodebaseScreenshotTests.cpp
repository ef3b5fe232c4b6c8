/*
 * Draws the codebase question panel at three points of one conversation and saves a picture of
 * each, once per colour scheme. A pass prepares a question, asks it against a scripted stream,
 * draws the panel while it waits, then asks a follow-up and draws the answers. Each picture must
 * also come through screenFaults() with nothing reported. Both passes share one fixture, so a pass
 * ends by resetting the panel and the view model.
 */
#include "AskCodebaseTestSupport.h"

#include "support/LayoutCheck.h"
#include "support/WidgetTesting.h"

#include <gtest/gtest.h>

namespace corvane::testing {
namespace {

class AskCodebaseScreenshots : public AskCodebaseViewTest {};

// The composer with a prepared question about an open file, the answer card
// waiting, and the results of a follow-up whose
// answer streamed in, in both schemes.
TEST_F(AskCodebaseScreenshots, RendersTheComposerAndAStreamedAnswerInBothSchemes)
{
    selectRepository(u"repo-1"_s);
    const QSize size(640, 620);
    for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        SCOPED_TRACE(schemeName(scheme).toStdString());
        useLook(scheme);
        viewModel->prepareCodebaseQuestion(u"How does the product grid load stock counts?"_s,
                                           u"// src/components/ProductGrid.tsx"_s, u"src/components/ProductGrid.tsx"_s);
        AskCodebaseView &shown = showPanel(size);
        QImage image = renderWidget(shown, size);
        EXPECT_FALSE(saveScreenshot(image, u"codebase/ask-composer-%1.png"_s.arg(schemeName(scheme))).isEmpty());
        EXPECT_EQ(testing::screenFaults(shown, image), QStringList());
        // Takes a pixel near the bottom right corner as the background and wants more than 2% of
        // the picture to differ from it, so a blank panel fails. The answer picture has to pass
        // 3%.
        EXPECT_GT(shareOfPixelsUnlike(image, image.pixelColor(image.width() - 2, image.height() - 2)), 0.02);

        // The first piece waits, so the waiting row can be drawn.
        QList<FakeChunk> first{FakeChunk{.data = askStart(u"conv-1"_s)}, FakeChunk{.delayBefore = 300ms}};
        for (const QString &piece :
             {u"Each `<ProductCard>` calls "_s, u"`fetchStock(id)` when it mounts, "_s,
              u"so a page of 48 products makes 48 more requests.\n\n"_s,
              u"The stock endpoint already takes a list: `GET /stock?ids=a,b,c`."_s})
            first.append(FakeChunk{.data = askDelta(piece), .delayBefore = 20ms});
        first.append(FakeChunk{.data = askDone()});
        serveOnce("POST", "/api/v1/ask/stream", askStream(first));
        // Uses the same route as the reply above, so the order of the two calls matters: the first
        // serves the question, this one the follow-up.
        serveOnce("POST", "/api/v1/ask/stream",
                  askAnswer(u"conv-1"_s,
                            {u"Batch the lookup in `useProducts()`:\n\n"_s,
                             u"1. Collect the ids of the page.\n2. Call `fetchStock(ids)` once.\n"_s,
                             u"3. Pass each card its count as a prop.\n\n"_s,
                             u"That removes 47 round trips per page; tags like <b>this</b> stay as typed."_s}));
        QTest::mouseClick(shown.askButton(), Qt::LeftButton);
        // Has to be seen during the 300 ms pause, before the first piece of text arrives.
        ASSERT_TRUE(eventually([&] { return shown.showsWaitingRow(); }));
        image = renderWidget(shown, size);
        EXPECT_FALSE(saveScreenshot(image, u"codebase/ask-waiting-%1.png"_s.arg(schemeName(scheme))).isEmpty());
        EXPECT_EQ(testing::screenFaults(shown, image), QStringList());
        ASSERT_TRUE(answered());
        askFollowUp(u"How would I batch it?"_s);
        ASSERT_TRUE(answered());
        shown.followUpField()->setText(u"Does the cart use the same path?"_s);
        // In Qt, setText() does not emit textEdited, so the signal is sent by hand to make the
        // panel react as it would to typing.
        Q_EMIT shown.followUpField()->textEdited(shown.followUpField()->text());
        QTest::qWait(0);

        image = renderWidget(shown, size);
        EXPECT_FALSE(saveScreenshot(image, u"codebase/ask-answer-%1.png"_s.arg(schemeName(scheme))).isEmpty());
        EXPECT_EQ(testing::screenFaults(shown, image), QStringList());
        EXPECT_GT(shareOfPixelsUnlike(image, image.pixelColor(image.width() - 2, image.height() - 2)), 0.03);
        panel.reset();
        viewModel->reset();
    }
}

} // namespace
} // namespace corvane::testing
