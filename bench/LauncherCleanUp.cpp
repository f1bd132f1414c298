#include "bench/LauncherCleanUp.h"

#include <cstring>
#include <cwchar>
#include <memory>
#include <string>

#include "support/RCEntryHandle.h"
#include "support/RCTreeClaim.h"
#include "support/SystemPath.h"

bool LauncherCleanUp(const char* folder)
{
    // As launch removes its work folder once nothing uses it: the folder
    // above held, one claim of the whole tree by its name there, and the
    // deletion through it.
    const std::string path(folder);
    const size_t split = path.rfind('\\');
    if (split == std::string::npos)
        return false;
    RCEntryHandle parent;
    if (!parent.Open(path.substr(0, split).c_str(), RCEntryHandle::kHold))
        return false;
    const std::unique_ptr<wchar_t[]> name = SystemPath::Widen(path.c_str() + split + 1);
    const uint32_t bytes = static_cast<uint32_t>(std::wcslen(name.get()) * sizeof(wchar_t));
    RCTreeClaim claim;
    return claim.Claim(parent.Native(), name.get(), bytes, nullptr) == RCTreeClaim::kDone &&
           claim.Delete() == RCTreeClaim::kDone;
}
