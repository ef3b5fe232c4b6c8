// corvane-preview-relay: the command a web preview's sandbox runs.
//
// Usage: corvane-preview-relay [--listen-fd N --port-fd M] -- PROGRAM [ARGUMENT...]
//
// It starts PROGRAM (an absolute path) with the arguments, its own standard
// streams and environment, and no other descriptor, then waits for it and
// ends with its status: the same exit status, or the same signal.
//
// The sandbox has a network namespace of its own, so the preview's server is
// out of the app's and the browser's reach. With --listen-fd the relay
// inherits a socket the app made listening on the host's 127.0.0.1 (it keeps
// the namespace it was made in) and, with --port-fd, the reading end of a
// pipe on which the app writes the server's port inside the sandbox, one
// decimal number per line, once it has read it from the preview's output.
// From then on every connection accepted on the socket is forwarded to that
// port inside, on ::1 or, when nothing listens there, on 127.0.0.1; a later
// line moves later connections to the new port. Until the first port is
// known, connections wait in the socket's backlog.
//
// The environment is the relay's own, less PWD: bubblewrap sets that when it
// enters the working folder, and the command is to see exactly the
// environment the app built.
//
// Every connection's request head is read first and must name the relay
// itself: exactly one Host header, 127.0.0.1 or localhost with the relay's
// port. Anything else (a page of another site reaching loopback through a
// name it controls) is answered "400 Bad Request" and never reaches the
// preview's server, as the built-in static server does.
//
// SIGTERM, SIGINT and SIGHUP are passed on to the program, and the relay ends
// once the program has. Its own failures end it with status 125 (a bad
// command line or descriptor), 126 (PROGRAM could not be run) or 127
// (PROGRAM does not exist), and a line on standard error.

#include <algorithm>
#include <arpa/inet.h>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <string_view>
#include <sys/socket.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#if defined(__linux__)
#include <linux/close_range.h>
#include <sys/syscall.h>
#endif

namespace {

constexpr int relayFailure = 125;
constexpr int cannotRun = 126;
constexpr int notFound = 127;
// Open connections at most; further ones wait in the backlog.
constexpr std::size_t connectionLimit = 256;
constexpr std::size_t chunkSize = 64 * 1024;
// A request head longer than this is refused.
constexpr std::size_t headLimit = 32 * 1024;
constexpr std::string_view badHostAnswer = "HTTP/1.1 400 Bad Request\r\n"
                                           "Content-Type: text/plain; charset=utf-8\r\n"
                                           "Content-Length: 12\r\n"
                                           "Connection: close\r\n"
                                           "\r\n"
                                           "Invalid host";

int signalPipe[2] = {-1, -1};

void noteSignal(int number)
{
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(number);
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &byte, 1);
    errno = saved;
}

void complain(const char *what)
{
    std::fprintf(stderr, "corvane-preview-relay: %s\n", what);
}

void complainErrno(const char *what)
{
    std::fprintf(stderr, "corvane-preview-relay: %s: %s\n", what, std::strerror(errno));
}

bool parseDescriptor(const char *text, int &descriptor)
{
    char *end = nullptr;
    errno = 0;
    const long value = std::strtol(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || value < 3 || value > 65535)
        return false;
    descriptor = static_cast<int>(value);
    return true;
}

bool setFlags(int descriptor)
{
    const int descriptorFlags = ::fcntl(descriptor, F_GETFD);
    const int statusFlags = ::fcntl(descriptor, F_GETFL);
    if (descriptorFlags < 0 || statusFlags < 0)
        return false;
    return ::fcntl(descriptor, F_SETFD, descriptorFlags | FD_CLOEXEC) == 0
        && ::fcntl(descriptor, F_SETFL, statusFlags | O_NONBLOCK) == 0;
}

bool isListeningSocket(int descriptor)
{
    int accepting = 0;
    socklen_t length = sizeof accepting;
    return ::getsockopt(descriptor, SOL_SOCKET, SO_ACCEPTCONN, &accepting, &length) == 0 && accepting != 0;
}

void closeDescriptorsFrom(int first)
{
#if defined(__linux__) && defined(SYS_close_range)
    if (::syscall(SYS_close_range, static_cast<unsigned>(first), ~0U, 0U) == 0)
        return;
#endif
    const long limit = ::sysconf(_SC_OPEN_MAX);
    for (long descriptor = first; descriptor < (limit > 0 ? limit : 1024); ++descriptor)
        ::close(static_cast<int>(descriptor));
}

