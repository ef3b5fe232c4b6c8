#pragma once

#include <QString>

namespace corvane {

// A name as the user typed it, made fit to send: every run of white space
// (line breaks and Unicode spaces included) becomes one space, and none is
// left at either end. Empty when nothing but white space was typed.
inline QString normalizedName(const QString &typed)
{
    return typed.simplified();
}

} // namespace corvane
