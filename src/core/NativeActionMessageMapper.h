#pragma once

#include <QString>

#include <exception>
#include <optional>

namespace corvane {

class Logger;

// Turns any failure into the one short sentence a screen shows: the failure's
// own text when it is a plain sentence, a fixed sentence for connectivity and
// session failures, else the caller's fallback. Every failure is logged, its
// text as a private value. Safe to call from any thread.
namespace NativeActionMessageMapper {

QString message(const std::exception &error, const QString &fallback);
QString message(const std::exception_ptr &error, const QString &fallback);

// The trimmed text when it is a short one-line sentence (no line feed,
// carriage return or Unicode line break left inside) free of technical
// markers and JSON; none otherwise.
std::optional<QString> sanitize(const QString &candidate);

// Subsystem "com.corvane.mac", category "user-facing-errors".
const Logger &logger();

} // namespace NativeActionMessageMapper

} // namespace corvane
