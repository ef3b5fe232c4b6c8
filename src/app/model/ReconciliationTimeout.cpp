/*
 * Supplies the timeout error's description from its sentence, as a QString.
 */
#include "ReconciliationTimeout.h"

namespace corvane {

QString GitHubReconciliationTimeoutError::errorDescription() const
{
    return sentence.toString();
}

} // namespace corvane
