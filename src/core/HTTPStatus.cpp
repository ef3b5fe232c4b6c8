/*
 * Turns a numeric HTTP status into a short English phrase in two steps: an exact lookup of the
 * listed codes, then a fallback by hundreds for the rest. It keeps no state and depends on the
 * number alone, so equal codes give equal text.
 */
#include "HTTPStatus.h"

namespace corvane {

// Accepts any 64-bit value, including zero and negative ones, and never returns an empty string,
// so a caller needs no check before showing the result.
QString httpReasonPhrase(qint64 statusCode)
{
    // Exact codes come first because the range tests below would also match them: 404 must give
    // "Not Found", not "Client Error".
    switch (statusCode) {
    case 100: return QStringLiteral("Continue");
    case 101: return QStringLiteral("Switching Protocols");
    case 200: return QStringLiteral("OK");
    case 201: return QStringLiteral("Created");
    case 202: return QStringLiteral("Accepted");
    case 203: return QStringLiteral("Non-Authoritative Information");
    case 204: return QStringLiteral("No Content");
    case 205: return QStringLiteral("Reset Content");
    case 206: return QStringLiteral("Partial Content");
    case 300: return QStringLiteral("Multiple Choices");
    case 301: return QStringLiteral("Moved Permanently");
    case 302: return QStringLiteral("Found");
    case 303: return QStringLiteral("See Other");
    case 304: return QStringLiteral("Not Modified");
    case 307: return QStringLiteral("Temporary Redirect");
    case 308: return QStringLiteral("Permanent Redirect");
    case 400: return QStringLiteral("Bad Request");
    case 401: return QStringLiteral("Unauthorized");
    case 402: return QStringLiteral("Payment Required");
    case 403: return QStringLiteral("Forbidden");
    case 404: return QStringLiteral("Not Found");
    case 405: return QStringLiteral("Method Not Allowed");
    case 406: return QStringLiteral("Not Acceptable");
    case 407: return QStringLiteral("Proxy Authentication Required");
    case 408: return QStringLiteral("Request Timeout");
    case 409: return QStringLiteral("Conflict");
    case 410: return QStringLiteral("Gone");
    case 411: return QStringLiteral("Length Required");
    case 412: return QStringLiteral("Precondition Failed");
    // This wording and that of 422 follow the current HTTP standard; older texts say "Payload Too
    // Large" and "Unprocessable Entity", so comparing phrases instead of codes is fragile.
    case 413: return QStringLiteral("Content Too Large");
    case 414: return QStringLiteral("URI Too Long");
    case 415: return QStringLiteral("Unsupported Media Type");
    case 416: return QStringLiteral("Range Not Satisfiable");
    case 417: return QStringLiteral("Expectation Failed");
    case 421: return QStringLiteral("Misdirected Request");
    case 422: return QStringLiteral("Unprocessable Content");
    case 426: return QStringLiteral("Upgrade Required");
    case 428: return QStringLiteral("Precondition Required");
    case 429: return QStringLiteral("Too Many Requests");
    case 431: return QStringLiteral("Request Header Fields Too Large");
    case 451: return QStringLiteral("Unavailable For Legal Reasons");
    case 500: return QStringLiteral("Internal Server Error");
    case 501: return QStringLiteral("Not Implemented");
    case 502: return QStringLiteral("Bad Gateway");
    case 503: return QStringLiteral("Service Unavailable");
    case 504: return QStringLiteral("Gateway Timeout");
    case 505: return QStringLiteral("HTTP Version Not Supported");
    case 511: return QStringLiteral("Network Authentication Required");
    // A code without its own case leaves the switch here and is named by its class: 418 passes the
    // first three range tests and yields "Client Error".
    default:
        break;
    }
    // Each range includes its lower bound and excludes its upper one, so no two overlap and their
    // order does not affect the result.
    if (statusCode >= 100 && statusCode < 200)
        return QStringLiteral("Informational");
    if (statusCode >= 200 && statusCode < 300)
        return QStringLiteral("Success");
    if (statusCode >= 300 && statusCode < 400)
        return QStringLiteral("Redirection");
    if (statusCode >= 400 && statusCode < 500)
        return QStringLiteral("Client Error");
    if (statusCode >= 500 && statusCode < 600)
        return QStringLiteral("Server Error");
    // Reached only below 100 or from 600 up: 599 is still "Server Error", while 0, -1 and 600 end
    // here.
    return QStringLiteral("Unknown Status");
}

} // namespace corvane
