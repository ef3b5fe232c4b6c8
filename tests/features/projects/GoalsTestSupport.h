#pragma once

#include "GoalRecordsTestSupport.h"
#include "features/tasks/TasksViewModelTestSupport.h"

// Project records and replies (GoalRecordsTestSupport.h) beside the task
// model's helpers, for the project service and model tests.
