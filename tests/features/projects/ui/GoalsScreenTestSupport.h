#pragma once

#include "../GoalRecordsTestSupport.h"
#include "features/projects/GoalsViewModel.h"
#include "features/projects/ui/GoalsView.h"
#include "support/RecordScreenTesting.h"
#include "ui/kit/ConfirmationDialog.h"

#include <QTest>

namespace corvane::testing {

using namespace Qt::StringLiterals;

// The Projects screen on the record screens' signed-in model; the projects
// the test lists are served with their details.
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

    void start()
    {
        ASSERT_NO_FATAL_FAILURE(startSignedIn());
        ASSERT_NE(model->goalsViewModel(), nullptr);
    }

    GoalsViewModel &viewModel() const { return *model->goalsViewModel(); }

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

    // The signed-in user's id as the shell reads it from the model's profile.
    std::optional<QString> currentUserID() const
    {
        return model->userProfile() ? std::optional<QString>(model->userProfile()->userId) : std::nullopt;
    }

    QStringList openedTasks;
    QStringList openedIdeas;
    QStringList addedTasks;
};

} // namespace corvane::testing
