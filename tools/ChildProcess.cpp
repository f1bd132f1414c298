/*
 * Runs another program and collects what it writes to standard output and standard error, both in
 * one string, returning the program's exit code, or -1 when it cannot be started or waited for. On
 * Windows, argv is joined into one command line by QuoteForWindows and started with
 * CreateProcessW. Elsewhere, posix_spawnp starts it with file actions that point both streams at a
 * pipe. RunShell hands one command to cmd.exe or /bin/sh, and CanStart only tells whether a
 * program name leads to a file that can be started.
 */
#include "tools/ChildProcess.h"

#include <cerrno>
#include <cstdlib>

#include "tools/SystemError.h"

#ifdef _WIN32
#include <windows.h>

#include "support/WinHandle.h"
#include "tools/WideText.h"
#else
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;
#endif

std::string ChildProcess::QuoteForWindows(const std::vector<std::string>& argv)
{
    std::string line;
    for (const std::string& arg : argv) {
        if (!line.empty())
            line += ' ';
        // An argument with no blank or quote goes in as it stands; an empty one must be quoted, as
        // "", so that it still counts as an argument.
        if (!arg.empty() && arg.find_first_of(" \t\n\v\"") == std::string::npos) {
            line += arg;
            continue;
        }
        // Backslashes are literal except before a quote: there they are
        // doubled, and the quote is escaped; the closing quote likewise.
        line += '"';
        size_t backslashes = 0;
        for (char c : arg) {
            if (c == '\\') {
                ++backslashes;
                continue;
            }
            // For a\"b the backslash is counted, then the quote brings 1*2+1 = 3 backslashes and
            // the quote, giving a\\\"b.
            if (c == '"')
                line.append(backslashes * 2 + 1, '\\');
            else
                line.append(backslashes, '\\');
            backslashes = 0;
            line += c;
        }
        line.append(backslashes * 2, '\\');
        line += '"';
    }
    return line;
}

#ifdef _WIN32

namespace {

// Runs one command line; `name` is for messages.
int RunLine(const std::string& commandLine, const std::string& name, std::string& output)
{
    output.clear();
    // The handles must be inheritable, or the child could not write into the pipe.
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE ends[2] = {nullptr, nullptr};
    const bool piped = CreatePipe(&ends[0], &ends[1], &inherit, 0) != 0;
    OwnedHandle readEnd(ends[0]), writeEnd(ends[1]);
    // Only the write end is handed down; the read end stays with this process.
    if (!piped || !SetHandleInformation(readEnd.Get(), HANDLE_FLAG_INHERIT, 0)) {
        output = "cannot make a pipe: " + SystemError::Last();
        return -1;
    }
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    si.hStdOutput = writeEnd.Get();
    si.hStdError = writeEnd.Get();
    std::wstring line = WideText::FromUtf8(commandLine);
    PROCESS_INFORMATION pi{};
    // CreateProcessW may change the command line, so it gets a writable buffer; an empty wide line
    // means the conversion gave nothing usable.
    if (line.empty() || !CreateProcessW(nullptr, &line[0], nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, nullptr,
                                        &si, &pi)) {
        output = "cannot start " + name + ": " + SystemError::Last();
        return -1;
    }
    OwnedHandle process(pi.hProcess), thread(pi.hThread);
    writeEnd.Close(); // the child holds the only write end now: EOF when it ends
    char buffer[4096];
    DWORD n = 0;
    // Stops when ReadFile fails (the pipe broken once every write end is closed) or reads nothing.
    while (ReadFile(readEnd.Get(), buffer, sizeof buffer, &n, nullptr) && n > 0)
        output.append(buffer, n);
    DWORD code = 0;
    // Whatever output was read is kept even when the wait or the exit code fails.
    if (WaitForSingleObject(process.Get(), INFINITE) != WAIT_OBJECT_0 || !GetExitCodeProcess(process.Get(), &code))
        return -1;
    return static_cast<int>(code);
}

} // namespace

int ChildProcess::Run(const std::vector<std::string>& argv, std::string& output)
{
    output.clear();
    // No program to run: -1 with empty output.
    if (argv.empty())
        return -1;
    return RunLine(QuoteForWindows(argv), argv[0], output);
}

// /d keeps cmd.exe from running its AutoRun commands first.
int ChildProcess::RunShell(const std::string& command, std::string& output)
{
    // /s: cmd.exe takes what lies between the first and the last quote as
    // it stands, quotes inside included.
    return RunLine("cmd.exe /d /s /c \"" + command + "\"", "cmd.exe", output);
}

bool ChildProcess::CanStart(const std::string& program)
{
    // CreateProcess looks in the program's folder, the current folder, the
    // system folders and PATH; SearchPath with ".exe" follows the same
    // order closely enough to tell whether the program is there at all.
    std::wstring wide = WideText::FromUtf8(program);
    if (wide.empty())
        return false;
    wchar_t found[MAX_PATH];
    const DWORD n = SearchPathW(nullptr, wide.c_str(), L".exe", MAX_PATH, found, nullptr);
    if (n == 0 || n >= MAX_PATH)
        return n >= MAX_PATH; // there, under a long path
    const DWORD attributes = GetFileAttributesW(found);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

#else

namespace {

// Owns one descriptor and closes it when reset or destroyed; Out lets pipe() store straight into
// it.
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

// Destroys the file actions only if their initialisation succeeded.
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
    // In the child, descriptors 1 and 2 both become the pipe's write end, and its copy of the read
    // end is closed.
    if (!actions.Ready() || posix_spawn_file_actions_adddup2(actions.Get(), writeEnd.Get(), 1) != 0 ||
        posix_spawn_file_actions_adddup2(actions.Get(), writeEnd.Get(), 2) != 0 ||
        posix_spawn_file_actions_addclose(actions.Get(), readEnd.Get()) != 0) {
        output = "cannot prepare the child's output";
        return -1;
    }
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    // posix_spawnp searches PATH for args[0] and returns an error number instead of setting errno.
    int rc = posix_spawnp(&pid, args[0], actions.Get(), nullptr, args.data(), environ);
    if (rc != 0) {
        output = "cannot start " + argv[0] + ": " + SystemError::Of(static_cast<uint32_t>(rc));
        return -1;
    }
    writeEnd.Reset(); // the child holds the only write end now: EOF when it ends
    char buffer[4096];
    // Reads until end of file; a read interrupted by a signal is retried, and any other error ends
    // the loop with what was read so far.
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
    // Retried on EINTR so that a signal does not leave the child unwaited for.
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return -1;
    }
    // A child ended by a signal has no exit code: -1, with a note added to its output.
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
    // Only a regular file this process may execute counts; a folder or an unreadable entry does
    // not.
    auto runnable = [](const std::string& path) {
        struct stat st;
        return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
    };
    if (program.empty())
        return false;
    // A name with a slash is a path and is not looked up in PATH.
    if (program.find('/') != std::string::npos)
        return runnable(program);
    // PATH as posix_spawnp reads it: an empty entry is the current folder.
    const char* path = std::getenv("PATH");
    // Without PATH, /bin and /usr/bin are searched. PATH "/usr/bin::/bin" tries /usr/bin, then the
    // current folder, then /bin.
    const std::string folders = path != nullptr ? path : "/bin:/usr/bin";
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

#endif
