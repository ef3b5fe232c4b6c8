// Runs a program in a network namespace of its own in which only loopback
// is up, so that nothing it starts (a real coding agent with a forgotten
// setting, say) can reach past 127.0.0.1. Where this user may not make one,
// it says so and runs the program with the machine's network.
// Usage: loopback_only <program> [arguments...]

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// A new namespace has its loopback interface down.
bool bringLoopbackUp()
{
    const int socket = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (socket < 0)
        return false;
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    bool up = ::ioctl(socket, SIOCGIFFLAGS, &request) == 0;
    if (up) {
        request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP);
        up = ::ioctl(socket, SIOCSIFFLAGS, &request) == 0;
    }
    ::close(socket);
    return up;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <program> [arguments...]\n", argv[0]);
        return 2;
    }
    if (::unshare(CLONE_NEWNET) == 0) {
        if (!bringLoopbackUp()) {
            std::fprintf(stderr, "loopback_only: cannot bring loopback up: %s\n", std::strerror(errno));
            return 1;
        }
    } else {
        std::fprintf(stderr, "loopback_only: no network namespace of its own here (%s); %s runs on this machine's "
                             "network\n",
                     std::strerror(errno), argv[1]);
    }
    ::execv(argv[1], argv + 1);
    std::fprintf(stderr, "loopback_only: cannot run %s: %s\n", argv[1], std::strerror(errno));
    return 127;
}
