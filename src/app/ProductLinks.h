#pragma once

#include <QUrl>

namespace corvane {

// The product's own pages, from the site address and the support mailbox
// this build was configured with.
struct ProductLinks {
    QString websiteURL;
    QString supportMailbox;

    // The values of this build.
    static ProductLinks configured();

    // <site>/docs; invalid when the site address is not a web address.
    QUrl documentationURL() const;
    // mailto:<mailbox>?subject=Corvane%20feedback; invalid without a mailbox.
    QUrl feedbackURL() const;
};

} // namespace corvane
