// HostFolder's part that is the same on every host: how POSIX modes and
// times map to Windows attributes and FILETIMEs, and paths taken apart by
// the host's rules.
#include "tools/host/HostFolder.h"

#include <cstring>

#include "tools/host/FileTimeEpoch.h"

namespace {

constexpr uint32_t kReadOnly = 0x01;
constexpr uint32_t kHidden = 0x02;
constexpr uint32_t kDirectory = 0x10;
constexpr uint32_t kArchive = 0x20;

constexpr uint64_t kLargestFileTime = 0x7FFFFFFFFFFFFFFFULL;

} // namespace

uint32_t HostFolder::AttributesFromMode(uint32_t mode, bool folder, const char* name)
{
    uint32_t attributes = folder ? kDirectory : kArchive;
    if (!folder && (mode & 0200u) == 0) // S_IWUSR
        attributes |= kReadOnly;
    if (name != nullptr && name[0] == '.')
        attributes |= kHidden;
    return attributes;
}

uint64_t HostFolder::FileTimeFromUnix(int64_t seconds, int64_t nanoseconds)
{
    // Far outside FILETIME's range either way: bound first, so that the
    // sums below cannot overflow.
    constexpr int64_t kBound = 4 * 922337203685LL;
    if (seconds > kBound)
        seconds = kBound;
    if (seconds < -kBound)
        seconds = -kBound;
    // Fold the nanoseconds into [0, 1e9) so the seconds carry the sign.
    seconds += nanoseconds / 1000000000LL;
    nanoseconds %= 1000000000LL;
    if (nanoseconds < 0) {
        nanoseconds += 1000000000LL;
        --seconds;
    }
    if (seconds < -kEpochGapSeconds)
        return 0; // before 1601
    uint64_t since1601 = static_cast<uint64_t>(seconds + kEpochGapSeconds);
    uint64_t limitSeconds = kLargestFileTime / kTicksPerSecond;
    if (since1601 >= limitSeconds)
        return kLargestFileTime; // past the year 30828
    return since1601 * kTicksPerSecond + static_cast<uint64_t>(nanoseconds / 100);
}

std::string HostFolder::Join(const std::string& folder, const std::string& name)
{
    if (folder.empty())
        return name;
    if (std::strchr(kSeparators, folder.back()) != nullptr)
        return folder + name;
    return folder + kSeparator + name;
}

size_t HostFolder::NameStart(const std::string& path)
{
    const size_t end = path.find_last_of(kNameFollows);
    return end == std::string::npos ? 0 : end + 1;
}

std::string HostFolder::Name(const std::string& path)
{
    return path.substr(NameStart(path));
}

std::string HostFolder::Parent(const std::string& path)
{
    if (NameStart(path) == 0)
        return ".";
    // "C:name" is in "C:", "/name" in "/", "C:\\name" in "C:\\".
    const size_t end = NameStart(path) - 1;
    return path.substr(0, EndsRoot(path, end) ? end + 1 : end);
}
