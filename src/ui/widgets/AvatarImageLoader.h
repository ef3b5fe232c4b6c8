#pragma once

#include "platform/SharedTask.h"

#include <QCache>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QUrl>

#include <chrono>
#include <optional>

class QNetworkAccessManager;

namespace corvane {

// The bounds of one avatar download and decode.
struct AvatarImageLimits {
    qint64 maximumBodyBytes = 5 * 1024 * 1024;
    std::chrono::milliseconds timeout = std::chrono::seconds(15); // the whole exchange, redirects included
    int maximumRedirects = 5;
    int maximumPixelSide = 2048;       // a picture declaring more is refused before it is decoded
    int allocationLimitMegabytes = 32; // what the decoder may allocate
    int keptPixelSide = 256;           // larger pictures are decoded down to about this
    int cachedPictures = 64;
};

// Fetches the pictures that avatars show. Their addresses come from other
// members of a workspace and are fetched by every colleague's client, so
// they are treated as hostile: only http and https addresses are loaded,
// through a network manager of this loader's own that sends no bearer
// token, caller header, cookie or stored credential and keeps no cookie;
// redirects are followed only to http or https; the body and the time are
// capped and decoding is bounded (formats, pixel size, allocation). Any
// failure yields a null image and is neither reported nor retried here.
//
// Callers asking for one address while it downloads share that one
// download; decoded pictures are kept in a small in-memory cache. Main
// thread only. Destroying the loader ends its downloads at once; their
// waiters then get a null image and touch nothing of the loader.
class AvatarImageLoader final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AvatarImageLoader)

public:
    explicit AvatarImageLoader(AvatarImageLimits limits = {}, QObject *parent = nullptr);
    ~AvatarImageLoader() override;

    // The application's loader, made on first use and owned by the
    // application object.
    static AvatarImageLoader &shared();

    // The address a picture may be loaded from: the text trimmed of white
    // space and line breaks, parsed strictly, with the scheme http or https
    // and a host, any user name and password dropped. None for an absent,
    // blank or unparsable text and for every other scheme.
    static std::optional<QUrl> loadableAddress(const std::optional<QString> &text);

    // The picture already decoded for the address, or a null image.
    QImage cachedPicture(const QUrl &address) const;

    // The picture at a loadable address, or a null image when it cannot be
    // had. Never throws.
    QCoro::Task<QImage> picture(QUrl address);

    qsizetype downloadsInFlight() const { return m_inFlight.size(); }

private:
    QCoro::Task<QImage> download(QUrl address);
    QImage decoded(const QByteArray &body) const;

    const AvatarImageLimits m_limits;
    QNetworkAccessManager *m_network;
    QHash<QUrl, SharedTask<QImage>> m_inFlight;
    QCache<QUrl, QImage> m_cache;
};

} // namespace corvane
