/*
 * Runs the static server on a real loopback port and talks to it over plain sockets, so the tests
 * see the exact bytes and the moment a connection closes. The fixture writes a small site,
 * startServer starts a server on it, get builds a request, and exchange sends it through a new
 * Client and splits the answer with parse. Reading to the end works because the server closes
 * after one answer. Several tests depend on clients being served in turn: one that connects first
 * and stalls holds up the next until its deadline passes.
 */
#include "local/webpreview/LocalWebStaticServer.h"

#include "support/Files.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <chrono>
#include <cerrno>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace corvane {
namespace {

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;

// A client socket of the test, closed when it goes.
class Client final {
public:
    // Records whether the connection succeeded instead of asserting it, since one test expects a
    // refusal after the server has stopped.
    explicit Client(int port)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(quint16(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        m_connected = ::connect(m_fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0;
        // No test waits forever for an answer that never comes.
        timeval timeout{.tv_sec = 5, .tv_usec = 0};
        ::setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    }
    // Skips a socket that reset() has already closed.
    ~Client()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    // A copy would hold the same descriptor and close it a second time.
    Client(const Client &) = delete;
    Client &operator=(const Client &) = delete;

    bool connected() const { return m_connected; }

    void send(QByteArrayView bytes) const
    {
        // MSG_NOSIGNAL turns writing to a closed connection into an error; otherwise SIGPIPE would
        // end the whole test program. A failure returns from this method only, and the calling
        // test goes on.
        ASSERT_EQ(::send(m_fd, bytes.data(), size_t(bytes.size()), MSG_NOSIGNAL), ssize_t(bytes.size()));
    }

    // Everything until the server closes the connection.
    QByteArray readToEnd() const
    {
        QByteArray bytes;
        char buffer[65536];
        for (;;) {
            const ssize_t received = ::recv(m_fd, buffer, sizeof buffer, 0);
            if (received < 0 && errno == EINTR)
                continue;
            // Zero is an orderly close by the server. Any other failure, such as a timeout or a
            // reset, adds a marker, so a test that expects an empty answer cannot mistake it for a
            // clean close.
            if (received <= 0)
                return received < 0 ? bytes + "<timed out>" : bytes;
            bytes.append(buffer, qsizetype(received));
        }
    }

    // Waits until count bytes are there and returns fewer if the connection ends or the timeout
    // strikes first; an error gives an empty array.
    QByteArray read(qsizetype count) const
    {
        QByteArray bytes(count, '\0');
        const ssize_t received = ::recv(m_fd, bytes.data(), size_t(count), MSG_WAITALL);
        bytes.resize(received < 0 ? 0 : qsizetype(received));
        return bytes;
    }

    // Closes with a reset instead of an orderly end.
    void reset()
    {
        // Lingering switched on with a time of zero makes close drop unsent data and send a reset.
        linger option{.l_onoff = 1, .l_linger = 0};
        ::setsockopt(m_fd, SOL_SOCKET, SO_LINGER, &option, sizeof option);
        ::close(m_fd);
        // Keeps the destructor from closing this number again; by then it could belong to another
        // open socket.
        m_fd = -1;
    }

private:
    int m_fd = -1;
    bool m_connected = false;
};

// The status is kept without the protocol version, as in "404 Not Found". raw holds the whole
// answer for failure messages.
struct Reply {
    QByteArray status;
    QByteArray contentType;
    QByteArray body;
    QByteArray raw;
};

Reply parse(const QByteArray &raw)
{
    Reply reply{.status = {}, .contentType = {}, .body = {}, .raw = raw};
    // Without the blank line that ends the head, every field but raw stays empty, so the caller's
    // status check fails and can show what arrived.
    const qsizetype headEnd = raw.indexOf("\r\n\r\n");
    if (headEnd < 0)
        return reply;
    const QList<QByteArray> head = raw.first(headEnd).split('\n');
    // "HTTP/1.1 " is nine characters, so "HTTP/1.1 200 OK" leaves "200 OK". The minimum covers a
    // shorter line, which sliced must not be asked to cut past its end.
    reply.status = head.value(0).trimmed().sliced(qMin<qsizetype>(9, head.value(0).trimmed().size()));
    for (const QByteArray &line : head) {
        if (line.startsWith("Content-Type: "))
            reply.contentType = line.sliced(14).trimmed();
    }
    // Four characters for the two line ends that close the head.
    reply.body = raw.sliced(headEnd + 4);
    return reply;
}

using corvane::testing::writeFile;

class LocalWebStaticServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running on a half-built site.
        ASSERT_TRUE(m_folder.isValid());
        m_root = m_folder.filePath(u"site"_s);
        writeFile(m_root + u"/index.html"_s, "<h1>home</h1>");
        writeFile(m_root + u"/docs/index.html"_s, "<h1>docs</h1>");
        writeFile(m_root + u"/a b.png"_s, "PNG");
        writeFile(m_root + u"/app.js"_s, "console.log(1)");
        // toUpper applies to the literal alone, so the file is MODULE.WASM and the folder keeps
        // its case.
        writeFile(m_root + u"/module.wasm"_s.toUpper(), "WASM");
        writeFile(m_root + u"/README"_s, "readme");
        writeFile(m_root + u"/100%"_s, "percent");
        writeFile(m_root + u"/.git/config"_s, "[core]");
        writeFile(m_root + u"/.web-preview-session.json"_s, "{}");
        writeFile(m_root + u"/docs/.env"_s, "TOKEN=1");
        writeFile(m_folder.filePath(u"secret"_s), "outside");
        // Two links with names that look harmless: this one leads out of the site, the next to a
        // hidden file within it. Both must be answered as not found, so the link's target has to
        // count and not just its name.
        ASSERT_TRUE(QFile::link(m_folder.filePath(u"secret"_s), m_root + u"/outside-link"_s));
        ASSERT_TRUE(QFile::link(m_root + u"/.git/config"_s, m_root + u"/config-link"_s));
    }

