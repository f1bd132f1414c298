// HostFile on POSIX hosts: names as they are, fsync.
#include "tools/host/HostFile.h"

#include <unistd.h>

std::FILE* HostFile::OpenStream(const std::string& path, const char* mode)
{
    return std::fopen(path.c_str(), mode);
}

bool HostFile::SyncStream(std::FILE* file)
{
    // fsync writes out only what the descriptor already holds; bytes still in the stream's own
    // buffer are not covered, so the caller flushes the stream first.
    return fsync(fileno(file)) == 0;
}

bool HostFile::Remove(const std::string& path)
{
    return unlink(path.c_str()) == 0;
}

bool HostFile::Rename(const std::string& from, const std::string& to)
{
    // On POSIX, rename replaces an existing target in one step.
    return std::rename(from.c_str(), to.c_str()) == 0;
}

bool HostFile::IsTerminal(std::FILE* stream)
{
    return isatty(fileno(stream)) != 0;
}
