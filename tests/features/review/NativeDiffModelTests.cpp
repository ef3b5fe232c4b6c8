/*
 * Runs the diff model's background preparation against a real event loop and checks which results
 * it publishes. Constructing the model already starts a preparation; the tests then wait on its
 * signals, or drain the global thread pool and the event queue, to see what arrives. The cases
 * cover a first result, a superseded one, a replaced one and one whose model is gone.
 */
#include "features/review/NativeDiffModel.h"

#include <gtest/gtest.h>

#include <QPointer>
#include <QSignalSpy>
#include <QThreadPool>

#include <memory>

namespace corvane {
namespace {

// Gives every line the same marker, so the expected counts follow from the arguments: patchOf(2,
// '+') has 2 additions and patchOf(5, '-') has 5 deletions.
QString patchOf(int lines, QChar marker)
{
    QString patch = QStringLiteral("@@ -1,%1 +1,%1 @@\n").arg(lines);
    for (int i = 0; i < lines; ++i)
        patch += marker + QStringLiteral("let value = %1\n").arg(i);
    return patch;
}

TEST(NativeDiffModelTests, StartsPreparingAndPublishesThePatch)
{
    NativeDiffModel model(QStringLiteral("@@ -1 +1 @@\n-a\n+b"));
    EXPECT_TRUE(model.isPreparing());
    EXPECT_TRUE(model.preparation().lines.isEmpty());
    // The spy can be attached after construction because the result is delivered through the event
    // loop, which first runs inside wait().
    QSignalSpy published(&model, &NativeDiffModel::preparationChanged);
    ASSERT_TRUE(published.wait(10000));
    EXPECT_FALSE(model.isPreparing());
    EXPECT_EQ(model.preparation(), NativeDiffPreparation::make(QStringLiteral("@@ -1 +1 @@\n-a\n+b")));
}

TEST(NativeDiffModelTests, OfTwoQuickPreparationsOnlyTheSecondPublishes)
{
    // 20000 lines make it likely that this preparation is still running when the 3-line one is
    // requested.
    NativeDiffModel model(patchOf(20000, u'-'));
    QSignalSpy published(&model, &NativeDiffModel::preparationChanged);
    QSignalSpy preparing(&model, &NativeDiffModel::isPreparingChanged);
    const QString second = patchOf(3, u'+');
    model.prepare(second);
    ASSERT_TRUE(published.wait(10000));
    // Let the first, superseded result come back as well.
    QThreadPool::globalInstance()->waitForDone();
    // waitForDone() ends the workers but delivers nothing to this thread; results queued for the
    // model arrive only when events are processed.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();

    EXPECT_EQ(published.count(), 1);
    EXPECT_EQ(model.preparation(), NativeDiffPreparation::make(second));
    // isPreparing went from true to false once, after the second result.
    ASSERT_EQ(preparing.count(), 1);
    EXPECT_FALSE(model.isPreparing());
}

TEST(NativeDiffModelTests, KeepsThePreviousPreparationWhileANewOneRuns)
{
    NativeDiffModel model(patchOf(2, u'+'));
    QSignalSpy published(&model, &NativeDiffModel::preparationChanged);
    ASSERT_TRUE(published.wait(10000));
    model.prepare(patchOf(5, u'-'));
    EXPECT_TRUE(model.isPreparing());
    // The 2 additions belong to the first patch, so the old result stays readable until the second
    // signal.
    EXPECT_EQ(model.preparation().additions, 2);
    ASSERT_TRUE(published.wait(10000));
    EXPECT_EQ(model.preparation().deletions, 5);
}

// Run under AddressSanitizer (scripts/sanitize): a late result must not
// touch the freed model.
TEST(NativeDiffModelTests, AModelDestroyedMidPreparationDropsItsResult)
{
    auto model = std::make_unique<NativeDiffModel>(patchOf(50000, u' '));
    // QPointer turns null when its object is destroyed, which proves that reset() deleted the
    // model while the worker may still be busy.
    QPointer<NativeDiffModel> watched(model.get());
    bool published = false;
    QObject::connect(model.get(), &NativeDiffModel::preparationChanged, [&published] { published = true; });
    model.reset();
    EXPECT_TRUE(watched.isNull());
    QThreadPool::globalInstance()->waitForDone();
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    EXPECT_FALSE(published);
}

} // namespace
} // namespace corvane
