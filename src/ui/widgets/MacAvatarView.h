#pragma once

#include <QCoro/QCoroTask>
#include <QImage>
#include <QPointer>
#include <QString>
#include <QStringView>
#include <QUrl>
#include <QWidget>

#include <optional>

namespace corvane {

class AvatarImageLoader;

// What an avatar shows while it has no picture.
enum class MacAvatarFallback {
    initials,    // the name's initials on a tinted disc
    profileIcon, // the "person.crop.circle.fill" symbol
};

// A person's avatar: a circle of `size` points showing the picture at
// `urlString`, or the fallback while it loads, when it fails and when there
// is no usable address (absent, blank, unparsable, not http or https; no
// request is made then). The picture comes from an AvatarImageLoader, the
// application's shared one unless another is given; the view may be
// destroyed while its download runs. A failed download is not retried.
class MacAvatarView final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MacAvatarView)

public:
    static constexpr QStringView profileSymbol = u"person.crop.circle.fill";

    enum class Content { fallback, picture };

    MacAvatarView(const std::optional<QString> &urlString, const QString &name, double size,
                  MacAvatarFallback fallback, QWidget *parent = nullptr);
    MacAvatarView(const std::optional<QString> &urlString, const QString &name, double size,
                  MacAvatarFallback fallback, AvatarImageLoader &loader, QWidget *parent = nullptr);

    const std::optional<QString> &urlString() const { return m_urlString; }
    QString name() const { return m_name; }
    double avatarSize() const { return m_size; }
    MacAvatarFallback fallback() const { return m_fallback; }

    // The address the picture is loaded from; none when the fallback shows
    // without a download.
    const std::optional<QUrl> &address() const { return m_address; }
    Content content() const { return m_picture.isNull() ? Content::fallback : Content::picture; }
    bool isLoading() const { return m_loading; }
    QString initials() const { return m_initials; }

    // Never below 9 points for the initials and 12 for the symbol, however
    // small the avatar.
    double initialsPointSize() const;
    double profileSymbolPointSize() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QCoro::Task<void> load(QPointer<AvatarImageLoader> loader);

    std::optional<QString> m_urlString;
    QString m_name;
    double m_size;
    MacAvatarFallback m_fallback;
    std::optional<QUrl> m_address;
    QString m_initials;
    QImage m_picture;
    bool m_loading = false;
};

} // namespace corvane
