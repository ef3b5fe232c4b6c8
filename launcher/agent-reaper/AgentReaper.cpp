// corvane-agent-reaper: the command a coding agent of a local run starts
// under.
//
// Usage: corvane-agent-reaper PROGRAM [ARGUMENT...]
//
// It starts PROGRAM (an absolute path) with the arguments, its own standard
// streams and environment, waits for it and ends with its status: the same
// exit status, or the same signal. Before it ends, nothing that PROGRAM
// started is left running: the reaper is a child subreaper, so what an agent
// leaves behind (`sleep 300 &`, a server started with `setsid` and a double
// fork) is handed to it rather than to init, and once PROGRAM has ended every
// descendant still alive is killed and collected.
//
// The app starts the reaper as the leader of a process group of its own, and
// PROGRAM stays in that group. A stop of the run signals the group, which
// reaches PROGRAM and whatever stayed in its group; the reaper kills the
// descendants that left the group at once (the app's final kill of the group
// would not reach them), then waits for PROGRAM to end as usual. PROGRAM is
// killed if the reaper itself dies.
//
// Its own failures end it with status 125 (a bad command line), 126 (PROGRAM
// could not be run) or 127 (PROGRAM does not exist), and a line on standard
// error.

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/prctl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int reaperFailure = 125;
constexpr int cannotRun = 126;
constexpr int notFound = 127;

struct ProcessEntry {
    pid_t pid = 0;
    pid_t parent = 0;
    pid_t group = 0;
};

// Every process this one can see, from /proc/<pid>/stat: its parent and its
// group. The command name sits in parentheses and may hold anything, so the
// fields are read after the last closing parenthesis.
std::vector<ProcessEntry> processTable()
{
    std::vector<ProcessEntry> table;
    DIR *proc = ::opendir("/proc");
    if (proc == nullptr)
        return table;
    while (const dirent *entry = ::readdir(proc)) {
        char *end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        if (pid <= 0 || *end != '\0')
            continue;
        const std::string path = std::string("/proc/") + entry->d_name + "/stat";
        const int file = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (file < 0)
            continue;
        char buffer[1024];
        const ssize_t length = ::read(file, buffer, sizeof buffer - 1);
        ::close(file);
        if (length <= 0)
            continue;
        buffer[length] = '\0';
        const char *close = std::strrchr(buffer, ')');
        if (close == nullptr)
            continue;
        char state = 0;
        int parent = 0;
        int group = 0;
        // A zombie has ended already; only its parent's collecting is left.
        if (std::sscanf(close + 1, " %c %d %d", &state, &parent, &group) != 3 || state == 'Z')
            continue;
        table.push_back(ProcessEntry{.pid = static_cast<pid_t>(pid),
                                     .parent = static_cast<pid_t>(parent),
                                     .group = static_cast<pid_t>(group)});
    }
    ::closedir(proc);
    return table;
}

// The living processes below this one, and those of its group; with
// `outsideGroup`, only those that left its group.
std::vector<pid_t> descendants(bool outsideGroup = false)
{
    const pid_t self = ::getpid();
    const std::vector<ProcessEntry> table = processTable();
    std::vector<pid_t> found;
    const auto known = [&found](pid_t pid) {
        for (const pid_t each : found) {
            if (each == pid)
                return true;
        }
        return false;
    };
    for (const ProcessEntry &entry : table) {
        if (entry.pid != self && entry.group == self)
            found.push_back(entry.pid);
    }
    // Parents before children is not promised by the table: go round until
    // nothing new turns up.
    for (bool grew = true; grew;) {
        grew = false;
        for (const ProcessEntry &entry : table) {
            if (entry.pid == self || known(entry.pid))
                continue;
            if (entry.parent == self || known(entry.parent)) {
                found.push_back(entry.pid);
                grew = true;
            }
        }
    }
    if (outsideGroup) {
        std::vector<pid_t> outside;
        for (const ProcessEntry &entry : table) {
            if (entry.group != self && known(entry.pid))
                outside.push_back(entry.pid);
        }
        return outside;
    }
    return found;
}

