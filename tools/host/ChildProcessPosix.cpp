// ChildProcess on POSIX hosts: posix_spawnp with a pipe.
#include "tools/host/ChildProcess.h"

#include <cerrno>
#include <cstdlib>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tools/host/SystemError.h"

// Handed to posix_spawnp so the child starts with this process's environment.
extern char** environ;

namespace {

// Owns one descriptor, -1 when none; it is closed on Reset and on destruction, so each early
// return in Run closes the pipe ends still held.
class Fd {
public:
    Fd() = default;
    ~Fd() { Reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int* Out() { return &fd_; }
    int Get() const { return fd_; }
    void Reset()
    {
        if (fd_ >= 0)
            close(fd_);
        fd_ = -1;
    }

private:
    int fd_ = -1;
};

// Owns a file-actions list; destroy runs only when init succeeded, so Ready must be checked before
// Get is used.
class SpawnActions {
public:
    SpawnActions() { ready_ = posix_spawn_file_actions_init(&actions_) == 0; }
    ~SpawnActions()
    {
        if (ready_)
            posix_spawn_file_actions_destroy(&actions_);
    }
    SpawnActions(const SpawnActions&) = delete;
    SpawnActions& operator=(const SpawnActions&) = delete;
    bool Ready() const { return ready_; }
    posix_spawn_file_actions_t* Get() { return &actions_; }

private:
    posix_spawn_file_actions_t actions_;
    bool ready_ = false;
};

} // namespace

int ChildProcess::Run(const std::vector<std::string>& argv, std::string& output)
{
    output.clear();
    if (argv.empty())
        return -1;
    int ends[2];
    if (pipe(ends) != 0) {
        output = "cannot make a pipe: " + SystemError::Last();
        return -1;
    }
    Fd readEnd, writeEnd;
    *readEnd.Out() = ends[0];
    *writeEnd.Out() = ends[1];
    SpawnActions actions;
    // In the child, standard output and error both become the pipe's write end, so output gathers
    // the two in the order written; the read end is closed there so only this process reads it.
    if (!actions.Ready() || posix_spawn_file_actions_adddup2(actions.Get(), writeEnd.Get(), 1) != 0 ||
        posix_spawn_file_actions_adddup2(actions.Get(), writeEnd.Get(), 2) != 0 ||
        posix_spawn_file_actions_addclose(actions.Get(), readEnd.Get()) != 0) {
        output = "cannot prepare the child's output";
        return -1;
    }
    // The pointers point into the caller's strings, which outlive the spawn; the list must end
    // with a null.
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, args[0], actions.Get(), nullptr, args.data(), environ);
    if (rc != 0) {
        output = SystemError::Cannot("start", argv[0], static_cast<uint32_t>(rc));
        return -1;
    }
    writeEnd.Reset(); // the child holds the only write end now: EOF when it ends
    char buffer[4096];
    // Reads until end of file (n == 0); EINTR retries, and any other read error ends the loop
    // keeping what was read.
    for (;;) {
        ssize_t n = read(readEnd.Get(), buffer, sizeof buffer);
        if (n > 0) {
            output.append(buffer, static_cast<size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        break;
    }
    int status = 0;
    // Reaps the child; a wait that fails for a reason other than EINTR returns -1.
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return -1;
    }
    // A child ended by a signal gives -1 with a note after its output; one that called exit(3)
    // gives 3.
    if (!WIFEXITED(status)) {
        output += "\n" + argv[0] + " did not end normally";
        return -1;
    }
    return WEXITSTATUS(status);
}

int ChildProcess::RunShell(const std::string& command, std::string& output)
{
    return Run({"/bin/sh", "-c", command}, output);
}

bool ChildProcess::CanStart(const std::string& program)
{
    auto runnable = [](const std::string& path) {
        struct stat st;
        return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
    };
    if (program.empty())
        return false;
    if (program.find('/') != std::string::npos)
        return runnable(program);
    // PATH as posix_spawnp reads it: an empty entry is the current folder.
    const char* path = std::getenv("PATH");
    const std::string folders = path != nullptr ? path : "/bin:/usr/bin";
    // For PATH "/usr/bin::/bin" and prog, tries /usr/bin/prog, ./prog, then /bin/prog, stopping at
    // the first regular file this process may execute.
    for (size_t at = 0;;) {
        const size_t end = folders.find(':', at);
        const std::string folder = folders.substr(at, end == std::string::npos ? std::string::npos : end - at);
        if (runnable((folder.empty() ? "." : folder) + "/" + program))
            return true;
        if (end == std::string::npos)
            return false;
        at = end + 1;
    }
}

std::string ChildProcess::QuoteForShell(const std::string& path)
{
    // Single quotes keep every byte literal; a quote inside closes them, adds an escaped quote and
    // reopens, so it's becomes 'it'\''s'.
    std::string quoted = "'";
    for (char c : path)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}
