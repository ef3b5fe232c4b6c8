/*
 * Words a file or folder failure for the user: the constructor keeps the operation, path and
 * reason, and the description is put together from them at each call.
 */
#include "platform/FileSystemError.h"

#include <utility>

namespace corvane {

using namespace Qt::StringLiterals;

FileSystemError::FileSystemError(Operation operation, QString path, QString reason)
    : m_operation(operation)
    , m_path(std::move(path))
    , m_reason(std::move(reason))
{
}

QString FileSystemError::errorDescription() const
{
    // No full stop is added, so the sentence ends just as the reason does.
    switch (m_operation) {
    case Operation::createFolder:
        return u"The folder “"_s + m_path + u"” could not be created: "_s + m_reason;
    case Operation::writeFile:
        return u"The file “"_s + m_path + u"” could not be written: "_s + m_reason;
    case Operation::readFile:
        return u"The file “"_s + m_path + u"” could not be read: "_s + m_reason;
    case Operation::setPermissions:
        return u"The permissions of “"_s + m_path + u"” could not be set: "_s + m_reason;
    case Operation::removeFolder:
        return u"The folder “"_s + m_path + u"” could not be removed: "_s + m_reason;
    }
    // Reached only with a value outside the enumerators; the text is then a null string.
    return {};
}

} // namespace corvane
