#pragma once

#include <QByteArray>
#include <QString>

#include <ostream>

// Readable values in GoogleTest's failure messages instead of lists of
// characters. They sit in the global namespace beside the Qt types, where
// argument-dependent lookup finds them.
inline void PrintTo(const QByteArray &value, std::ostream *out)
{
    *out << '"' << value.toStdString() << '"';
}

inline void PrintTo(const QString &value, std::ostream *out)
{
    *out << "u\"" << value.toStdString() << '"';
}
