/*
 * Tells folders from files by an exact match on type.
 */
#include "features/codebase/CodebaseBrowserRecords.h"

namespace corvane {

bool CodebaseBrowserTreeEntry::isDirectory() const
{
    return type == directoryType;
}

} // namespace corvane
