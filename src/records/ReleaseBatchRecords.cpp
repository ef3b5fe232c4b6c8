/*
 * Derives a release batch issue's id from its fields, with fallbacks for absent ones.
 */
#include "records/ReleaseBatchRecords.h"

namespace corvane {

using namespace Qt::Literals::StringLiterals;

QString ReleaseBatchIssueDTO::id() const
{
    return taskID.value_or(u"release"_s) + u'-' + code + u'-' + QString::number(pullRequestNumber.value_or(0));
}

} // namespace corvane