    // The short default deadline bounds how long a stalled client can hold up a test; it has to
    // stay well below the client's own five seconds. The port is read from the server after this
    // returns.
    std::unique_ptr<LocalWebStaticServer> startServer(const QString &root, std::chrono::milliseconds deadline = 300ms)
    {
        auto server = std::make_unique<LocalWebStaticServer>(root, deadline);
        server->start();
        return server;
    }

    // The target goes in exactly as given, without encoding, so tests can send "..", "%00" or
    // doubled slashes. The Host names the server's current port, because a request without it is
    // refused.
    static QByteArray get(const LocalWebStaticServer &server, const QByteArray &target)
    {
        return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(server.port())
            + "\r\nUser-Agent: test\r\n\r\n";
    }

    // Opens a new connection for each request, as the server does not keep one open for a second.
    static Reply exchange(const LocalWebStaticServer &server, const QByteArray &request)
    {
        Client client(server.port());
        EXPECT_TRUE(client.connected());
        client.send(request);
        return parse(client.readToEnd());
    }

    QTemporaryDir m_folder{testing::TestEnvironment::temporaryPath() + u"/static-XXXXXX"_s};
    QString m_root;
};

TEST_F(LocalWebStaticServerTest, AnswersEachRequestByItsPath)
{
    const auto server = startServer(m_root);
    struct Case {
        QByteArray target;
        QByteArray status;
        QByteArray contentType;
        QByteArray body;
    };
    const QByteArray html = "text/html; charset=utf-8";
    const QByteArray text = "text/plain";
    // Climbing out with ".." and an encoded NUL are 400, also when the dots arrive as %2e%2e.
    // Other names that begin with a dot are 404, even in "/./index.html", so hidden files look
    // like missing ones. The query after "?" plays no part in finding the file, and a folder
    // answers with its index.html.
    const Case cases[] = {
        {"/", "200 OK", html, "<h1>home</h1>"},
        {"/index.html", "200 OK", html, "<h1>home</h1>"},
        {"/docs", "200 OK", html, "<h1>docs</h1>"},
        {"/docs/", "200 OK", html, "<h1>docs</h1>"},
        {"//docs//index.html", "200 OK", html, "<h1>docs</h1>"},
        {"/nothing", "404 Not Found", text, "Not found"},
        {"/a%20b.png", "200 OK", "image/png", "PNG"},
        {"/app.js?v=3", "200 OK", "text/javascript; charset=utf-8", "console.log(1)"},
        {"/MODULE.WASM", "200 OK", "application/wasm", "WASM"},
        {"/README", "200 OK", "application/octet-stream", "readme"},
        // Not percent-encoding: taken as it stands.
        {"/100%", "200 OK", "application/octet-stream", "percent"},
        {"/../secret", "400 Bad Request", text, "Invalid path"},
        {"/docs/../../secret", "400 Bad Request", text, "Invalid path"},
        {"/%2e%2e/secret", "400 Bad Request", text, "Invalid path"},
        {"/index.html%00.png", "400 Bad Request", text, "Invalid path"},
        {"/outside-link", "404 Not Found", text, "Not found"},
        {"/.git/config", "404 Not Found", text, "Not found"},
        {"/%2egit/config", "404 Not Found", text, "Not found"},
        {"/.web-preview-session.json", "404 Not Found", text, "Not found"},
        {"/docs/.env", "404 Not Found", text, "Not found"},
        {"/./index.html", "404 Not Found", text, "Not found"},
        {"/config-link", "404 Not Found", text, "Not found"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.target.toStdString());
        const Reply reply = exchange(*server, get(*server, c.target));
        EXPECT_EQ(reply.status, c.status) << reply.raw.left(200).toStdString();
        EXPECT_EQ(reply.contentType, c.contentType);
        EXPECT_EQ(reply.body, c.body);
    }
}

TEST_F(LocalWebStaticServerTest, AnswersOnlyGETRequestsAddressedToItself)
{
    const auto server = startServer(m_root);
    const QByteArray port = QByteArray::number(server->port());
    // Any valid port but the server's own will do. 65535 is the highest there is, so there the
    // test takes 1 instead of adding one.
    const QByteArray otherPort = QByteArray::number(server->port() == 65535 ? 1 : server->port() + 1);
    struct Case {
        const char *name;
        QByteArray request;
        QByteArray status;
    };
    // The Host may differ in letter case and outer blanks, but must be a single line with the
    // right name and port. Methods do count letter case, and a request line without a path gets
    // 405 as well.
    const Case cases[] = {
        {"127.0.0.1 with the port", "GET / HTTP/1.1\r\nHost: 127.0.0.1:" + port + "\r\n\r\n", "200 OK"},
        {"localhost with the port", "GET / HTTP/1.1\r\nhost:  LocalHost:" + port + " \r\n\r\n", "200 OK"},
        {"another name", "GET / HTTP/1.1\r\nHost: attacker.example:" + port + "\r\n\r\n", "400 Bad Request"},
        {"a name ending in localhost", "GET / HTTP/1.1\r\nHost: evil.localhost:" + port + "\r\n\r\n",
         "400 Bad Request"},
        {"no port", "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", "400 Bad Request"},
        {"another port", "GET / HTTP/1.1\r\nHost: 127.0.0.1:" + otherPort + "\r\n\r\n", "400 Bad Request"},
        {"no Host", "GET / HTTP/1.0\r\n\r\n", "400 Bad Request"},
        {"two Hosts", "GET / HTTP/1.1\r\nHost: 127.0.0.1:" + port + "\r\nHost: attacker.example\r\n\r\n",
         "400 Bad Request"},
        {"HEAD", "HEAD / HTTP/1.1\r\nHost: 127.0.0.1:" + port + "\r\n\r\n", "405 Method Not Allowed"},
        {"POST", "POST / HTTP/1.1\r\nHost: 127.0.0.1:" + port + "\r\nContent-Length: 2\r\n\r\nhi",
         "405 Method Not Allowed"},
        {"lower-case get", "get / HTTP/1.1\r\nHost: 127.0.0.1:" + port + "\r\n\r\n", "405 Method Not Allowed"},
        {"one word", "GET\r\nHost: 127.0.0.1:" + port + "\r\n\r\n", "405 Method Not Allowed"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Reply reply = exchange(*server, c.request);
        EXPECT_EQ(reply.status, c.status) << reply.raw.left(200).toStdString();
    }
    EXPECT_EQ(exchange(*server, "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n").body, "Invalid host");
    EXPECT_EQ(exchange(*server, "HEAD / HTTP/1.1\r\nHost: 127.0.0.1:" + port + "\r\n\r\n").body,
              "Method not allowed");
}

TEST_F(LocalWebStaticServerTest, ClosesEveryConnectionAfterOneAnswer)
{
    const auto server = startServer(m_root);
    // The client asks for keep-alive and must still be closed after the answer. Were the
    // connection held open, readToEnd would add its timeout marker and the comparison of the full
    // bytes would fail.
    Client client(server->port());
    client.send("GET /nothing HTTP/1.1\r\nHost: localhost:" + QByteArray::number(server->port())
                + "\r\nConnection: keep-alive\r\n\r\n");
    // readToEnd returns only once the server closed the connection.
    EXPECT_EQ(client.readToEnd(),
              "HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\nContent-Type: text/plain\r\n"
              "Connection: close\r\n\r\nNot found");
}

TEST_F(LocalWebStaticServerTest, ReadsARequestThatArrivesInPieces)
{
    const auto server = startServer(m_root);
    const QByteArray request = get(*server, "/app.js");
    Client client(server->port());
    // The cuts fall inside words: "GE", then "T /app.", then the rest from "js" on. The pauses
    // keep the pieces from being merged on the way, and together they stay far below the 300 ms
    // deadline.
    client.send(request.first(2));
    QThread::msleep(30);
    client.send(request.sliced(2, 7));
    QThread::msleep(30);
    client.send(request.sliced(9));
    const Reply reply = parse(client.readToEnd());
    EXPECT_EQ(reply.status, "200 OK");
    EXPECT_EQ(reply.body, "console.log(1)");
}

TEST_F(LocalWebStaticServerTest, ASilentOrGarbledClientIsClosedUnansweredAndHoldsNoOneElseUp)
{
    const auto server = startServer(m_root);
    struct Case {
        const char *name;
        QByteArray sent;
    };
    const Case cases[] = {
        {"sends nothing", {}},
        {"never ends its head", "GET / HTTP/1.1\r\nHost: 127.0.0.1"},
        {"not UTF-8", "GET /\xff\xfe HTTP/1.1\r\n\r\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Has to connect before the exchange below, so that the good request waits behind it.
        Client stuck(server->port());
        if (!c.sent.isEmpty())
            stuck.send(c.sent);
        // Queued behind the stuck one, answered once it is given up on.
        const Reply reply = exchange(*server, get(*server, "/"));
        EXPECT_EQ(reply.status, "200 OK");
        // Empty means closed in good order without an answer; a timeout or reset would show the
        // marker.
        EXPECT_EQ(stuck.readToEnd(), QByteArray());
    }
}

TEST_F(LocalWebStaticServerTest, AClientGoneMidAnswerDisturbsNothing)
{
    // Larger than the socket buffers, so that the answer is still being sent.
    writeFile(m_root + u"/big.bin"_s, QByteArray(32 << 20, 'b'));
    const auto server = startServer(m_root);

    {
        Client resetting(server->port());
        resetting.send(get(*server, "/big.bin"));
        // Waiting for the first 4096 bytes makes sure the answer has begun before the reset.
        // Fifteen is the length of the expected status line.
        EXPECT_EQ(resetting.read(4096).left(15), "HTTP/1.1 200 OK");
        resetting.reset();
    }
    {
        // Stops reading: the server gives up once the deadline passes.
        Client stalled(server->port());
        // This client never reads, so the socket buffers fill up and sending stops. It is still
        // open while the next request is answered.
        stalled.send(get(*server, "/big.bin"));
        const Reply reply = exchange(*server, get(*server, "/app.js"));
        EXPECT_EQ(reply.body, "console.log(1)");
    }
    // After both broken transfers a normal client must still get the file whole: 32 << 20 is
    // 33,554,432 bytes.
    const Reply whole = exchange(*server, get(*server, "/big.bin"));
    EXPECT_EQ(whole.body.size(), 32 << 20);
}

TEST_F(LocalWebStaticServerTest, ServesAFolderReachedThroughASymbolicLink)
{
    const QString linked = m_folder.filePath(u"linked-site"_s);
    ASSERT_TRUE(QFile::link(m_root, linked));
    const auto server = startServer(linked + u"/"_s);

    // The root is reported with its links resolved and without the trailing slash. The expected
    // side is resolved too, since the temporary folder may itself lie behind a link.
    EXPECT_EQ(server->root(), QFileInfo(m_root).canonicalFilePath());
    EXPECT_EQ(exchange(*server, get(*server, "/")).body, "<h1>home</h1>");
    EXPECT_EQ(exchange(*server, get(*server, "/docs")).body, "<h1>docs</h1>");
    EXPECT_EQ(exchange(*server, get(*server, "/outside-link")).status, "404 Not Found");
}

TEST_F(LocalWebStaticServerTest, StopsListeningEvenWhileAClientHoldsIt)
{
    // A deadline far longer than the test: only the stop can end the wait.
    auto server = startServer(m_root, 10min);
    // Kept for the late client, which needs the number after the server has stopped.
    const int port = server->port();
    Client silent(port);
    ASSERT_TRUE(silent.connected());
    QThread::msleep(50);

    // Stops from another thread while the server waits on the silent client. If stop waited for
    // the deadline, join would hang for ten minutes. The second call, from this thread, checks
    // that stopping twice does no harm.
    std::thread stopper([&] { server->stop(); });
    stopper.join();
    server->stop();

    EXPECT_EQ(silent.readToEnd(), QByteArray());
    // With the listening socket gone, the connection must be refused.
    Client late(port);
    EXPECT_FALSE(late.connected());
    server.reset();
}

TEST(LocalWebStaticServerContentTypeTest, GoesByTheLastExtensionInAnyCase)
{
    // Only the text after the last dot of the file name counts: archive.tar.gz is judged by gz and
    // page.html.bak by bak. The dot in "/s.d/html" belongs to the folder, so that file has no
    // extension and gets the general binary type.
    const std::pair<const char *, const char *> cases[] = {
        {"/s/page.HTM", "text/html; charset=utf-8"}, {"/s/site.css", "text/css; charset=utf-8"},
        {"/s/a.mjs", "text/javascript; charset=utf-8"}, {"/s/a.cjs", "text/javascript; charset=utf-8"},
        {"/s/data.json", "application/json"},        {"/s/logo.svg", "image/svg+xml"},
        {"/s/p.JPG", "image/jpeg"},                   {"/s/p.jpeg", "image/jpeg"},
        {"/s/a.gif", "image/gif"},                    {"/s/a.webp", "image/webp"},
        {"/s/archive.tar.gz", "application/octet-stream"}, {"/s/Makefile", "application/octet-stream"},
        {"/s/page.html.bak", "application/octet-stream"}, {"/s.d/html", "application/octet-stream"},
    };
    for (const auto &[path, type] : cases) {
        SCOPED_TRACE(path);
        EXPECT_EQ(LocalWebStaticServer::contentType(QString::fromUtf8(path)), QByteArray(type));
    }
}

} // namespace
} // namespace corvane