void signalDescendants(int signalNumber, bool outsideGroup = false)
{
    for (const pid_t pid : descendants(outsideGroup))
        ::kill(pid, signalNumber);
}

// Kills what is left below this process and collects every child until none
// is left. What a killed process had started comes to this one (it is a
// subreaper) and is found on the next round.
void endEverythingLeft()
{
    for (;;) {
        signalDescendants(SIGKILL);
        int status = 0;
        const pid_t ended = ::waitpid(-1, &status, 0);
        if (ended < 0 && errno == ECHILD) {
            // No child of its own; a descendant of another reaper's making
            // cannot be waited for, only killed.
            if (descendants().empty())
                return;
            continue;
        }
    }
}

[[noreturn]] void endLike(int status)
{
    if (WIFSIGNALED(status)) {
        const int signalNumber = WTERMSIG(status);
        std::signal(signalNumber, SIG_DFL);
        sigset_t only;
        sigemptyset(&only);
        sigaddset(&only, signalNumber);
        ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
        ::kill(::getpid(), signalNumber);
        // Signals that do not end a process by default end it here.
        ::_exit(128 + signalNumber);
    }
    ::_exit(WIFEXITED(status) ? WEXITSTATUS(status) : reaperFailure);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2 || argv[1][0] != '/') {
        std::fprintf(stderr, "corvane-agent-reaper: usage: corvane-agent-reaper PROGRAM [ARGUMENT...]\n");
        return reaperFailure;
    }
    if (::prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) != 0) {
        std::fprintf(stderr, "corvane-agent-reaper: cannot collect orphans: %s\n", std::strerror(errno));
        return reaperFailure;
    }

    // The signals are taken one at a time in the loop below (an ignored one
    // would never arrive, and an ignored SIGCHLD would leave no status to
    // collect); the program gets the default dispositions and the mask this
    // process started with.
    sigset_t watched;
    sigemptyset(&watched);
    for (const int signalNumber : {SIGCHLD, SIGTERM, SIGINT, SIGHUP}) {
        std::signal(signalNumber, SIG_DFL);
        sigaddset(&watched, signalNumber);
    }
    sigset_t original;
    ::sigprocmask(SIG_BLOCK, &watched, &original);

    const pid_t reaper = ::getpid();
    const pid_t program = ::fork();
    if (program < 0) {
        std::fprintf(stderr, "corvane-agent-reaper: cannot start %s: %s\n", argv[1], std::strerror(errno));
        return cannotRun;
    }
    if (program == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0);
        if (::getppid() != reaper)
            ::_exit(reaperFailure);
        ::sigprocmask(SIG_SETMASK, &original, nullptr);
        ::execv(argv[1], argv + 1);
        const int error = errno;
        std::fprintf(stderr, "corvane-agent-reaper: cannot run %s: %s\n", argv[1], std::strerror(error));
        ::_exit(error == ENOENT ? notFound : cannotRun);
    }

    // The program reads the standard input; this process never does.
    const int nothing = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (nothing >= 0) {
        ::dup2(nothing, STDIN_FILENO);
        ::close(nothing);
    }

    int programStatus = 0;
    for (bool running = true; running;) {
        siginfo_t info{};
        if (::sigwaitinfo(&watched, &info) < 0)
            continue;
        if (info.si_signo != SIGCHLD) {
            // A stop of the run. The group has the signal already, and the
            // app gives it its time before it kills the group, this process
            // included; what left the group would outlive that, so it ends
            // now.
            signalDescendants(SIGKILL, true);
            continue;
        }
        int status = 0;
        pid_t ended = 0;
        while ((ended = ::waitpid(-1, &status, WNOHANG)) > 0) {
            if (ended == program) {
                programStatus = status;
                running = false;
            }
        }
    }

    endEverythingLeft();
    endLike(programStatus);
}
