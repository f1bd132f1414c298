/*
 * Builds both Cannot messages by joining step, path and reason; only where the reason comes from
 * differs.
 */
#include "tools/host/SystemError.h"

std::string SystemError::Cannot(const std::string& step, const std::string& path)
{
    return "cannot " + step + " " + path + ": " + Last();
}

std::string SystemError::Cannot(const std::string& step, const std::string& path, uint32_t code)
{
    return "cannot " + step + " " + path + ": " + Of(code);
}
