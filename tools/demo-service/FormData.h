#pragma once

#include <QByteArray>
#include <QList>

#include <optional>

namespace corvane::demo {

// One part of a multipart/form-data body.
struct FormPart {
    QByteArray name;
    std::optional<QByteArray> filename; // present for a file
    QByteArray contentType;             // empty when the part names none
    QByteArray data;
};

// The parts of a multipart/form-data body, in order; none when the content
// type is not form data with a boundary or the body does not follow it.
std::optional<QList<FormPart>> parseFormData(const QByteArray &contentType, const QByteArray &body);

} // namespace corvane::demo
