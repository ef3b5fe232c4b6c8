#include "PersonalRunnerLaunchAgent.h"
