/*
 * Runs two coroutine helpers to their end: one turns an action's failure into a sentence for the
 * user, the other calls a member coroutine through a guarded pointer. Tasks that succeed or throw
 * on demand feed the first. A QObject that logs its calls shows what the second did.
 */
#include "ui/widgets/ScreenActions.h"

#include "core/APIError.h"
#include "support/Await.h"

#include <QObject>

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

namespace corvane {
namespace {

using namespace Qt::StringLiterals;

QCoro::Task<void> succeeds()
{
    co_return;
}

QCoro::Task<void> throws(std::exception_ptr failure)
{
    // The co_return below is never reached, but it makes this a coroutine: the exception is kept
    // in the task until it is awaited instead of leaving the call itself.
    std::rethrow_exception(failure);
    co_return;
}

TEST(ScreenActionsTest, AnActionsFailureBecomesTheScreensSentenceAndNothingEscapes)
{
    const QString fallback = u"The project could not be created. Try again."_s;
    struct Case {
        const char *name;
        std::exception_ptr failure; // none: the action succeeds
        std::optional<QString> sentence;
    };
    // The thrown 42 is no std::exception, so a handler for that type alone would let it through.
    const QList<Case> cases{
        {"success", nullptr, std::nullopt},
        {"the service's own sentence", std::make_exception_ptr(APIError::http(422, u"That name is taken."_s)),
         u"That name is taken."_s},
        {"an error without a sentence for the user", std::make_exception_ptr(std::logic_error("broken")), fallback},
        {"a thrown value that is no exception", std::make_exception_ptr(42), fallback},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QCoro::Task<void> action = c.failure ? throws(c.failure) : succeeds();
        std::optional<QString> sentence;
        EXPECT_NO_THROW(sentence = testing::await(actionFailure(std::move(action), fallback)));
        EXPECT_EQ(sentence, c.sentence);
    }
}

class Model final : public QObject {
public:
    explicit Model(QObject *parent) : QObject(parent) {}

    QStringList calls;
    // Taken by value, so the coroutine's frame holds its own copy; nullopt is logged as "all".
    QCoro::Task<void> load(std::optional<QString> repositoryID)
    {
        calls.append(repositoryID.value_or(u"all"_s));
        co_return;
    }
};

TEST(ScreenActionsTest, AModelsCallIsMadeOnlyWhileTheModelExists)
{
    auto owner = std::make_unique<QObject>();
    // The owner deletes the model as its child, which clears the QPointer; the raw pointer must
    // not be used after that.
    auto *model = new Model(owner.get());
    const QPointer<Model> guarded(model);
    testing::await(whileAlive(guarded, &Model::load, std::optional<QString>(u"repo-a"_s)));
    testing::await(whileAlive(guarded, &Model::load, std::optional<QString>()));
    EXPECT_EQ(model->calls, (QStringList{u"repo-a"_s, u"all"_s}));

    // Started after the model went: nothing is called, nothing fails.
    owner.reset();
    EXPECT_NO_THROW(testing::await(whileAlive(guarded, &Model::load, std::optional<QString>(u"repo-b"_s))));
}

} // namespace
} // namespace corvane
