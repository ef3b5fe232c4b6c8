#include "local/execution/LocalExecutionProvider.h"
