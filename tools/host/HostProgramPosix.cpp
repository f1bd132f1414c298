// HostProgram on POSIX hosts: main, and /proc/self/exe (Linux).
#include "tools/host/HostProgram.h"

#include <unistd.h>

std::string HostProgram::OwnPath()
{
    char path[4096];
    // readlink adds no terminating null, and a result that fills the whole buffer may be
    // truncated, so that case is rejected.
    ssize_t n = readlink("/proc/self/exe", path, sizeof path);
    if (n <= 0 || static_cast<size_t>(n) >= sizeof path)
        return std::string();
    return std::string(path, static_cast<size_t>(n));
}

int main(int argc, char** argv)
{
    // argv + 1 skips the program's own name.
    return QmBuildMain(std::vector<std::string>(argv + 1, argv + argc));
}
