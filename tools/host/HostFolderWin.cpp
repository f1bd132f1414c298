// HostFolder on Windows: FindFirstFileW, and the paths of Windows.
#include "tools/host/HostFolder.h"

#include <cstring>
#include <memory>

// GetFinalPathNameByHandleW (Windows Vista).
#undef _WIN32_WINNT
#define _WIN32_WINNT 0x0600
#include <windows.h>

#include "support/WinHandle.h"
#include "tools/host/SystemError.h"
#include "tools/host/WideText.h"

// The paths of Windows: "\\" or "/" between names, a drive letter ("C:")
// or a root ("\\", "C:\\") before them.
const char HostFolder::kSeparator = '\\';
const char* const HostFolder::kSeparators = "\\/";
const char* const HostFolder::kNameFollows = "\\/:";

bool HostFolder::EndsRoot(const std::string& path, size_t at)
{
    return path[at] == ':' || at == 0 || (at == 2 && path[1] == ':');
}

namespace {

uint64_t TimeOf(const FILETIME& t)
{
    return static_cast<uint64_t>(t.dwLowDateTime) | static_cast<uint64_t>(t.dwHighDateTime) << 32;
}

// The bits that the launcher can put back with SetFileAttributes: read-only,
// hidden, system, directory (as the archive writes it for folders), archive,
// not-content-indexed. Compression, encryption, sparseness and the like are
// properties of the volume's storage and are left out.
constexpr uint32_t kKeptAttributes = 0x01 | 0x02 | 0x04 | 0x10 | 0x20 | 0x2000;
constexpr uint32_t kNormal = 0x80;

} // namespace

bool HostFolder::List(const std::string& path, std::vector<HostEntry>& entries, std::string& error)
{
    entries.clear();
    std::wstring pattern = WideText::FromUtf8(Join(path, "*"));
    WIN32_FIND_DATAW data;
    FindHandle find(FindFirstFileW(pattern.c_str(), &data));
    if (!find.Valid()) {
        DWORD code = GetLastError();
        if (code == ERROR_FILE_NOT_FOUND)
            return true; // an empty drive root lists nothing at all
        error = SystemError::Cannot("list", path, code);
        return false;
    }
    do {
        if (std::wcscmp(data.cFileName, L".") == 0 || std::wcscmp(data.cFileName, L"..") == 0)
            continue;
        HostEntry e;
        e.name = WideText::ToUtf8(data.cFileName);
        uint32_t attributes = data.dwFileAttributes;
        if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
            e.kind = HostEntry::Link;
        else if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
            e.kind = HostEntry::Folder;
        else if ((attributes & FILE_ATTRIBUTE_DEVICE) != 0)
            e.kind = HostEntry::Other;
        else
            e.kind = HostEntry::File;
        e.size = static_cast<int64_t>(static_cast<uint64_t>(data.nFileSizeHigh) << 32 | data.nFileSizeLow);
        attributes &= kKeptAttributes;
        // A file with none of the kept bits is a "normal" file: the one
        // value SetFileAttributes takes for that.
        e.record.attributes = attributes != 0 ? attributes : kNormal;
        e.record.creationTime = TimeOf(data.ftCreationTime);
        e.record.lastAccessTime = TimeOf(data.ftLastAccessTime);
        e.record.lastWriteTime = TimeOf(data.ftLastWriteTime);
        entries.push_back(e);
    } while (FindNextFileW(find.Get(), &data));
    DWORD code = GetLastError();
    if (code != ERROR_NO_MORE_FILES) {
        error = SystemError::Cannot("list", path, code);
        return false;
    }
    return true;
}

HostEntry::Kind HostFolder::KindOf(const std::string& path)
{
    std::wstring wide = WideText::FromUtf8(path);
    if (wide.empty())
        return HostEntry::Other;
    DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD code = GetLastError();
        return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND ? HostEntry::Missing : HostEntry::Other;
    }
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? HostEntry::Folder : HostEntry::File;
}

namespace {

// The path of an existing entry as the system finds it: absolute, every
// junction and symbolic link on the way resolved ("\\?\C:\..." or
// "\\?\UNC\..."), no trailing backslash; empty when it cannot be opened.
std::wstring FinalPath(const std::string& path)
{
    std::wstring wide = WideText::FromUtf8(path);
    FileHandle entry(wide.empty() ? INVALID_HANDLE_VALUE
                                  : CreateFileW(wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                                nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!entry.Valid())
        return std::wstring();
    const DWORD flags = FILE_NAME_NORMALIZED | VOLUME_NAME_DOS;
    DWORD n = GetFinalPathNameByHandleW(entry.Get(), nullptr, 0, flags);
    std::wstring final(n, L'\0');
    if (n == 0 || GetFinalPathNameByHandleW(entry.Get(), &final[0], n, flags) != n - 1)
        return std::wstring();
    final.resize(n - 1);
    while (!final.empty() && final.back() == L'\\')
        final.pop_back();
    return final;
}

} // namespace

bool HostFolder::IsSameOrInside(const std::string& inner, const std::string& outer)
{
    std::wstring a = FinalPath(inner);
    std::wstring b = FinalPath(outer);
    if (a.empty() || b.empty() || a.size() < b.size())
        return false;
    // Names compare without regard to case, as the file system does.
    if (CompareStringW(LOCALE_INVARIANT, NORM_IGNORECASE, a.c_str(), static_cast<int>(b.size()), b.c_str(),
                       static_cast<int>(b.size())) != CSTR_EQUAL)
        return false;
    return a.size() == b.size() || a[b.size()] == L'\\';
}
