#include "ui/widgets/AvatarImageLoader.h"

#include "platform/Text.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QCoro/QCoroNetworkReply>
#include <QImageReader>
#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <array>
#include <memory>

namespace corvane {

namespace {

// The picture formats avatars are drawn from; anything else the image
// plugins could read (vector drawings, documents) is refused.
constexpr std::array allowedFormats = {"png", "jpeg", "jpg", "gif", "webp"};

bool isWebAddress(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == u"http" || scheme == u"https") && !url.host().isEmpty();
}

// Cookies are neither kept nor sent: one member's picture server must not
// learn what another one set.
class NoCookieJar final : public QNetworkCookieJar {
public:
    using QNetworkCookieJar::QNetworkCookieJar;
    QList<QNetworkCookie> cookiesForUrl(const QUrl &) const override { return {}; }
    bool setCookiesFromUrl(const QList<QNetworkCookie> &, const QUrl &) override { return false; }
};

// What one download has gathered so far.
struct Transfer {
    QByteArray body;
    bool refused = false;
};

} // namespace

AvatarImageLoader::AvatarImageLoader(AvatarImageLimits limits, QObject *parent)
    : QObject(parent), m_limits(limits), m_network(new QNetworkAccessManager(this))
{
    m_network->setCookieJar(new NoCookieJar(m_network));
    m_network->setRedirectPolicy(QNetworkRequest::UserVerifiedRedirectPolicy);
    m_network->setAutoDeleteReplies(false);
    m_cache.setMaxCost(std::max(1, m_limits.cachedPictures));
}

AvatarImageLoader::~AvatarImageLoader()
{
    // Ends every download now, so that each one's coroutine finishes (and
    // forgets its reply) while the loader is still whole.
    const QList<QNetworkReply *> replies = m_network->findChildren<QNetworkReply *>();
    for (QNetworkReply *reply : replies)
        reply->abort();
}

AvatarImageLoader &AvatarImageLoader::shared()
{
    static QPointer<AvatarImageLoader> instance;
    if (!instance)
        instance = new AvatarImageLoader({}, QCoreApplication::instance());
    return *instance;
}

std::optional<QUrl> AvatarImageLoader::loadableAddress(const std::optional<QString> &text)
{
    if (!text)
        return std::nullopt;
    const QString trimmed = text::trimmed(*text);
    if (trimmed.isEmpty())
        return std::nullopt;
    const QUrl url(trimmed, QUrl::StrictMode);
    if (!isWebAddress(url))
        return std::nullopt;
    return url.adjusted(QUrl::RemoveUserInfo);
}

QImage AvatarImageLoader::cachedPicture(const QUrl &address) const
{
    const QImage *picture = m_cache.object(address);
    return picture ? *picture : QImage();
}

QCoro::Task<QImage> AvatarImageLoader::picture(QUrl address)
{
    if (!isWebAddress(address))
        co_return QImage();
    if (const QImage *picture = m_cache.object(address))
        co_return QImage(*picture);
    // The loader may be gone when a wait below resumes; nothing of it is
    // touched after one.
    if (const auto found = m_inFlight.constFind(address); found != m_inFlight.constEnd()) {
        const SharedTask<QImage> joined = *found;
        co_return co_await joined.wait();
    }
    const SharedTask<QImage> started(download(address));
    if (!started.isFinished())
        m_inFlight.insert(address, started);
    co_return co_await started.wait();
}

QCoro::Task<QImage> AvatarImageLoader::download(QUrl address)
{
    QNetworkRequest request(address);
    request.setMaximumRedirectsAllowed(m_limits.maximumRedirects);
    // Nothing stored goes out: no cookie, no credential, no cached reply.
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::AuthenticationReuseAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);

    QNetworkReply *reply = m_network->get(request);
    const auto transfer = std::make_shared<Transfer>();
    const qint64 limit = m_limits.maximumBodyBytes;
    const auto refuse = [reply, transfer] {
        transfer->refused = true;
        reply->abort();
    };
    connect(reply, &QNetworkReply::redirected, reply, [reply, refuse](const QUrl &target) {
        if (isWebAddress(target))
            Q_EMIT reply->redirectAllowed();
        else
            refuse();
    });
    connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, refuse, limit] {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && length.toLongLong() > limit)
            refuse();
    });
    connect(reply, &QNetworkReply::readyRead, reply, [reply, refuse, transfer, limit] {
        if (transfer->refused)
            return;
        transfer->body += reply->read(limit + 1 - transfer->body.size());
        if (transfer->body.size() > limit)
            refuse();
    });
    // A cap on the whole exchange: a server that trickles bytes never ends it.
    QTimer::singleShot(m_limits.timeout, reply, refuse);

    co_await reply;

    QImage picture;
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (!transfer->refused && reply->error() == QNetworkReply::NoError && status >= 200 && status <= 299) {
        transfer->body += reply->read(limit + 1 - transfer->body.size());
        if (transfer->body.size() <= limit)
            picture = decoded(transfer->body);
    }
    reply->deleteLater();

    m_inFlight.remove(address);
    if (!picture.isNull())
        m_cache.insert(address, new QImage(picture));
    co_return picture;
}

QImage AvatarImageLoader::decoded(const QByteArray &body) const
{
    QBuffer buffer;
    buffer.setData(body);
    if (!buffer.open(QIODevice::ReadOnly))
        return {};
    QImageReader reader(&buffer);
    reader.setDecideFormatFromContent(true);
    reader.setAllocationLimit(m_limits.allocationLimitMegabytes);
    const QByteArray format = reader.format().toLower();
    if (std::none_of(allowedFormats.cbegin(), allowedFormats.cend(), [&format](const char *allowed) {
            return format == allowed;
        }))
        return {};
    const QSize size = reader.size();
    if (!size.isValid() || size.isEmpty() || size.width() > m_limits.maximumPixelSide
        || size.height() > m_limits.maximumPixelSide)
        return {};
    // Avatars are small: a large picture is kept at about the largest size
    // one is drawn at, its shorter side filling it.
    const int kept = m_limits.keptPixelSide;
    if (std::min(size.width(), size.height()) > kept)
        reader.setScaledSize(size.scaled(kept, kept, Qt::KeepAspectRatioByExpanding));
    reader.setAutoTransform(true);
    return reader.read();
}

} // namespace corvane
