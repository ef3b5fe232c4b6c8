#pragma once

#include <QByteArray>
#include <QFileDevice>
#include <QString>

namespace corvane::testing {

// Writes the bytes to the file at `path` in place of what it held, making
// its folders first; with `permissions`, the file then has exactly those.
// Throws std::runtime_error when it cannot, which fails the test there.
void writeFile(const QString &path, const QByteArray &bytes, QFileDevice::Permissions permissions = {});

// The file's bytes; `whenUnreadable` when it is missing or cannot be read,
// so a test can tell an absent file from an empty one.
QByteArray readFile(const QString &path, const QByteArray &whenUnreadable = {});

} // namespace corvane::testing