// One direction of a forwarded connection.
struct Flow {
    std::string pending;
    std::size_t offset = 0;
    bool ended = false;    // the source sent its end
    bool shutDown = false; // the end was passed on

    bool hasPending() const { return offset < pending.size(); }
    bool finished() const { return shutDown; }
};

struct Connection {
    int client = -1;
    int server = -1;
    // The request head is read before anything is connected.
    bool readingHead = true;
    std::string head;
    // The refusal is being written; the connection ends once it is.
    bool refusing = false;
    bool connecting = false;
    int candidate = 0; // 0: ::1, 1: 127.0.0.1
    unsigned port = 0;
    Flow up;   // client to server
    Flow down; // server to client
    bool broken = false;

    bool done() const { return broken || (up.finished() && down.finished()); }
};

bool equalsIgnoringCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
        text.remove_suffix(1);
    return text;
}

// Whether the request head (up to its empty line) names this relay: exactly
// one Host header, of 127.0.0.1 or localhost with the relay's port.
bool namesThisRelay(std::string_view head, unsigned port)
{
    const std::string expectedPort = ":" + std::to_string(port);
    int hosts = 0;
    bool matches = false;
    std::size_t start = head.find("\r\n");
    while (start != std::string_view::npos) {
        start += 2;
        const std::size_t end = head.find("\r\n", start);
        const std::string_view line = head.substr(start, end == std::string_view::npos ? head.size() - start : end - start);
        if (line.empty())
            break;
        const std::size_t colon = line.find(':');
        if (colon != std::string_view::npos && equalsIgnoringCase(trimmed(line.substr(0, colon)), "host")) {
            ++hosts;
            const std::string_view value = trimmed(line.substr(colon + 1));
            matches = value == "127.0.0.1" + expectedPort || equalsIgnoringCase(value, "localhost" + expectedPort);
        }
        start = end;
    }
    return hosts == 1 && matches;
}

// The port of the listening socket on the host's loopback.
unsigned listeningPort(int descriptor)
{
    sockaddr_in address{};
    socklen_t length = sizeof address;
    if (::getsockname(descriptor, reinterpret_cast<sockaddr *>(&address), &length) != 0
        || address.sin_family != AF_INET)
        return 0;
    return ntohs(address.sin_port);
}

// Starts a non-blocking connection to the candidate address; false when no
// candidate is left.
bool connectNext(Connection &connection)
{
    while (connection.candidate < 2) {
        if (connection.server >= 0) {
            ::close(connection.server);
            connection.server = -1;
        }
        const bool ipv6 = connection.candidate == 0;
        const int family = ipv6 ? AF_INET6 : AF_INET;
        const int server = ::socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (server < 0) {
            ++connection.candidate;
            continue;
        }
        int result = -1;
        if (ipv6) {
            sockaddr_in6 address{};
            address.sin6_family = AF_INET6;
            address.sin6_port = htons(static_cast<uint16_t>(connection.port));
            address.sin6_addr = in6addr_loopback;
            result = ::connect(server, reinterpret_cast<const sockaddr *>(&address), sizeof address);
        } else {
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_port = htons(static_cast<uint16_t>(connection.port));
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            result = ::connect(server, reinterpret_cast<const sockaddr *>(&address), sizeof address);
        }
        connection.server = server;
        if (result == 0) {
            connection.connecting = false;
            return true;
        }
        if (errno == EINPROGRESS)
            return true;
        ++connection.candidate;
    }
    if (connection.server >= 0) {
        ::close(connection.server);
        connection.server = -1;
    }
    return false;
}

