#include "records/LocalReleaseResolutionManifest.h"
