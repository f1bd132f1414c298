// HostFolder on POSIX hosts: opendir and lstat, and the paths of POSIX.
#include "tools/host/HostFolder.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

#include "tools/host/SystemError.h"

// The paths of POSIX: "/" between names, and the root "/".
const char HostFolder::kSeparator = '/';
const char* const HostFolder::kSeparators = "/";
const char* const HostFolder::kNameFollows = "/";

bool HostFolder::EndsRoot(const std::string&, size_t at)
{
    // Only a separator at position 0 ends the root: the parent of "/name" keeps it as "/", while
    // the parent of "a/b" drops it and is "a".
    return at == 0;
}

namespace {

// Closes a DIR* on every way out.
struct DirCloser {
    void operator()(DIR* d) const { closedir(d); }
};

} // namespace

bool HostFolder::List(const std::string& path, std::vector<HostEntry>& entries, std::string& error)
{
    entries.clear();
    // DirCloser closes the directory on every return below, including the error returns inside the
    // loop.
    std::unique_ptr<DIR, DirCloser> dir(opendir(path.c_str()));
    if (!dir) {
        error = SystemError::Cannot("list", path);
        return false;
    }
    // fstatat with this descriptor looks up each entry's bare name inside the open directory, with
    // no joined path.
    int fd = dirfd(dir.get());
    for (;;) {
        // readdir returns null both at the end and on an error, so errno is cleared first and read
        // only afterwards.
        errno = 0;
        dirent* d = readdir(dir.get());
        if (d == nullptr) {
            if (errno != 0) {
                error = SystemError::Cannot("list", path);
                return false;
            }
            break;
        }
        if (std::strcmp(d->d_name, ".") == 0 || std::strcmp(d->d_name, "..") == 0)
            continue;
        struct stat st;
        // AT_SYMLINK_NOFOLLOW describes the link itself rather than its target, which keeps links
        // unfollowed. One entry that cannot be read fails the whole listing.
        if (fstatat(fd, d->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            error = SystemError::Cannot("read", Join(path, d->d_name));
            return false;
        }
        HostEntry e;
        e.name = d->d_name;
        if (S_ISLNK(st.st_mode))
            e.kind = HostEntry::Link;
        else if (S_ISDIR(st.st_mode))
            e.kind = HostEntry::Folder;
        else if (S_ISREG(st.st_mode))
            e.kind = HostEntry::File;
        else
            e.kind = HostEntry::Other; // device, pipe, socket
        e.size = e.kind == HostEntry::File ? static_cast<int64_t>(st.st_size) : 0;
        e.record.attributes = AttributesFromMode(static_cast<uint32_t>(st.st_mode), e.kind == HostEntry::Folder, d->d_name);
        // No creation time here: the last change of content stands in for it.
        e.record.lastWriteTime = FileTimeFromUnix(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
        e.record.creationTime = e.record.lastWriteTime;
        e.record.lastAccessTime = FileTimeFromUnix(st.st_atim.tv_sec, st.st_atim.tv_nsec);
        entries.push_back(e);
    }
    return true;
}

HostEntry::Kind HostFolder::KindOf(const std::string& path)
{
    struct stat st;
    // stat follows links. ENOENT gives Missing; any other failure, such as a denied permission,
    // gives Other.
    if (stat(path.c_str(), &st) != 0)
        return errno == ENOENT ? HostEntry::Missing : HostEntry::Other;
    if (S_ISDIR(st.st_mode))
        return HostEntry::Folder;
    return S_ISREG(st.st_mode) ? HostEntry::File : HostEntry::Other;
}

bool HostFolder::IsSameOrInside(const std::string& inner, const std::string& outer)
{
    // With a null buffer, realpath allocates its result, which std::free releases.
    std::unique_ptr<char, decltype(&std::free)> a(realpath(inner.c_str(), nullptr), &std::free);
    std::unique_ptr<char, decltype(&std::free)> b(realpath(outer.c_str(), nullptr), &std::free);
    if (!a || !b)
        return false;
    size_t n = std::strlen(b.get());
    if (std::strncmp(a.get(), b.get(), n) != 0)
        return false;
    // The prefix must end at a name boundary. For outer "/a", inner "/ab" stops at 'b' and fails,
    // while "/a/b" stops at '/' and passes. For outer "/", the last test accepts every path.
    return a.get()[n] == '\0' || a.get()[n] == '/' || (n > 0 && b.get()[n - 1] == '/');
}
