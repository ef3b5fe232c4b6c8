#pragma once

#include <QString>

namespace corvane {

// The letters an avatar shows for a person without a picture: the first
// user-perceived character of the first and of the last word, or the first
// two of a single word, upper-cased with the full Unicode mapping ("ß"
// becomes "SS"); "?" for a blank name. Words are split at spaces and tabs
// only, so a line break or a no-break space keeps two words together.
QString avatarInitials(const QString &name);

} // namespace corvane
