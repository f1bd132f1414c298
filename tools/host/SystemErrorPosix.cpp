// SystemError on POSIX hosts: strerror's text.
#include "tools/host/SystemError.h"

#include <cerrno>
#include <cstring>

std::string SystemError::Last()
{
    return Of(static_cast<uint32_t>(errno));
}

std::string SystemError::Of(uint32_t code)
{
    return std::strerror(static_cast<int>(code));
}
