/*
 * Checks the helpers that deal with replies arriving after things have changed. settle() turns the
 * end of a coroutine, by value or by exception, into an outcome to be examined later; a Fence
 * tells whether its owner still lives and no generation it was built with has advanced; assign()
 * reports only real changes. Small coroutines that end on a later turn of the event loop play the
 * replies, and Published plays the owner.
 */
#include "platform/ChangeNotification.h"
#include "platform/Fence.h"
#include "platform/Settle.h"
#include "platform/Sleep.h"
#include "support/Await.h"

#include <QObject>
#include <QSignalSpy>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

namespace corvane {
namespace {

using corvane::testing::await;

class Published final : public QObject {
    Q_OBJECT
public:
    void setTitle(QString title) { assign(this, m_title, std::move(title), &Published::changed); }
    QString title() const { return m_title; }
    // Lives inside the object, so it is destroyed together with the owner that a Fence watches.
    Generation generation;

Q_SIGNALS:
    void changed();

private:
    QString m_title;
};

// A runtime_error and so unrelated to std::logic_error, which lets a test ask errorOf() for one
// type that matches and one that does not.
struct NotFound final : std::runtime_error {
    NotFound() : std::runtime_error("not found") {}
};

// Ends on a later turn of the event loop, as a reply would.
template <typename T>
QCoro::Task<T> later(T value)
{
    co_await sleepFor(std::chrono::milliseconds(1));
    co_return value;
}

// A unique_ptr cannot be copied, so this reply gets through settle() and take() only if both move
// it.
QCoro::Task<std::unique_ptr<int>> movedOut()
{
    co_await sleepFor(std::chrono::milliseconds(1));
    co_return std::make_unique<int>(7);
}

QCoro::Task<int> failsLater()
{
    co_await sleepFor(std::chrono::milliseconds(1));
    throw NotFound();
}

// Holds a reference across a suspension, so the caller's variable must live until the coroutine
// has ended.
QCoro::Task<void> finishesLater(bool &finished)
{
    co_await sleepFor(std::chrono::milliseconds(1));
    finished = true;
}

QCoro::Task<void> failsLaterWithoutValue()
{
    co_await sleepFor(std::chrono::milliseconds(1));
    throw std::logic_error("broken");
}

TEST(Settle, KeepsTheValueOfACallThatEndedWell)
{
    auto outcome = await(settle(later(QStringLiteral("reply"))));
    EXPECT_TRUE(outcome.ok());
    EXPECT_FALSE(outcome.failure());
    // value() only looks, so it comes before take(), which may move the value out.
    EXPECT_EQ(outcome.value(), QStringLiteral("reply"));
    EXPECT_EQ(outcome.take(), QStringLiteral("reply"));

    auto owned = await(settle(movedOut()));
    ASSERT_TRUE(owned.ok());
    EXPECT_EQ(*owned.take(), 7);
}

TEST(Settle, HoldsAFailureUntilTheValueIsTaken)
{
    auto outcome = await(settle(failsLater()));
    EXPECT_FALSE(outcome.ok());
    EXPECT_FALSE(outcome.value().has_value());
    EXPECT_TRUE(outcome.errorOf<NotFound>().has_value());
    EXPECT_FALSE(outcome.errorOf<std::logic_error>().has_value());
    EXPECT_THROW(outcome.take(), NotFound);
    // take() has thrown already, yet the outcome still holds the failure and throws it again.
    EXPECT_THROW(outcome.rethrowIfFailed(), NotFound);
}

TEST(Settle, SettlesACallWithoutAValue)
{
    bool finished = false;
    auto done = await(settle(finishesLater(finished)));
    EXPECT_TRUE(finished);
    EXPECT_TRUE(done.ok());
    EXPECT_NO_THROW(done.take());

    auto failed = await(settle(failsLaterWithoutValue()));
    EXPECT_FALSE(failed.ok());
    EXPECT_EQ(failed.errorOf<std::logic_error>().value().what(), std::string("broken"));
    EXPECT_THROW(failed.take(), std::logic_error);
}

TEST(Fence, HoldsWhileItsOwnerLivesAndNothingWasReset)
{
    auto owner = std::make_unique<Published>();
    const Fence before(owner.get(), owner->generation);
    EXPECT_TRUE(before.holds());

    // A fence keeps to the generation it was built at. After the advance `before` stays down for
    // good, while a new fence on the same owner holds.
    owner->generation.advance();
    EXPECT_FALSE(before.holds());
    const Fence after(owner.get(), owner->generation);
    EXPECT_TRUE(after.holds());

    owner.reset();
    EXPECT_FALSE(after.holds());
}

TEST(Fence, OverTwoGenerationsHoldsOnlyWhileNeitherAdvanced)
{
    struct Case {
        const char *name;
        bool advanceFirst;
        bool advanceSecond;
        bool holds;
    };
    const Case cases[] = {
        {"nothing advanced", false, false, true},
        {"the first advanced", true, false, false},
        {"the second advanced", false, true, false},
        {"both advanced", true, true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Published owner;
        Generation selection;
        const Fence fence(&owner, owner.generation, selection);
        if (c.advanceFirst)
            owner.generation.advance();
        if (c.advanceSecond)
            selection.advance();
        EXPECT_EQ(fence.holds(), c.holds);
    }

    auto owner = std::make_unique<Published>();
    Generation selection;
    const Fence fence(owner.get(), owner->generation, selection);
    // `selection` is still alive and never advanced, so the owner's end alone must bring the fence
    // down.
    owner.reset();
    EXPECT_FALSE(fence.holds());
}

TEST(Fence, ADeletedOwnerIsNeverReadAgain)
{
    // A bare pointer, because the owner is deleted by the event loop during the wait below, as
    // QObjects often are.
    auto *owner = new Published;
    const Fence fence(owner, owner->generation);
    QTimer::singleShot(0, owner, [owner] { owner->deleteLater(); });
    await(sleepFor(std::chrono::milliseconds(5)));
    // The generation went with its owner: holds() must not look at it.
    EXPECT_FALSE(fence.holds());
}

TEST(ChangeNotification, AssignsAndEmitsOnlyOnARealChange)
{
    Published published;
    QSignalSpy changes(&published, &Published::changed);
    published.setTitle(QStringLiteral("Ship"));
    published.setTitle(QStringLiteral("Ship"));
    published.setTitle(QStringLiteral("Ship it"));
    // Three calls but two changes: from empty to "Ship", then to "Ship it". The repeated "Ship"
    // emits nothing.
    EXPECT_EQ(changes.count(), 2);
    EXPECT_EQ(published.title(), QStringLiteral("Ship it"));

    int counter = 3;
    // The form without an owner has no signal to emit and tells by its return value whether the
    // variable changed.
    EXPECT_FALSE(assign(counter, 3));
    EXPECT_TRUE(assign(counter, 4));
    EXPECT_EQ(counter, 4);
}

} // namespace
} // namespace corvane

#include "StaleReplyTests.moc"
