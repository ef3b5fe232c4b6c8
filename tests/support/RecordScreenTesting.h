#pragma once

#include "records/CollectionLoadState.h"
#include "support/ScreenContextTesting.h"
#include "ui/kit/KitTesting.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QSize>
#include <QTest>

#include <functional>
#include <memory>
#include <utility>

namespace corvane::testing {

// The set-up the tests of a record screen (Ideas, Projects) share: the
// screen's contexts over the loopback fake service with one workspace
// (ws-1) and two repositories (repo-1 acme/app, repo-2 acme/web) in the
// light look; the screen made on a context of its own; and the requests it
// sent. The screen's own fixture serves its records, makes its model and
// makes the screen with its callbacks.
template <typename View>
class RecordScreenTest : public ScreenContextTest {
protected:
    static constexpr QSize screenSize{1280, 820};

    void SetUp() override
    {
        useLook(ColorScheme::light);
        serveWorkspace(QStringLiteral("ws-1"));
        serveRepositories({QStringLiteral("acme/app"), QStringLiteral("acme/web")});
    }

    // Signs in and loads the workspace and repository contexts, as the
    // shell has them loaded at sign-in.
    void startSignedIn()
    {
        session.signedIn = true;
        ASSERT_NO_FATAL_FAILURE(loadContexts());
    }

    // The screen, in place of any made before, on a fresh context at the
    // current zoom, from the rest of its constructor's arguments.
    template <typename... Arguments>
    View &makeScreen(QSize size, Arguments &&...arguments)
    {
        view.reset();
        screenContext = makeContext();
        view = std::make_unique<View>(*screenContext, std::forward<Arguments>(arguments)...);
        view->resize(size);
        return *view;
    }

    // Shows the screen and waits until its model has answered its first
    // list and `settled` holds (nothing listed, or the first detail there).
    template <typename Model>
    View &showSettled(View &shown, const Model &viewModel, std::function<bool()> settled)
    {
        shown.show();
        EXPECT_TRUE(eventually([&] {
            return viewModel.loadState() != CollectionLoadState::idle
                && viewModel.loadState() != CollectionLoadState::loading && !viewModel.isLoading() && settled();
        }));
        QTest::qWait(0);
        return shown;
    }

    QList<RecordedRequest> requests(const QByteArray &method, const QByteArray &pathPrefix) const
    {
        QList<RecordedRequest> found;
        for (const RecordedRequest &request : service.requests()) {
            if (request.method == method && request.path.startsWith(pathPrefix))
                found.append(request);
        }
        return found;
    }

    static QJsonObject bodyOf(const RecordedRequest &request) { return QJsonDocument::fromJson(request.body).object(); }

    std::unique_ptr<ScreenContext> screenContext;
    std::unique_ptr<View> view;
};

} // namespace corvane::testing
