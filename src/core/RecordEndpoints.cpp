/*
 * Builds the request paths for one kind of record; a missing or empty repository id gives the bare
 * collection, without any query string.
 */
#include "core/RecordEndpoints.h"

namespace corvane {

using namespace Qt::Literals::StringLiterals;

QString RecordEndpoints::listPath(const std::optional<QString> &repositoryId) const
{
    if (!repositoryId || repositoryId->isEmpty())
        return collection;
    return collection + u'?' + repositoryParameter + u'=' + APIClient::queryValue(*repositoryId);
}

QString RecordEndpoints::recordPath(const QString &id) const
{
    return collection + u'/' + APIClient::pathSegment(id);
}

} // namespace corvane
