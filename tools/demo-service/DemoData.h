#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>

#include <chrono>
#include <stdexcept>

namespace corvane::demo {

// Sample data that is missing or not the JSON it should be: a fault of the
// build, reported before anything listens.
class DemoDataError final : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The sample workspace in data/, built into the program as resources. The
// files have the shapes of the service's replies, so that the record codec
// can decode each of them (the demo service's tests do).
namespace DemoData {

// The sample's timestamps are written around this moment; the demo service
// moves them all so that it falls on the moment the service starts.
QDateTime anchor();

// Where string values name the demo service's own address ("{{demo-service}}/demo/previews/…").
inline constexpr QStringView ownAddressPlaceholder = u"{{demo-service}}";

// Every data file, relative to data/, in a stable order.
QStringList files();

QByteArray read(const QString &relativePath);
QJsonObject readObject(const QString &relativePath);

// Moves every timestamp (a string member whose key ends in "At" and that
// reads as an ISO 8601 moment) by `offset`.
void shiftTimestamps(QJsonValue &value, std::chrono::seconds offset);

// Puts `address` in place of the placeholder in every string value.
void fillInOwnAddress(QJsonValue &value, const QString &address);

} // namespace DemoData

} // namespace corvane::demo
