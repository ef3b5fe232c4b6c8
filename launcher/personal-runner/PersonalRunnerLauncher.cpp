// corvane-personal-runner: the program the runner's background service
// starts, and the app starts once with "--connect-chatgpt" to connect the
// user's ChatGPT plan.
//
// It lies in the installation's Helpers folder (D) beside the Node runtime,
// and replaces itself with that runtime running the runner script:
//
//   D/node D/../Resources/PersonalRunner/runtime/personal-runner.mjs ARGUMENT...
//
// The runtime receives the script path, then the launcher's own arguments
// unchanged and in order; PATH set to D/codex-vendor/bin, D and the inherited
// search path ("/usr/bin:/bin" when none is set; a set but empty one stays
// empty) joined by colons; NODE_PATH set to
// D/../Resources/PersonalRunner/runtime/node_modules; and everything else of
// the launching process: the other variables, the working folder, the
// descriptors and the process itself, so the caller's wait and the service
// manager's supervision apply to the runtime.
//
// Started by the background service with no argument, the runner reads its
// registration item from the user's keychain and keeps running; started with
// "--connect-chatgpt", it stores the "chatgpt-plan-oauth" item and exits 0.
// The items are described in src/local/runner/PersonalRunnerKeychain.h.
//
// D is the canonical folder of the program file (/proc/self/exe), so a start
// through a symbolic link or a relative path still finds the installation.
// Paths are composed at whatever length they have. The launcher's own exit
// statuses: 70 when its own path cannot be had, 71 when memory runs out,
// 72 when the runtime cannot be executed (with a line on standard error).

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr int ownPathUnavailable = 70;
constexpr int outOfMemory = 71;
constexpr int runtimeNotExecuted = 72;

// The kernel gives no link text longer than a page; beyond this the path is
// not ours to have.
constexpr std::size_t ownPathLimit = 64 * 1024;

// The program file's path, or an empty text when it cannot be had.
std::string ownPath()
{
    for (std::size_t size = 1024; size <= ownPathLimit; size *= 2) {
        std::vector<char> buffer(size);
        const ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (length <= 0)
            return {};
        // A text that fills the buffer may have been cut: try a larger one.
        if (static_cast<std::size_t>(length) < buffer.size())
            return std::string(buffer.data(), static_cast<std::size_t>(length));
    }
    return {};
}

// The folder part, as dirname(3) gives it.
std::string folderOf(std::string path)
{
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    path.erase(slash == 0 ? 1 : slash);
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

int run(int argc, char **argv)
{
    const std::string executable = ownPath();
    if (executable.empty())
        return ownPathUnavailable;

    const std::string helpers = folderOf(executable);
    const std::string resources = helpers + "/../Resources/PersonalRunner";
    const std::string runtime = helpers + "/node";
    const std::string script = resources + "/runtime/personal-runner.mjs";
    const std::string modules = resources + "/runtime/node_modules";
    const std::string tools = helpers + "/codex-vendor/bin";

    const char *inherited = std::getenv("PATH");
    const std::string searchPath = tools + ":" + helpers + ":" + (inherited ? inherited : "/usr/bin:/bin");
    ::setenv("PATH", searchPath.c_str(), 1);
    ::setenv("NODE_PATH", modules.c_str(), 1);

    std::vector<char *> arguments;
    arguments.reserve(static_cast<std::size_t>(argc > 1 ? argc : 1) + 2);
    arguments.push_back(const_cast<char *>(runtime.c_str()));
    arguments.push_back(const_cast<char *>(script.c_str()));
    for (int index = 1; index < argc; ++index)
        arguments.push_back(argv[index]);
    arguments.push_back(nullptr);

    ::execv(runtime.c_str(), arguments.data());
    std::perror("Unable to start Corvane Personal Runner");
    return runtimeNotExecuted;
}

} // namespace

int main(int argc, char **argv)
{
    try {
        return run(argc, argv);
    } catch (const std::bad_alloc &) {
        return outOfMemory;
    }
}
