#pragma once

#include <QString>

#include <chrono>
#include <optional>

namespace corvane {
class Logger;
}

// One-line key=value diagnostic records (subsystem "com.corvane.Corvane",
// category "performance"). Every value is public; an absent one is "none".
// Records are only formatted when their level is enabled.
namespace corvane::NativePerformanceLog {

using Clock = std::chrono::steady_clock;
using Instant = Clock::time_point;

const Logger &logger();

// Returns the start instant, taken whether or not the record is written.
Instant refreshStart(const QString &feature, const QString &context);
void refreshFinish(const QString &feature, const QString &context, Instant startedAt, const QString &outcome);

void apiStart(const QString &trace, const QString &method, const QString &path, const QString &caller);
void apiFinish(const QString &trace, const QString &method, const QString &path, Instant startedAt,
               const QString &outcome, const QString &caller, std::optional<qint64> status);

void nativeNotificationRegistration(const QString &environment, const QString &outcome,
                                    const std::optional<QString> &detail);

void authSessionCheck(const std::optional<QString> &trace, const QString &source, bool refreshExpected,
                      bool tokenChanged, Instant startedAt);

struct GitHubOAuthURLReceived {
    QString host;
    QString path;
    QString route;
    bool matched = false;
    std::optional<QString> user;
    std::optional<QString> workspace;
    bool authReady = false;
    bool workspaceReady = false;
    bool appActive = false;
    bool primaryWindowFound = false;
};
void gitHubOAuthURLReceived(const GitHubOAuthURLReceived &values);

void gitHubOAuthEvent(const QString &event, const QString &outcome, const std::optional<QString> &user,
                      const std::optional<QString> &workspace, const std::optional<QString> &detail);
void gitHubOAuthAPIStart(const QString &method, const QString &path, const std::optional<QString> &user,
                         const std::optional<QString> &workspace);
void gitHubOAuthAPIFinish(const QString &method, const QString &path, const std::optional<QString> &user,
                          const std::optional<QString> &workspace, std::optional<qint64> status,
                          const QString &outcome, const std::optional<QString> &response);

void pollLoopStart(const QString &kind, const std::optional<QString> &task, const QString &loop);
// `cancelled`: whether the loop writing the record has been cancelled.
void pollLoopStop(const QString &kind, const std::optional<QString> &task, const QString &loop, bool cancelled);
void pollTick(const QString &kind, const std::optional<QString> &task, const QString &tick,
              quint64 scheduledDelaySeconds);

// Whole milliseconds from the start instant to now, truncated toward zero.
qint64 millisecondsSince(Instant startedAt, Instant now = Clock::now());

} // namespace corvane::NativePerformanceLog
