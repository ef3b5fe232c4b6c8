#include "platform/linux/DesktopUrlOpener.h"

#include <QDesktopServices>
#include <QList>
#include <QObject>
#include <QUrl>

#include <gtest/gtest.h>

using namespace corvane;

namespace {

class SchemeHandler final : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;

public Q_SLOTS:
    void open(const QUrl &url) { opened.append(url); }
};

TEST(DesktopUrlOpenerTest, HandsTheAddressToTheDesktopsHandlerForItsScheme)
{
    SchemeHandler handler;
    QDesktopServices::setUrlHandler(QStringLiteral("corvane-test"), &handler, "open");
    DesktopUrlOpener opener;
    const QUrl url(QStringLiteral("corvane-test://auth/confirmed?code=a%20b"));

    EXPECT_TRUE(opener.open(url));

    QDesktopServices::unsetUrlHandler(QStringLiteral("corvane-test"));
    ASSERT_EQ(handler.opened.size(), 1);
    EXPECT_EQ(handler.opened.first(), url);
}

} // namespace

#include "UrlOpenerTests.moc"
