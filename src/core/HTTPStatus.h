#pragma once

#include <QString>

namespace corvane {

// The reason phrase of the HTTP standard for a status code ("Not Found"),
// or a generic phrase for codes it does not name.
QString httpReasonPhrase(qint64 statusCode);

} // namespace corvane
