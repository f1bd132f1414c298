// OutputFile on POSIX hosts: mkstemps, and SIGINT, SIGTERM and SIGHUP
// answered by removing the temporary files before the signal ends the run.
#include "tools/host/OutputFile.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "tools/host/SystemError.h"

namespace {

// The temporary files not yet committed, for the interruption handlers: at
// most two exist at a time (the unsigned and the signed installer). A signal
// handler can reach nothing but such plain, preallocated storage.
constexpr int kSlots = 2;
constexpr size_t kPathRoom = 4096;
struct PendingFiles {
    volatile std::sig_atomic_t used[kSlots];
    char path[kSlots][kPathRoom];
};
PendingFiles g_pending; // the one piece of global state the builder has
volatile std::sig_atomic_t g_interrupted = 0;

void OnSignal(int signal)
{
    for (int i = 0; i < kSlots; ++i) {
        if (g_pending.used[i] != 0)
            unlink(g_pending.path[i]);
    }
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

} // namespace

void OutputFile::WatchInterruptions()
{
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    for (int s : {SIGINT, SIGTERM, SIGHUP})
        sigaddset(&action.sa_mask, s); // one handler at a time
    for (int s : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction old {};
        // A signal that was ignored when the builder started stays ignored.
        if (sigaction(s, nullptr, &old) == 0 && old.sa_handler != SIG_IGN)
            sigaction(s, &action, nullptr);
    }
}


bool OutputFile::Interrupted()
{
    return false; // a signal ends the run itself
}

int OutputFile::NoteForInterruptions(const std::string& path)
{
    if (path.size() >= kPathRoom)
        return -1;
    for (int i = 0; i < kSlots; ++i) {
        if (g_pending.used[i] == 0) {
            std::memcpy(g_pending.path[i], path.c_str(), path.size() + 1);
            g_pending.used[i] = 1;
            return i;
        }
    }
    return -1;
}

void OutputFile::ForgetForInterruptions(int slot)
{
    if (slot >= 0)
        g_pending.used[slot] = 0;
}

bool OutputFile::MakeTemporary(const std::string& head, const std::string& tail, std::string& temp)
{
    std::string pattern = head + "XXXXXX" + tail;
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    int fd = mkstemps(buffer.data(), static_cast<int>(tail.size()));
    if (fd < 0)
        return false;
    temp = buffer.data();
    return close(fd) == 0;
}

bool OutputFile::MakeRunnable(const std::string& path)
{
    // mkstemp makes the file private (0600), and another program may have
    // written it anew; an installer is a program like any other: readable
    // and executable as the umask allows.
    mode_t mask = umask(0);
    umask(mask);
    return chmod(path.c_str(), 0777 & ~mask) == 0;
}

bool OutputFile::CheckTarget(const std::string& target, const std::string& keep, std::string& error)
{
    struct stat st;
    if (lstat(target.c_str(), &st) != 0) {
        if (errno == ENOENT)
            return true; // a new file
        error = SystemError::Cannot("look at the output", target);
        return false;
    }
    // A link is replaced, not followed, when the installer is put in place;
    // still, what it points at must be a regular file and not the stub.
    if (stat(target.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        error = "the output " + target + " exists and is not a regular file; not replaced";
        return false;
    }
    struct stat kept;
    if (stat(keep.c_str(), &kept) == 0 && kept.st_dev == st.st_dev && kept.st_ino == st.st_ino) {
        error = "the output " + target + " is the stub itself; not replaced";
        return false;
    }
    return true;
}