// Reads what the source has when nothing is pending, writes what is pending,
// and passes the source's end on once everything before it was written.
void pump(Flow &flow, int source, int target, short sourceEvents, bool &broken)
{
    if (!flow.hasPending() && !flow.ended && (sourceEvents & (POLLIN | POLLHUP | POLLERR))) {
        flow.pending.resize(chunkSize);
        flow.offset = 0;
        const ssize_t count = ::recv(source, flow.pending.data(), chunkSize, 0);
        if (count > 0) {
            flow.pending.resize(static_cast<std::size_t>(count));
        } else {
            flow.pending.clear();
            if (count == 0)
                flow.ended = true;
            else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
                broken = true;
        }
    }
    // Both sockets are non-blocking: a send the peer cannot take yet waits
    // for the next POLLOUT.
    if (flow.hasPending()) {
        const ssize_t count =
            ::send(target, flow.pending.data() + flow.offset, flow.pending.size() - flow.offset, MSG_NOSIGNAL);
        if (count > 0)
            flow.offset += static_cast<std::size_t>(count);
        else if (count < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
            broken = true;
        if (!flow.hasPending()) {
            flow.pending.clear();
            flow.offset = 0;
        }
    }
    if (flow.ended && !flow.hasPending() && !flow.shutDown) {
        ::shutdown(target, SHUT_WR);
        flow.shutDown = true;
    }
}

void refuse(Connection &connection)
{
    connection.readingHead = false;
    connection.refusing = true;
    connection.head.clear();
    connection.down.pending.assign(badHostAnswer);
    connection.down.offset = 0;
}

// Takes what the client sent of its request head; once the head is whole,
// starts forwarding it or refuses it.
void readHead(Connection &connection, unsigned relayPort)
{
    char bytes[4096];
    const ssize_t count = ::recv(connection.client, bytes, sizeof bytes, 0);
    if (count < 0) {
        if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
            connection.broken = true;
        return;
    }
    if (count == 0) {
        // Gone before it asked for anything.
        connection.broken = true;
        return;
    }
    connection.head.append(bytes, static_cast<std::size_t>(count));
    const std::size_t end = connection.head.find("\r\n\r\n");
    if (end == std::string::npos) {
        if (connection.head.size() > headLimit)
            refuse(connection);
        return;
    }
    if (relayPort == 0 || !namesThisRelay(std::string_view(connection.head).substr(0, end + 2), relayPort)) {
        refuse(connection);
        return;
    }
    connection.readingHead = false;
    connection.up.pending = std::move(connection.head);
    connection.up.offset = 0;
    connection.head.clear();
    connection.connecting = true;
    if (!connectNext(connection))
        connection.broken = true;
}

void writeRefusal(Connection &connection)
{
    Flow &flow = connection.down;
    const ssize_t count =
        ::send(connection.client, flow.pending.data() + flow.offset, flow.pending.size() - flow.offset, MSG_NOSIGNAL);
    if (count > 0)
        flow.offset += static_cast<std::size_t>(count);
    else if (count < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
        connection.broken = true;
    // Said: the connection ends (broken closes it without more).
    if (!flow.hasPending())
        connection.broken = true;
}

void closeConnection(Connection &connection)
{
    if (connection.client >= 0)
        ::close(connection.client);
    if (connection.server >= 0)
        ::close(connection.server);
    connection.client = connection.server = -1;
}

// Reads port lines from the app; keeps the latest valid port.
class PortReader {
public:
    explicit PortReader(int descriptor) : m_descriptor(descriptor) {}

    int descriptor() const { return m_descriptor; }
    unsigned port() const { return m_port; }

    void readAvailable()
    {
        char bytes[256];
        for (;;) {
            const ssize_t count = ::read(m_descriptor, bytes, sizeof bytes);
            if (count > 0) {
                take(std::string_view(bytes, static_cast<std::size_t>(count)));
                continue;
            }
            if (count < 0 && errno == EINTR)
                continue;
            if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                return;
            // The app closed its end (or the pipe failed): keep the last port.
            ::close(m_descriptor);
            m_descriptor = -1;
            return;
        }
    }

private:
    void take(std::string_view bytes)
    {
        for (const char byte : bytes) {
            if (byte != '\n') {
                if (m_line.size() < 16)
                    m_line.push_back(byte);
                else
                    m_overlong = true;
                continue;
            }
            char *end = nullptr;
            const unsigned long value = std::strtoul(m_line.c_str(), &end, 10);
            const bool digitsOnly =
                !m_line.empty() && m_line.find_first_not_of("0123456789") == std::string::npos;
            if (!m_overlong && digitsOnly && *end == '\0' && value >= 1 && value <= 65535)
                m_port = static_cast<unsigned>(value);
            else
                complain("ignored a line that is not a port");
            m_line.clear();
            m_overlong = false;
        }
    }

    int m_descriptor;
    unsigned m_port = 0;
    std::string m_line;
    bool m_overlong = false;
};

int statusOf(int waitStatus)
{
    if (WIFEXITED(waitStatus))
        return WEXITSTATUS(waitStatus);
    if (WIFSIGNALED(waitStatus)) {
        // End the same way, so that whoever waits for the relay sees it.
        const int number = WTERMSIG(waitStatus);
        std::signal(number, SIG_DFL);
        sigset_t only;
        sigemptyset(&only);
        sigaddset(&only, number);
        sigprocmask(SIG_UNBLOCK, &only, nullptr);
        ::raise(number);
        return 128 + number;
    }
    return relayFailure;
}

int usage()
{
    complain("usage: corvane-preview-relay [--listen-fd N --port-fd M] -- PROGRAM [ARGUMENT...]");
    return relayFailure;
}

} // namespace

int main(int argc, char **argv)
{
    int listenDescriptor = -1;
    int portDescriptor = -1;
    int index = 1;
    for (; index < argc; ++index) {
        const std::string_view argument = argv[index];
        if (argument == "--") {
            ++index;
            break;
        }
        if ((argument == "--listen-fd" || argument == "--port-fd") && index + 1 < argc) {
            int &descriptor = argument == "--listen-fd" ? listenDescriptor : portDescriptor;
            if (!parseDescriptor(argv[++index], descriptor))
                return usage();
            continue;
        }
        return usage();
    }
    if (index >= argc || argv[index][0] != '/')
        return usage();
    if ((listenDescriptor < 0) != (portDescriptor < 0) || (listenDescriptor >= 0 && listenDescriptor == portDescriptor))
        return usage();
    if (listenDescriptor >= 0) {
        if (!isListeningSocket(listenDescriptor)) {
            complain("the listening descriptor is not a listening socket");
            return relayFailure;
        }
        if (!setFlags(listenDescriptor) || !setFlags(portDescriptor)) {
            complainErrno("the relay's descriptors are unusable");
            return relayFailure;
        }
    }

    ::unsetenv("PWD");

    if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        complainErrno("pipe");
        return relayFailure;
    }
    struct sigaction action {};
    action.sa_handler = noteSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART | SA_NOCLDSTOP;
    for (const int number : {SIGCHLD, SIGTERM, SIGINT, SIGHUP})
        sigaction(number, &action, nullptr);

    // An exec failure is told through this pipe, closed by a successful exec.
    int execPipe[2];
    if (::pipe2(execPipe, O_CLOEXEC) != 0) {
        complainErrno("pipe");
        return relayFailure;
    }
    const pid_t child = ::fork();
    if (child < 0) {
        complainErrno("fork");
        return relayFailure;
    }
    if (child == 0) {
        for (const int number : {SIGCHLD, SIGTERM, SIGINT, SIGHUP})
            std::signal(number, SIG_DFL);
        // The command gets its standard streams and nothing else; the exec
        // pipe closes itself on exec.
        if (::dup2(execPipe[1], 3) < 0)
            ::_exit(relayFailure);
        ::fcntl(3, F_SETFD, FD_CLOEXEC);
        closeDescriptorsFrom(4);
        ::execv(argv[index], argv + index);
        const int error = errno;
        [[maybe_unused]] const ssize_t written = ::write(3, &error, sizeof error);
        ::_exit(error == ENOENT ? notFound : cannotRun);
    }
    ::close(execPipe[1]);
    int execError = 0;
    ssize_t execRead;
    do
        execRead = ::read(execPipe[0], &execError, sizeof execError);
    while (execRead < 0 && errno == EINTR);
    ::close(execPipe[0]);
    if (execRead == static_cast<ssize_t>(sizeof execError)) {
        errno = execError;
        complainErrno(argv[index]);
    }

    PortReader portReader(portDescriptor);
    const unsigned relayPort = listenDescriptor >= 0 ? listeningPort(listenDescriptor) : 0;
    std::vector<Connection> connections;
    std::vector<pollfd> descriptors;
    int childStatus = 0;
    bool childEnded = false;

    while (!childEnded) {
        descriptors.clear();
        descriptors.push_back({signalPipe[0], POLLIN, 0});
        const std::size_t portSlot = descriptors.size();
        if (portReader.descriptor() >= 0)
            descriptors.push_back({portReader.descriptor(), POLLIN, 0});
        const std::size_t listenSlot = descriptors.size();
        const bool accepting =
            listenDescriptor >= 0 && portReader.port() != 0 && connections.size() < connectionLimit;
        if (accepting)
            descriptors.push_back({listenDescriptor, POLLIN, 0});
        const std::size_t firstConnectionSlot = descriptors.size();
        for (const Connection &connection : connections) {
            if (connection.readingHead || connection.refusing) {
                descriptors.push_back({connection.client, static_cast<short>(connection.refusing ? POLLOUT : POLLIN), 0});
                descriptors.push_back({-1, 0, 0});
                continue;
            }
            if (connection.connecting) {
                descriptors.push_back({connection.client, 0, 0});
                descriptors.push_back({connection.server, POLLOUT, 0});
                continue;
            }
            short clientEvents = 0;
            short serverEvents = 0;
            if (!connection.up.ended && !connection.up.hasPending())
                clientEvents |= POLLIN;
            if (connection.up.hasPending())
                serverEvents |= POLLOUT;
            if (!connection.down.ended && !connection.down.hasPending())
                serverEvents |= POLLIN;
            if (connection.down.hasPending())
                clientEvents |= POLLOUT;
            descriptors.push_back({connection.client, clientEvents, 0});
            descriptors.push_back({connection.server, serverEvents, 0});
        }

        if (::poll(descriptors.data(), descriptors.size(), -1) < 0) {
            if (errno == EINTR)
                continue;
            complainErrno("poll");
            break;
        }

        if (descriptors[0].revents & POLLIN) {
            unsigned char byte;
            while (::read(signalPipe[0], &byte, 1) == 1) {
                if (byte != SIGCHLD)
                    ::kill(child, byte);
            }
            int status = 0;
            const pid_t ended = ::waitpid(child, &status, WNOHANG);
            if (ended == child) {
                childStatus = status;
                childEnded = true;
                break;
            }
        }
        if (portReader.descriptor() >= 0 && descriptors[portSlot].revents)
            portReader.readAvailable();

        for (std::size_t slot = 0; slot < connections.size(); ++slot) {
            Connection &connection = connections[slot];
            const pollfd &clientPoll = descriptors[firstConnectionSlot + 2 * slot];
            const pollfd &serverPoll = descriptors[firstConnectionSlot + 2 * slot + 1];
            if (connection.readingHead) {
                if (!clientPoll.revents)
                    continue;
                readHead(connection, relayPort);
                continue;
            }
            if (connection.refusing) {
                if (clientPoll.revents)
                    writeRefusal(connection);
                continue;
            }
            if (connection.connecting) {
                if (clientPoll.revents & (POLLHUP | POLLERR)) {
                    connection.broken = true;
                    continue;
                }
                if (!serverPoll.revents)
                    continue;
                int error = 0;
                socklen_t length = sizeof error;
                ::getsockopt(connection.server, SOL_SOCKET, SO_ERROR, &error, &length);
                if (error == 0) {
                    connection.connecting = false;
                    continue;
                }
                ++connection.candidate;
                if (!connectNext(connection))
                    connection.broken = true;
                continue;
            }
            pump(connection.up, connection.client, connection.server, clientPoll.revents, connection.broken);
            if (!connection.broken)
                pump(connection.down, connection.server, connection.client, serverPoll.revents, connection.broken);
        }
        for (auto it = connections.begin(); it != connections.end();) {
            if (it->done()) {
                closeConnection(*it);
                it = connections.erase(it);
            } else {
                ++it;
            }
        }

        if (accepting && (descriptors[listenSlot].revents & POLLIN)) {
            while (connections.size() < connectionLimit) {
                const int client = ::accept4(listenDescriptor, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
                if (client < 0)
                    break;
                Connection connection;
                connection.client = client;
                connection.port = portReader.port();
                connections.push_back(std::move(connection));
            }
        }
    }

    for (Connection &connection : connections)
        closeConnection(connection);
    if (!childEnded) {
        ::kill(child, SIGTERM);
        while (::waitpid(child, &childStatus, 0) < 0 && errno == EINTR) {
        }
    }
    return statusOf(childStatus);
}
