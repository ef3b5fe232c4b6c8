#pragma once

// What every fuzz target shares: how a broken property is reported, how the
// input becomes text, and the Qt application the event-driven targets need.

#include "platform/Error.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QCoreApplication>
#include <QString>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <typeinfo>

namespace corvane::fuzz {

// A property that must hold for every input. A broken one aborts, so that
// libFuzzer keeps the input as a crash reproducer.
[[noreturn]] inline void fail(const char *what, const QString &detail = {})
{
    std::fprintf(stderr, "\n*** fuzz oracle failed: %s\n", what);
    if (!detail.isEmpty())
        std::fprintf(stderr, "*** %s\n", detail.toUtf8().constData());
    std::fflush(stderr);
    std::abort();
}

inline void check(bool holds, const char *what, const QString &detail = {})
{
    if (!holds)
        fail(what, detail);
}

// An exception that no caller is prepared for: reported with its text
// before the abort. Call inside a catch block.
[[noreturn]] inline void failUnexpected(const char *where)
{
    try {
        throw;
    } catch (const Error &error) {
        fail(where, QStringLiteral("unexpected %1: %2")
                        .arg(QString::fromUtf8(typeid(error).name()), error.errorDescription()));
    } catch (const std::exception &error) {
        fail(where, QStringLiteral("unexpected exception: %1").arg(QString::fromUtf8(error.what())));
    } catch (...) {
        fail(where, QStringLiteral("unexpected exception of unknown type"));
    }
}

inline QByteArrayView bytes(const uint8_t *data, size_t size)
{
    return QByteArrayView(reinterpret_cast<const char *>(data), qsizetype(size));
}

// The input as text; invalid UTF-8 becomes replacement characters, so the
// text is always valid Unicode.
inline QString text(const uint8_t *data, size_t size)
{
    return QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
}

// Escaped for a failure message: control characters and non-ASCII as \uXXXX.
inline QString printable(const QString &value)
{
    QString out;
    for (const QChar c : value) {
        if (c.unicode() >= 0x20 && c.unicode() < 0x7f)
            out.append(c);
        else
            out.append(QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QChar(u'0')));
    }
    return out;
}

// Targets that run an event loop (timers, replies, coroutines) create the
// application once, from LLVMFuzzerInitialize.
inline void ensureApplication()
{
    if (QCoreApplication::instance())
        return;
    static int argc = 1;
    static char name[] = "corvane-fuzz";
    static char *argv[] = {name, nullptr};
    new QCoreApplication(argc, argv); // lives as long as the process
}

// Deletes the objects whose deleteLater() ran outside an event loop, so that
// one input never leaves memory behind for the next.
inline void flushDeferredDeletes()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace corvane::fuzz
