#pragma once

#include <QNetworkReply>
#include <QString>

#include <exception>

namespace corvane {

// Common base of every error the program throws on purpose. Each subclass
// carries its case and values and words them through errorDescription().
class Error : public std::exception {
public:
    ~Error() override = default;

    virtual QString errorDescription() const = 0;

    // UTF-8 form of the description, computed on first use.
    const char *what() const noexcept override;

private:
    mutable QByteArray m_what;
};

// An error whose description is a finished English sentence meant for the
// user (the local git, execution and preview errors). Screens may show that
// sentence as it stands once it passes the sentence sanitizer.
class UserFacingError : public Error {};

// The work was cancelled by its caller. Never mistaken for a network failure.
class CancellationError final : public Error {
public:
    QString errorDescription() const override;
};

// A failed URL transfer: no connection, a timeout, a refused certificate and
// the like. Stands for the platform's URL-loading error.
class NetworkError final : public Error {
public:
    NetworkError(QNetworkReply::NetworkError code, QString description);

    QNetworkReply::NetworkError code() const { return m_code; }
    QString errorDescription() const override { return m_description; }

private:
    QNetworkReply::NetworkError m_code;
    QString m_description;
};

// The description of any exception: errorDescription() for ours, what() for
// the rest.
QString describeError(const std::exception &error);
QString describeError(const std::exception_ptr &error);

} // namespace corvane
