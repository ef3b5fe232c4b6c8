#pragma once

#include "app/model/AppModelScreenContext.h"
#include "app/model/AppModelTestSupport.h"
#include "features/codebase/AskCodebaseViewModel.h"
#include "features/codebase/CodebaseAskService.h"
#include "features/codebase/ui/AskCodebaseView.h"
#include "ui/kit/KitTesting.h"

#include <QDialog>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <chrono>
#include <memory>

namespace corvane::testing {

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

// One event line of the Ask stream.
inline QByteArray askEvent(const QJsonObject &event)
{
    return QJsonDocument(event).toJson(QJsonDocument::Compact) + '\n';
}

inline QByteArray askStart(const QString &conversationId, bool contextRefreshed = false)
{
    QJsonObject event{{u"type"_s, u"start"_s}, {u"conversationId"_s, conversationId}};
    if (contextRefreshed)
        event.insert(u"contextRefreshed"_s, true);
    return askEvent(event);
}

inline QByteArray askDelta(const QString &text)
{
    return askEvent(QJsonObject{{u"type"_s, u"delta"_s}, {u"text"_s, text}});
}

inline QByteArray askDone()
{
    return askEvent(QJsonObject{{u"type"_s, u"done"_s}});
}

inline QByteArray askError(const QString &message)
{
    return askEvent(QJsonObject{{u"type"_s, u"error"_s}, {u"error"_s, message}});
}

// A stream reply of these pieces, each after its delay.
inline FakeReply askStream(QList<FakeChunk> chunks)
{
    return FakeReply{.headers = {{"Content-Type", "application/x-ndjson"}}, .chunks = std::move(chunks)};
}

// A whole answer in one go: start, the deltas, done.
inline FakeReply askAnswer(const QString &conversationId, const QStringList &pieces)
{
    QByteArray body = askStart(conversationId);
    for (const QString &piece : pieces)
        body += askDelta(piece);
    return askStream({FakeChunk{.data = body + askDone()}});
}

inline CodebaseAskReviewContext reviewContext()
{
    return CodebaseAskReviewContext{
        .pullRequest = {.number = 42,
                        .title = u"Cache the product list"_s,
                        .description = u"Keeps the list for a minute."_s,
                        .targetBranch = u"main"_s,
                        .headSha = u"abc123"_s}};
}

// A signed-in application model on the loopback fakes with acme/app
// (repo-1) and acme/web (repo-2), an Ask model on its client, and the
// panel over both. What the panel hands to "Create task" and how often it
// asked to be dismissed are recorded.
class AskCodebaseViewTest : public AppModelTest {
protected:
    struct CreatedTask {
        QString repositoryID;
        QString description;
        TaskSourceContext source;
    };

    void SetUp() override
    {
        useLook(ColorScheme::light);
        serveReadyWorkspace();
        serveRepositories({u"acme/app"_s, u"acme/web"_s});
        makeModel();
        signIn();
        ASSERT_TRUE(eventually([&] { return model->contextLoad().isContextReady(); }));
        askService = std::make_unique<CodebaseAskService>(*model->apiClient());
        viewModel = std::make_unique<AskCodebaseViewModel>(*askService);
    }

    void TearDown() override
    {
        sheet.reset();
        panel.reset();
        viewModel.reset();
        askService.reset();
    }

    AskCodebaseView &showPanel(QSize size = QSize(640, 560))
    {
        context = screenContextOf(*model);
        panel = std::make_unique<AskCodebaseView>(*context, *viewModel,
                                                  [this](QString repositoryID, QString description,
                                                         TaskSourceContext source) {
                                                      created.append({repositoryID, description, source});
                                                  });
        QObject::connect(panel.get(), &AskCodebaseView::dismissRequested, [this] { ++dismissals; });
        panel->resize(size);
        panel->show();
        QTest::qWait(0);
        return *panel;
    }

    // The panel as the shell shows it: built inside the sheet's dialog,
    // which closes when the panel asks to be dismissed.
    AskCodebaseView &showPanelInSheet()
    {
        sheet = std::make_unique<QDialog>();
        auto *layout = new QVBoxLayout(sheet.get());
        layout->setContentsMargins(0, 0, 0, 0);
        context = screenContextOf(*model);
        auto *shown = new AskCodebaseView(*context, *viewModel,
                                          [this](QString repositoryID, QString description, TaskSourceContext source) {
                                              created.append({repositoryID, description, source});
                                          },
                                          sheet.get());
        layout->addWidget(shown);
        sheetPanel = shown;
        QObject::connect(shown, &AskCodebaseView::dismissRequested, sheet.get(), &QDialog::reject);
        QObject::connect(shown, &AskCodebaseView::dismissRequested, [this] { ++dismissals; });
        sheet->resize(640, 560);
        sheet->open();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(sheet.get()));
        return *shown;
    }

    // The panel the helpers below act on: the one shown alone, else the one
    // in the sheet.
    AskCodebaseView &current() { return panel ? *panel : *sheetPanel; }

    void selectRepository(const std::optional<QString> &id)
    {
        model->selectRepository(id);
        QTest::qWait(0);
    }

    // Types into the composer's editor and clicks Ask.
    void askInComposer(const QString &question)
    {
        current().questionEditor()->setPlainText(question);
        QTest::mouseClick(current().askButton(), Qt::LeftButton);
    }

    // Types into the follow-up field and presses Return there.
    void askFollowUp(const QString &question)
    {
        current().followUpField()->setFocus();
        QTest::keyClicks(current().followUpField(), question);
        QTest::keyClick(current().followUpField(), Qt::Key_Return);
    }

    // Waits until the question has ended and the panel has drawn it.
    bool answered()
    {
        const bool ended = eventually([&] { return !current().isSubmitting() && !viewModel->isLoading(); });
        QTest::qWait(0);
        return ended;
    }

    QList<RecordedRequest> askRequests() const { return requestsTo("POST", "/api/v1/ask/stream"); }
    static QJsonObject bodyOf(const RecordedRequest &request) { return QJsonDocument::fromJson(request.body).object(); }

    std::unique_ptr<CodebaseAskService> askService;
    std::unique_ptr<AskCodebaseViewModel> viewModel;
    std::unique_ptr<ScreenContext> context;
    std::unique_ptr<AskCodebaseView> panel;
    std::unique_ptr<QDialog> sheet;
    QPointer<AskCodebaseView> sheetPanel;
    QList<CreatedTask> created;
    int dismissals = 0;
};

} // namespace corvane::testing
