#include "PersonalRunnerKeychain.h"
