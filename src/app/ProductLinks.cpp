/*
 * Turns the configured site address and mailbox into links, returning an empty QUrl when a value
 * is unusable, so callers must check validity.
 */
#include "app/ProductLinks.h"

namespace corvane {

ProductLinks ProductLinks::configured()
{
    return ProductLinks{.websiteURL = QStringLiteral(CORVANE_WEBSITE_URL),
                        .supportMailbox = QStringLiteral(CORVANE_SUPPORT_MAILBOX)};
}

QUrl ProductLinks::documentationURL() const
{
    QUrl site(websiteURL, QUrl::StrictMode);
    if (!site.isValid() || (site.scheme() != u"https" && site.scheme() != u"http") || site.host().isEmpty())
        return {};
    QString path = site.path();
    // Trailing slashes go first so that none is doubled: a path of /a// becomes /a/docs, and /
    // becomes /docs.
    while (path.endsWith(u'/'))
        path.chop(1);
    site.setPath(path + QStringLiteral("/docs"));
    return site;
}

QUrl ProductLinks::feedbackURL() const
{
    const QString mailbox = supportMailbox.trimmed();
    // One plain address: nothing that could add recipients or headers.
    if (mailbox.isEmpty() || mailbox.count(u'@') != 1 || mailbox.contains(u'?') || mailbox.contains(u',')
        || mailbox.contains(u'&') || mailbox.contains(u' '))
        return {};
    // Strict mode makes a malformed address invalid instead of repairing it.
    QUrl url(QStringLiteral("mailto:") + mailbox + QStringLiteral("?subject=Corvane%20feedback"), QUrl::StrictMode);
    return url.isValid() ? url : QUrl();
}

} // namespace corvane
