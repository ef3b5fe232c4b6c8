#include "PersonalRunnerService.h"
