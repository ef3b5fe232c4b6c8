/*
 * Splits a multipart/form-data body into its parts. The boundary comes out of the content type
 * first, then one offset walks the body from delimiter to delimiter, and each part's headers fill
 * the fields that its bytes complete. A body that breaks the framing yields nullopt, even when
 * earlier parts were read.
 */
#include "FormData.h"

namespace corvane::demo {

namespace {

QByteArray unquoted(QByteArray value)
{
    value = value.trimmed();
    if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"'))
        return value.mid(1, value.size() - 2);
    return value;
}

// name="…"; filename="…" of a Content-Disposition value.
void readDisposition(const QByteArray &value, FormPart &part)
{
    const QList<QByteArray> items = value.split(';');
    // Starts at 1 because item 0 is the disposition type itself, such as form-data.
    for (qsizetype i = 1; i < items.size(); ++i) {
        const QByteArray item = items.at(i).trimmed();
        const qsizetype equals = item.indexOf('=');
        if (equals < 0)
            continue;
        const QByteArray key = item.left(equals).trimmed().toLower();
        if (key == "name")
            part.name = unquoted(item.mid(equals + 1));
        else if (key == "filename")
            part.filename = unquoted(item.mid(equals + 1));
    }
}

} // namespace

std::optional<QList<FormPart>> parseFormData(const QByteArray &contentType, const QByteArray &body)
{
    if (!contentType.trimmed().toLower().startsWith("multipart/form-data"))
        return std::nullopt;
    QByteArray boundary;
    for (const QByteArray &item : contentType.split(';')) {
        const QByteArray trimmed = item.trimmed();
        // Only a lowercased copy is compared, since the boundary itself is case-sensitive.
        if (trimmed.toLower().startsWith("boundary="))
            boundary = unquoted(trimmed.mid(qsizetype(sizeof("boundary=") - 1)));
    }
    if (boundary.isEmpty())
        return std::nullopt;

    const QByteArray delimiter = "--" + boundary;
    const QByteArray separator = "\r\n" + delimiter;
    if (!body.startsWith(delimiter))
        return std::nullopt;
    qsizetype position = delimiter.size();
    QList<FormPart> parts;
    // Here position sits just past a delimiter. With boundary b, "--b\r\nA: x\r\n\r\nhi\r\n--b--"
    // starts at 3, has headersEnd 9 and next 15, so data is the 2 bytes from 13, and position
    // becomes 20, where "--" ends the list.
    for (;;) {
        if (body.mid(position, 2) == "--")
            return parts;
        if (body.mid(position, 2) != "\r\n")
            return std::nullopt;
        position += 2;
        const qsizetype headersEnd = body.indexOf("\r\n\r\n", position);
        if (headersEnd < 0)
            return std::nullopt;
        const qsizetype next = body.indexOf(separator, headersEnd + 4);
        if (next < 0)
            return std::nullopt;
        FormPart part;
        // Splitting at the line feed leaves a carriage return on the line, which trimming the
        // value removes.
        for (const QByteArray &line : body.mid(position, headersEnd - position).split('\n')) {
            const qsizetype colon = line.indexOf(':');
            if (colon < 0)
                continue;
            const QByteArray name = line.left(colon).trimmed().toLower();
            const QByteArray value = line.mid(colon + 1).trimmed();
            if (name == "content-disposition")
                readDisposition(value, part);
            else if (name == "content-type")
                part.contentType = value;
        }
        part.data = body.mid(headersEnd + 4, next - headersEnd - 4);
        parts.append(std::move(part));
        position = next + separator.size();
    }
}

} // namespace corvane::demo
