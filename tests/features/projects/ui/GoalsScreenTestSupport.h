#pragma once

#include "../GoalRecordsTestSupport.h"
#include "features/projects/GoalService.h"
#include "features/projects/GoalsViewModel.h"
#include "features/projects/ui/GoalsView.h"
#include "support/RecordScreenTesting.h"
#include "ui/kit/ConfirmationDialog.h"

#include <QTest>

namespace corvane::testing {

using namespace Qt::StringLiterals;

// The Projects screen on the record screens' contexts, with its model on
// the service; the projects the test lists are served with their details.
class GoalsScreenTest : public RecordScreenTest<GoalsView> {
protected:
    void serveGoals(const QList<GoalDetailDTO> &details)
    {
        QList<GoalDTO> rows;
        for (const GoalDetailDTO &detail : details) {
            rows.append(rowOf(detail));
            serve("GET", goalTarget(detail.id), goalDetailReply(detail));
        }
        serve("GET", "/api/v1/goals", goalListReply(rows));
    }

    // Loads the contexts and makes the screen's model afresh.
    void start()
    {
        ASSERT_NO_FATAL_FAILURE(startSignedIn());
        view.reset();
        goals = std::make_unique<GoalsViewModel>(goalService,
                                                 GoalsViewModelEnvironment{.monotonicClock = monotonic.clock()});
    }

    // The screen goes before the model it reads.
    ~GoalsScreenTest() override { view.reset(); }

    GoalsViewModel &viewModel() const { return *goals; }

    GoalsView &makeView(QSize size = screenSize)
    {
        return makeScreen(size, viewModel(),
                          GoalsViewCallbacks{
                              .onOpenTask = [this](QString id) { openedTasks.append(id); },
                              .onOpenIdea = [this](QString id) { openedIdeas.append(id); },
                              .onAddTask = [this](QString id) { addedTasks.append(id); },
                              .currentUserID = [this] { return currentUserID(); },
                          });
    }

    // Shows the screen and waits for its list and the first project's detail.
    GoalsView &showLoaded(QSize size = screenSize)
    {
        return showSettled(makeView(size), viewModel(), [this] {
            return viewModel().goals().isEmpty() || viewModel().selectedGoalDetail().has_value();
        });
    }

    // The signed-in user's id as the shell reads it from the account.
    std::optional<QString> currentUserID() const { return userID(); }

    GoalService goalService{client};
    std::unique_ptr<GoalsViewModel> goals;
    QStringList openedTasks;
    QStringList openedIdeas;
    QStringList addedTasks;
};

} // namespace corvane::testing
