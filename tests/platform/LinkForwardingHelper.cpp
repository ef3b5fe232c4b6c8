// Plays the other process of the link forwarding tests:
//
//   send PATH LINK          a second launch with a link: prints the outcome
//   activate PATH           a second launch without one
//   send-raw PATH HEX [--byte-by-byte]
//                           writes the bytes as they are, prints "connected"
//                           and then "reply:" with whatever came back
//   send-raw-as-other-user PATH HEX
//                           the same after turning into uid and gid 65534
//                           while keeping the right to pass file modes (root
//                           only; prints "unsupported" when it cannot)
//   serve PATH              a running instance: prints the listen result,
//                           then "link:" and each link it is handed
#include "platform/linux/LinkForwarding.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QLocalSocket>

#include <cstdio>

#include <grp.h>
#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

using namespace corvane;

namespace {

void say(const QByteArray &line)
{
    std::fputs((line + '\n').constData(), stdout);
    std::fflush(stdout);
}

QByteArray outcomeName(LinkForwarding::Outcome outcome)
{
    switch (outcome) {
    case LinkForwarding::Outcome::delivered: return QByteArrayLiteral("delivered");
    case LinkForwarding::Outcome::refused: return QByteArrayLiteral("refused");
    case LinkForwarding::Outcome::noRunningInstance: return QByteArrayLiteral("noRunningInstance");
    case LinkForwarding::Outcome::failed: return QByteArrayLiteral("failed");
    }
    return QByteArrayLiteral("unknown");
}

// Another user who may still open files whatever their mode, so that only
// the server's own check of the peer can keep it out.
bool becomeAnotherUserPassingFileModes()
{
    constexpr uid_t nobody = 65534;
    if (::geteuid() != 0 || ::prctl(PR_SET_KEEPCAPS, 1L, 0L, 0L, 0L) != 0)
        return false;
    if (::setgroups(0, nullptr) != 0 || ::setresgid(nobody, nobody, nobody) != 0
        || ::setresuid(nobody, nobody, nobody) != 0)
        return false;
    __user_cap_header_struct header{.version = _LINUX_CAPABILITY_VERSION_3, .pid = 0};
    __user_cap_data_struct data[2]{};
    if (::syscall(SYS_capget, &header, data) != 0)
        return false;
    data[0].effective |= 1U << CAP_DAC_OVERRIDE;
    return ::syscall(SYS_capset, &header, data) == 0;
}

int sendRaw(const QString &path, const QByteArray &bytes, bool byteByByte)
{
    QLocalSocket socket;
    socket.connectToServer(path);
    if (!socket.waitForConnected(5000)) {
        say("not-connected");
        return 0;
    }
    say("connected");
    if (byteByByte) {
        for (const char c : bytes) {
            socket.write(&c, 1);
            socket.waitForBytesWritten(5000);
        }
    } else {
        socket.write(bytes);
        while (socket.bytesToWrite() > 0 && socket.waitForBytesWritten(5000)) {
        }
    }
    QByteArray reply;
    const QDeadlineTimer deadline(5000);
    while (socket.state() == QLocalSocket::ConnectedState && !deadline.hasExpired()) {
        if (socket.waitForReadyRead(int(deadline.remainingTime())))
            reply += socket.readAll();
    }
    reply += socket.readAll();
    say("reply:" + reply.replace('\n', "\\n"));
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = application.arguments();
    if (arguments.size() < 3)
        return 64;
    const QString mode = arguments.at(1);
    const QString path = arguments.at(2);

    if (mode == u"send" && arguments.size() == 4) {
        say(outcomeName(LinkForwarding::forward(path, QUrl::fromEncoded(arguments.at(3).toUtf8()))));
        return 0;
    }
    if (mode == u"activate") {
        say(outcomeName(LinkForwarding::forward(path, std::nullopt)));
        return 0;
    }
    if (mode == u"send-raw" && arguments.size() >= 4)
        return sendRaw(path, QByteArray::fromHex(arguments.at(3).toLatin1()), arguments.contains(u"--byte-by-byte"));
    if (mode == u"send-raw-as-other-user" && arguments.size() == 4) {
        if (!becomeAnotherUserPassingFileModes()) {
            say("unsupported");
            return 0;
        }
        return sendRaw(path, QByteArray::fromHex(arguments.at(3).toLatin1()), false);
    }
    if (mode == u"serve") {
        SingleInstanceLinkServer server(path);
        switch (server.listen()) {
        case SingleInstanceLinkServer::ListenResult::listening: say("listening"); break;
        case SingleInstanceLinkServer::ListenResult::anotherInstanceRuns: say("anotherInstanceRuns"); return 0;
        case SingleInstanceLinkServer::ListenResult::failed: say("failed: " + server.errorString().toUtf8()); return 0;
        }
        QObject::connect(&server, &SingleInstanceLinkServer::linkReceived, [](const QUrl &link) {
            say("link:" + link.toEncoded());
        });
        return application.exec();
    }
    return 64;
}
