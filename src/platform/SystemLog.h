#pragma once

#include <QString>
#include <QStringView>

#include <memory>

namespace corvane {

enum class LogLevel { Debug, Info, Default, Error, Fault };

// A value that the log must not show: written as "<private>".
struct LogPrivate {
    QString value;
};

// One record's text, built from public pieces and private values. Private
// values never reach the rendered text, so no sink can leak them.
class LogMessage final {
public:
    LogMessage() = default;
    explicit LogMessage(QString publicText) : m_text(std::move(publicText)) {}

    LogMessage &operator<<(QStringView publicText);
    LogMessage &operator<<(const QString &publicText) { return *this << QStringView(publicText); }
    LogMessage &operator<<(const char16_t *publicText) { return *this << QStringView(publicText); }
    LogMessage &operator<<(const LogPrivate &value);

    const QString &text() const { return m_text; }

private:
    QString m_text;
};

struct LogRecord {
    QString subsystem;
    QString category;
    LogLevel level = LogLevel::Default;
    QString message;
};

// Where log records go: journald in the app, a capturing sink in tests.
// Implementations are called from any thread.
class SystemLog {
public:
    virtual ~SystemLog() = default;
    virtual bool isEnabled(const QString &subsystem, const QString &category, LogLevel level) const = 0;
    virtual void write(const LogRecord &record) = 0;

    // The process-wide sink; the default writes nowhere until the app or a
    // test installs one.
    static std::shared_ptr<SystemLog> shared();
    static void setShared(std::shared_ptr<SystemLog> sink);
};

// A named source of records (subsystem and category), writing to the shared
// sink as it is when the record is written.
class Logger final {
public:
    Logger(QString subsystem, QString category);

    const QString &subsystem() const { return m_subsystem; }
    const QString &category() const { return m_category; }

    bool isEnabled(LogLevel level) const;
    void write(LogLevel level, const LogMessage &message) const;
    void write(LogLevel level, const QString &publicText) const { write(level, LogMessage(publicText)); }

private:
    QString m_subsystem;
    QString m_category;
};

} // namespace corvane
